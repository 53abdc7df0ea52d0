// The folder side of the main window without widgets: the drives (mount
// points) the tree starts from, the subfolders of a folder, typed paths,
// the names a new folder may take, and the path box's history of folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::converter {

// Picture numbers of the tree's nodes.
enum class NodeImage : int16_t {
    Computer = 3,
    Removable = 4,
    Fixed = 5,
    Documents = 7,
    Desktop = 8,
    Folder = 9,
    FolderOpen = 10,
    Network = 12,
};

struct Drive {
    std::string Path; // mount point, the node's key
    std::string Text; // shown text
    NodeImage Image = NodeImage::Fixed;
};

// The drives the tree lists, from the text of /proc/self/mounts: the root
// folder, the home folder, and every mount point under /media, /run/media
// and /mnt (removable media) or of a network file system. Pseudo file
// systems are left out; each mount point appears once.
std::vector<Drive> ListDrives(const std::string& mountsText, const std::string& homeFolder);

struct FolderListing {
    bool Readable = true;
    std::string Error;              // why the folder could not be listed
    std::vector<std::string> Names; // subfolder names, sorted for people
};

// The visible subfolders of |folder| (names starting with "." are hidden;
// symbolic links to folders count, broken ones do not).
FolderListing ListSubfolders(const std::string& folder);
// Whether |folder| has at least one visible subfolder (false when unreadable).
bool HasSubfolders(const std::string& folder);

// Orders names the way people read them: case-insensitive, digit runs by
// their value ("img2" before "img10").
bool NaturalLess(const std::string& a, const std::string& b);

// The folder a typed path names: "~" is the home folder, a relative path is
// taken from |currentFolder|, "." and ".." are resolved and a trailing
// separator is dropped. nullopt for an empty text.
std::optional<std::string> ResolveTypedPath(const std::string& text, const std::string& currentFolder,
                                            const std::string& homeFolder);

// The folders from |root| down to |path| (both included), or empty when
// |path| does not lie under |root|.
std::vector<std::string> PathChain(const std::string& root, const std::string& path);

// Whether |name| may become a new folder in |parent|: not empty or blank,
// no "?" or separator, not "." or "..", and no file or folder of that
// name there yet.
bool IsValidNewFolderName(const std::string& parent, const std::string& name);

// The folders recorded in the path box: at most 21, oldest first.
class PathHistory {
public:
    static constexpr size_t kMaxEntries = 21;
    static constexpr size_t kEntrySize = 100;
    struct Entry {
        std::string Path;
        int16_t Image = int16_t(NodeImage::Folder);
    };

    // Makes |path| the shown entry, adding it (and dropping the oldest when
    // 21 are held) unless an entry with the same text exists.
    void Record(const std::string& path, int16_t image);
    const std::vector<Entry>& Entries() const { return entries_; }
    int Shown() const { return shown_; }
    void Clear();

    // "Recentlyused.src": 100-byte entries, the path, "///", blanks.
    // Entries without the marker are skipped.
    void Load(const std::vector<uint8_t>& bytes);
    // The file's new content: the entries from the start over |old|, which
    // keeps what lies beyond them. Paths too long for an entry are left out.
    std::vector<uint8_t> Save(const std::vector<uint8_t>& old) const;

private:
    std::vector<Entry> entries_;
    int shown_ = -1;
};

} // namespace vt::converter
