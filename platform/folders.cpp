/*
 * Works out the converter's folders as plain strings with no trailing separator. The program
 * folder comes from an environment override, the executable's own folder or the per-user data
 * folder; read-only data is looked for beside the executable's folder; SeedProgramFolderPath
 * copies missing data files into the program folder; and ResolveUserFolderPaths gives the config
 * and cache folders. Folder creation errors go into error codes that are not checked, so a
 * returned path may name a folder that does not exist.
 */
#include "folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::platform {

namespace fs = std::filesystem;

namespace {

// Normalises lexically and drops trailing slashes but keeps a lone "/"; for example "/a/b/../c/"
// becomes "/a/c". This lets SeedProgramFolderPath compare folders as strings.
std::string Clean(const fs::path& path)
{
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string Absolute(const std::string& folder)
{
    // When no absolute path can be formed, the folder is returned as given, only cleaned.
    std::error_code ec;
    const fs::path path = fs::absolute(folder, ec);
    return Clean(ec ? fs::path(folder) : path);
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

bool IsFolderWritablePath(const std::string& folder)
{
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return false;
    // Permission bits do not tell about read-only mounts or ACLs; creating a
    // file does.
    std::string probe = (fs::path(folder) / ".writetest-XXXXXX").string();
    // mkstemp replaces the six X with a unique suffix and creates the file exclusively, so an
    // existing file is never reused; the probe is removed straight after.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string ResolveProgramFolderPath(const std::string& exeFolder)
{
    std::error_code ec;
    const std::string home = Environment("VELOTROPE_HOME");
    if (!home.empty()) {
        // The override is returned, made absolute, even when creating it fails.
        fs::create_directories(home, ec);
        return Absolute(home);
    }
    // When a share/velotrope folder exists beside the executable's folder, the executable's folder
    // is never used, even if it is writable.
    if (InstallDataFolderPath(exeFolder).empty() && IsFolderWritablePath(exeFolder))
        return Clean(exeFolder);
    std::string data = Environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored; with HOME unset too, the fallback starts at the root.
    if (data.empty() || data.front() != '/') {
        const std::string user = Environment("HOME");
        data = (user.empty() ? std::string("/") : user) + "/.local/share";
    }
    const fs::path folder = fs::path(data) / "velotrope";
    fs::create_directories(folder, ec);
    return Clean(folder);
}

namespace {

std::string InstalledShare(const std::string& exeFolder, const std::string& program)
{
    if (exeFolder.empty() || program.empty())
        return {};
    // The ".." stays lexical and is folded by Clean, so /opt/vt/bin gives /opt/vt/share/<program>.
    const fs::path share = fs::path(exeFolder) / ".." / "share" / program;
    std::error_code ec;
    return fs::is_directory(share, ec) ? Clean(share) : std::string();
}

} // namespace

std::string InstallDataFolderPath(const std::string& exeFolder)
{
    return InstalledShare(exeFolder, "velotrope");
}

std::string ProgramDataFolderPath(const std::string& exeFolder, const std::string& program)
{
    if (exeFolder.empty())
        return {};
    const std::string share = InstalledShare(exeFolder, program);
    return share.empty() ? Clean(exeFolder) : share;
}

std::string ProgramDataFolderPath(const std::string& program)
{
    return ProgramDataFolderPath(ExecutableFolder(), program);
}

void SeedProgramFolderPath(const std::string& programFolder, const std::string& dataFolder)
{
    if (dataFolder.empty() || programFolder.empty())
        return;
    // When both name the same folder, every file already exists there, so there is nothing to
    // copy.
    if (Clean(dataFolder) == Clean(programFolder))
        return;
    std::error_code ec;
    // An error opening or advancing the iterator ends the loop; files already copied stay.
    for (fs::directory_iterator it(dataFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc))
            continue;
        const fs::path target = fs::path(programFolder) / it->path().filename();
        if (fs::exists(target, typeEc))
            continue;
        // Copy under a temporary name first so an interrupted copy never
        // leaves a short data file behind under the real name.
        const fs::path temp = target.string() + ".part";
        std::error_code copyEc;
        // A .part left by an interrupted earlier copy is removed first, because copy_file with
        // default options fails when its target exists.
        fs::remove(temp, copyEc);
        if (fs::copy_file(it->path(), temp, copyEc)) {
            // The copy gets 0644 whatever the source allowed, so the owner can write the seeded
            // file.
            fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                            copyEc);
            fs::rename(temp, target, copyEc);
            // copyEc here reflects the rename alone; when it fails, the .part file is removed.
            if (copyEc)
                fs::remove(temp, copyEc);
        }
    }
}

std::string ExecutableFolder()
{
    std::error_code ec;
    // Reads the /proc/self/exe link; any error, such as a missing /proc, gives an empty string.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

namespace {

// $NAME when it is an absolute path, else $HOME/<fallback>.
std::string BaseFolder(const char* name, const char* fallback)
{
    const std::string value = Environment(name);
    if (!value.empty() && value.front() == '/')
        return value;
    const std::string user = Environment("HOME");
    return (user.empty() ? std::string("/") : user) + "/" + fallback;
}

} // namespace

UserFolderPaths ResolveUserFolderPaths(const std::string& program, const std::string& overrideFolder)
{
    std::error_code ec;
    if (!overrideFolder.empty()) {
        fs::create_directories(overrideFolder, ec);
        // With an override, config and cache share one folder, created and made absolute.
        const std::string folder = Absolute(overrideFolder);
        return {folder, folder};
    }
    UserFolderPaths paths;
    paths.Config = Clean(fs::path(BaseFolder("XDG_CONFIG_HOME", ".config")) / program);
    paths.Cache = Clean(fs::path(BaseFolder("XDG_CACHE_HOME", ".cache")) / program);
    fs::create_directories(paths.Config, ec);
    fs::create_directories(paths.Cache, ec);
    return paths;
}

} // namespace vt::platform
