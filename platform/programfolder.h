// The converter's program folder: where its settings, scratch and data files
// live, and the lock that tells whether another copy is running.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace vt::platform {

// Resolves the program folder, without a trailing separator:
//   1. $VELOTROPE_HOME when set (created when missing);
//   2. the executable's folder when a file can be created there;
//   3. the per-user data folder (~/.local/share/velotrope), created.
// |exeFolder| is the folder of the running executable.
QString ResolveProgramFolder(const QString& exeFolder);

// True when a new file can be created in |folder| (tried, then removed).
bool IsFolderWritable(const QString& folder);

// The install's read-only data folder (<prefix>/share/velotrope) seen from
// the executable's folder <prefix>/bin, or empty when there is none.
QString InstallDataFolder(const QString& exeFolder);

// Copies every regular file of |dataFolder| that |programFolder| lacks.
// Files already present are never replaced (the user's copies win).
void SeedProgramFolder(const QString& programFolder, const QString& dataFolder);

// Held while a copy of the program runs. The lock file lives in the program
// folder; a stale lock left by a crashed copy is taken over.
class InstanceLock {
public:
    explicit InstanceLock(const QString& programFolder);
    // True when this process now holds the lock; false when another live
    // copy holds it (or the folder cannot hold a lock file).
    bool TryAcquire();
    bool Held() const { return held_; }
    void Release();

private:
    std::unique_ptr<QLockFile> lock_;
    bool held_ = false;
};

} // namespace vt::platform
