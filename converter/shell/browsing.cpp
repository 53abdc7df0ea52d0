/*
 * Helpers behind a folder browser, touching the file system only to list folders or check a name.
 * ListDrives turns mounts text into the top-level list, ListSubfolders and HasSubfolders fill tree
 * nodes in NaturalLess order, ResolveTypedPath and PathChain turn typed text into the folders to
 * expand from a root, and PathHistory keeps visited paths with the one shown, stored as fixed-size
 * blank-padded slots.
 */
#include "browsing.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace vt::converter {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool UnderFolder(const std::string& path, const std::string& folder)
{
    return StartsWith(path, folder + "/");
}

// /proc/mounts writes blanks and some other characters as octal escapes.
std::string UnescapeMount(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Three octal digits after a backslash give one byte, so "\040" becomes a blank; a
        // backslash with fewer digits behind it stays.
        if (text[i] == '\\' && i + 3 < text.size() + 0 && std::isdigit(uint8_t(text[i + 1]))
            && std::isdigit(uint8_t(text[i + 2])) && std::isdigit(uint8_t(text[i + 3]))) {
            out += char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string LastComponent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Root first, home second, then qualifying mount points in mounts order; a path already added is
// skipped. "/dev/sdb1 /media/u/My\040Stick vfat" gives "My Stick (/media/u/My Stick)".
std::vector<Drive> ListDrives(const std::string& mountsText, const std::string& homeFolder)
{
    std::vector<Drive> drives;
    std::set<std::string> seen;
    auto add = [&](const std::string& path, const std::string& text, NodeImage image) {
        if (path.empty() || !seen.insert(path).second)
            return;
        drives.push_back({path, text, image});
    };
    add("/", "/ (File System)", NodeImage::Fixed);
    if (!homeFolder.empty() && homeFolder != "/")
        add(homeFolder, LastComponent(homeFolder) + " (Home)", NodeImage::Fixed);

    static const std::set<std::string> network = {"nfs", "nfs4", "cifs", "smbfs", "sshfs", "fuse.sshfs", "9p"};
    std::istringstream lines(mountsText);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        if (!(fields >> device >> mountPoint >> type))
            continue;
        mountPoint = UnescapeMount(mountPoint);
        // Only mount points strictly below these folders count, so /mnt itself is no drive; a
        // network type wins the image.
        const bool removable = UnderFolder(mountPoint, "/media") || UnderFolder(mountPoint, "/run/media")
            || UnderFolder(mountPoint, "/mnt");
        const bool remote = network.count(type) > 0;
        if (!removable && !remote)
            continue;
        add(mountPoint, LastComponent(mountPoint) + " (" + mountPoint + ")",
            remote ? NodeImage::Network : NodeImage::Removable);
    }
    return drives;
}

bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = uint8_t(a[i]), cb = uint8_t(b[j]);
        // Digit runs compare by value: leading zeros skipped, the longer run larger, equal lengths
        // digit by digit, so "file9" sorts before "file10". Other characters compare
        // case-insensitively.
        if (std::isdigit(ca) && std::isdigit(cb)) {
            size_t ei = i, ej = j;
            while (ei < a.size() && a[ei] == '0')
                ++ei;
            while (ej < b.size() && b[ej] == '0')
                ++ej;
            size_t ni = ei, nj = ej;
            while (ni < a.size() && std::isdigit(uint8_t(a[ni])))
                ++ni;
            while (nj < b.size() && std::isdigit(uint8_t(b[nj])))
                ++nj;
            if (ni - ei != nj - ej)
                return ni - ei < nj - ej;
            const int c = a.compare(ei, ni - ei, b, ej, nj - ej);
            if (c != 0)
                return c < 0;
            i = ni;
            j = nj;
            continue;
        }
        const int la = std::tolower(ca), lb = std::tolower(cb);
        if (la != lb)
            return la < lb;
        ++i;
        ++j;
    }
    // A prefix sorts first; full ties fall back to bytes, so "a01" comes before "a1".
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;
}

