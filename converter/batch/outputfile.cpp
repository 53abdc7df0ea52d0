/*
 * Writes a conversion output into a hidden file in the target folder, then gives it its final name
 * in one step. Begin opens an unnamed O_TMPFILE file, or else one with a private name. FdStream
 * buffers writes on that descriptor and uses pwrite at explicit offsets. Place flushes, truncates,
 * can copy the old file's owner, attributes and mode, then links or renames the file into place.
 * Discard, which the destructor also runs, closes the descriptor and unlinks any private name, so
 * a failed Place leaves no file behind.
 */
#include "outputfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vt::converter {

namespace {

// IsPrivateOutputName and SweepStaleOutputs parse this same .vt-<pid>-<n>.part shape, so all three
// must change together.
constexpr char kPrivatePrefix[] = ".vt-";
constexpr char kPrivateSuffix[] = ".part";
// Large enough that encoders writing a row at a time make few system calls.
constexpr size_t kBufferSize = size_t(1) << 20;

// The process id plus a process-wide atomic counter keeps names apart across threads and across
// programs running at once; O_EXCL in Begin still refuses a clash.
std::string PrivateName(const std::string& folder)
{
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path name = std::string(kPrivatePrefix) + std::to_string(::getpid()) + "-"
                                       + std::to_string(counter.fetch_add(1)) + kPrivateSuffix;
    return (std::filesystem::path(folder) / name).string();
}

// Reads errno when called, so call it straight after the failing system call.
std::string SystemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

// The buffer always holds one contiguous run of bytes that starts at bufferStart_. pos_ is the
// logical position, and size_ is the highest position written, which can be ahead of the disk
// until Flush.
class OutputFile::FdStream : public TStream {
public:
    explicit FdStream(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

    size_t Read(void* buffer, size_t count) override
    {
        // Pending writes are flushed first, so a read after seeking back sees the bytes just
        // written; end of file and errors both return 0.
        if (!Flush())
            return 0;
        const ssize_t n = ::pread(fd_, buffer, count, off_t(pos_));
        if (n <= 0)
            return 0;
        pos_ += int64_t(n);
        return size_t(n);
    }

    size_t Write(const void* data, size_t count) override
    {
        if (Failed())
            return 0;
        // Keep the buffer one contiguous run starting at bufferStart_.
        if (!buffer_.empty() && bufferStart_ + int64_t(buffer_.size()) != pos_ && !Flush())
            return 0;
        if (buffer_.empty())
            bufferStart_ = pos_;
        // Example: 1,000,000 bytes are buffered and a 100,000-byte write arrives. That exceeds
        // 1,048,576, so the buffer is flushed and the data start a new run. A write of a full
        // buffer or more skips the buffer entirely.
        if (buffer_.size() + count > kBufferSize) {
            if (!Flush())
                return 0;
            bufferStart_ = pos_;
            if (count >= kBufferSize)
                return WriteDirect(data, count);
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        buffer_.insert(buffer_.end(), bytes, bytes + count);
        pos_ += int64_t(count);
        size_ = std::max(size_, pos_);
        return count;
    }

    bool Seek(int64_t position) override
    {
        // Seek only moves pos_; the buffer and size_ change at the next write.
        if (position < 0)
            return false;
        pos_ = position;
        return true;
    }

    int64_t Position() const override { return pos_; }
    int64_t Size() const override { return size_; }

    // Retries short writes and EINTR. Any other failure, or a zero-byte write, records the errno
    // text, marks the stream failed and drops the buffered bytes, so every later Write returns 0.
    // Once the stream has failed, even an empty buffer gives false.
    bool Flush()
    {
        size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done, off_t(bufferStart_ + int64_t(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = SystemError("write error");
                SetFailed();
                buffer_.clear();
                return false;
            }
            done += size_t(n);
        }
        buffer_.clear();
        return !Failed();
    }

    const std::string& Error() const { return error_; }

private:
    // On failure it returns the bytes that reached the file and leaves pos_ unmoved.
    size_t WriteDirect(const void* data, size_t count)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pwrite(fd_, bytes + done, count - done, off_t(pos_ + int64_t(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = SystemError("write error");
                SetFailed();
                return done;
            }
            done += size_t(n);
        }
        pos_ += int64_t(count);
        size_ = std::max(size_, pos_);
        return count;
    }

    int fd_;
    std::vector<uint8_t> buffer_;
    int64_t bufferStart_ = 0;
    int64_t pos_ = 0;
    int64_t size_ = 0;
    std::string error_;
};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile()
{
    Discard();
}

// An earlier file is discarded first, so one OutputFile can be reused; an empty folder means the
// current directory.
bool OutputFile::Begin(const std::string& folder, std::string& error)
{
    Discard();
    folder_ = folder.empty() ? std::string(".") : folder;
#ifdef O_TMPFILE
    // O_TMPFILE opens the folder itself and creates a file with no name. When the flag is
    // undefined or refused, fd_ stays -1 and the named fallback runs.
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif
    if (fd_ < 0) {
        // No unnamed files here: a private name, removed again on Discard.
        namedTemp_ = PrivateName(folder_);
        fd_ = ::open(namedTemp_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error = SystemError("cannot create a file in the output folder");
            namedTemp_.clear();
            return false;
        }
    }
    // The stream uses fd_ but does not own it; Discard and Place reset the stream before they
    // close the descriptor.
    stream_ = std::make_unique<FdStream>(fd_);
    return true;
}

TStream& OutputFile::Stream()
{
    return *stream_;
}

namespace {

// Gives the new file |fd| what the file it replaces had: owner and group
// first, then the extended attributes (access lists among them), then the
// mode without its set-ID bits. Each step is taken
// where the process may; a file that is not there, or not a plain file,
// gives nothing.
void TakeOverAttributes(const std::string& path, int fd)
{
    // lstat does not follow links, so a symbolic link at the target counts as not a plain file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // If owner and group cannot both be set, only the group is tried, and the process stays the
    // owner.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), st.st_gid);
    const ssize_t listSize = ::llistxattr(path.c_str(), nullptr, 0);
    if (listSize > 0) {
        std::vector<char> names(size_t(listSize) + 1, '\0');
        const ssize_t got = ::llistxattr(path.c_str(), names.data(), names.size());
        // The list holds names that each end in a zero byte. Each step skips one name and its
        // terminator, and nothing is copied when got is negative.
        for (ssize_t at = 0; got > 0 && at < got; at += ssize_t(std::strlen(names.data() + at)) + 1) {
            const char* name = names.data() + at;
            const ssize_t valueSize = ::lgetxattr(path.c_str(), name, nullptr, 0);
            if (valueSize < 0)
                continue;
            std::vector<char> value(static_cast<size_t>(valueSize));
            const ssize_t read = ::lgetxattr(path.c_str(), name, value.data(), value.size());
            if (read >= 0)
                (void)::fsetxattr(fd, name, value.data(), size_t(read), 0);
        }
    }
    // A converted picture is no program: set-user-ID and set-group-ID are
    // not carried over.
    (void)::fchmod(fd, st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID));
}

// Gives |from| the name |to| unless |to| exists, in one step.
int RenameNoReplace(const char* from, const char* to)
{
    // RENAME_NOREPLACE fails with EEXIST when the target exists; only errors meaning the call or
    // flag is unsupported fall through to the link path.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    // File systems without it: a second link fails when the name exists.
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

} // namespace

// Exists comes only from non-replacing placement, so here only Done counts as success.
bool OutputFile::Commit(const std::string& path, std::string& error)
{
    return Place(path, true, error) == Placed::Done;
}

OutputFile::Placed OutputFile::CommitNew(const std::string& path, std::string& error)
{
    return Place(path, false, error);
}

// Empty once Place or Discard has reset the stream, so read it before calling them.
std::string OutputFile::StreamError() const
{
    return stream_ ? stream_->Error() : std::string();
}

// An unnamed file that must not replace anything is linked straight to path. An unnamed file that
// replaces is first linked to a private name, which is then renamed. The rename uses rename when
// replacing and RenameNoReplace otherwise.
OutputFile::Placed OutputFile::Place(const std::string& path, bool replace, std::string& error)
{
    if (fd_ < 0 || !stream_) {
        error = "nothing was written";
        return Placed::Failed;
    }
    if (!stream_->Flush() || stream_->Failed()) {
        error = stream_->Error().empty() ? "write error" : stream_->Error();
        Discard();
        return Placed::Failed;
    }
    // The size may have been set by a seek past the end without a write.
    if (::ftruncate(fd_, off_t(stream_->Size())) != 0) {
        error = SystemError("write error");
        Discard();
        return Placed::Failed;
    }
    // Attributes are copied before the file gets its name, so it appears with the replaced file's
    // mode and owner already set.
    if (replace)
        TakeOverAttributes(path, fd_);
    // linkat on the descriptor's /proc entry gives the unnamed file a name; AT_SYMLINK_FOLLOW
    // links the file itself, not the /proc link.
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    if (namedTemp_.empty() && !replace) {
        // An unnamed file gets its final name directly; the link fails
        // when the name exists.
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const bool exists = errno == EEXIST;
            error = exists ? "the file is already there" : SystemError("cannot name the file");
            Discard();
            return exists ? Placed::Exists : Placed::Failed;
        }
        stream_.reset();
        const int closed = ::close(fd_);
        fd_ = -1;
        // close can report a delayed write error, so the file that was just named is removed
        // again.
        if (closed != 0) {
            error = SystemError("write error");
            ::unlink(path.c_str());
            return Placed::Failed;
        }
        return Placed::Done;
    }
    // Replacing needs a rename over the target, which an unnamed file cannot take part in, so it
    // first gets a private name in the same folder.
    if (namedTemp_.empty()) {
        namedTemp_ = PrivateName(folder_);
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, namedTemp_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            error = SystemError("cannot name the file");
            namedTemp_.clear();
            Discard();
            return Placed::Failed;
        }
    }
    stream_.reset();
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        error = SystemError("write error");
        ::unlink(namedTemp_.c_str());
        namedTemp_.clear();
        return Placed::Failed;
    }
    // A file of that name that appears meanwhile makes RenameNoReplace fail with EEXIST, and this
    // is reported as Exists.
    const int renamed = replace ? ::rename(namedTemp_.c_str(), path.c_str())
                                : RenameNoReplace(namedTemp_.c_str(), path.c_str());
    if (renamed != 0) {
        const bool exists = !replace && errno == EEXIST;
        error = exists ? "the file is already there" : SystemError("cannot rename the file into place");
        ::unlink(namedTemp_.c_str());
        namedTemp_.clear();
        return exists ? Placed::Exists : Placed::Failed;
    }
    namedTemp_.clear();
    return Placed::Done;
}

