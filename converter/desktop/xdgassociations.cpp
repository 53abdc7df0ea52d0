/*
 * Reads and edits the freedesktop.org default-application settings for this program. KeyFile holds
 * a key file as its raw lines and edits them in place, so comments, order and untouched groups
 * survive a save. XdgAssociationStore fixes its XDG folders when constructed, maps an extension to
 * a MIME type by name alone, and finds a type's default by walking mimeapps.list files in lookup
 * order. Associate and Restore first make this program's entry declare the right types, through
 * the installed entry when it already covers them or else a per-user copy, then rewrite only the
 * per-user mimeapps.list.
 */
#include "xdgassociations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace vt::converter {

namespace {

const QString kDefaultGroup = QStringLiteral("Default Applications");
const QString kAddedGroup = QStringLiteral("Added Associations");
const QString kEntryGroup = QStringLiteral("Desktop Entry");

// A variable that is set but empty counts as unset, so XDG_DATA_HOME="" still gives
// ~/.local/share.
QString EnvOr(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// Empty items and doubled or trailing slashes go: "/usr/share/::/opt//share" gives "/usr/share"
// and "/opt/share".
QStringList SplitDirs(const QString& text)
{
    QStringList dirs;
    for (const QString& dir : text.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs << QDir::cleanPath(dir);
    return dirs;
}

// A trailing ';' adds no empty item; items keep their blanks, and callers trim where they compare.
QStringList SplitList(const QString& value)
{
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

} // namespace

// Quotes only an empty argument or one holding a reserved character: /usr/bin/velotrope comes back
// as it is, /opt/my app/velotrope comes back wrapped in double quotes.
QString QuoteExecArgument(const QString& arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needQuotes = arg.isEmpty();
    for (QChar c : arg)
        if (reserved.contains(c))
            needQuotes = true;
    QString text = arg;
    // Inside double quotes ", `, $ and \ take a backslash; a literal % doubles.
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!needQuotes)
        return text;
    QString quoted;
    for (QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The key file format escapes every backslash once more.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    // Traced: a\b needs quotes, becomes a\\b, then after the doubling "a\\\\b" with its quotes. A
    // % is doubled even when no quotes are needed.
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Clears first. A missing file leaves no lines and true, so mimeapps.list can be created on first
// save; an unopenable one leaves no lines and false.
bool KeyFile::Load(const QString& path)
{
    lines_.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    while (!in.atEnd())
        lines_ << in.readLine();
    return true;
}

// Only the first header of that name counts; a repeated group later in the file is never read or
// changed.
int KeyFile::FindGroup(const QString& group) const
{
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    for (int i = 0; i < lines_.size(); ++i)
        if (lines_[i].trimmed() == header)
            return i;
    return -1;
}

// Looks up to the next line starting with '['. A line matches when its text before the first '='
// trims to the key, so "Exec = x" matches Exec while "Name[de]=x" does not match Name.
int KeyFile::FindKey(int groupLine, const QString& key) const
{
    for (int i = groupLine + 1; i < lines_.size(); ++i) {
        const QString line = lines_[i].trimmed();
        if (line.startsWith(QLatin1Char('[')))
            break;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            return i;
    }
    return -1;
}

// Everything after the first '=', trimmed: "Exec = a=b" gives "a=b". A missing group or key gives
// the same empty string as an empty value.
QString KeyFile::Value(const QString& group, const QString& key) const
{
    const int g = FindGroup(group);
    if (g < 0)
        return {};
    const int k = FindKey(g, key);
    if (k < 0)
        return {};
    const QString& line = lines_[k];
    return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
}

void KeyFile::SetValue(const QString& group, const QString& key, const QString& value)
{
    // A missing group is appended at the end, after one blank line unless the file is empty or
    // already ends blank.
    int g = FindGroup(group);
    if (g < 0) {
        if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty())
            lines_ << QString();
        lines_ << QLatin1Char('[') + group + QLatin1Char(']');
        g = int(lines_.size()) - 1;
    }
    const QString line = key + QLatin1Char('=') + value;
    const int k = FindKey(g, key);
    if (k >= 0) {
        lines_[k] = line;
        return;
    }
    // After the group's last key line.
    int at = g + 1;
    // Trailing blanks stay between groups: in "[A]", "x=1", "", "[B]", setting y inserts "y=2" at
    // index 2, before the blank line.
    for (int i = g + 1; i < lines_.size() && !lines_[i].trimmed().startsWith(QLatin1Char('[')); ++i)
        if (!lines_[i].trimmed().isEmpty())
            at = i + 1;
    lines_.insert(at, line);
}

void KeyFile::Remove(const QString& group, const QString& key)
{
    const int g = FindGroup(group);
    if (g < 0)
        return;
    const int k = FindKey(g, key);
    if (k >= 0)
        lines_.removeAt(k);
}

// QSaveFile replaces the target only on commit, so a failed write leaves the old file whole; every
// line, the last included, ends with a newline.
bool KeyFile::Save(const QString& path) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    for (const QString& line : lines_)
        out << line << '\n';
    out.flush();
    return file.commit();
}

// Folders are read once here. XDG_CURRENT_DESKTOP "ubuntu:GNOME" gives the desktop names "ubuntu"
// and "gnome" used for desktop-specific list names.
XdgAssociationStore::XdgAssociationStore(QString programPath) : programPath_(std::move(programPath))
{
    const QString home = QDir::homePath();
    configHome_ = QDir::cleanPath(EnvOr("XDG_CONFIG_HOME", home + QStringLiteral("/.config")));
    configDirs_ = SplitDirs(EnvOr("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")));
    dataHome_ = QDir::cleanPath(EnvOr("XDG_DATA_HOME", home + QStringLiteral("/.local/share")));
    dataDirs_ = SplitDirs(EnvOr("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")));
    for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops_ << desktop.toLower();
}

