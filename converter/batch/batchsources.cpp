/*
 * Turns the paths given to the batch command into a source list. Walker stats each path: a file is
 * taken as it is, and a folder is walked depth-first with its files before its sub-folders.
 * ListBatchSources then drops files reached twice, matched by device and inode, and makes the
 * output stems unique. ParseShard and InShard let each process take a stable subset of that list
 * by hashing each relative path. ReportLine writes one JSON line per source, giving non-UTF-8
 * bytes both lossily and exactly. All listing state lives in the BatchSourceList the Walker
 * appends to, and the functions keep nothing between calls.
 */
#include "batchsources.h"

#include "imageio/stream.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <sys/stat.h>

namespace vt::converter {

namespace fs = std::filesystem;

namespace {

// Why stat() of |path| failed, in the user's terms.
std::string StatProblem(const std::string& path, int error)
{
    struct stat link {};
    if (error == ELOOP)
        return "is a symbolic link loop";
    // lstat reports the link itself, so ENOENT from stat on a path whose lstat sees a link means
    // the link dangles rather than that the name is missing.
    if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return "is a symbolic link to a missing file";
    if (error == ENOENT || error == ENOTDIR)
        return "not found";
    // Any other error, a permission error for example, keeps the system's own message.
    return std::string("cannot be read: ") + std::strerror(error);
}

// True only for a name with an extension that has an import entry; FindImportEntry returning 0, or
// no extension at all, leaves the file out of a folder walk.
bool IsGraphicsName(const std::string& path, const FormatTables& tables)
{
    const SplitName split = SplitPictureName(tables, path);
    return !split.Extension.empty() && FindImportEntry(tables, split.Extension) != 0;
}

// The output stem before uniquing is the split base name in ASCII lower case, so two names
// differing only in letter case give the same stem at this point.
std::string StemOf(const std::string& path, const FormatTables& tables)
{
    return ToLowerAscii(SplitPictureName(tables, path).BaseName);
}

// Appends to the caller's BatchSourceList in the order that paths and folder entries are met; it
// holds references, so the list and the tables must outlive it.
class Walker {
public:
    // The output folder is remembered by device and inode rather than by path, so it is recognised
    // under any spelling; when the path is empty, missing or not a folder, nothing is excluded.
    Walker(const FormatTables& tables, bool flat, const std::string& outputFolder, BatchSourceList& list)
        : tables_(tables), flat_(flat), list_(list)
    {
        struct stat st {};
        if (!outputFolder.empty() && ::stat(outputFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            outputDevice_ = st.st_dev;
            outputInode_ = st.st_ino;
            hasOutput_ = true;
        }
    }

    // A path given directly follows symbolic links through stat, unlike entries inside folders. A
    // regular file keeps the path as given for both Path and Relative, and its stem has no folder
    // part even when not flat; IsGraphicsName is applied only inside folders, so any extension is
    // accepted here.
    void Add(const std::string& path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            list_.Problems.push_back({path, StatProblem(path, errno)});
            return;
        }
        if (S_ISREG(st.st_mode)) {
            list_.Sources.push_back({path, path, StemOf(path, tables_), uint64_t(st.st_dev), uint64_t(st.st_ino)});
        } else if (S_ISDIR(st.st_mode)) {
            // The folder given is its own root: the relative paths and stems of its files start
            // empty below it.
            Folder(fs::path(path), fs::path());
        } else {
            list_.Problems.push_back({path, vt::NotAFileReason(st.st_mode)});
        }
    }

private:
    // The graphics files of |folder| (|relative| below the root given),
    // then its sub-folders, each in name order.
    void Folder(const fs::path& folder, const fs::path& relative)
    {
        // Names are collected and the handle is closed before any recursion, so only one directory
        // stream is open at a time however deep the tree goes.
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            list_.Problems.push_back({folder.string(), std::string("cannot read the folder: ") + std::strerror(errno)});
            return;
        }
        std::vector<std::string> names;
        // readdir returns null both at the end and on error; clearing errno first is the only way
        // to tell the two apart.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        const int readError = errno;
        ::closedir(dir);
        // A folder whose reading failed partway is reported, and none of its entries are listed
        // rather than a partial set.
        if (readError != 0) {
            list_.Problems.push_back({folder.string(), std::string("cannot read the folder: ") + std::strerror(readError)});
            return;
        }
        // Byte-wise std::string order, so the order does not depend on the locale and upper-case
        // names sort before lower-case ones.
        std::sort(names.begin(), names.end());
        std::vector<std::string> folders;
        for (const auto& name : names) {
            const fs::path path = folder / name;
            struct stat st {};
            // lstat, so a link is seen as a link; an entry that vanished since readdir, or cannot
            // be examined, is skipped without a problem entry.
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                // The output folder inside the tree holds this program's
                // outputs, not sources: walking it would convert them again.
                if (!(hasOutput_ && st.st_dev == outputDevice_ && st.st_ino == outputInode_))
                    folders.push_back(name);
                continue;
            }
            // A link to a file counts as the file; links to folders are
            // not followed, so no loop can be walked.
            if (S_ISLNK(st.st_mode) && (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
                continue;
            // After a link, st holds the target's stat, so the device and inode recorded below are
            // the target's and the duplicate pass folds a link together with its target. Pipes,
            // sockets and devices are skipped here without a problem entry.
            if (!S_ISREG(st.st_mode) || !IsGraphicsName(name, tables_))
                continue;
            const fs::path rel = relative / name;
            // With relative b/c, the stem is b/c/ followed by StemOf(name), so the outputs mirror
            // the tree; flat keeps StemOf(name) alone and leaves collisions to the uniquing pass.
            const std::string stem = flat_ ? StemOf(name, tables_) : (relative / StemOf(name, tables_)).string();
            list_.Sources.push_back({path.string(), rel.string(), stem, uint64_t(st.st_dev), uint64_t(st.st_ino)});
        }
        // Sub-folders come only after all the files of this folder, so a folder's files precede
        // everything below it.
        for (const auto& name : folders)
            Folder(folder / name, relative / name);
    }

