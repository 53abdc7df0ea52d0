// Unsaved work kept on disk while the editor runs: a few seconds after a
// change, each changed document (and the animation) is written in the
// background to the recovery folder; saving, discarding and a clean exit
// remove it again. What a killed or crashed session left behind is offered
// at the next start.
//
// Files: "<session>-<n>.json" (kind, name, time, the window's fields) and
// "<session>-<n>-<k>.png" (its pictures), each written to a temporary name
// and renamed; "<session>.lock" is held while the session runs.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLockFile>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vt::editor {

// What a window hands over to be kept; taken on the interface thread.
struct RecoverySnapshot {
    QString kind;  // "document" or "animation"
    QString name;  // what the offer shows
    QJsonObject info;
    std::vector<TImageBitmap> pictures;
};

// A window whose unsaved work is kept.
class RecoverySource {
public:
    virtual ~RecoverySource() = default;
    // Work that exists nowhere else.
    virtual bool RecoveryNeeded() const = 0;
    // Changes whenever the content does.
    virtual uint64_t RecoveryRevision() const = 0;
    virtual RecoverySnapshot TakeRecoverySnapshot() const = 0;
};

// An entry a session left behind.
struct RecoveredEntry {
    QString kind, name;
    QDateTime time;
    QJsonObject info;
    std::vector<TImageBitmap> pictures;
    QString base; // file names without ".json"
};

class TRecovery {
public:
    // Takes the folder (made when missing) for this session.
    explicit TRecovery(const QString& folder);
    // Waits for the writes; a clean end removes this session's entries.
    ~TRecovery();
    TRecovery(const TRecovery&) = delete;
    TRecovery& operator=(const TRecovery&) = delete;

    // $XDG_CACHE_HOME/ostravia/recovery (~/.cache/ostravia/recovery).
    static QString DefaultFolder();
    QString folder() const { return folder_; }
    bool usable() const { return usable_; }

    void Add(RecoverySource* source);
    // The window is gone (closed, discarded): its entry goes.
    void Remove(RecoverySource* source);
    // Called often (the frame's poll): writes the snapshot of each source
    // changed |delay| ago in the background, removes the entries of sources
    // that need none any more.
    void Poll();
    // Writes the source's entry now and waits for it (a restored window
    // before its old entry goes).
    void Flush(RecoverySource* source);
    // Blocks until the background work is done.
    void WaitIdle();
    std::chrono::milliseconds delay{3000};

    // Entries of sessions that ended without removing them, oldest first.
    std::vector<RecoveredEntry> Orphans();
    // Deletes an entry's files.
    void Forget(const RecoveredEntry& entry);

private:
    struct Tracked {
        QString base;
        bool written = false;
        uint64_t revision = 0;
        std::optional<std::chrono::steady_clock::time_point> due;
    };
    void Write(Tracked& t, RecoverySource* source);
    void RemoveFiles(const QString& base);

    QString folder_;
    QString session_;
    bool usable_ = false;
    std::unique_ptr<QLockFile> lock_;
    std::map<RecoverySource*, Tracked> tracked_;
    int next_ = 1;
    QThreadPool pool_;
};

} // namespace vt::editor
