// The effect commands of the main window: a one-shot item with its default
// question, the effect dialog and the resize dialog opened from the menus,
// and the toolbar's Undo; the import image never changes.
#include "converter/adjust/dialog2.h"
#include "converter/adjust/resizedialog.h"
#include "converter/conversion/imagewidget.h"
#include "converter/shell/filelistview.h"
#include "converter/shell/mainform.h"
#include "converter/shell/startup.h"
#include "converter/shell/tests/fakeprompts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QSettings>
#include <QTest>
#include <QTimer>

using namespace vt::converter;
using vt::converter::test::FakePrompts;

namespace {

QAction* FindAction(QWidget* root, const QString& text)
{
    for (QAction* a : root->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Runs |work| on the modal dialog of type T once it is shown.
template <typename T, typename Fn>
void WhenShown(Fn work)
{
    QTimer::singleShot(0, [work] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        work(dialog);
    });
}

} // namespace

class MainFormEffectsTest : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    QString program_;
    QString pictures_;

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        qputenv("HOME", home_.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home_.path() + "/.local/share").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toLocal8Bit());
        program_ = home_.path() + "/program";
        pictures_ = home_.path() + "/Pictures";
        QVERIFY(QDir().mkpath(program_));
        QVERIFY(QDir().mkpath(pictures_));
        QVERIFY(QFile::copy(VT_FORMATSDATA_FILE, program_ + "/Formatsdata.dat"));
        // Not a first run, and no update check: no dialogs at start.
        const std::string flags = (program_ + "/" + kAssociateUpdateFileName).toStdString();
        QVERIFY(WriteAssociateUpdateFlag(flags, kUpdateFlagOffset, 0));
        QVERIFY(WriteAssociateUpdateFlag(flags, kFirstRunFlagOffset, 1));
        QImage image(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, qRgb(x * 4, y * 5, 90));
        QVERIFY(image.save(pictures_ + "/photo.png"));
    }

    void menusRunEffectsOnTheExportImageOnly()
    {
        FakePrompts prompts;
        MainForm form(program_.toStdString(), prompts);
        QVERIFY(form.Start(false));
        form.GoToFolder(pictures_);
        QVERIFY(form.findChild<FileListView*>("ListViewFile")->SelectPath(pictures_ + "/photo.png"));
        TImageComponent& exportImage = form.ExportImage()->Component();
        const vt::TImageBitmap import = form.ImportImage()->Component().Bitmap();
        const vt::TImageBitmap loaded = exportImage.Bitmap();
        QCOMPARE(exportImage.ImageWidth(), 64);

        // A one-shot item changes the image, then asks about the default.
        prompts.Messages.clear();
        prompts.Answers = {PromptAnswer::Yes};
        FindAction(&form, "Negative")->trigger();
        QCOMPARE(prompts.Messages.size(), size_t(1));
        QCOMPARE(prompts.Last(), std::string("Do you want to use this effect/filter as the Default Option?\n\n\n"
                                             "Note: You can use the Default Effect/Filter Option for batch conversion."));
        QCOMPARE(exportImage.Bitmap().PixelRGB(0, 0).b, uint8_t(255 - 90));
        QCOMPARE(form.Shell().Settings.DefaultEffectCode, int16_t(1036));
        QCOMPARE(form.Shell().Settings.HasDefaultEffect, kTrue);

        // Toolbar Undo returns to the loaded picture.
        form.UndoStep();
        QVERIFY(exportImage.Bitmap() == loaded);

        // The effect dialog from the Filters menu.
        WhenShown<Dialog2>([](Dialog2* d) {
            QCOMPARE(d->windowTitle(), QString("Filters - Color - Colorize"));
            d->Slider1[0]->setValue(90);
            QTest::mouseClick(d->ButtonApply, Qt::LeftButton);
            QTest::mouseClick(d->ButtonQuit, Qt::LeftButton);
        });
        FindAction(&form, "Colorize")->trigger();
        QVERIFY(!(exportImage.Bitmap() == loaded));

        // Resize by half from the Effects menu.
        WhenShown<DialogResize>([](DialogResize* d) {
            d->OptionPercent->setChecked(true);
            d->Sliders[0]->setValue(50);
            QTest::mouseClick(d->ButtonApply, Qt::LeftButton);
            QTest::mouseClick(d->ButtonQuit, Qt::LeftButton);
        });
        FindAction(&form, "Re&size")->trigger();
        QCOMPARE(exportImage.ImageWidth(), 32);
        QCOMPARE(exportImage.ImageHeight(), 24);

        form.UndoStep();
        QCOMPARE(exportImage.ImageWidth(), 64);
        QVERIFY(form.ImportImage()->Component().Bitmap() == import);

        // The default question comes once while the program runs, not after
        // every one-shot effect; the effect still applies.
        const size_t asked = prompts.Messages.size();
        const vt::TImageBitmap before = exportImage.Bitmap();
        FindAction(&form, "Negative")->trigger();
        QCOMPARE(prompts.Messages.size(), asked);
        QVERIFY(!(exportImage.Bitmap() == before));
        form.close();
    }

    // "Don't ask again" on the default question holds for the next runs.
    void theDefaultQuestionCanBeTurnedOff()
    {
        FakePrompts prompts;
        for (int run = 0; run < 2; ++run) {
            MainForm form(program_.toStdString(), prompts);
            QVERIFY(form.Start(false));
            form.GoToFolder(pictures_);
            QVERIFY(form.findChild<FileListView*>("ListViewFile")->SelectPath(pictures_ + "/photo.png"));
            prompts.OptOut = true;
            prompts.Answers = {PromptAnswer::No};
            FindAction(&form, "Negative")->trigger();
            QCOMPARE(prompts.Messages.size(), size_t(1));
            form.close();
        }
        QCOMPARE(QSettings(home_.path() + "/.config/velotrope/velotrope.ini", QSettings::IniFormat)
                     .value("Questions/AskDefaultEffect")
                     .toBool(),
                 false);
    }
};

QTEST_MAIN(MainFormEffectsTest)
#include "mainform_effects_test.moc"
