// Both programs' main windows on a real X server, in the language the
// environment asks for (the test runs with LANG=de_DE.UTF-8 and no
// LANGUAGE): the catalogues of the build are found and installed as the
// programs do it, and the menu bars show German titles.
#include "converter/shell/mainform.h"
#include "converter/shell/startup.h"
#include "converter/shell/tests/fakeprompts.h"
#include "editor/frame/frameform.h"
#include "editor/frame/qttests/testprompts.h"
#include "platform/translations.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList MenuTitles(QMainWindow& window)
{
    QStringList titles;
    for (QAction* a : window.menuBar()->actions())
        if (!a->text().isEmpty())
            titles << a->text();
    return titles;
}

} // namespace

class MenusTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        qputenv("HOME", home_.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home_.path() + "/.local/share").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home_.path() + "/.cache").toLocal8Bit());
    }

    void converterSpeaksGerman()
    {
        QCOMPARE(vt::platform::InstallTranslations(*qApp, "velotrope"), QString("de_DE"));
        const QString program = home_.path() + "/program";
        QVERIFY(QDir().mkpath(program));
        QVERIFY(QFile::copy(VT_FORMATSDATA_FILE, program + "/Formatsdata.dat"));
        // Not the first run: no associations or update dialog at start-up.
        const std::string flags = (program + "/associateupdate.src").toStdString();
        QVERIFY(vt::converter::WriteAssociateUpdateFlag(flags, vt::converter::kUpdateFlagOffset, 0));
        QVERIFY(vt::converter::WriteAssociateUpdateFlag(flags, vt::converter::kFirstRunFlagOffset, 1));
        vt::converter::test::FakePrompts prompts;
        vt::converter::MainForm form(program.toStdString(), prompts);
        QVERIFY(form.Start(false));
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(MenuTitles(form), QStringList({"&Ordner", "&Datei", "&Kopieren", "&Optionen", "Effe&kte", "F&ilter",
                                                "&Umwandeln", "&Hilfe"}));
    }

    void editorSpeaksGerman()
    {
        QCOMPARE(vt::platform::InstallTranslations(*qApp, "ostravia"), QString("de_DE"));
        vt::editor::test::TestPrompts prompts;
        vt::editor::TFrameForm frame(&prompts);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCOMPARE(MenuTitles(frame), QStringList({"&Datei", "&Bearbeiten", "B&ild", "&Farbe", "&Effekte", "&Ansicht",
                                                 "&Fenster", "&Hilfe"}));
        QCOMPARE(frame.action("Open1")->text(), QString("Öffnen"));
    }
};

QTEST_MAIN(MenusTest)
#include "menus_test.moc"
