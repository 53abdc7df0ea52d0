// Small helpers shared by the GoogleTest programs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vt::test {

// This module's tests/data folder.
inline std::filesystem::path DataDir()
{
    // VT_TESTDATA overrides the default; the relative default resolves against the current working
    // folder.
    const char* d = std::getenv("VT_TESTDATA");
    return d ? std::filesystem::path(d) : std::filesystem::path("tests/data");
}

// The shared conformance corpus; empty when it is not there.
inline std::filesystem::path CorpusDir()
{
    const char* d = std::getenv("VT_CORPUS");
    // A set variable that names no folder counts as absent, so callers can skip corpus tests on an
    // empty path.
    if (d && std::filesystem::is_directory(d))
        return std::filesystem::path(d);
    return {};
}

// A fresh temporary folder removed with the object.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the trailing six X characters in place, hence the writable
        // null-terminated copy.
        std::string templ = (std::filesystem::temp_directory_path() / "vt-test-XXXXXX").string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        path_ = ::mkdtemp(buf.data());
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // Returns a plain string so the joined name can go straight into a tool's argument list.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // Reads to the end of the stream; a missing or unreadable file gives an empty vector rather
    // than an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes)
{
    // Opening this way truncates any existing file before the bytes are written.
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace vt::test

#include "runtool.h"
