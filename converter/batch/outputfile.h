// An output file of a conversion run, written where nobody sees it and put
// into place in one step. On Linux the data go into an unnamed file of the
// output folder (O_TMPFILE), which the system drops by itself when the
// program dies before Commit(); Commit() gives it a short-lived private name
// and renames that over the final one. Elsewhere, and on file systems
// without unnamed files, a private name ".vt-<pid>-<n>.part" is used from
// the start. Either way an existing file is replaced whole or not at all.
#pragma once

#include "codecs/imageio/stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt::converter {

class OutputFile {
public:
    // Opens an invisible file in |folder|; false (and the reason) on failure.
    bool Begin(const std::string& folder, std::string& error);
    ~OutputFile();
    OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Buffered writes; seeking back is allowed (TIFF, BMP patch headers).
    TStream& Stream();
    // Flushes and gives the data the name |path| (same file system as
    // Begin), replacing a file of that name; the new file takes the mode,
    // owner and group (as far as the process may set them) and the
    // extended attributes of the one it replaces. False with the reason
    // when a write failed or the name cannot be given; nothing is left
    // behind then.
    bool Commit(const std::string& path, std::string& error);
    // Like Commit, but only when no file of that name exists, decided in
    // the same step that gives the name: a file that another program put
    // there in the meantime is kept (Exists), and this one is dropped.
    enum class Placed { Done, Exists, Failed };
    Placed CommitNew(const std::string& path, std::string& error);
    // Why the stream failed ("write error: No space left on device"), or
    // empty.
    std::string StreamError() const;
    // Drops the data.
    void Discard();
    bool Open() const { return fd_ >= 0; }

private:
    class FdStream;
    Placed Place(const std::string& path, bool replace, std::string& error);
    int fd_ = -1;
    std::string folder_;
    std::string namedTemp_; // set when the file has a private name already
    std::unique_ptr<FdStream> stream_;
};

// Removes private files (".vt-<pid>-<n>.part") that a run of a program no
// longer alive left in |folder|. Returns how many were removed.
int SweepStaleOutputs(const std::string& folder);

// True for names OutputFile uses for its private files.
bool IsPrivateOutputName(const std::string& fileName);

} // namespace vt::converter
