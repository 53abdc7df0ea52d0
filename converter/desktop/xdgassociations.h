// The association store of a freedesktop.org desktop: file types are MIME
// types from the shared MIME database, a class is a desktop entry, the
// default application of a type is kept in mimeapps.list.
//   $XDG_DATA_HOME/applications/net.velotrope.velotrope.desktop
//       this program's entry, MimeType= lists its types
//   <data dir>/applications/net.velotrope.velotrope.desktop
//       the entry installed with the program; while it lists every
//       associated type, no own copy is written
//   $XDG_CONFIG_HOME/mimeapps.list   [Default Applications]
#pragma once

#include "associations.h"

#include <QString>
#include <QStringList>

namespace vt::converter {

// Named after the program's AppStream ID, as the installed entry is.
inline constexpr char kOwnDesktopEntry[] = "net.velotrope.velotrope.desktop";

class XdgAssociationStore : public AssociationStore {
public:
    // |programPath| is the executable the desktop entry starts. The folders
    // come from the XDG environment variables with their usual defaults.
    explicit XdgAssociationStore(QString programPath);

    std::string CurrentClass(const std::string& ext) override;
    std::string CommandOf(const std::string& cls) override;
    std::string NameOf(const std::string& cls) override;
    bool Associate(const std::string& ext) override;
    bool Restore(const std::string& ext, const std::string& cls) override;
    bool IsOwnClass(const std::string& cls) const override;
    std::string TypeOf(const std::string& ext) override;

    QString OwnEntryPath() const;
    QString MimeAppsPath() const;
    // The full path of desktop entry |id|, or empty when none is installed.
    QString FindDesktopEntry(const QString& id) const;
    // The entry installed with this program: kOwnDesktopEntry in the first
    // system data folder holding one, when its Exec starts this executable;
    // else empty.
    QString InstalledEntryPath() const;

private:
    QString DesktopValue(const QString& id, const QString& key) const;
    bool WriteOwnEntry(const QStringList& types);
    QStringList OwnTypes() const;
    QStringList InstalledTypes() const;
    // True when the installed entry serves |types| and no per-user copy
    // shadows it.
    bool UsesInstalledEntry(const QStringList& types) const;
    bool StartsThisProgram(const QString& exec) const;

    QString programPath_;
    QString configHome_;
    QStringList configDirs_;
    QString dataHome_;
    QStringList dataDirs_;
    QStringList desktops_; // lower-case XDG_CURRENT_DESKTOP names
};

// mimeapps.list handling: a key file with groups, kept line by line so that
// comments and other groups survive.
class KeyFile {
public:
    bool Load(const QString& path); // a missing file is empty
    QString Value(const QString& group, const QString& key) const;
    void SetValue(const QString& group, const QString& key, const QString& value);
    void Remove(const QString& group, const QString& key);
    bool Save(const QString& path) const;
    QStringList Lines() const { return lines_; }

private:
    int FindGroup(const QString& group) const;
    int FindKey(int groupLine, const QString& key) const;
    QStringList lines_;
};

// Quotes one argument of a desktop entry's Exec line.
QString QuoteExecArgument(const QString& arg);

} // namespace vt::converter
