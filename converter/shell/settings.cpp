#include "settings.h"

#include "files.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace vt::converter {

namespace {

// Field offsets of block 1.
enum : size_t {
    kOffListAllFiles = 0,
    kOffImportEnabled = 2,
    kOffConvertScope = 1102,
    kOffExportChecked = 1103,
    kOffOutputFolder = 1323,
    kOffInputFolder = 1523,
    kOffOverwriteMode = 1723,
    kOffListImportOnly = 1724,
    kOffUseDefaultEffect = 1726,
    kOffHasDefaultEffect = 1727,
    kOffDefaultEffectCode = 1729,
    kOffDefaultEffectParam1 = 1731,
    kOffDefaultEffectParam2 = 1733,
    kOffDefaultEffectParam3 = 1735,
    kOffDefaultEffectTransparent = 1737,
    kOffDefaultEffectAllColors = 1738,
    kOffResizeByPixel = 1739,
    kOffResizeWidth = 1741,
    kOffResizeHeight = 1745,
    kOffImportFormatCount = 1749,
    kOffExportFormatCount = 1753,
    kOffUseLastFolder = 1757,
};
static_assert(kOffUseLastFolder + 2 == kSettingsRecordSize);

void Put16(uint8_t* p, int16_t v)
{
    const auto u = static_cast<uint16_t>(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
}
void Put32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(u >> (8 * i));
}
int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] | (p[1] << 8))); }
int32_t Get32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

bool IsFlag(int16_t v) { return v == kTrue || v == kFalse; }

} // namespace

std::optional<FolderField> MakeFolderField(const std::string& value)
{
    const size_t markerLen = std::strlen(kFieldMarker);
    if (value.size() + markerLen > kFolderFieldSize)
        return std::nullopt;
    FolderField field;
    field.fill(' ');
    std::memcpy(field.data(), value.data(), value.size());
    std::memcpy(field.data() + value.size(), kFieldMarker, markerLen);
    return field;
}

std::optional<std::string> FolderFieldValue(const FolderField& field)
{
    const std::string text(field.data(), field.size());
    const size_t at = text.find(kFieldMarker);
    if (at == std::string::npos)
        return std::nullopt;
    return text.substr(0, at);
}

std::array<uint8_t, kSettingsRecordSize> EncodeSettings(const SettingsRecord& r)
{
    std::array<uint8_t, kSettingsRecordSize> b{};
    uint8_t* p = b.data();
    Put16(p + kOffListAllFiles, r.ListAllFiles);
    for (int i = 0; i < kMaxImportFormats; ++i)
        Put16(p + kOffImportEnabled + 2 * i, r.ImportEnabled[i]);
    p[kOffConvertScope] = r.ConvertScope;
    for (int i = 0; i < kMaxExportFormats; ++i)
        Put16(p + kOffExportChecked + 2 * i, r.ExportChecked[i]);
    std::memcpy(p + kOffOutputFolder, r.OutputFolder.data(), kFolderFieldSize);
    std::memcpy(p + kOffInputFolder, r.InputFolder.data(), kFolderFieldSize);
    p[kOffOverwriteMode] = r.OverwriteMode;
    Put16(p + kOffListImportOnly, r.ListImportOnly);
    p[kOffUseDefaultEffect] = r.UseDefaultEffect;
    Put16(p + kOffHasDefaultEffect, r.HasDefaultEffect);
    Put16(p + kOffDefaultEffectCode, r.DefaultEffectCode);
    Put16(p + kOffDefaultEffectParam1, r.DefaultEffectParam1);
    Put16(p + kOffDefaultEffectParam2, r.DefaultEffectParam2);
    Put16(p + kOffDefaultEffectParam3, r.DefaultEffectParam3);
    p[kOffDefaultEffectTransparent] = r.DefaultEffectTransparent;
    p[kOffDefaultEffectAllColors] = r.DefaultEffectAllColors;
    Put16(p + kOffResizeByPixel, r.ResizeByPixel);
    Put32(p + kOffResizeWidth, r.ResizeWidth);
    Put32(p + kOffResizeHeight, r.ResizeHeight);
    Put32(p + kOffImportFormatCount, r.ImportFormatCount);
    Put32(p + kOffExportFormatCount, r.ExportFormatCount);
    Put16(p + kOffUseLastFolder, r.UseLastFolder);
    return b;
}

