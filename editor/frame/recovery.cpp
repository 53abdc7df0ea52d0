/*
 * Keeps crash-recovery copies of open documents in a per-session folder area. TRecovery gives each
 * RecoverySource a base name made of the session name and a counter. Poll, called repeatedly,
 * writes a snapshot once a change has waited for `delay`, and removes the files once the source no
 * longer needs recovery. Writing and removal run as jobs on a one-thread pool, so they happen in
 * the order they were queued. Each session holds a lock file; Orphans offers entries of sessions
 * whose lock can be taken, and the destructor deletes this session's files.
 */
#include "recovery.h"

#include "codecs/imageio/imageio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vt::editor {

namespace {

constexpr const char* kEntrySuffix = ".json";
constexpr const char* kLockSuffix = ".lock";

// Example: base ".../s12-345-67-3" and k 2 give ".../s12-345-67-3-2.png"; readers stop at the
// first missing number.
QString PicturePath(const QString& base, int k) { return QString("%1-%2.png").arg(base).arg(k); }

// Writes |picture| losslessly to |path| through a temporary name.
bool WritePicture(const TImageBitmap& picture, const QString& path)
{
    // The picture is written under ".part" and then renamed over |path|, so an interrupted write
    // leaves the previous picture at |path| whole.
    const QString part = path + ".part";
    TImageBitmap copy = picture;
    TImageIO io;
    io.SetAttachedBitmap(&copy);
    // One-bit pictures stay one sample of one bit; every other format is written as 8-bit,
    // three-sample colour.
    const bool oneBit = copy.PixelFormat() == TPixelFormat::Bilevel1;
    io.Params.BitsPerSample = oneBit ? 1 : 8;
    io.Params.SamplesPerPixel = oneBit ? 1 : 3;
    io.Params.PngCompression = 1;
    io.Params.PngFilter = 0;
    io.SaveFormatFile(ftPng, part.toStdString());
    if (io.Aborting) {
        QFile::remove(part);
        return false;
    }
    return std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

TRecovery::TRecovery(const QString& folder) : folder_(folder)
{
    // A single thread runs jobs one after the other, so a RemoveFiles queued after a Write cannot
    // overtake it.
    pool_.setMaxThreadCount(1);
    // A name no other session has: process and start time, and a random part.
    session_ = QString("s%1-%2-%3")
                   .arg(QCoreApplication::applicationPid())
                   .arg(QDateTime::currentMSecsSinceEpoch())
                   .arg(QRandomGenerator::global()->bounded(1 << 20));
    // Returns without a lock file; lock_ stays null.
    if (!QDir().mkpath(folder_))
        return;
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(session_ + kLockSuffix));
    // tryLock(0) fails at once instead of waiting; when it fails, Poll, Flush and Orphans do
    // nothing and the destructor removes nothing.
    usable_ = lock_->tryLock(0);
}

TRecovery::~TRecovery()
{
    // Queued jobs finish first, so none of them writes a file after the removal below.
    pool_.waitForDone();
    if (!usable_)
        return;
    // A clean end keeps nothing: whatever was not saved was discarded.
    for (const QString& name : QDir(folder_).entryList({session_ + "-*"}, QDir::Files))
        QFile::remove(QDir(folder_).filePath(name));
    lock_->unlock();
}

QString TRecovery::DefaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath("ostravia/recovery");
}

void TRecovery::Add(RecoverySource* source)
{
    // Adding a source twice keeps its first base name; each new source takes the next counter, so
    // base names never repeat within a session.
    if (tracked_.count(source))
        return;
    Tracked t;
    t.base = QDir(folder_).filePath(QString("%1-%2").arg(session_).arg(next_++));
    tracked_[source] = t;
}

void TRecovery::Remove(RecoverySource* source)
{
    auto it = tracked_.find(source);
    if (it == tracked_.end())
        return;
    // Files exist only if a write was started, so removal is queued only then.
    if (it->second.written)
        RemoveFiles(it->second.base);
    tracked_.erase(it);
}

void TRecovery::Poll()
{
    if (!usable_)
        return;
    const auto now = std::chrono::steady_clock::now();
    for (auto& [source, t] : tracked_) {
        if (!source->RecoveryNeeded()) {
            if (t.written)
                RemoveFiles(t.base);
            t.written = false;
            t.due.reset();
            continue;
        }
        const uint64_t revision = source->RecoveryRevision();
        // This revision is already written, so any pending deadline is cancelled.
        if (t.written && revision == t.revision) {
            t.due.reset();
            continue;
        }
        // The first change since the last write sets the time; later ones
        // within it are written with it.
        if (!t.due)
            t.due = now + delay;
        else if (now >= *t.due)
            Write(t, source);
    }
}

void TRecovery::Flush(RecoverySource* source)
{
    auto it = tracked_.find(source);
    // Unlike Poll, this ignores the deadline and the written revision. It then blocks until every
    // queued job is done.
    if (!usable_ || it == tracked_.end() || !source->RecoveryNeeded())
        return;
    Write(it->second, source);
    WaitIdle();
}

void TRecovery::WaitIdle() { pool_.waitForDone(); }

