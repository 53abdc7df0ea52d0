/*
 * Implements the stream types. TStream's typed reads and writes all go through the virtual Read
 * and Write, in a fixed byte order per call. TMemoryStream either grows its own vector or serves a
 * caller's buffer read-only. TFileStream wraps a stdio FILE. TSafeFileWriter writes into a hidden
 * temporary file beside the target and renames it over the target only on Commit. TByteReader
 * reads a buffer with bounds checks and a sticky failure flag. A save runs Begin, writes through
 * Stream(), then Commit or Discard; destruction without Commit discards.
 */
#include "stream.h"

#include "bytes.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vt {

int64_t TStream::Remaining() const
{
    // Clamped at zero because a seek may leave the position past the end: size 10 at position 14
    // gives 0, not -4.
    const int64_t r = Size() - Position();
    return r > 0 ? r : 0;
}

bool TStream::WriteAll(const void* buffer, size_t count)
{
    // A short write also sets the sticky flag, so a caller that checks only Failed() at the end
    // still sees it.
    if (Write(buffer, count) != count) {
        SetFailed();
        return false;
    }
    return true;
}

bool TStream::Skip(int64_t count)
{
    // Negative counts and skips past the end are refused before any seek, so Skip never extends a
    // stream. A skip of exactly Remaining() lands at the end.
    if (count < 0 || count > Remaining())
        return false;
    return Seek(Position() + count);
}

bool TStream::ReadU16LE(uint16_t& v)
{
    uint8_t b[2];
    // On a short read v is left as it was, though b may hold part of the bytes.
    if (!ReadExact(b, 2))
        return false;
    v = LoadU16LE(b);
    return true;
}

bool TStream::ReadU16BE(uint16_t& v)
{
    uint8_t b[2];
    if (!ReadExact(b, 2))
        return false;
    v = LoadU16BE(b);
    return true;
}

bool TStream::ReadU32LE(uint32_t& v)
{
    uint8_t b[4];
    if (!ReadExact(b, 4))
        return false;
    v = LoadU32LE(b);
    return true;
}

bool TStream::ReadU32BE(uint32_t& v)
{
    uint8_t b[4];
    if (!ReadExact(b, 4))
        return false;
    v = LoadU32BE(b);
    return true;
}

bool TStream::WriteU16LE(uint16_t v)
{
    // Low byte first: 0x1234 is written as 34 12.
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return WriteAll(b, 2);
}

bool TStream::WriteU16BE(uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    return WriteAll(b, 2);
}

bool TStream::WriteU32LE(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return WriteAll(b, 4);
}

bool TStream::WriteU32BE(uint32_t v)
{
    // High byte first: 0x12345678 is written as 12 34 56 78.
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return WriteAll(b, 4);
}

// ---------------------------------------------------------------------------

TMemoryStream::TMemoryStream(const void* data, size_t size)
    : view_(static_cast<const uint8_t*>(data)), viewSize_(size)
{
    // A null pointer becomes a view of a zero-length static buffer, so view_ stays non-null. The
    // stream then stays read-only, and Write fails instead of falling through to the owned vector.
    if (!view_) {
        static const uint8_t empty = 0;
        view_ = &empty;
        viewSize_ = 0;
    }
}

size_t TMemoryStream::Read(void* buffer, size_t count)
{
    const size_t total = size();
    // pos_ may lie past the end after a Seek; reading there yields nothing.
    if (pos_ >= total)
        return 0;
    const size_t n = std::min(count, total - pos_);
    if (n == 0)
        return 0;
    std::memcpy(buffer, data() + pos_, n);
    pos_ += n;
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count)
{
    // A wrapped buffer is read-only: every write fails and sets the sticky flag.
    if (view_) {
        SetFailed();
        return 0;
    }
    // Keeps pos_ + count within the vector's max_size, so the sum below cannot wrap.
    if (count > data_.max_size() - pos_) {
        SetFailed();
        return 0;
    }
    // A write past the end after a Seek grows the vector and zero-fills the gap. With size 4,
    // position 10 and 2 bytes written, the size becomes 12 and bytes 4..9 are 0.
    if (pos_ + count > data_.size())
        data_.resize(pos_ + count);
    if (count)
        std::memcpy(data_.data() + pos_, buffer, count);
    pos_ += count;
    return count;
}