// FindDesktopEntry searches the user's data folder before the system ones, so this copy shadows an
// installed entry of the same name.
QString XdgAssociationStore::OwnEntryPath() const
{
    return dataHome_ + QStringLiteral("/applications/") + QLatin1String(kOwnDesktopEntry);
}

QString XdgAssociationStore::MimeAppsPath() const
{
    return configHome_ + QStringLiteral("/mimeapps.list");
}

// Only the extension decides, never file content: "png" is looked up as "file.png". An empty or
// unknown extension, or one mapping only to the database default, gives an empty string that the
// callers here treat as failure.
std::string XdgAssociationStore::TypeOf(const std::string& ext)
{
    if (ext.empty())
        return {};
    static const QMimeDatabase db;
    const QMimeType type =
        db.mimeTypeForFile(QStringLiteral("file.") + QString::fromStdString(ext), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return {};
    return type.name().toStdString();
}

// Only a plain name ending in ".desktop" is looked up; one holding '/' is refused.
QString XdgAssociationStore::FindDesktopEntry(const QString& id) const
{
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || !id.endsWith(QLatin1String(".desktop")))
        return {};
    QStringList dirs{dataHome_};
    dirs << dataDirs_;
    for (const QString& dir : dirs) {
        const QString path = dir + QStringLiteral("/applications/") + id;
        if (QFileInfo(path).isFile())
            return path;
        // "vendor-name.desktop" may live in the sub-folder "vendor".
        const int dash = id.indexOf(QLatin1Char('-'));
        if (dash > 0) {
            // Split at the first dash, "kde4-okular.desktop" is also tried as
            // "kde4/okular.desktop" before the next folder.
            const QString sub = dir + QStringLiteral("/applications/") + id.left(dash) + QLatin1Char('/') + id.mid(dash + 1);
            if (QFileInfo(sub).isFile())
                return sub;
        }
    }
    return {};
}

QString XdgAssociationStore::DesktopValue(const QString& id, const QString& key) const
{
    const QString path = FindDesktopEntry(id);
    if (path.isEmpty())
        return {};
    KeyFile file;
    if (!file.Load(path))
        return {};
    return file.Value(kEntryGroup, key);
}

std::string XdgAssociationStore::CurrentClass(const std::string& ext)
{
    const QString type = QString::fromStdString(TypeOf(ext));
    if (type.isEmpty())
        return {};
    // The lookup order of the desktop's default-application rules: per-user
    // and system configuration, then the data folders; desktop-specific lists
    // before the generic one; the first listed entry that is installed wins.
    QStringList lists;
    QStringList configDirs{configHome_};
    configDirs << configDirs_;
    QStringList dataDirs{dataHome_};
    dataDirs << dataDirs_;
    // With desktop "gnome" and config home /home/u/.config, the first lists are
    // /home/u/.config/gnome-mimeapps.list, then /home/u/.config/mimeapps.list; data folders add
    // the same two names under applications.
    auto addLists = [&](const QString& dir) {
        for (const QString& desktop : desktops_)
            lists << dir + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        lists << dir + QStringLiteral("/mimeapps.list");
    };
    for (const QString& dir : configDirs)
        addLists(dir);
    for (const QString& dir : dataDirs)
        addLists(dir + QStringLiteral("/applications"));
    for (const QString& path : lists) {
        KeyFile file;
        // Missing lists load empty and unreadable ones are skipped; an id that is not installed is
        // passed over, so a stale default falls through to the next id or list.
        if (!file.Load(path))
            continue;
        for (const QString& id : SplitList(file.Value(kDefaultGroup, type)))
            if (!FindDesktopEntry(id.trimmed()).isEmpty())
                return id.trimmed().toStdString();
    }
    // No default set: the first application installed for the type.
    for (const QString& dir : dataDirs) {
        for (const QString& name : {QStringLiteral("defaults.list"), QStringLiteral("mimeinfo.cache")}) {
            KeyFile file;
            if (!file.Load(dir + QStringLiteral("/applications/") + name))
                continue;
            // In each data folder, user folder first, defaults.list comes before mimeinfo.cache,
            // and within a file [Default Applications] before [MIME Cache].
            for (const QString& group : {kDefaultGroup, QStringLiteral("MIME Cache")})
                for (const QString& id : SplitList(file.Value(group, type)))
                    if (!FindDesktopEntry(id.trimmed()).isEmpty())
                        return id.trimmed().toStdString();
        }
    }
    return {};
}