void TRecovery::Write(Tracked& t, RecoverySource* source)
{
    // The revision counts as written before the job runs, so a failed job is not retried until the
    // revision changes.
    t.due.reset();
    t.revision = source->RecoveryRevision();
    t.written = true;
    // The pixels are copied here; encoding and writing run on the pool's
    // thread, one job after the other.
    auto snap = std::make_shared<RecoverySnapshot>(source->TakeRecoverySnapshot());
    const QString base = t.base;
    const QDateTime time = QDateTime::currentDateTimeUtc();
    pool_.start([snap, base, time] {
        // If a picture fails, the job ends before the entry is rewritten.
        for (size_t k = 0; k < snap->pictures.size(); ++k)
            if (!WritePicture(snap->pictures[k], PicturePath(base, int(k))))
                return;
        QJsonObject entry;
        entry["kind"] = snap->kind;
        entry["name"] = snap->name;
        entry["time"] = time.toString(Qt::ISODateWithMs);
        entry["pictures"] = int(snap->pictures.size());
        entry["info"] = snap->info;
        // QSaveFile replaces the entry only on commit, so a reader sees either the old entry or
        // the new one, never a partial file.
        QSaveFile f(base + kEntrySuffix);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(QJsonDocument(entry).toJson());
        if (!f.commit())
            return;
        // Pictures of a longer earlier entry (an animation that lost frames).
        for (int k = int(snap->pictures.size()); QFile::exists(PicturePath(base, k)); ++k)
            QFile::remove(PicturePath(base, k));
    });
}

void TRecovery::RemoveFiles(const QString& base)
{
    // Queued on the pool, so it runs after any earlier Write for the same base.
    pool_.start([base] {
        QFile::remove(base + kEntrySuffix);
        for (int k = 0; QFile::exists(PicturePath(base, k)); ++k)
            QFile::remove(PicturePath(base, k));
    });
}

std::vector<RecoveredEntry> TRecovery::Orphans()
{
    std::vector<RecoveredEntry> out;
    if (!usable_)
        return out;
    const QDir dir(folder_);
    std::map<QString, bool> sessionEnded;
    for (const QString& name : dir.entryList({QString("*") + kEntrySuffix}, QDir::Files)) {
        const QString base = dir.filePath(name.left(name.size() - int(strlen(kEntrySuffix))));
        const QString stem = QFileInfo(base).fileName();
        // Example: stem "s12-345-67-3" gives session "s12-345-67", everything before the last '-'.
        const QString session = stem.left(stem.lastIndexOf('-'));
        if (session.isEmpty() || session == session_)
            continue;
        auto known = sessionEnded.find(session);
        if (known == sessionEnded.end()) {
            // A lock that can be taken belongs to no running session (its
            // process is gone); the lock is dropped again after the offer.
            QLockFile other(dir.filePath(session + kLockSuffix));
            other.setStaleLockTime(0);
            // The result is kept per session, so each session's lock is tried only once per call.
            const bool ended = other.tryLock(0);
            if (ended)
                other.unlock();
            known = sessionEnded.emplace(session, ended).first;
        }
        if (!known->second)
            continue;
        QFile f(base + kEntrySuffix);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(f.readAll()).object();
        RecoveredEntry e;
        e.base = base;
        e.kind = entry["kind"].toString();
        e.name = entry["name"].toString();
        e.time = QDateTime::fromString(entry["time"].toString(), Qt::ISODateWithMs);
        e.info = entry["info"].toObject();
        const int count = entry["pictures"].toInt();
        // A missing "kind", including JSON that does not parse to an object, or a negative count
        // rejects the entry. So does any picture that cannot be loaded or is empty.
        bool ok = !e.kind.isEmpty() && count >= 0;
        for (int k = 0; ok && k < count; ++k) {
            TImageIO io;
            io.LoadFormatFile(ftPng, PicturePath(base, k).toStdString());
            ok = !io.Aborting && io.Bitmap() && !io.Bitmap()->Empty();
            if (ok)
                e.pictures.push_back(std::move(*io.Bitmap()));
        }
        if (ok)
            out.push_back(std::move(e));
    }
    // Locks of ended sessions that left nothing.
    for (const QString& name : dir.entryList({QString("*") + kLockSuffix}, QDir::Files)) {
        const QString session = name.left(name.size() - int(strlen(kLockSuffix)));
        if (session == session_ || sessionEnded.count(session))
            continue;
        QLockFile other(dir.filePath(name));
        other.setStaleLockTime(0);
        // Taking and then unlocking the lock deletes its file, since QLockFile::unlock removes the
        // lock file.
        if (other.tryLock(0))
            other.unlock();
    }
    // Entries are returned oldest first.
    std::sort(out.begin(), out.end(), [](const RecoveredEntry& a, const RecoveredEntry& b) { return a.time < b.time; });
    return out;
}

void TRecovery::Forget(const RecoveredEntry& entry)
{
    // Unlike RemoveFiles, this deletes on the calling thread rather than through the pool.
    QFile::remove(entry.base + kEntrySuffix);
    for (int k = 0; QFile::exists(PicturePath(entry.base, k)); ++k)
        QFile::remove(PicturePath(entry.base, k));
}

} // namespace vt::editor
