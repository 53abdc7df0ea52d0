/*
 * Tests for the file-association logic, run against a private XDG desktop that is read back
 * through xdg-mime. The fixed 50-byte record encoding and the record file, which shares its bytes
 * with the update option flags, are checked byte by byte, together with the helpers that trim and
 * shorten command lines. The Associations fixture builds FileAssociations over a fresh
 * AssociateRecordFile and an XdgAssociationStore for the "true" executable. It then ticks rows,
 * scripts Yes/No answers through FakePrompts and inspects xdg-mime, the records and this program's
 * own desktop entry.
 */
#include "desktop_env.h"

#include "converter/desktop/associations.h"
#include "converter/desktop/xdgassociations.h"
#include "converter/shell/files.h"
#include "converter/shell/startup.h"
#include "converter/shell/tests/fakeprompts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vt::converter {
namespace {

using test::App;
using test::FakePrompts;
using test::PrivateDesktop;

// Builds an import table from extension/name pairs with the two numeric fields at -1, keeping
// ImportFormatCount equal to the vector size.
FormatTables Tables(const std::vector<std::pair<std::string, std::string>>& formats)
{
    FormatTables t;
    for (const auto& [ext, name] : formats)
        t.Import.push_back(ImportFormat{ext, -1, -1, name, "", false});
    t.ImportFormatCount = int32_t(t.Import.size());
    return t;
}

TEST(AssociateRecord, LaidOutByteForByte)
{
    // An empty record is 50 bytes: two zero flag bytes, then "none" and four backslashes, padded
    // with 40 spaces (2 + 4 + 4 + 40 = 50).
    const auto none = EncodeAssociateRecord({});
    ASSERT_EQ(none.size(), 50u);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(none[1], 0);
    EXPECT_EQ(std::string(none.begin() + 2, none.end()), "none\\\\\\\\" + std::string(40, ' '));

    // A flag of -1 is stored as two 0xFF bytes; the 26-character class is followed by four
    // backslashes, so the first 30 bytes after the flags are compared.
    const auto taken = EncodeAssociateRecord({-1, "org.example.viewer.desktop"});
    EXPECT_EQ(taken[0], 0xFF);
    EXPECT_EQ(taken[1], 0xFF);
    EXPECT_EQ(std::string(taken.begin() + 2, taken.begin() + 2 + 30), "org.example.viewer.desktop\\\\\\\\");
    const AssociateRecord back = DecodeAssociateRecord(taken.data());
    EXPECT_EQ(back.AssociatedFlag, -1);
    EXPECT_EQ(back.PreviousClass, "org.example.viewer.desktop");

    // No marker, or "none", means nothing stored.
    std::vector<uint8_t> junk(50, 'x');
    // Fifty 'x' bytes carry no backslash marker, so decoding yields an empty class, just as the
    // explicit "none" record does.
    EXPECT_EQ(DecodeAssociateRecord(junk.data()).PreviousClass, "");
    EXPECT_EQ(DecodeAssociateRecord(none.data()).PreviousClass, "");
}

TEST(AssociateRecord, RecordsKeepTheOptionBlock)
{
    App();
    PrivateDesktop desktop;
    const std::string path = (desktop.Root() + "/associateupdate.src").toStdString();
    // The flags are written first, so the record file opened afterwards is not empty and must keep
    // them when it flushes.
    ASSERT_TRUE(WriteAssociateUpdateFlag(path, kUpdateFlagOffset, -1));
    ASSERT_TRUE(WriteAssociateUpdateFlag(path, kFirstRunFlagOffset, 1));
    AssociateRecordFile records(path);
    EXPECT_FALSE(records.Empty());
    records.Set(3, {-1, "a.desktop"});
    ASSERT_TRUE(records.Flush());
    // Record 3 starts at 3 * 50 = 150, where its first flag byte is 0xFF; the file length of 30003
    // and both flags must come through the flush intact.
    const auto bytes = *ReadWholeFile(path);
    EXPECT_EQ(bytes.size(), 30003u);
    EXPECT_EQ(bytes[150], 0xFF);
    const auto flags = ReadAssociateUpdateFlags(path);
    EXPECT_EQ(flags.UpdateCheck, -1);
    EXPECT_EQ(flags.FirstRunDone, 1);
    EXPECT_EQ(AssociateRecordFile(path).Read(3).PreviousClass, "a.desktop");
}

TEST(CommandText, TrimAndShorten)
{
    // TrimCommandArgument drops a trailing %-argument on both Windows and Unix commands; a command
    // with no argument is returned unchanged.
    EXPECT_EQ(TrimCommandArgument("C:\\Prog\\Viewer.exe %1"), "C:\\Prog\\Viewer.exe");
    EXPECT_EQ(TrimCommandArgument("eog %U"), "eog");
    EXPECT_EQ(TrimCommandArgument("gimp"), "gimp");
    // Sixty characters are kept whole; at 61, ShortCommand keeps 56 and appends "...".
    EXPECT_EQ(ShortCommand(std::string(60, 'a')), std::string(60, 'a'));
    EXPECT_EQ(ShortCommand(std::string(61, 'a')), std::string(56, 'a') + "...");
    // A quoted path with a space counts as one token, and CommandFileName returns only the final
    // path component of that token.
    EXPECT_EQ(CommandFileName("\"/opt/my viewer/view\" --x"), "view");
    EXPECT_EQ(CommandFileName("/usr/bin/eog"), "eog");
}

class Associations : public ::testing::Test {
protected:
    // Each test gets "other.desktop" as the image/bmp default, so BMP rows have a foreign current
    // association to take over and give back.
    void SetUp() override
    {
        App();
        desktop.InstallApp("other.desktop", "Other Viewer", "/bin/true %f");
        desktop.SetDefault("image/bmp", "other.desktop");
        program = QStandardPaths::findExecutable("true");
        store = std::make_unique<XdgAssociationStore>(program);
        recordPath = (desktop.Root() + "/associateupdate.src").toStdString();
    }
    // A new AssociateRecordFile is read from disk each time, so a second Open sees what the
    // previous run flushed.
    std::unique_ptr<FileAssociations> Open(const FormatTables& t)
    {
        records = std::make_unique<AssociateRecordFile>(recordPath);
        auto logic = std::make_unique<FileAssociations>(t, *records, *store, prompts);
        logic->Open();
        return logic;
    }

