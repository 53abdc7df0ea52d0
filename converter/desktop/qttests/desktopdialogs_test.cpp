// The two desktop dialogs driven as a user would: click a row, tick,
// update; check for an update, read the notes, tick the start-up check.
#include "converter/desktop/desktopdialogs.h"
#include "converter/desktop/tests/desktop_env.h"
#include "converter/desktop/xdgassociations.h"
#include "converter/shell/startup.h"
#include "converter/shell/tests/fakeprompts.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

using namespace vt::converter;

// Qt Test cases that drive Dialog6 and Dialog7 through their widgets against a private desktop,
// with FakePrompts supplying the answers to every confirmation.
class DesktopDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void associationsDialog()
    {
        // Each case builds its own PrivateDesktop, so the XDG variables point at a fresh temporary
        // tree and no case sees another's defaults.
        test::PrivateDesktop desktop;
        desktop.InstallApp("other.desktop", "Other Viewer", "/bin/true %f");
        // Another viewer owns image/gif before the dialog opens, so the dialog has a current
        // association to report and a previous class to store.
        desktop.SetDefault("image/gif", "other.desktop");
        FormatTables tables;
        tables.Import = {ImportFormat{"BMP", -1, -1, "Windows Bitmap", "", true},
                         ImportFormat{"GIF", -1, -1, "CompuServe GIF", "", true}};
        tables.ImportFormatCount = 2;
        // The store registers the "true" executable found on the PATH, which is why the tooltip
        // below names "true".
        XdgAssociationStore store(QStandardPaths::findExecutable("true"));
        test::FakePrompts prompts;
        // The program folder is the desktop root, so the record file and the option file are both
        // written inside the temporary tree.
        Dialog6 dialog(tables, desktop.ProgramFolder().toStdString(), store, prompts);
        dialog.show();
        QTreeWidget* list = dialog.List();
        QCOMPARE(list->topLevelItemCount(), 2);
        // Rows carry a three-digit 1-based index and a space-prefixed extension; row 1 is the
        // second format, GIF.
        QCOMPARE(list->topLevelItem(1)->text(0), QString("002"));
        QCOMPARE(list->topLevelItem(1)->text(1), QString(" GIF"));
        QVERIFY(dialog.NotesLabel()->isVisible());

        // Clicking a row shows the current-association label in place of the notes and sets the
        // list tooltip for that row.
        dialog.RowClicked(1);
        QCOMPARE(list->toolTip(), QString("GIF Associated with true"));
        QCOMPARE(dialog.CurrentLabel()->text(), QString(" Currently Associated with: Other Viewer - /bin/true"));
        QVERIFY(dialog.CurrentLabel()->isVisible());
        QVERIFY(!dialog.NotesLabel()->isVisible());
        // After a second and a half the notes come back.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.NotesLabel()->isVisible(), 4000);

        // Ticking through the item's check state is enough; the single Yes answers the
        // confirmation that Update asks before writing.
        list->topLevelItem(1)->setCheckState(0, Qt::Checked);
        prompts.Answers = {PromptAnswer::Yes};
        QPushButton* update = nullptr;
        // The Update button has no accessor, so it is found among the dialog's push buttons by its
        // caption.
        for (auto* b : dialog.findChildren<QPushButton*>())
            if (b->text() == "Update")
                update = b;
        QVERIFY(update);
        QTest::mouseClick(update, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(prompts.Last()), QString("The associations updated successfully"));
        // xdg-mime now reports this program's desktop id as the GIF default, so the change reached
        // mimeapps.list.
        QCOMPARE(test::PrivateDesktop::XdgDefault("image/gif"), QString("net.velotrope.velotrope.desktop"));
        // Clicking again re-reads the record, whose previous class is the viewer that held GIF
        // before the update.
        dialog.RowClicked(1);
        QCOMPARE(dialog.PreviousLabel()->text(), QString(" Previously Associated with: Other Viewer - /bin/true"));
    }

    void updateDialog()
    {
        test::PrivateDesktop desktop;
        test::FakePrompts prompts;
        std::vector<std::string> opened;
        // The fetch callback returns a fixed information text instead of going to the network, and
        // the open callback records each address it is given.
        Dialog7 dialog(
            desktop.ProgramFolder().toStdString(), prompts, nullptr,
            [] { return std::optional<std::string>("@51030701#Faster/Safer."); },
            [&](const std::string& url) {
                opened.push_back(url);
                return true;
            });
        dialog.show();
        // Before any check there are no notes and no newer version, so both follow-up buttons stay
        // disabled and the start-up option starts unticked.
        QVERIFY(!dialog.DetailsButton()->isEnabled());
        QVERIFY(!dialog.GetUpdateButton()->isEnabled());
        QVERIFY(!dialog.AutoCheck()->isChecked());
        QTest::mouseClick(dialog.CheckNowButton(), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(prompts.Last()),
                 QString("New Full-working Version: V5.1 ( Build 30701 ) Found!\r\rPlease read New Release for more "
                         "details."));
        QVERIFY(dialog.DetailsButton()->isEnabled());
        QVERIFY(dialog.GetUpdateButton()->isEnabled());
        // The dialog shows the notes that UpdateCheck builds with plain line feeds, so the
        // product, version and the two note lines land on separate lines.
        QCOMPARE(dialog.NotesBox()->toPlainText(),
                 QString("Product: Velotrope\nVersion Number: V5.1 ( Build 30701 )\nFaster\nSafer"));
        QTest::mouseClick(dialog.DetailsButton(), Qt::LeftButton);
        QCOMPARE(opened.size(), size_t(1));
        // Only the scheme is checked here, because the details address comes from the default
        // update base.
        QVERIFY(QString::fromStdString(opened[0]).startsWith("https://"));

        // The start-up check option is written at once.
        dialog.AutoCheck()->setChecked(true);
        // The option flags share associateupdate.src in the program folder with the association
        // records.
        const std::string path = (desktop.Root() + "/associateupdate.src").toStdString();
        // Ticking stores -1 and also marks the first run as done; unticking then writes 0 without
        // a separate save step.
        QCOMPARE(int(ReadAssociateUpdateFlags(path).UpdateCheck), -1);
        QCOMPARE(int(ReadAssociateUpdateFlags(path).FirstRunDone), 1);
        dialog.AutoCheck()->setChecked(false);
        QCOMPARE(int(ReadAssociateUpdateFlags(path).UpdateCheck), 0);

        // Getting the update opens a second address and closes the dialog.
        QTest::mouseClick(dialog.GetUpdateButton(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(opened.size(), size_t(2));
    }
};

QTEST_MAIN(DesktopDialogsTest)
#include "desktopdialogs_test.moc"
