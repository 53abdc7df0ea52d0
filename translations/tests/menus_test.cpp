// Both programs' main windows on a real X server, in the language the
// environment asks for (the test runs with LANG=de_DE.UTF-8 and no
// LANGUAGE): the catalogues of the build are found and installed as the
// programs do it, and the menu bars show German titles. The file list
// writes sizes and dates as the locale does.
#include "converter/conversion/formattables.h"
#include "converter/shell/filelisting.h"
#include "converter/shell/filelistview.h"
#include "converter/shell/mainform.h"
#include "converter/shell/startup.h"
#include "converter/shell/tests/fakeprompts.h"
#include "editor/frame/frameform.h"
#include "editor/frame/qttests/testprompts.h"
#include "platform/translations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Empty-text entries are skipped; the other titles keep their menu-bar order and their '&'
// mnemonic markers.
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
    // Qt Test runs this before the test slots; HOME and the XDG folders point into a temporary
    // folder, so the programs read and write settings there, starting with none.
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
        // The returned locale name shows which catalogue was installed; de_DE comes from LANG in
        // the test's environment.
        QCOMPARE(vt::platform::InstallTranslations(*qApp, "velotrope"), QString("de_DE"));
        const QString program = home_.path() + "/program";
        QVERIFY(QDir().mkpath(program));
        // MainForm is built from this program folder, so the formats data it needs is copied in
        // first.
        QVERIFY(QFile::copy(VT_FORMATSDATA_FILE, program + "/Formatsdata.dat"));
        // Not the first run: no associations or update dialog at start-up.
        const std::string flags = (program + "/associateupdate.src").toStdString();
        // Both flags are written to the same file at different offsets; if either write fails, the
        // test stops before the form opens.
        QVERIFY(vt::converter::WriteAssociateUpdateFlag(flags, vt::converter::kUpdateFlagOffset, 0));
        QVERIFY(vt::converter::WriteAssociateUpdateFlag(flags, vt::converter::kFirstRunFlagOffset, 1));
        vt::converter::test::FakePrompts prompts;
        vt::converter::MainForm form(program.toStdString(), prompts);
        QVERIFY(form.Start(false));
        // Waiting for the window to be exposed makes the X server show the menu bar before its
        // titles are read.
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
        // The action is looked up by its object name, which stays the same when its text is
        // translated.
        QCOMPARE(frame.action("Open1")->text(), QString("Öffnen"));
    }

    void fileListFollowsTheLocale()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("holiday.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(12345, 'x'));
        file.close();
        // The time is set on a new handle after the data is written and the file closed, so the
        // write cannot change the modification time afterwards.
        const QDateTime when(QDate(2024, 3, 9), QTime(8, 5, 7));
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        file.close();
        using vt::converter::FileColumn;
        const vt::converter::FormatTables tables;
        vt::converter::FileListModel model;
        QVERIFY(model.SetFolder(dir.path(), vt::converter::FileFilter(vt::converter::ListFilter::AllFiles, tables)));
        QCOMPARE(model.rowCount(), 1);
        // Each call reads row 0 again, so the text reflects whatever default locale is set at that
        // moment.
        const auto shown = [&](FileColumn c) { return model.data(model.index(0, int(c)), Qt::DisplayRole).toString(); };

        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // 12345 / 1024 = 12.06 rounds to 12,1; German groups thousands with a dot and writes a
        // comma for the decimal point.
        QCOMPARE(shown(FileColumn::Size), QString("12.345 (12,1KB)"));
        QCOMPARE(shown(FileColumn::Date), QLocale().toString(when, QLocale::ShortFormat));
        QVERIFY(shown(FileColumn::Date).startsWith("09.03.24"));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        // French groups thousands with a narrow no-break space (U+202F).
        QCOMPARE(shown(FileColumn::Size), QString("12\u202f345 (12,1KB)"));
        QVERIFY(shown(FileColumn::Date).startsWith("09/03/2024"));
        // English keeps the converter's own forms.
        QLocale::setDefault(QLocale::c());
        // The C locale gives no grouping, a decimal point, and the converter's own date form with
        // two spaces before the time.
        QCOMPARE(shown(FileColumn::Size), QString("12345 (12.1KB)"));
        QCOMPARE(shown(FileColumn::Date), QString("2024-03-09  08:05:07"));
    }
};

// QTEST_MAIN creates the QApplication that qApp refers to, then runs the slots in the order they
// are declared.
QTEST_MAIN(MenusTest)
#include "menus_test.moc"