bool TMemoryStream::Seek(int64_t position)
{
    if (position < 0)
        return false;
    // Seeking past the end is allowed for writing; reads there return nothing.
    pos_ = static_cast<size_t>(position);
    return true;
}

// ---------------------------------------------------------------------------

std::string NotAFileReason(unsigned mode)
{
#ifndef _WIN32
    // On Windows these checks are compiled out, and only the generic text remains.
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "is a FIFO (named pipe), not a file";
    if (S_ISSOCK(mode))
        return "is a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a file";
#endif
    (void)mode;
    return "is not a file";
}

std::unique_ptr<TFileStream> TFileStream::Open(const std::string& path, Mode mode, std::string* error)
{
#ifndef _WIN32
    if (mode == Mode::Read) {
        // Opened without waiting, then checked for what it is.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat st {};
        // fstat runs on the opened descriptor, so the check applies to the very file opened. If
        // fstat itself fails, the zeroed st yields the generic "is not a file". The message is
        // built before close() so errno still holds open's reason.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (error)
                *error = fd < 0 ? std::strerror(errno) : NotAFileReason(st.st_mode);
            if (fd >= 0)
                ::close(fd);
            return nullptr;
        }
        // Blocking mode is restored once the file is known to be regular, so later freads behave
        // as ordinary reads.
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        // On success the FILE takes over fd; on failure fd is closed here instead.
        std::FILE* f = ::fdopen(fd, "rb");
        if (!f) {
            if (error)
                *error = std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        // 64 KiB of full buffering, set before any I/O as setvbuf requires.
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
        return std::unique_ptr<TFileStream>(new TFileStream(f));
    }
#endif
    // Windows reads and every write take this path. "wb" creates or truncates.
    std::FILE* f = std::fopen(path.c_str(), mode == Mode::Read ? "rb" : "wb");
    if (!f) {
        if (error)
            *error = std::strerror(errno);
        return nullptr;
    }
    if (mode == Mode::Read) {
        // A directory opens on some systems; it is not a file we can read.
        std::error_code ec;
        // The non-throwing overload is used; an error in the check is treated as "not a
        // directory".
        if (std::filesystem::is_directory(path, ec)) {
            std::fclose(f);
            if (error)
                *error = std::strerror(EISDIR);
            return nullptr;
        }
    }
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return std::unique_ptr<TFileStream>(new TFileStream(f));
}

TFileStream::~TFileStream()
{
    if (file_)
        std::fclose(file_);
}

size_t TFileStream::Read(void* buffer, size_t count)
{
    return file_ ? std::fread(buffer, 1, count, file_) : 0;
}

size_t TFileStream::Write(const void* buffer, size_t count)
{
    if (!file_) {
        SetFailed();
        return 0;
    }
    const size_t n = std::fwrite(buffer, 1, count, file_);
    if (n != count)
        SetFailed();
    return n;
}

bool TFileStream::Seek(int64_t position)
{
    if (!file_ || position < 0)
        return false;
    return fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0;
}

int64_t TFileStream::Position() const
{
    return file_ ? static_cast<int64_t>(ftello(file_)) : 0;
}

int64_t TFileStream::Size() const
{
    if (!file_)
        return 0;
    // Finds the end by seeking there and back. The caller's position is unchanged afterwards, but
    // Size is not free of side effects on the FILE.
    const off_t here = ftello(file_);
    fseeko(file_, 0, SEEK_END);
    const off_t end = ftello(file_);
    fseeko(file_, here, SEEK_SET);
    return static_cast<int64_t>(end);
}

bool TFileStream::Close()
{
    // A second Close reports only the failure state left by earlier writes.
    if (!file_)
        return !Failed();
    // fclose sits on the left of && so it runs even when the flush failed. A failed flush or close
    // marks the stream failed.
    bool ok = std::fflush(file_) == 0;
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (!ok)
        SetFailed();
    return ok && !Failed();
}

// ---------------------------------------------------------------------------

TSafeFileWriter::~TSafeFileWriter()
{
    // Removes the temporary file unless Commit already renamed it.
    Discard();
}