// Every member is reset after use, so repeated calls, as from Begin and the destructor, do nothing
// more.
void OutputFile::Discard()
{
    stream_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!namedTemp_.empty()) {
        ::unlink(namedTemp_.c_str());
        namedTemp_.clear();
    }
}

// Something must lie between prefix and suffix: ".vt-.part" is 9 characters, and the length must
// be more than 4 + 5.
bool IsPrivateOutputName(const std::string& fileName)
{
    const size_t prefix = std::strlen(kPrivatePrefix), suffix = std::strlen(kPrivateSuffix);
    return fileName.size() > prefix + suffix && fileName.compare(0, prefix, kPrivatePrefix) == 0
           && fileName.compare(fileName.size() - suffix, suffix, kPrivateSuffix) == 0;
}

int SweepStaleOutputs(const std::string& folder)
{
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsPrivateOutputName(name))
            continue;
        // ".vt-<pid>-<n>.part": leave the files of a program still running.
        const size_t start = std::strlen(kPrivatePrefix);
        const size_t dash = name.find('-', start);
        if (dash == std::string::npos)
            continue;
        const std::string digits = name.substr(start, dash - start);
        // At most nine digits keeps the value within a 32-bit pid; names with anything other than
        // digits there are left alone.
        if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
            continue;
        const pid_t pid = pid_t(std::stol(digits));
        // kill with signal 0 only checks whether the process exists, and success or EPERM means it
        // does. Example: .vt-4242-3.part is removed only when no process 4242 exists.
        if (pid == ::getpid() || (::kill(pid, 0) == 0 || errno == EPERM))
            continue;
        std::error_code rm;
        if (fs::remove(it->path(), rm))
            ++removed;
    }
    return removed;
}

} // namespace vt::converter
