#include "programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace vt::platform {

namespace {

QString WithoutTrailingSeparator(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith('/') || folder.endsWith(QDir::separator())))
        folder.chop(1);
    return folder;
}

} // namespace

bool IsFolderWritable(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // Permission bits do not tell about read-only mounts or ACLs; creating a
    // file does.
    QTemporaryFile probe(QDir(folder).filePath(".writetest-XXXXXX"));
    return probe.open();
}

QString ResolveProgramFolder(const QString& exeFolder)
{
    const QString home = qEnvironmentVariable("VELOTROPE_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        return WithoutTrailingSeparator(QDir::cleanPath(QDir(home).absolutePath()));
    }
    if (IsFolderWritable(exeFolder))
        return WithoutTrailingSeparator(QDir::cleanPath(exeFolder));
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + "/.local/share";
    const QString folder = QDir(data).filePath("velotrope");
    QDir().mkpath(folder);
    return WithoutTrailingSeparator(QDir::cleanPath(folder));
}

QString InstallDataFolder(const QString& exeFolder)
{
    const QString share = QDir::cleanPath(exeFolder + "/../share/velotrope");
    return QFileInfo(share).isDir() ? share : QString();
}

void SeedProgramFolder(const QString& programFolder, const QString& dataFolder)
{
    if (dataFolder.isEmpty() || programFolder.isEmpty())
        return;
    if (QDir::cleanPath(dataFolder) == QDir::cleanPath(programFolder))
        return;
    const QDir from(dataFolder);
    for (const QFileInfo& info : from.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QDir(programFolder).filePath(info.fileName());
        if (QFileInfo::exists(target))
            continue;
        // Copy under a temporary name first so an interrupted copy never
        // leaves a short data file behind under the real name.
        const QString temp = target + ".part";
        QFile::remove(temp);
        if (QFile::copy(info.absoluteFilePath(), temp)) {
            QFile(temp).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            if (!QFile::rename(temp, target))
                QFile::remove(temp);
        }
    }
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