SettingsRecord DecodeSettings(const uint8_t* p)
{
    SettingsRecord r;
    r.ListAllFiles = Get16(p + kOffListAllFiles);
    for (int i = 0; i < kMaxImportFormats; ++i)
        r.ImportEnabled[i] = Get16(p + kOffImportEnabled + 2 * i);
    r.ConvertScope = p[kOffConvertScope];
    for (int i = 0; i < kMaxExportFormats; ++i)
        r.ExportChecked[i] = Get16(p + kOffExportChecked + 2 * i);
    std::memcpy(r.OutputFolder.data(), p + kOffOutputFolder, kFolderFieldSize);
    std::memcpy(r.InputFolder.data(), p + kOffInputFolder, kFolderFieldSize);
    r.OverwriteMode = p[kOffOverwriteMode];
    r.ListImportOnly = Get16(p + kOffListImportOnly);
    r.UseDefaultEffect = p[kOffUseDefaultEffect];
    r.HasDefaultEffect = Get16(p + kOffHasDefaultEffect);
    r.DefaultEffectCode = Get16(p + kOffDefaultEffectCode);
    r.DefaultEffectParam1 = Get16(p + kOffDefaultEffectParam1);
    r.DefaultEffectParam2 = Get16(p + kOffDefaultEffectParam2);
    r.DefaultEffectParam3 = Get16(p + kOffDefaultEffectParam3);
    r.DefaultEffectTransparent = p[kOffDefaultEffectTransparent];
    r.DefaultEffectAllColors = p[kOffDefaultEffectAllColors];
    r.ResizeByPixel = Get16(p + kOffResizeByPixel);
    r.ResizeWidth = Get32(p + kOffResizeWidth);
    r.ResizeHeight = Get32(p + kOffResizeHeight);
    r.ImportFormatCount = Get32(p + kOffImportFormatCount);
    r.ExportFormatCount = Get32(p + kOffExportFormatCount);
    r.UseLastFolder = Get16(p + kOffUseLastFolder);
    return r;
}

std::array<uint8_t, kSlideRecordSize> EncodeSlide(const SlideRecord& s)
{
    std::array<uint8_t, kSlideRecordSize> b{};
    b[0] = s.SlideAuto;
    b[1] = s.SlideResize;
    b[2] = s.SlideFullScreen;
    b[3] = s.SlideCircular;
    Put32(b.data() + 4, s.SlideInterval);
    b[8] = s.SlideSequence;
    return b;
}

SlideRecord DecodeSlide(const uint8_t* p)
{
    SlideRecord s;
    s.SlideAuto = p[0];
    s.SlideResize = p[1];
    s.SlideFullScreen = p[2];
    s.SlideCircular = p[3];
    s.SlideInterval = Get32(p + 4);
    s.SlideSequence = p[8];
    return s;
}

SettingsRecord DefaultSettings(int32_t importCount, int32_t exportCount, const std::string& folder)
{
    SettingsRecord r;
    const int imports = std::clamp(importCount, 0, kMaxImportFormats);
    for (int i = 0; i < imports; ++i)
        r.ImportEnabled[i] = kTrue;
    // Entries 2 and 3 are GIF and JPG.
    r.ExportChecked[1] = kTrue;
    r.ExportChecked[2] = kTrue;
    r.ConvertScope = 1;
    r.OverwriteMode = 0;
    const FolderField field = MakeFolderField(folder).value_or(*MakeFolderField(""));
    r.OutputFolder = field;
    r.InputFolder = field;
    r.ImportFormatCount = importCount;
    r.ExportFormatCount = exportCount;
    return r;
}

bool IsPlausible(const SettingsRecord& r)
{
    return r.ConvertScope <= 2 && r.OverwriteMode <= 2 && r.UseDefaultEffect <= 1 && IsFlag(r.ListAllFiles)
        && IsFlag(r.ListImportOnly) && IsFlag(r.HasDefaultEffect) && IsFlag(r.UseLastFolder)
        && r.DefaultEffectTransparent <= 1 && r.DefaultEffectAllColors <= 1 && IsFlag(r.ResizeByPixel);
}

std::vector<StoredFolder> DecodeFolderList(const std::vector<uint8_t>& file)
{
    std::vector<StoredFolder> list;
    if (file.size() < size_t(kFolderListOffset) + 2)
        return list;
    const int16_t count = Get16(file.data() + kFolderListOffset);
    for (int i = 1; i <= count; ++i) {
        const size_t at = size_t(kFolderListOffset) + 1 + size_t(kFolderListEntrySize) * size_t(i);
        if (file.size() < at || file.size() - at < size_t(kFolderListTextSize) + 2)
            break;
        std::string text(reinterpret_cast<const char*>(file.data() + at), kFolderListTextSize);
        const size_t end = text.find("\\\\");
        StoredFolder entry;
        entry.Text = end == std::string::npos ? std::string() : text.substr(0, end);
        entry.ImageIndex = Get16(file.data() + at + kFolderListTextSize);
        list.push_back(std::move(entry));
    }
    return list;
}