// The raw Exec value, field codes and escapes as written; empty when the entry is not installed.
std::string XdgAssociationStore::CommandOf(const std::string& cls)
{
    return DesktopValue(QString::fromStdString(cls), QStringLiteral("Exec")).toStdString();
}

std::string XdgAssociationStore::NameOf(const std::string& cls)
{
    return DesktopValue(QString::fromStdString(cls), QStringLiteral("Name")).toStdString();
}

bool XdgAssociationStore::IsOwnClass(const std::string& cls) const
{
    // This program's desktop entry, the one of earlier versions
    // ("velotrope.desktop"), or a class named the old way ("Velotrope.bmp").
    const QString name = QString::fromStdString(cls).toLower();
    // Compared lower-cased, so "Velotrope.BMP" counts as own too.
    return name == QLatin1String(kOwnDesktopEntry) || name.startsWith(QLatin1String("velotrope."));
}

bool XdgAssociationStore::StartsThisProgram(const QString& exec) const
{
    // The program is the first word of Exec, quoted when it holds blanks.
    QString program = exec.trimmed();
    if (program.startsWith(QLatin1Char('"'))) {
        const int end = program.indexOf(QLatin1Char('"'), 1);
        // An opening quote without a closing one gives an empty program, which never matches.
        program = end > 0 ? program.mid(1, end - 1) : QString();
    } else {
        program = program.section(QLatin1Char(' '), 0, 0);
    }
    if (program.isEmpty())
        return false;
    // A bare name is looked up on PATH: "velotrope --open %f" matches when the velotrope found
    // there is this executable.
    if (!program.startsWith(QLatin1Char('/')))
        program = QStandardPaths::findExecutable(program);
    // Canonical paths resolve symbolic links on both sides, so a link to this executable counts; a
    // program that does not exist gives an empty path and false.
    const QString theirs = QFileInfo(program).canonicalFilePath();
    return !theirs.isEmpty() && theirs == QFileInfo(programPath_).canonicalFilePath();
}

QString XdgAssociationStore::InstalledEntryPath() const
{
    // Only system data folders are searched; the per-user copy is never taken as the installed
    // entry.
    for (const QString& dir : dataDirs_) {
        const QString path = dir + QStringLiteral("/applications/") + QLatin1String(kOwnDesktopEntry);
        if (!QFileInfo(path).isFile())
            continue;
        // The first one found is the one the desktop would use.
        KeyFile file;
        if (file.Load(path) && StartsThisProgram(file.Value(kEntryGroup, QStringLiteral("Exec"))))
            return path;
        // A first-found entry whose Exec starts another program ends the search, since it hides
        // any later entry of that name.
        return {};
    }
    return {};
}

QStringList XdgAssociationStore::InstalledTypes() const
{
    const QString path = InstalledEntryPath();
    KeyFile file;
    if (path.isEmpty() || !file.Load(path))
        return {};
    return SplitList(file.Value(kEntryGroup, QStringLiteral("MimeType")));
}

bool XdgAssociationStore::UsesInstalledEntry(const QStringList& types) const
{
    // A per-user copy always wins. With no copy and an installed entry, an empty |types| gives
    // true.
    if (QFileInfo::exists(OwnEntryPath()) || InstalledEntryPath().isEmpty())
        return false;
    const QStringList installed = InstalledTypes();
    for (const QString& type : types)
        if (!installed.contains(type))
            return false;
    return true;
}

QStringList XdgAssociationStore::OwnTypes() const
{
    // Without a per-user copy the installed entry is this program's entry.
    if (!QFileInfo::exists(OwnEntryPath()))
        return InstalledTypes();
    KeyFile file;
    file.Load(OwnEntryPath());
    return SplitList(file.Value(kEntryGroup, QStringLiteral("MimeType")));
}