bool TSafeFileWriter::Begin(std::string* error)
{
    namespace fs = std::filesystem;
    const fs::path target(path_);
    std::random_device rd;
    // Up to 16 random names are tried, and a name that exists is skipped. For "photos/a.png" a
    // name looks like "photos/.a.png.1f3c09ab.part", in the target's own directory.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(rd()));
        fs::path temp = target.parent_path() / ("." + target.filename().string() + suffix);
        std::error_code ec;
        if (fs::exists(temp, ec))
            continue;
        tempPath_ = temp.string();
        stream_ = TFileStream::Open(tempPath_, TFileStream::Mode::Create, error);
        // A failed open returns at once with Open's reason, without trying another name.
        if (!stream_)
            tempPath_.clear();
        return stream_ != nullptr;
    }
    // Reached only when all 16 names already existed.
    if (error)
        *error = "cannot create a temporary file";
    return false;
}

bool TSafeFileWriter::Commit(std::string* error)
{
    if (!stream_)
        return false;
    // The file must close cleanly before the rename, so a partly written file never replaces the
    // target. On failure the temporary file is removed.
    if (!stream_->Close()) {
        if (error)
            *error = "write error";
        Discard();
        return false;
    }
    stream_.reset();
    std::error_code ec;
    std::filesystem::rename(tempPath_, path_, ec);
    if (ec) {
        if (error)
            *error = ec.message();
        Discard();
        return false;
    }
    // Cleared so the destructor's Discard does not delete the file now at path_.
    tempPath_.clear();
    return true;
}

void TSafeFileWriter::Discard()
{
    // The stream is reset first so the file is closed before it is removed.
    stream_.reset();
    if (!tempPath_.empty()) {
        std::error_code ec;
        std::filesystem::remove(tempPath_, ec);
        tempPath_.clear();
    }
}

// ---------------------------------------------------------------------------

bool TByteReader::Need(size_t count)
{
    // size_ - pos_ cannot underflow, because Seek keeps pos_ <= size_, and pos_ + count is never
    // formed. Once ok_ is false, every request fails, even for zero bytes.
    if (!ok_ || size_ - pos_ < count) {
        ok_ = false;
        return false;
    }
    return true;
}

bool TByteReader::Seek(size_t pos)
{
    // Seeking to size_ itself is allowed. A successful Seek does not clear an earlier failure.
    if (pos > size_) {
        ok_ = false;
        return false;
    }
    pos_ = pos;
    return true;
}

bool TByteReader::Skip(size_t count)
{
    if (!Need(count))
        return false;
    pos_ += count;
    return true;
}

const uint8_t* TByteReader::Bytes(size_t count)
{
    if (!Need(count))
        return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
}

uint8_t TByteReader::U8()
{
    const uint8_t* p = Bytes(1);
    // A failed read yields 0, so a truncated header reads as zeros until ok() is checked.
    return p ? p[0] : 0;
}

uint16_t TByteReader::U16LE()
{
    const uint8_t* p = Bytes(2);
    return p ? LoadU16LE(p) : 0;
}

uint16_t TByteReader::U16BE()
{
    const uint8_t* p = Bytes(2);
    return p ? LoadU16BE(p) : 0;
}

uint32_t TByteReader::U32LE()
{
    const uint8_t* p = Bytes(4);
    return p ? LoadU32LE(p) : 0;
}

uint32_t TByteReader::U32BE()
{
    const uint8_t* p = Bytes(4);
    return p ? LoadU32BE(p) : 0;
}

uint64_t TByteReader::U64LE()
{
    const uint8_t* p = Bytes(8);
    return p ? LoadU64LE(p) : 0;
}

uint64_t TByteReader::U64BE()
{
    const uint8_t* p = Bytes(8);
    return p ? LoadU64BE(p) : 0;
}

bool ReadRest(TStream& stream, std::vector<uint8_t>& out, int64_t limit)
{
    const int64_t n = stream.Remaining();
    // The limit is checked before allocating: with a 1 MiB limit and 2 MiB remaining, the call
    // returns false and out is untouched.
    if (n > limit)
        return false;
    out.resize(static_cast<size_t>(n));
    return stream.ReadExact(out.data(), out.size());
}

} // namespace vt
