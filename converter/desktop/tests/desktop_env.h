// A private desktop for association tests: its own XDG folders with one
// other image viewer installed, and xdg-mime to read back what was written.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace vt::converter::test {

inline QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "converter_desktop_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
    (void)app;
}

class PrivateDesktop {
public:
    PrivateDesktop()
    {
        root_ = dir_.path();
        QDir().mkpath(root_ + "/config");
        QDir().mkpath(root_ + "/data/applications");
        qputenv("XDG_CONFIG_HOME", (root_ + "/config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (root_ + "/etc").toUtf8());
        qputenv("XDG_DATA_HOME", (root_ + "/data").toUtf8());
        qputenv("XDG_DATA_DIRS", (root_ + "/sys:/usr/share").toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qunsetenv("KDE_FULL_SESSION");
        qunsetenv("GNOME_DESKTOP_SESSION_ID");
    }
    QString Root() const { return root_; }
    QString ProgramFolder() const { return root_; }

    // Installs "id" with the given name and command.
    void InstallApp(const QString& id, const QString& name, const QString& exec)
    {
        QFile f(root_ + "/data/applications/" + id);
        f.open(QIODevice::WriteOnly);
        f.write(("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n").toUtf8());
    }
    void SetDefault(const QString& type, const QString& id)
    {
        QFile f(root_ + "/config/mimeapps.list");
        f.open(QIODevice::Append);
        f.write(("[Default Applications]\n" + type + "=" + id + ";\n").toUtf8());
    }
    // What xdg-mime reports as the default application of |type|.
    static QString XdgDefault(const QString& type)
    {
        QProcess p;
        p.start("xdg-mime", {"query", "default", type});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

private:
    QTemporaryDir dir_;
    QString root_;
};

} // namespace vt::converter::test