// An unopenable folder gives Readable false with the system's message; a read error keeps the
// names found so far. Names starting with '.' are hidden.
FolderListing ListSubfolders(const std::string& folder)
{
    FolderListing listing;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec) {
        listing.Readable = false;
        listing.Error = ec.message();
        return listing;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code typeError;
        // Follows symbolic links, so a link to a folder is listed; an unreadable type leaves the
        // entry out.
        if (it->is_directory(typeError))
            listing.Names.push_back(name);
    }
    std::sort(listing.Names.begin(), listing.Names.end(), NaturalLess);
    return listing;
}

bool HasSubfolders(const std::string& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec)
        return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!name.empty() && name[0] != '.' && it->is_directory(typeError))
            return true;
    }
    return false;
}

std::optional<std::string> ResolveTypedPath(const std::string& text, const std::string& currentFolder,
                                            const std::string& homeFolder)
{
    std::string t = text;
    while (!t.empty() && std::isspace(uint8_t(t.back())))
        t.pop_back();
    while (!t.empty() && std::isspace(uint8_t(t.front())))
        t.erase(t.begin());
    if (t.empty())
        return std::nullopt;
    fs::path p;
    // Only "~" and "~/..." mean home; "~user" is a relative name.
    if (t == "~" || StartsWith(t, "~/"))
        p = fs::path(homeFolder) / t.substr(std::min<size_t>(2, t.size()));
    else if (t[0] == '/')
        p = t;
    else
        p = fs::path(currentFolder.empty() ? "/" : currentFolder) / t;
    // With current folder /home/u/pics, " ../docs/ " gives /home/u/docs: dot steps resolve by text
    // alone, and trailing slashes go except on "/".
    std::string out = p.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// Root "/" and path "/a/b" give "/", "/a", "/a/b"; a path outside |root| gives none.
std::vector<std::string> PathChain(const std::string& root, const std::string& path)
{
    if (path != root && !(root == "/" ? StartsWith(path, "/") : UnderFolder(path, root)))
        return {};
    std::vector<std::string> chain{root};
    size_t pos = root == "/" ? 1 : root.size() + 1;
    while (pos <= path.size() && path != chain.back()) {
        const size_t slash = path.find('/', pos);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        chain.push_back(path.substr(0, end));
        pos = end + 1;
    }
    return chain;
}

bool IsValidNewFolderName(const std::string& parent, const std::string& name)
{
    if (name.empty() || name.find_first_not_of(' ') == std::string::npos)
        return false;
    if (name.find('?') != std::string::npos || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    if (name == "." || name == "..")
        return false;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link of that name counts as taken.
    return !fs::exists(fs::symlink_status(fs::path(parent) / name, ec));
}

// A path already held becomes the shown one and takes the new image, keeping its place.
void PathHistory::Record(const std::string& path, int16_t image)
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].Path == path) {
            entries_[i].Image = image;
            shown_ = int(i);
            return;
        }
    }
    if (entries_.size() >= kMaxEntries)
        entries_.erase(entries_.begin());
    entries_.push_back({path, image});
    shown_ = int(entries_.size()) - 1;
}

void PathHistory::Clear()
{
    entries_.clear();
    shown_ = -1;
}

// A trailing partial slot, or one without "///" or with an empty path, is skipped; paths join
// those already held.
void PathHistory::Load(const std::vector<uint8_t>& bytes)
{
    const size_t count = bytes.size() / kEntrySize;
    for (size_t i = 0; i < count; ++i) {
        const std::string entry(reinterpret_cast<const char*>(bytes.data()) + i * kEntrySize, kEntrySize);
        const auto marker = entry.find("///");
        if (marker == std::string::npos || marker == 0)
            continue;
        Record(entry.substr(0, marker), int16_t(NodeImage::Folder));
    }
}

// Slots past the last one written keep their old bytes.
std::vector<uint8_t> PathHistory::Save(const std::vector<uint8_t>& old) const
{
    std::vector<uint8_t> out = old;
    size_t slot = 0;
    for (const Entry& e : entries_) {
        // A path too long for its slot with the marker takes no slot; the next path moves up.
        if (e.Path.size() + 3 > kEntrySize)
            continue;
        std::string text = e.Path + "///";
        text.resize(kEntrySize, ' ');
        if (out.size() < (slot + 1) * kEntrySize)
            out.resize((slot + 1) * kEntrySize, ' ');
        std::copy(text.begin(), text.end(), out.begin() + slot * kEntrySize);
        ++slot;
    }
    return out;
}

} // namespace vt::converter
