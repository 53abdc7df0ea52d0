/*
 * Keeps the per-format record file in step with the desktop's associations and gives the File
 * Associations dialog its rules. Encode and Decode convert one 50-byte record. AssociateRecordFile
 * holds the whole file in memory; Read and Set work on that copy, and Flush writes it back.
 * FileAssociations::Open builds one row per import format and loads ticks from the records.
 * SetTicked, SetAll and Describe work only on those rows and the store. Update then claims or
 * restores types through the AssociationStore, rewrites every row's record and flushes once.
 */
#include "associations.h"

#include "converter/shell/files.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace vt::converter {

namespace {

// Commands longer than this are cut to kShortCommand characters plus "...". A 61-character command
// shows as 59 characters.
constexpr int kLongCommand = 60;
constexpr int kShortCommand = 56;
const std::string kNone = "none";

std::string TrimRight(std::string text)
{
    // Strips the blank padding from encoding and any NUL bytes from zero-filled space, so
    // "photo.viewer" padded to 48 bytes reads back as written.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

} // namespace

std::vector<uint8_t> EncodeAssociateRecord(const AssociateRecord& record)
{
    // Prefilled with blanks, so the bytes after the class and its marker are blank padding.
    std::vector<uint8_t> bytes(kAssociateRecordSize, ' ');
    // Stored little-endian through the unsigned bit pattern: -1 becomes the bytes 0xFF 0xFF.
    const uint16_t flag = uint16_t(record.AssociatedFlag);
    bytes[0] = uint8_t(flag);
    bytes[1] = uint8_t(flag >> 8);
    std::string text = (record.PreviousClass.empty() ? kNone : record.PreviousClass) + kClassMarker;
    // A class too long for the 48-byte field keeps its first 44 characters, so the marker always
    // fits. A 50-character class is stored as 44 characters plus the marker.
    if (text.size() > kPreviousClassSize)
        text = record.PreviousClass.substr(0, kPreviousClassSize - kClassMarker.size()) + kClassMarker;
    std::copy(text.begin(), text.end(), bytes.begin() + 2);
    return bytes;
}

// bytes must point at a full 50-byte record; exactly kPreviousClassSize bytes are read after the
// flag.
AssociateRecord DecodeAssociateRecord(const uint8_t* bytes)
{
    AssociateRecord record;
    record.AssociatedFlag = int16_t(uint16_t(bytes[0] | (bytes[1] << 8)));
    const std::string text(reinterpret_cast<const char*>(bytes + 2), kPreviousClassSize);
    const size_t marker = text.find(kClassMarker);
    // Text without the marker, or "none", means nothing is stored.
    if (marker != std::string::npos) {
        const std::string cls = TrimRight(text.substr(0, marker));
        if (cls != kNone)
            record.PreviousClass = cls;
    }
    return record;
}

AssociateRecordFile::AssociateRecordFile(std::string path) : path_(std::move(path))
{
    // A missing or unreadable file starts as an empty buffer, which Empty() reports as nothing
    // stored.
    bytes_ = ReadWholeFile(path_).value_or(std::vector<uint8_t>{});
}

AssociateRecord AssociateRecordFile::Read(int index) const
{
    const size_t at = size_t(index) * kAssociateRecordSize;
    // A negative index, an index in the option block, or a record past the end of the file reads
    // as the default record: flag 0 and no class.
    if (index < 0 || index >= kMaxAssociateRecords || bytes_.size() < at + kAssociateRecordSize)
        return {};
    return DecodeAssociateRecord(bytes_.data() + at);
}

void AssociateRecordFile::Set(int index, const AssociateRecord& record)
{
    if (index < 0 || index >= kMaxAssociateRecords)
        return;
    const size_t at = size_t(index) * kAssociateRecordSize;
    // Writing past the end grows the buffer with zero bytes. Records skipped over stay zero until
    // they are set, and they decode as having no class.
    if (bytes_.size() < at + kAssociateRecordSize)
        bytes_.resize(at + kAssociateRecordSize, 0);
    const auto encoded = EncodeAssociateRecord(record);
    std::copy(encoded.begin(), encoded.end(), bytes_.begin() + at);
}

bool AssociateRecordFile::Flush()
{
    // The option block may have been written by the update dialog meanwhile:
    // keep whatever the file holds beyond the records.
    const auto onDisk = ReadWholeFile(path_).value_or(std::vector<uint8_t>{});
    // Everything from the end of the in-memory records, capped at the option block offset, is
    // taken from disk. For example, 300 bytes in memory and 30003 on disk keep disk bytes 300 to
    // 30002.
    size_t recordsEnd = std::min(bytes_.size(), size_t(kOptionBlockOffset));
    std::vector<uint8_t> merged = bytes_;
    if (onDisk.size() > recordsEnd) {
        merged.resize(std::max(merged.size(), onDisk.size()), 0);
        std::copy(onDisk.begin() + recordsEnd, onDisk.end(), merged.begin() + recordsEnd);
    }
    // The merged bytes become the cache, so later Reads and Flushes see the option block as it now
    // stands on disk.
    bytes_ = merged;
    return WriteWholeFile(path_, bytes_);
}

std::string TrimCommandArgument(const std::string& command)
{
    std::string text = command;
    // A trailing "%1" and the character before it are dropped: "viewer %1" becomes "viewer", and a
    // bare "%1" becomes empty.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "%1")
        return text.substr(0, text.size() >= 3 ? text.size() - 3 : 0);
    // Desktop entries end their command with a field code instead.
    static const char* codes[] = {" %f", " %F", " %u", " %U"};
    // At most one field code is removed: "eog %U" becomes "eog".
    for (const char* code : codes) {
        const std::string c(code);
        if (text.size() >= c.size() && text.compare(text.size() - c.size(), c.size(), c) == 0)
            return text.substr(0, text.size() - c.size());
    }
    return text;
}

std::string ShortCommand(const std::string& command)
{
    if (int(command.size()) > kLongCommand)
        return command.substr(0, kShortCommand) + "...";
    return command;
}

std::string CommandFileName(const std::string& command)
{
    std::string program = command;
    // A quoted program keeps everything up to the closing quote, including spaces. An unquoted one
    // ends at the first space.
    if (!program.empty() && program.front() == '"') {
        const size_t close = program.find('"', 1);
        program = program.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        program = program.substr(0, program.find(' '));
    }
    const size_t slash = program.find_last_of("/\\");
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

// Only references are kept; the tables, records, store and prompts must outlive this object.
FileAssociations::FileAssociations(const FormatTables& tables, AssociateRecordFile& records, AssociationStore& store,
                                   Prompts& prompts)
    : tables_(tables), records_(records), store_(store), prompts_(prompts)
{
}

std::string FileAssociations::ExtensionOf(int row) const
{
    // row must be a valid index into tables_.Import. The lower-case extension is the key for
    // grouping rows and for store lookups.
    return ToLowerAscii(tables_.Import[size_t(row)].Extension);
}

void FileAssociations::Open()
{
    rows_.clear();
    // Rows are limited by the declared format count, the actual table size, and the 599 records
    // that fit before the option block.
    const int count = std::min<int>({tables_.ImportFormatCount, int(tables_.Import.size()), kMaxAssociateRecords});
    for (int i = 0; i < count; ++i) {
        const ImportFormat& format = tables_.Import[size_t(i)];
        AssociationRow row;
        char index[8];
        // Row i is numbered from one and zero-padded: row 0 shows "001".
        std::snprintf(index, sizeof index, "%03d", i + 1);
        row.Index = index;
        row.Extension = " " + format.Extension;
        row.Format = " " + format.FormatName;
        // The number keeps keys distinct when one extension is listed by several formats, as
        // "JPG##1" and "JPG##2".
        row.Key = format.Extension + "##" + std::to_string(i + 1);
        row.Associable = !store_.TypeOf(ExtensionOf(i)).empty();
        rows_.push_back(row);
    }
    // On first use each row gets a "none" record with flag 0, and all rows start unticked.
    if (records_.Empty()) {
        for (int i = 0; i < count; ++i)
            records_.Set(i, AssociateRecord{});
        records_.Flush();
    } else {
        for (int i = 0; i < count; ++i)
            rows_[size_t(i)].Ticked = records_.Read(i).AssociatedFlag == -1;
    }
}

void FileAssociations::SetTicked(int row, bool ticked)
{
    if (row < 0 || row >= int(rows_.size()))
        return;
    const std::string ext = ExtensionOf(row);
    // Rows that share the extension are all changed. Unticking applies to every such row; ticking
    // skips rows the desktop cannot associate.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (ExtensionOf(int(i)) == ext && (rows_[i].Associable || !ticked))
            rows_[i].Ticked = ticked;
}

std::string FileAssociations::CommandText(const std::string& cls)
{
    // Both an unknown class and a class with no command show as "none". Otherwise the desktop
    // name, if any, comes before the trimmed command.
    if (cls.empty())
        return kNone;
    const std::string command = TrimCommandArgument(store_.CommandOf(cls));
    if (command.empty())
        return kNone;
    const std::string name = store_.NameOf(cls);
    return name.empty() ? command : name + " - " + command;
}

AssociationView FileAssociations::Describe(int row)
{
    AssociationView view;
    if (row < 0 || row >= int(rows_.size()))
        return view;
    const std::string ext = ExtensionOf(row);
    // The current class comes live from the store, while the previous class comes from this row's
    // stored record.
    const std::string current = store_.CurrentClass(ext);
    const std::string currentCommand = current.empty() ? std::string() : TrimCommandArgument(store_.CommandOf(current));
    const std::string previous = records_.Read(row).PreviousClass;
    const auto text = [](const char* source, const std::string& a) {
        return QCoreApplication::translate("FileAssociations", source).arg(QString::fromStdString(a)).toStdString();
    };
    // The tool tip names only the program file of the current command, with the extension in upper
    // case, for example "JPG Associated with eog".
    view.ToolTip = QCoreApplication::translate("FileAssociations", "%1 Associated with %2")
                       .arg(QString::fromStdString(ToUpperAscii(ext)),
                            QString::fromStdString(currentCommand.empty() ? kNone : CommandFileName(currentCommand)))
                       .toStdString();
    view.CurrentLabel = text(QT_TRANSLATE_NOOP("FileAssociations", " Currently Associated with: %1"),
                             ShortCommand(CommandText(current)));
    view.PreviousLabel = text(QT_TRANSLATE_NOOP("FileAssociations", " Previously Associated with: %1"),
                              ShortCommand(CommandText(previous)));
    return view;
}

bool FileAssociations::SetAll(bool ticked)
{
    // Nothing changes unless the user answers Yes. Ticking all still leaves rows without a known
    // file type unticked.
    if (prompts_.Message(QT_TRANSLATE_NOOP("Messages", "Are you sure?"), PromptIcon::Question, PromptButtons::YesNo,
                         kPromptTitle)
        != PromptAnswer::Yes)
        return false;
    for (auto& row : rows_)
        row.Ticked = ticked && row.Associable;
    return true;
}

bool FileAssociations::Update()
{
    if (prompts_.Message(QT_TRANSLATE_NOOP("Messages", "Are you sure?"), PromptIcon::Question, PromptButtons::YesNo,
                         kPromptTitle)
        != PromptAnswer::Yes)
        return false;
    // Extensions that share one file type (jpg, jpeg) share one association:
    // a ticked row keeps the type; otherwise the first stored previous class
    // among the rows given up is restored, once.
    std::set<std::string> claimed;
    // Maps each file type to the class it is given back to. It stays empty when no flagged row had
    // a previous class, and an empty class makes Restore drop this program's claim.
    std::map<std::string, std::string> restoreTo;
    for (size_t i = 0; i < rows_.size(); ++i) {
        // Rows whose extension has no known type are skipped here; they never enter claimed or
        // restoreTo.
        const std::string type = store_.TypeOf(ExtensionOf(int(i)));
        if (type.empty())
            continue;
        if (rows_[i].Ticked)
            claimed.insert(type);
        else if (records_.Read(int(i)).AssociatedFlag == -1) {
            // Only the first flagged, unticked row of a type decides the class; later rows of the
            // same type do not overwrite it.
            auto& cls = restoreTo[type];
            if (cls.empty())
                cls = records_.Read(int(i)).PreviousClass;
        }
    }
    std::set<std::string> restored;
    std::vector<std::string> failed;
    // Example: jpg and jpeg share one type. If jpg is ticked and jpeg is unticked but flagged, the
    // type is claimed, so jpeg is not restored and only its record is cleared.
    for (size_t i = 0; i < rows_.size(); ++i) {
        const std::string ext = ExtensionOf(int(i));
        AssociateRecord record = records_.Read(int(i));
        if (rows_[i].Ticked) {
            // Read before Associate, so the class that opened the type until now is what gets
            // kept.
            const std::string current = store_.CurrentClass(ext);
            // This program's own class is never kept as the class to give the
            // type back to: that would make unticking restore this program.
            if (!current.empty() && !store_.IsOwnClass(current))
                record.PreviousClass = current;
            // A failed association still saves the new previous class, but it leaves the flag
            // unchanged and lists the extension in the warning.
            if (store_.Associate(ext))
                record.AssociatedFlag = -1;
            else
                failed.push_back(ToUpperAscii(ext));
        } else if (record.AssociatedFlag == -1) {
            const std::string type = store_.TypeOf(ext);
            // A type is given back only when no ticked row still claims it, and at most once per
            // Update.
            if (!claimed.count(type) && !restored.count(type)) {
                store_.Restore(ext, restoreTo[type]);
                restored.insert(type);
            }
            record.PreviousClass.clear();
            record.AssociatedFlag = 0;
        }
        // Every row's record is rewritten, even unchanged ones, and the file is flushed once
        // afterwards.
        records_.Set(int(i), record);
    }
    records_.Flush();
    if (failed.empty()) {
        prompts_.Message(QT_TRANSLATE_NOOP("Messages", "The associations updated successfully"), PromptIcon::Information,
                         PromptButtons::Ok, kPromptTitle);
    } else {
        std::string list;
        // Failed extensions are joined with ", ", as "JPG, PNG".
        for (const auto& ext : failed)
            list += (list.empty() ? "" : ", ") + ext;
        prompts_.Message(QCoreApplication::translate("Messages",
                                                     "These file types could not be associated: %1. The desktop knows "
                                                     "no file type for them, or its association files cannot be "
                                                     "written.")
                             .arg(QString::fromStdString(list))
                             .toStdString(),
                         PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
    }
    // True means the user confirmed, even when some associations failed.
    return true;
}

} // namespace vt::converter