SettingsFile::LoadResult SettingsFile::Load(SettingsRecord& record, SlideRecord& slide)
{
    keptAside_.clear();
    const auto bytes = ReadWholeFile(path_);
    if (!bytes || bytes->empty())
        return LoadResult::Missing;
    bool readable = bytes->size() >= size_t(kSettingsRecordSize);
    SettingsRecord read;
    if (readable) {
        read = DecodeSettings(bytes->data());
        readable = IsPlausible(read);
    }
    if (!readable) {
        // Never overwrite what we cannot read: the user may still want it.
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
        std::string aside = path_ + ".unreadable-" + stamp;
        for (int n = 2; FileExists(aside); ++n)
            aside = path_ + ".unreadable-" + stamp + "-" + std::to_string(n);
        std::error_code ec;
        std::filesystem::rename(path_, aside, ec);
        if (!ec)
            keptAside_ = aside;
        return LoadResult::KeptAside;
    }
    record = read;
    if (bytes->size() >= size_t(kSlideRecordOffset + kSlideRecordSize))
        slide = DecodeSlide(bytes->data() + kSlideRecordOffset);
    return LoadResult::Loaded;
}

bool SettingsFile::Overlay(size_t offset, const uint8_t* data, size_t count)
{
    std::vector<uint8_t> file = ReadWholeFile(path_).value_or(std::vector<uint8_t>{});
    if (file.size() < offset + count)
        file.resize(offset + count, 0);
    std::memcpy(file.data() + offset, data, count);
    return WriteWholeFile(path_, file);
}

bool SettingsFile::WriteSettings(const SettingsRecord& record)
{
    const auto block = EncodeSettings(record);
    return Overlay(0, block.data(), block.size());
}

bool SettingsFile::WriteSlide(const SlideRecord& slide)
{
    const auto block = EncodeSlide(slide);
    return Overlay(kSlideRecordOffset, block.data(), block.size());
}

namespace {
constexpr char kOutputOptionsTag[4] = {'V', 'T', 'O', '1'};
constexpr int kMinJpegQuality = 1, kMaxJpegQuality = 100;
} // namespace

std::array<uint8_t, kOutputOptionsSize> EncodeOutputOptions(const OutputOptionsRecord& record)
{
    std::array<uint8_t, kOutputOptionsSize> block{};
    std::memcpy(block.data(), kOutputOptionsTag, sizeof kOutputOptionsTag);
    block[4] = uint8_t(std::clamp(record.JpegQuality, kMinJpegQuality, kMaxJpegQuality));
    block[5] = record.JpegProgressive ? 1 : 0;
    block[6] = record.JpegGrayscale ? 1 : 0;
    block[7] = record.NoTransparentColour ? 1 : 0;
    block[8] = record.GifDither ? 1 : 0;
    return block;
}

OutputOptionsRecord DecodeOutputOptions(const uint8_t* bytes)
{
    OutputOptionsRecord record;
    if (std::memcmp(bytes, kOutputOptionsTag, sizeof kOutputOptionsTag) != 0)
        return record;
    record.JpegQuality = std::clamp(int(bytes[4]), kMinJpegQuality, kMaxJpegQuality);
    record.JpegProgressive = bytes[5] != 0;
    record.JpegGrayscale = bytes[6] != 0;
    record.NoTransparentColour = bytes[7] != 0;
    record.GifDither = bytes[8] != 0;
    return record;
}

namespace {
constexpr char kResizeNamingTag[4] = {'V', 'T', 'R', '1'};
constexpr size_t kPatternAt = 22;
static_assert(kOutputOptionsOffset + kOutputOptionsSize == kResizeNamingOffset);
static_assert(kPatternAt + kFolderFieldSize == kResizeNamingSize);
static_assert(kResizeNamingOffset + kResizeNamingSize <= kSlideRecordOffset);
} // namespace

std::array<uint8_t, kResizeNamingSize> EncodeResizeNaming(const OutputOptionsRecord& record)
{
    std::array<uint8_t, kResizeNamingSize> block{};
    uint8_t* p = block.data();
    const ResizeOptions& r = record.Resize;
    std::memcpy(p, kResizeNamingTag, sizeof kResizeNamingTag);
    p[4] = uint8_t(std::clamp(int(r.Mode), 0, kResizeModeCount - 1));
    p[5] = uint8_t(std::clamp(r.Filter, 0, kResizeFilterCount - 1));
    p[6] = r.NeverEnlarge ? 1 : 0;
    p[7] = record.KeepCase ? 1 : 0;
    Put16(p + 8, int16_t(std::clamp(r.Percent, 1, kResizePercentLimit)));
    Put32(p + 10, std::clamp(r.Width, 1, kResizeSideLimit));
    Put32(p + 14, std::clamp(r.Height, 1, kResizeSideLimit));
    Put32(p + 18, std::clamp(r.LongEdge, 1, kResizeSideLimit));
    const FolderField pattern = MakeFolderField(record.NamePattern).value_or(*MakeFolderField(""));
    std::memcpy(p + kPatternAt, pattern.data(), pattern.size());
    return block;
}

