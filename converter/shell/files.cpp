/*
 * Reads and writes whole files as byte vectors and tests paths for regular files and folders.
 * Filesystem errors come back as return values rather than exceptions.
 */
#include "files.h"

#include "codecs/imageio/stream.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vt::converter {

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path)
{
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing; any such error
    // counts as "not a regular file", so folders and devices yield nullopt.
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a hard read error sets bad(); an empty file gives an empty vector, not nullopt.
    if (in.bad())
        return std::nullopt;
    return bytes;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    TSafeFileWriter writer(path);
    if (!writer.Begin(nullptr))
        return false;
    // An empty vector skips the write, so committing leaves an empty file; a failed write is
    // discarded instead of committed.
    if (!bytes.empty() && !writer.Stream()->WriteAll(bytes.data(), bytes.size())) {
        writer.Discard();
        return false;
    }
    return writer.Commit(nullptr);
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    // An empty path is rejected before the filesystem is asked.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

bool FolderExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

void RemoveFile(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

} // namespace vt::converter
