// Byte streams the codecs read from and write to, and the bounds-checked
// reader that every parser of an in-memory buffer goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vt {

// A seekable byte stream. Reads return how many bytes arrived; writes report
// failure through their result and the sticky Failed() flag.
class TStream {
public:
    virtual ~TStream() = default;
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    virtual bool Seek(int64_t position) = 0;
    virtual int64_t Position() const = 0;
    virtual int64_t Size() const = 0;

    bool Failed() const { return failed_; }
    int64_t Remaining() const;

    bool ReadExact(void* buffer, size_t count) { return Read(buffer, count) == count; }
    bool WriteAll(const void* buffer, size_t count);
    bool WriteString(const std::string& text) { return WriteAll(text.data(), text.size()); }
    bool Skip(int64_t count);

    bool ReadU8(uint8_t& v) { return ReadExact(&v, 1); }
    bool ReadU16LE(uint16_t& v);
    bool ReadU16BE(uint16_t& v);
    bool ReadU32LE(uint32_t& v);
    bool ReadU32BE(uint32_t& v);
    bool WriteU8(uint8_t v) { return WriteAll(&v, 1); }
    bool WriteU16LE(uint16_t v);
    bool WriteU16BE(uint16_t v);
    bool WriteU32LE(uint32_t v);
    bool WriteU32BE(uint32_t v);

protected:
    void SetFailed() { failed_ = true; }

private:
    bool failed_ = false;
};

// Growable in-memory stream. Can also wrap a caller's buffer read-only.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
    TMemoryStream(const void* data, size_t size); // read-only view, not copied

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    bool Seek(int64_t position) override;
    int64_t Position() const override { return static_cast<int64_t>(pos_); }
    int64_t Size() const override { return static_cast<int64_t>(size()); }

    const uint8_t* data() const { return view_ ? view_ : data_.data(); }
    size_t size() const { return view_ ? viewSize_ : data_.size(); }
    std::vector<uint8_t>& Bytes() { return data_; }
    void Clear() { data_.clear(); pos_ = 0; view_ = nullptr; viewSize_ = 0; }

private:
    std::vector<uint8_t> data_;
    const uint8_t* view_ = nullptr;
    size_t viewSize_ = 0;
    size_t pos_ = 0;
};

// Why what a name leads to, of file type |mode| (stat's st_mode), is not a
// file to read: "is a FIFO (named pipe), not a file", "is a socket, ..."
std::string NotAFileReason(unsigned mode);

// A file opened for reading or for writing (created or truncated).
class TFileStream : public TStream {
public:
    enum class Mode { Read, Create };
    // Returns null and fills |error| (when given) with the system's reason.
    // Reading opens only a regular file, and never waits on what is not one
    // (a FIFO whose writer never comes would hold the reader for ever).
    static std::unique_ptr<TFileStream> Open(const std::string& path, Mode mode,
                                             std::string* error = nullptr);
    ~TFileStream() override;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    bool Seek(int64_t position) override;
    int64_t Position() const override;
    int64_t Size() const override;
    // Flushes and closes; false when any write failed on the way.
    bool Close();

private:
    explicit TFileStream(std::FILE* file) : file_(file) {}
    std::FILE* file_ = nullptr;
};

// Writes to a temporary file beside |path| and renames it into place on
// Commit(), so a failed save never destroys the file it would replace.
class TSafeFileWriter {
public:
    explicit TSafeFileWriter(std::string path) : path_(std::move(path)) {}
    ~TSafeFileWriter();
    bool Begin(std::string* error);
    TStream* Stream() { return stream_.get(); }
    bool Commit(std::string* error);
    void Discard();

private:
    std::string path_;
    std::string tempPath_;
    std::unique_ptr<TFileStream> stream_;
};

// Bounds-checked reader over a byte buffer. Every failed access sets a sticky
// error and returns zero, so a parser can read a whole header and check once.
// Once failed, nothing remains: remaining() is 0 and Bytes() gives null, so a
// length taken from remaining() never meets a null pointer.
class TByteReader {
public:
    TByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    bool Seek(size_t pos);
    bool Skip(size_t count);
    const uint8_t* Bytes(size_t count); // null when fewer remain or failed before
    uint8_t U8();
    uint16_t U16LE();
    uint16_t U16BE();
    uint32_t U32LE();
    uint32_t U32BE();
    uint64_t U64LE();
    uint64_t U64BE();
    // In the byte order a file declares.
    uint16_t U16(bool bigEndian) { return bigEndian ? U16BE() : U16LE(); }
    uint32_t U32(bool bigEndian) { return bigEndian ? U32BE() : U32LE(); }
    uint64_t U64(bool bigEndian) { return bigEndian ? U64BE() : U64LE(); }

private:
    bool Need(size_t count);
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Reads a whole stream (from its current position) into memory, refusing
// more than |limit| bytes.
bool ReadRest(TStream& stream, std::vector<uint8_t>& out, int64_t limit);

} // namespace vt