    const FormatTables& tables_;
    bool flat_;
    BatchSourceList& list_;
    // The device and inode are compared only when hasOutput_ is set, so their zero defaults never
    // match anything.
    bool hasOutput_ = false;
    dev_t outputDevice_ = 0;
    ino_t outputInode_ = 0;
};

// Each byte is XORed in before the multiply. Every process of one job must hash the same way, or a
// file could fall in no shard or in two.
uint64_t Fnv1a(const std::string& text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Accepts only a whole string of decimal digits with an optional leading minus; spaces, a plus
// sign, trailing text or a value outside the int range fail.
bool ParseCount(const std::string& text, int& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

// The result follows the order of |paths| and then the walk, and the first occurrence of a file
// wins. So a folder given before a file inside it keeps the folder's entry.
BatchSourceList ListBatchSources(const std::vector<std::string>& paths, const FormatTables& tables, bool flat,
                                 const std::string& outputFolder)
{
    BatchSourceList list;
    Walker walker(tables, flat, outputFolder, list);
    for (const auto& path : paths)
        walker.Add(path);
    // One file reached twice (under two names, or in two folders given) is
    // converted once, where it first came.
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, size_t>> ids;
    ids.reserve(list.Sources.size());
    for (size_t i = 0; i < list.Sources.size(); ++i)
        ids.push_back({{list.Sources[i].Device, list.Sources[i].Inode}, i});
    // Sorting the pairs groups equal (device, inode) keys with their indices ascending, so the
    // first of each group is its earliest source. Example: sources 0, 2 and 3 share a key, and
    // source 1's key sorts after theirs; sorted they come as 0, 2, 3, 1, and firstOf becomes
    // SIZE_MAX, SIZE_MAX, 0, 0.
    std::sort(ids.begin(), ids.end());
    std::vector<size_t> firstOf(list.Sources.size(), SIZE_MAX);
    // firstOf of the previous entry is carried forward, so every later member of a group points at
    // the group's first index, not at its predecessor.
    for (size_t k = 1; k < ids.size(); ++k)
        if (ids[k].first == ids[k - 1].first)
            firstOf[ids[k].second] = firstOf[ids[k - 1].second] == SIZE_MAX ? ids[k - 1].second
                                                                           : firstOf[ids[k - 1].second];
    // Releases the id table, which is not used again.
    ids = {};
    size_t kept = 0;
    // The survivors are moved down in their order; kept counts them and never passes i.
    for (size_t i = 0; i < list.Sources.size(); ++i) {
        if (firstOf[i] != SIZE_MAX) {
            list.Duplicates.push_back({list.Sources[i].Path, list.Sources[firstOf[i]].Path});
            continue;
        }
        if (kept != i)
            list.Sources[kept] = std::move(list.Sources[i]);
        ++kept;
    }
    list.Sources.resize(kept);
    // Stems are uniqued only after the duplicates are gone, and both parallel vectors keep source
    // order, so result i belongs to Sources[i].
    std::vector<std::string> sourcePaths, stems;
    for (const auto& source : list.Sources) {
        sourcePaths.push_back(source.Path);
        stems.push_back(source.Stem);
    }
    stems = UniqueOutputStems(sourcePaths, stems, &list.Renamed);
    for (size_t i = 0; i < stems.size(); ++i)
        list.Sources[i].Stem = stems[i];
    return list;
}

std::vector<std::string> ReadPathList(std::istream& in, bool nul)
{
    std::vector<std::string> paths;
    std::string entry;
    while (std::getline(in, entry, nul ? '\0' : '\n')) {
        // Only in line mode does a CRLF list lose its CR; in NUL mode every byte, CR included,
        // belongs to the path. Example: "a\r\n\nb" gives a and b.
        if (!nul && !entry.empty() && entry.back() == '\r')
            entry.pop_back();
        if (!entry.empty())
            paths.push_back(entry);
    }
    return paths;
}

// Works on a local Shard and assigns |shard| only at the end, so on any failure the caller's shard
// is untouched and |error| says why.
bool ParseShard(const std::string& text, Shard& shard, std::string& error, const char* (*getenv)(const char*))
{
    // A null |getenv| falls back to the process environment, so tests can pass a fake one.
    const auto env = [getenv](const char* name) -> const char* {
        return getenv ? getenv(name) : std::getenv(name);
    };
    // Splits at the first slash: "3/8" gives index 3 and count 8. "auto" has no slash, so its
    // count is empty. "3/" has an empty count and later fails as K without N.
    const size_t slash = text.find('/');
    const std::string index = text.substr(0, slash);
    const std::string count = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    Shard s;
    // An explicit count overrides any count the environment gives; zero or negative is refused
    // here.
    if (!count.empty() && (!ParseCount(count, s.Count) || s.Count < 1)) {
        error = "--shard takes K/N, auto or auto/N with N a count from 1";
        return false;
    }
    if (index == "auto") {
        const char* slurmId = env("SLURM_ARRAY_TASK_ID");
        const char* slurmCount = env("SLURM_ARRAY_TASK_COUNT");
        const char* slurmMin = env("SLURM_ARRAY_TASK_MIN");
        const char* slurmMax = env("SLURM_ARRAY_TASK_MAX");
        const char* slurmStep = env("SLURM_ARRAY_TASK_STEP");
        const char* kubeIndex = env("JOB_COMPLETION_INDEX");
        // An empty variable is treated like an unset one.
        const auto given = [](const char* value) { return value && *value; };
        if (given(slurmId)) {
            // An array "MIN-MAX:STEP" runs the tasks MIN, MIN + STEP, ...
            // up to MAX: task ID is shard (ID - MIN) / STEP of
            // (MAX - MIN) / STEP + 1.
            int id = 0, min = 0, max = 0, step = 1;
            // Unset MIN, MAX or STEP default to 0, 0 and 1, so a bare SLURM_ARRAY_TASK_ID is
            // itself the index.
            if (!ParseCount(slurmId, id) || (given(slurmMin) && !ParseCount(slurmMin, min))
                || (given(slurmMax) && !ParseCount(slurmMax, max))
                || (given(slurmStep) && (!ParseCount(slurmStep, step) || step < 1))) {
                error = "--shard auto: SLURM_ARRAY_TASK_ID, _MIN, _MAX or _STEP is not a number";
                return false;
            }
            // Example: MIN 2, MAX 10, STEP 4 runs tasks 2, 6 and 10. ID 6 gives index 1 of (10 -
            // 2) / 4 + 1 = 3, while ID 5 fails here because (5 - 2) % 4 is 3.
            if ((id - min) % step != 0) {
                error = "--shard auto: task " + std::to_string(id) + " is not in the array's steps of "
                        + std::to_string(step) + " from " + std::to_string(min);
                return false;
            }
            s.Index = (id - min) / step;
            if (count.empty()) {
                // Without a usable MAX (unset, or below MIN), the count comes from
                // SLURM_ARRAY_TASK_COUNT, whose value is only range-checked at the end.
                if (given(slurmMax) && max >= min)
                    s.Count = (max - min) / step + 1;
                else if (!(given(slurmCount) && ParseCount(slurmCount, s.Count))) {
                    error = "--shard auto: SLURM_ARRAY_TASK_COUNT is not set; give the count as auto/N";
                    return false;
                }
            }
        } else if (kubeIndex && *kubeIndex) {
            // An indexed Kubernetes job gives only the index, so the count must come from auto/N.
            if (!ParseCount(kubeIndex, s.Index)) {
                error = "--shard auto: JOB_COMPLETION_INDEX is not a number";
                return false;
            }
            if (count.empty()) {
                error = "--shard auto: JOB_COMPLETION_INDEX gives the index only; give the count as auto/N";
                return false;
            }
        } else {
            error = "--shard auto: neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set";
            return false;
        }
    } else if (count.empty() || !ParseCount(index, s.Index)) {
        error = "--shard takes K/N, auto or auto/N with N a count from 1";
        return false;
    }
    // Catches a negative K, K of at least N, a Slurm task below MIN, and a zero or negative
    // SLURM_ARRAY_TASK_COUNT, which ParseCount accepts. Example: "5/3" fails with "0 to 2".
    if (s.Index < 0 || s.Index >= s.Count || s.Count < 1) {
        error = "--shard: the index " + std::to_string(s.Index) + " is not in 0 to " + std::to_string(s.Count - 1);
        return false;
    }
    shard = s;
    return true;
}

// A count of 1 or less takes every source without hashing. Because the relative path is hashed
// rather than the list position, a file's shard does not depend on which other files exist.
bool InShard(const std::string& relative, const Shard& shard)
{
    return shard.Count <= 1 || Fnv1a(relative) % uint64_t(shard.Count) == uint64_t(shard.Index);
}

namespace {

// The length of the well-formed UTF-8 sequence at |i|, or 0.
size_t Utf8Length(const std::string& text, size_t i)
{
    // Precondition: i < text.size(). Bytes below 0x80 are single ASCII bytes, and lead bytes 0x80
    // to 0xC1 or from 0xF5 up never start a valid sequence.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return 1;
    size_t length = 0;
    // The default range for the second byte is any continuation byte.
    unsigned low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // No overlong forms and no surrogates.
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        // After 0xF0 the second byte must be at least 0x90 (no overlong forms), and after 0xF4 at
        // most 0x8F (nothing above U+10FFFF).
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is invalid as a whole; callers then treat only
    // its lead byte as stray.
    if (text.size() - i < length)
        return 0;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high)
        return 0;
    // Bytes after the second need only be continuation bytes, since the second-byte ranges already
    // rule out the special cases.
    for (size_t k = 2; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return length;
}

// Empty text counts as UTF-8.
bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8Length(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// |text| with each byte that is not part of well-formed UTF-8 written as
// \xNN and each backslash doubled: the exact bytes, in text.
std::string EscapedBytes(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8Length(text, i);
        // Only the bad byte is consumed, so a valid sequence right after it is kept: byte 0xFF
        // followed by A gives \xff and then A.
        if (n == 0) {
            const auto c = static_cast<unsigned char>(text[i++]);
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else if (text[i] == '\\') {
            out += "\\\\";
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

} // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    const auto hex = [&out](unsigned value) {
        static const char digits[] = "0123456789abcdef";
        out += "\\u00";
        out += digits[(value >> 4) & 15];
        out += digits[value & 15];
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8Length(text, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            hex(c);
        } else if (n == 0) {
            // Not UTF-8: the replacement character (the exact bytes go
            // into a field of their own, see ReportLine).
            out += "\\ufffd";
            ++i;
            continue;
        } else {
            out.append(text, i, n);
            i += n;
            continue;
        }
        // Reached only by the one-byte escaped cases; the other branches advance i themselves.
        ++i;
    }
    return out + "\"";
}

// The fields are written in a fixed order as one object per newline-ended line, so a runner can
// read the report line by line.
std::string ReportLine(const SourceResult& result)
{
    std::string line = "{\"path\":" + JsonString(result.Path);
    if (!IsUtf8(result.Path))
        line += ",\"path_bytes\":" + JsonString(EscapedBytes(result.Path));
    line += ",\"status\":\"" + std::string(StatusName(result.Now)) + "\",\"outputs\":[";
    bool first = true, exact = true;
    // Outputs and Present share one array, with the written outputs first.
    for (const auto* list : {&result.Outputs, &result.Present})
        for (const auto& output : *list) {
            line += (first ? "" : ",") + JsonString(output);
            first = false;
            // One non-UTF-8 output is enough to add outputs_bytes, which then repeats every output
            // in the same order so that its entries line up with outputs.
            exact = exact && IsUtf8(output);
        }
    line += "]";
    if (!exact) {
        line += ",\"outputs_bytes\":[";
        first = true;
        for (const auto* list : {&result.Outputs, &result.Present})
            for (const auto& output : *list) {
                line += (first ? "" : ",") + JsonString(EscapedBytes(output));
                first = false;
            }
        line += "]";
    }
    line += ",\"reason\":" + JsonString(result.Reason) + ",\"bytes\":" + std::to_string(result.Bytes)
            + ",\"milliseconds\":" + std::to_string(result.Milliseconds) + "}\n";
    return line;
}

} // namespace vt::converter