    PrivateDesktop desktop;
    QString program;
    std::unique_ptr<XdgAssociationStore> store;
    std::unique_ptr<AssociateRecordFile> records;
    std::string recordPath;
    FakePrompts prompts;
    // Four rows: BMP, two extensions that share the JPEG type, and QQZ, for which the desktop
    // knows no file type.
    FormatTables tables = Tables({{"BMP", "Windows Bitmap"}, {"JPG", "JPEG"}, {"JPEG", "JPEG"}, {"QQZ", "Unknown"}});
};

TEST_F(Associations, EmptyRecordFileGetsNoneRecords)
{
    // Opening with an empty record file writes one "none" record per format, 4 * 50 = 200 bytes.
    auto logic = Open(tables);
    const auto bytes = *ReadWholeFile(recordPath);
    ASSERT_EQ(bytes.size(), 200u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::string(bytes.begin() + 50 * i + 2, bytes.begin() + 50 * i + 10), "none\\\\\\\\");
    ASSERT_EQ(logic->Rows().size(), 4u);
    EXPECT_EQ(logic->Rows()[0].Index, "001");
    EXPECT_EQ(logic->Rows()[0].Extension, " BMP");
    EXPECT_EQ(logic->Rows()[0].Format, " Windows Bitmap");
    // The test expects the first row's key to be "BMP##1".
    EXPECT_EQ(logic->Rows()[0].Key, "BMP##1");
    EXPECT_TRUE(logic->Rows()[0].Associable);
    EXPECT_FALSE(logic->Rows()[3].Associable); // no file type known
}

TEST_F(Associations, TakeAndGiveBackThroughTheDesktop)
{
    auto logic = Open(tables);
    EXPECT_EQ(PrivateDesktop::XdgDefault("image/bmp"), "other.desktop");
    const AssociationView before = logic->Describe(0);
    // The tooltip names the program file of the store ("true"), and the current label joins the
    // other viewer's name with its command after the %f argument is trimmed.
    EXPECT_EQ(before.ToolTip, "BMP Associated with true");
    EXPECT_EQ(before.CurrentLabel, " Currently Associated with: Other Viewer - /bin/true");
    EXPECT_EQ(before.PreviousLabel, " Previously Associated with: none");

    logic->SetTicked(0, true);
    prompts.Answers = {PromptAnswer::Yes};
    ASSERT_TRUE(logic->Update());
    EXPECT_EQ(prompts.Last(), "The associations updated successfully");
    // After the Yes answer, the record keeps flag -1 and the class that held BMP before, which the
    // previous label then shows.
    EXPECT_EQ(PrivateDesktop::XdgDefault("image/bmp"), "net.velotrope.velotrope.desktop");
    EXPECT_EQ(records->Read(0).AssociatedFlag, -1);
    EXPECT_EQ(records->Read(0).PreviousClass, "other.desktop");
    EXPECT_EQ(logic->Describe(0).PreviousLabel, " Previously Associated with: Other Viewer - /bin/true");

    // A second run sees its own class and keeps the first previous class.
    auto again = Open(tables);
    EXPECT_TRUE(again->Rows()[0].Ticked);
    prompts.Answers = {PromptAnswer::Yes};
    again->Update();
    EXPECT_EQ(records->Read(0).PreviousClass, "other.desktop");

    // Unticking gives BMP back to the stored previous class, then clears the record to flag 0 and
    // an empty class.
    again->SetTicked(0, false);
    prompts.Answers = {PromptAnswer::Yes};
    again->Update();
    EXPECT_EQ(PrivateDesktop::XdgDefault("image/bmp"), "other.desktop");
    EXPECT_EQ(records->Read(0).AssociatedFlag, 0);
    EXPECT_EQ(records->Read(0).PreviousClass, "");
}

TEST_F(Associations, NoAnswerChangesNothing)
{
    auto logic = Open(tables);
    logic->SetTicked(0, true);
    // Both No answers make Update and SetAll return false, leave the tick in the rows and leave
    // the desktop untouched.
    prompts.Answers = {PromptAnswer::No, PromptAnswer::No};
    EXPECT_FALSE(logic->Update());
    EXPECT_FALSE(logic->SetAll(false));
    EXPECT_TRUE(logic->Rows()[0].Ticked);
    EXPECT_EQ(PrivateDesktop::XdgDefault("image/bmp"), "other.desktop");
    EXPECT_EQ(prompts.Messages[0].Text, "Are you sure?");
    EXPECT_EQ(prompts.Messages[0].Icon, PromptIcon::Question);
}

TEST_F(Associations, ExtensionsSharingATypeShareOneAssociation)
{
    // JPG and JPEG are one file type: with no previous default, giving both
    // up removes this program's default again.
    auto t = Tables({{"JPG", "JPEG"}, {"BMP", "Bitmap"}, {"JPG", "JPEG again"}, {"JPEG", "JPEG"}});
    auto logic = Open(t);
    logic->SetTicked(0, true);
    EXPECT_TRUE(logic->Rows()[2].Ticked);  // same extension, one tick
    EXPECT_FALSE(logic->Rows()[3].Ticked); // other extension
    logic->SetTicked(3, true);
    prompts.Answers = {PromptAnswer::Yes};
    logic->Update();
    EXPECT_EQ(PrivateDesktop::XdgDefault("image/jpeg"), "net.velotrope.velotrope.desktop");

    // Untick only JPEG: the type stays with JPG.
    logic->SetTicked(3, false);
    prompts.Answers = {PromptAnswer::Yes};
    logic->Update();
    EXPECT_EQ(PrivateDesktop::XdgDefault("image/jpeg"), "net.velotrope.velotrope.desktop");

    // SetAll takes two Yes answers here; after the update the own entry no longer declares
    // image/jpeg.
    prompts.Answers = {PromptAnswer::Yes, PromptAnswer::Yes};
    ASSERT_TRUE(logic->SetAll(false));
    logic->Update();
    EXPECT_NE(PrivateDesktop::XdgDefault("image/jpeg"), "net.velotrope.velotrope.desktop");
    QFile entry(store->OwnEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_FALSE(entry.readAll().contains("image/jpeg"));
}

TEST_F(Associations, SelectAllSkipsTypesTheDesktopDoesNotKnow)
{
    auto logic = Open(tables);
    // Selecting all skips QQZ, whose file type is unknown, and the own entry lists bmp and jpeg
    // with the "true" path plus " --open %f".
    prompts.Answers = {PromptAnswer::Yes, PromptAnswer::Yes};
    ASSERT_TRUE(logic->SetAll(true));
    EXPECT_FALSE(logic->Rows()[3].Ticked);
    logic->Update();
    EXPECT_EQ(prompts.Last(), "The associations updated successfully");
    QFile entry(store->OwnEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.contains("MimeType=image/bmp;image/jpeg;")) << text.toStdString();
    EXPECT_TRUE(text.contains("Exec=" + program.toUtf8() + " --open %f")) << text.toStdString();
}

// The entry installed with the program (a system data folder) serves the
// types it lists; a per-user copy appears only for a type it lacks, and then
// keeps what the installed entry declares.
TEST_F(Associations, TheInstalledEntryIsUsedWhenItListsTheType)
{
    // The "sys" folder is on XDG_DATA_DIRS, so an entry written there is treated as the entry
    // installed with the program.
    QDir().mkpath(desktop.Root() + "/sys/applications");
    auto install = [&](const QString& exec) {
        QFile f(desktop.Root() + "/sys/applications/net.velotrope.velotrope.desktop");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(("[Desktop Entry]\nType=Application\nName=Velotrope\nExec=" + exec +
                 "\nMimeType=image/bmp;image/png;\n").toUtf8());
    };
    // An Exec naming the program by its bare file name still counts as this program, because that
    // name is found on the PATH.
    install(QFileInfo(program).fileName() + " --open %f"); // found on the PATH
    EXPECT_FALSE(store->InstalledEntryPath().isEmpty());

    auto logic = Open(tables);
    logic->SetTicked(0, true);
    prompts.Answers = {PromptAnswer::Yes};
    ASSERT_TRUE(logic->Update());
    EXPECT_EQ(PrivateDesktop::XdgDefault("image/bmp"), "net.velotrope.velotrope.desktop");
    // BMP is listed by the installed entry, so neither ticking nor unticking creates an own
    // per-user copy.
    EXPECT_FALSE(QFile::exists(store->OwnEntryPath()));
    logic->SetTicked(0, false);
    prompts.Answers = {PromptAnswer::Yes};
    logic->Update();
    EXPECT_EQ(PrivateDesktop::XdgDefault("image/bmp"), "other.desktop");
    EXPECT_FALSE(QFile::exists(store->OwnEntryPath()));

    // JPEG is not listed by the installed entry: the own copy declares it
    // beside the installed types, and unticking keeps those.
    logic->SetTicked(1, true);
    prompts.Answers = {PromptAnswer::Yes};
    logic->Update();
    QFile entry(store->OwnEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The own copy lists the installed entry's types beside JPEG, in the order bmp, jpeg, png.
    EXPECT_TRUE(entry.readAll().contains("MimeType=image/bmp;image/jpeg;image/png;"));
    entry.close();
    logic->SetTicked(1, false);
    prompts.Answers = {PromptAnswer::Yes};
    logic->Update();
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("MimeType=image/bmp;image/png;"));

    // An entry of the same name that starts another program is not ours.
    install("/bin/sh -c x");
    EXPECT_TRUE(store->InstalledEntryPath().isEmpty());
}

TEST(ExecQuoting, DesktopEntryRules)
{
    // A plain path stays bare; a space forces double quotes.
    EXPECT_EQ(QuoteExecArgument("/usr/bin/velotrope"), "/usr/bin/velotrope");
    EXPECT_EQ(QuoteExecArgument("/opt/my apps/velotrope"), "\"/opt/my apps/velotrope\"");
    // Inside quotes, $ gets a backslash, and that backslash is doubled by the entry's string
    // escaping, giving two in the result; a percent sign is doubled to %%.
    EXPECT_EQ(QuoteExecArgument("/opt/a$b"), "\"/opt/a\\\\$b\"");
    EXPECT_EQ(QuoteExecArgument("/opt/100%"), "/opt/100%%");
}

} // namespace
} // namespace vt::converter