void DecodeResizeNaming(const uint8_t* p, OutputOptionsRecord& record)
{
    record.Resize = {};
    record.NamePattern.clear();
    record.KeepCase = false;
    if (std::memcmp(p, kResizeNamingTag, sizeof kResizeNamingTag) != 0)
        return;
    ResizeOptions& r = record.Resize;
    r.Mode = p[4] < kResizeModeCount ? ResizeMode(p[4]) : ResizeMode::None;
    r.Filter = p[5] < kResizeFilterCount ? p[5] : kDefaultResizeFilter;
    r.NeverEnlarge = p[6] != 0;
    record.KeepCase = p[7] != 0;
    r.Percent = std::clamp(int(Get16(p + 8)), 1, kResizePercentLimit);
    r.Width = std::clamp(Get32(p + 10), 1, kResizeSideLimit);
    r.Height = std::clamp(Get32(p + 14), 1, kResizeSideLimit);
    r.LongEdge = std::clamp(Get32(p + 18), 1, kResizeSideLimit);
    FolderField pattern;
    std::memcpy(pattern.data(), p + kPatternAt, pattern.size());
    record.NamePattern = FolderFieldValue(pattern).value_or("");
}

OutputOptionsRecord SettingsFile::ReadOutputOptions() const
{
    const auto bytes = ReadWholeFile(path_);
    if (!bytes || bytes->size() < size_t(kOutputOptionsOffset + kOutputOptionsSize))
        return {};
    OutputOptionsRecord record = DecodeOutputOptions(bytes->data() + kOutputOptionsOffset);
    if (bytes->size() >= size_t(kResizeNamingOffset + kResizeNamingSize))
        DecodeResizeNaming(bytes->data() + kResizeNamingOffset, record);
    return record;
}

bool SettingsFile::WriteOutputOptions(const OutputOptionsRecord& options)
{
    // Both blocks in one write: they sit side by side.
    std::array<uint8_t, kOutputOptionsSize + kResizeNamingSize> both{};
    const auto block4 = EncodeOutputOptions(options);
    const auto block5 = EncodeResizeNaming(options);
    std::memcpy(both.data(), block4.data(), block4.size());
    std::memcpy(both.data() + block4.size(), block5.data(), block5.size());
    return Overlay(kOutputOptionsOffset, both.data(), both.size());
}

bool SettingsFile::WriteNew(const SettingsRecord& record, const SlideRecord& slide)
{
    std::vector<uint8_t> file(kNewSettingsFileSize, 0);
    const auto block1 = EncodeSettings(record);
    const auto block2 = EncodeSlide(slide);
    std::memcpy(file.data(), block1.data(), block1.size());
    std::memcpy(file.data() + kSlideRecordOffset, block2.data(), block2.size());
    return WriteWholeFile(path_, file);
}

std::vector<StoredFolder> SettingsFile::ReadFolderList() const
{
    return DecodeFolderList(ReadWholeFile(path_).value_or(std::vector<uint8_t>{}));
}

bool MigrateUserFiles(const std::string& oldFolder, const std::string& configFolder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (oldFolder.empty() || configFolder.empty() || fs::equivalent(oldFolder, configFolder, ec))
        return false;
    const fs::path settings = fs::path(configFolder) / kMigratedFileNames[0];
    if (fs::exists(settings, ec) || !fs::is_regular_file(fs::path(oldFolder) / kMigratedFileNames[0], ec))
        return false;
    bool copied = false;
    // The settings file last: while it is missing, a failed copy is tried again at the next start.
    for (int i = int(std::size(kMigratedFileNames)) - 1; i >= 0; --i) {
        const auto bytes = ReadWholeFile((fs::path(oldFolder) / kMigratedFileNames[i]).string());
        if (bytes && !fs::exists(fs::path(configFolder) / kMigratedFileNames[i], ec))
            copied = WriteWholeFile((fs::path(configFolder) / kMigratedFileNames[i]).string(), *bytes);
    }
    return copied && fs::exists(settings, ec);
}

} // namespace vt::converter
