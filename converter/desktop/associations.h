// File associations: the record file that remembers which image types this
// program took over and what opened them before, the association store the
// desktop keeps, and the rules of the "File Associations" dialog without
// any widget.
//
// "associateupdate.src" in the program folder, little-endian:
//   50 * i   record i (import format i + 1), 50 bytes:
//     0   int16  AssociatedFlag  -1 when this program made the association
//     2   48     PreviousClass   the previous class and four backslashes, or
//                                "none" and four backslashes; blank padded
//   29999    the option block of the update check and start-up (4 bytes);
//            records never reach it.
#pragma once

#include "converter/conversion/formattables.h"
#include "converter/shell/prompts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vt::converter {

inline constexpr size_t kAssociateRecordSize = 50;
inline constexpr size_t kPreviousClassSize = 48;
inline constexpr size_t kOptionBlockOffset = 29999;
// The records stop before the option block.
inline constexpr int kMaxAssociateRecords = int(kOptionBlockOffset / kAssociateRecordSize);
inline const std::string kClassMarker = "\\\\\\\\";

struct AssociateRecord {
    int16_t AssociatedFlag = 0;
    std::string PreviousClass; // without the marker; empty for "none"
};

std::vector<uint8_t> EncodeAssociateRecord(const AssociateRecord& record);
AssociateRecord DecodeAssociateRecord(const uint8_t* bytes);

// The record file, read whole and written back through a temporary file so
// the option block and the other records survive a failed write.
class AssociateRecordFile {
public:
    explicit AssociateRecordFile(std::string path);
    // Length 0 or 1 (or missing): nothing has been stored yet.
    bool Empty() const { return bytes_.size() <= 1; }
    AssociateRecord Read(int index) const;
    void Set(int index, const AssociateRecord& record);
    bool Flush();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::vector<uint8_t> bytes_;
};

// What the desktop knows about one type. On this host a "class" is the
// desktop entry that opens the type (for example "org.gnome.eog.desktop"),
// and the command is that entry's Exec line.
class AssociationStore {
public:
    virtual ~AssociationStore() = default;
    // The class that opens files with extension |ext| (lower case), or
    // empty when nothing does.
    virtual std::string CurrentClass(const std::string& ext) = 0;
    // The command of |cls|, or empty when the class is unknown.
    virtual std::string CommandOf(const std::string& cls) = 0;
    // The name the desktop shows for |cls|, or empty.
    virtual std::string NameOf(const std::string& cls) = 0;
    // Makes this program open |ext|. False when the type cannot be
    // associated (no known file type) or the desktop files cannot be written.
    virtual bool Associate(const std::string& ext) = 0;
    // Gives |ext| back to |cls|; an empty |cls| removes this program's claim
    // so the desktop's own choice applies again.
    virtual bool Restore(const std::string& ext, const std::string& cls) = 0;
    // True when |cls| is this program's own class.
    virtual bool IsOwnClass(const std::string& cls) const = 0;
    // The file type name |ext| is associated under, for grouping
    // extensions that share one type (jpg and jpeg); empty when unknown.
    virtual std::string TypeOf(const std::string& ext) = 0;
};

// A command ending in "%1" (or a desktop field code such as " %f") loses it.
std::string TrimCommandArgument(const std::string& command);
// Commands longer than 60 characters show their first 56 and "...".
std::string ShortCommand(const std::string& command);
// The file name part of a command (its program without folder).
std::string CommandFileName(const std::string& command);

struct AssociationRow {
    std::string Index;     // three digits
    std::string Extension; // " " + extension (upper case as listed)
    std::string Format;    // " " + format name before "//"
    std::string Key;       // extension + "##" + number
    bool Ticked = false;
    // False when the desktop knows no file type for the extension: such a
    // row cannot be ticked.
    bool Associable = true;
};

struct AssociationView {
    std::string ToolTip;
    std::string CurrentLabel;
    std::string PreviousLabel;
};

inline const std::string kAssociationNotes =
    "Notes: The checked file types will open in Velotrope when you double-click or right-click on them in "
    "Explorer.  Just uncheck the file types to cancel the associations, then the previous associations will be "
    "restored.";

// The dialog's rules over the import table, the record file and the store.
class FileAssociations {
public:
    FileAssociations(const FormatTables& tables, AssociateRecordFile& records, AssociationStore& store,
                     Prompts& prompts);

    // Fills the rows; an empty record file gets "none" records first.
    void Open();
    std::vector<AssociationRow>& Rows() { return rows_; }
    // Sets the tick of |row| and every row with the same extension.
    void SetTicked(int row, bool ticked);
    // The association of the row's type for the two labels and the tool tip.
    AssociationView Describe(int row);
    // "Select All" (true) or "Cancel All" (false) after "Are you sure?".
    bool SetAll(bool ticked);
    // "Update" after "Are you sure?"; false when the user said No.
    bool Update();
    const std::string& NotesText() const { return kAssociationNotes; }

private:
    std::string ExtensionOf(int row) const; // lower case
    std::string CommandText(const std::string& cls);

    const FormatTables& tables_;
    AssociateRecordFile& records_;
    AssociationStore& store_;
    Prompts& prompts_;
    std::vector<AssociationRow> rows_;
};

} // namespace vt::converter
