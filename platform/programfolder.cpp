#include "programfolder.h"

#include "folders.h"

#include <QDir>

namespace vt::platform {

namespace {

std::string Path(const QString& folder)
{
    return folder.toLocal8Bit().toStdString();
}

QString Text(const std::string& folder)
{
    return QString::fromLocal8Bit(folder.c_str());
}

} // namespace

bool IsFolderWritable(const QString& folder)
{
    return IsFolderWritablePath(Path(folder));
}

QString ResolveProgramFolder(const QString& exeFolder)
{
    return Text(ResolveProgramFolderPath(Path(exeFolder)));
}

QString InstallDataFolder(const QString& exeFolder)
{
    return Text(InstallDataFolderPath(Path(exeFolder)));
}

void SeedProgramFolder(const QString& programFolder, const QString& dataFolder)
{
    SeedProgramFolderPath(Path(programFolder), Path(dataFolder));
}

InstanceLock::InstanceLock(const QString& programFolder)
    : lock_(std::make_unique<QLockFile>(QDir(programFolder).filePath("velotrope.lock")))
{
    // A running copy refreshes nothing, so the lock must never be judged
    // stale by age; QLockFile still detects a dead owner by its process id.
    lock_->setStaleLockTime(0);
}

bool InstanceLock::TryAcquire()
{
    if (!held_)
        held_ = lock_->tryLock(0);
    return held_;
}

void InstanceLock::Release()
{
    if (held_)
        lock_->unlock();
    held_ = false;
}

} // namespace vt::platform