bool XdgAssociationStore::WriteOwnEntry(const QStringList& types)
{
    KeyFile file;
    // Starts from the existing copy so keys set by others stay; the keys below are overwritten in
    // place.
    file.Load(OwnEntryPath());
    file.SetValue(kEntryGroup, QStringLiteral("Type"), QStringLiteral("Application"));
    file.SetValue(kEntryGroup, QStringLiteral("Name"), QStringLiteral("Velotrope"));
    file.SetValue(kEntryGroup, QStringLiteral("GenericName"), QStringLiteral("Graphics Converter"));
    file.SetValue(kEntryGroup, QStringLiteral("Comment"), QStringLiteral("View and convert images"));
    // "--open": a file name holding a comma is still a file to show.
    file.SetValue(kEntryGroup, QStringLiteral("Exec"), QuoteExecArgument(programPath_) + QStringLiteral(" --open %f"));
    file.SetValue(kEntryGroup, QStringLiteral("Icon"), QStringLiteral("image-x-generic"));
    file.SetValue(kEntryGroup, QStringLiteral("Terminal"), QStringLiteral("false"));
    file.SetValue(kEntryGroup, QStringLiteral("Categories"), QStringLiteral("Graphics;2DGraphics;RasterGraphics;"));
    // Duplicates dropped and sorted, with a trailing ';': image/png, image/bmp, image/png gives
    // "image/bmp;image/png;".
    QStringList sorted = types;
    sorted.removeDuplicates();
    sorted.sort();
    file.SetValue(kEntryGroup, QStringLiteral("MimeType"), sorted.join(QLatin1Char(';')) + QLatin1Char(';'));
    return file.Save(OwnEntryPath());
}

bool XdgAssociationStore::Associate(const std::string& ext)
{
    const QString type = QString::fromStdString(TypeOf(ext));
    if (type.isEmpty())
        return false;
    QStringList types = OwnTypes();
    types << type;
    // No copy is written while the installed entry declares every type, the new one included; a
    // failed write stops before mimeapps.list is touched.
    if (!UsesInstalledEntry(types) && !WriteOwnEntry(types))
        return false;
    KeyFile apps;
    if (!apps.Load(MimeAppsPath()))
        return false;
    const QString own = QLatin1String(kOwnDesktopEntry);
    apps.SetValue(kDefaultGroup, type, own + QLatin1Char(';'));
    QStringList added = SplitList(apps.Value(kAddedGroup, type));
    added.removeAll(own);
    // Moved to the front without a duplicate: "gimp.desktop;net.velotrope.velotrope.desktop;"
    // becomes "net.velotrope.velotrope.desktop;gimp.desktop;".
    added.prepend(own);
    apps.SetValue(kAddedGroup, type, added.join(QLatin1Char(';')) + QLatin1Char(';'));
    return apps.Save(MimeAppsPath());
}

bool XdgAssociationStore::Restore(const std::string& ext, const std::string& cls)
{
    const QString type = QString::fromStdString(TypeOf(ext));
    if (type.isEmpty())
        return false;
    const QString own = QLatin1String(kOwnDesktopEntry);
    QStringList types = OwnTypes();
    types.removeAll(type);
    // What the installed entry declares it opens stays declared; only the
    // default is given back.
    for (const QString& declared : InstalledTypes())
        if (!types.contains(declared))
            types << declared;
    // A failed entry step does not stop the mimeapps.list edit; both must succeed for true.
    const bool ok = UsesInstalledEntry(types) || WriteOwnEntry(types);
    KeyFile apps;
    if (!apps.Load(MimeAppsPath()))
        return false;
    QStringList added = SplitList(apps.Value(kAddedGroup, type));
    added.removeAll(own);
    // A line that held only this program is removed rather than left empty.
    if (added.isEmpty())
        apps.Remove(kAddedGroup, type);
    else
        apps.SetValue(kAddedGroup, type, added.join(QLatin1Char(';')) + QLatin1Char(';'));
    // Only a default that is still this program's is given back: a choice
    // the user made elsewhere since then stays.
    const QStringList defaults = SplitList(apps.Value(kDefaultGroup, type));
    if (defaults.isEmpty() || defaults.first() == own) {
        const QString previous = QString::fromStdString(cls);
        // The previous class is written back only when set, not this program's own, and still
        // installed; otherwise the key goes and lookup falls through to the other lists.
        if (!previous.isEmpty() && !IsOwnClass(cls) && !FindDesktopEntry(previous).isEmpty())
            apps.SetValue(kDefaultGroup, type, previous + QLatin1Char(';'));
        else
            apps.Remove(kDefaultGroup, type);
    }
    return apps.Save(MimeAppsPath()) && ok;
}

} // namespace vt::converter
