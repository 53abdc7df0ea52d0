/*
 * Tests for the update check: the version number and text helpers, parsing of the information
 * text, and the prompts and notes that CheckForUpdate produces for each kind of answer. FetchText
 * is exercised against a small local HTTP server and against addresses that cannot be reached.
 * Finally, the choice of update base address is checked against a private program folder and the
 * VELOTROPE_UPDATE_URL variable. The checks use fake fetch callbacks and FakePrompts, so only the
 * fetch and address tests touch a socket.
 */
#include "desktop_env.h"

#include "converter/desktop/updatecheck.h"
#include "converter/shell/tests/fakeprompts.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <map>

namespace vt::converter {
namespace {

using test::App;
using test::FakePrompts;

TEST(UpdateVersion, OwnNumberAndVersionTexts)
{
    // The test expects the program's own number to be 50030601; "v5.1" with build 30701 becomes
    // "510" + "30701" = 51030701.
    EXPECT_EQ(OwnVersionNumber(), 50030601);
    EXPECT_EQ(OwnVersionNumber("v5.1", 30701), 51030701);
    struct Case {
        const char* digits;
        const char* text;
    } cases[] = {
        {"51030701", "V5.1 ( Build 30701 )"},
        {"60030601", "V6.0 ( Build 30601 )"},
        {"52530601", "V5.25 ( Build 30601 )"},
        {"50030602", "V5.0 ( Build 30602 )"},
    };
    // Each eight-digit number reads as major digit, two minor digits with a trailing zero dropped,
    // then a five-digit build: "60030601" gives "V6.0", "52530601" gives "V5.25".
    for (const auto& c : cases)
        EXPECT_EQ(VersionTextOf(c.digits), c.text) << c.digits;
}

TEST(UpdateText, Parse)
{
    // The eight digits after the first '@' are the version; the notes are everything after the
    // first '#' except the final '!', with '/' turned into a carriage return.
    const UpdateInfo info = ParseUpdateText("x@51030701 @6#First/Second -*x#y!");
    ASSERT_TRUE(info.Valid);
    EXPECT_EQ(info.Remote, 51030701);
    EXPECT_EQ(info.Notes, "First\rSecond -*x#y");
    EXPECT_FALSE(ParseUpdateText("no version here").Valid);
    // "@5003" has fewer than eight characters after '@', and "5003x601" contains a non-digit, so
    // neither is valid; a text without '#' gets empty notes.
    EXPECT_FALSE(ParseUpdateText("@5003").Valid);
    EXPECT_FALSE(ParseUpdateText("@5003x601#notes.").Valid);
    EXPECT_EQ(ParseUpdateText("@50030601").Notes, "");
}

// One row of the rule table: text is the fetch result (nullopt for a failed transfer), result is
// the expected return (-1 when newer), and messages and notes are what the prompts and Notes()
// must show.
struct CheckCase {
    const char* name;
    std::optional<std::string> text;
    bool silent;
    int result;
    std::vector<std::string> messages;
    std::string notes;
};

TEST(UpdateCheckRules, Cases)
{
    const std::string found = "New Full-working Version: V5.1 ( Build 30701 ) Found!\r\rPlease read New Release for "
                              "more details.";
    const std::string none = "No update found.\r\rPlease read New Release for other release information.";
    // For "equal without mark" there is no "-*", so the notes "Current notes" lose their first and
    // last characters and become "urrent note". Silent checks that find nothing newer show no
    // message and leave the notes empty.
    const CheckCase cases[] = {
        {"newer", "@51030701#Faster/Safer.", false, -1, {found},
         "Product: Velotrope\r\nVersion Number: V5.1 ( Build 30701 )\r\nFaster\rSafer"},
        {"newer silent", "@51030701#Faster/Safer.", true, -1, {found},
         "Product: Velotrope\r\nVersion Number: V5.1 ( Build 30701 )\r\nFaster\rSafer"},
        {"equal", "@50030601#Old notes -*Current/notes..", false, 0, {none}, "Current\rnotes"},
        {"equal without mark", "@50030601#Current notes.", false, 0, {none}, "urrent note"},
        {"older", "@49930601#x-*y..", false, 0, {none}, "y"},
        {"equal silent", "@50030601#x.", true, 0, {}, ""},
        {"no network silent", std::nullopt, true, 0, {}, ""},
        {"not an information text silent", "<html>proxy</html>", true, 0, {}, ""},
    };
    for (const auto& c : cases) {
        FakePrompts prompts;
        UpdateCheck check([&] { return c.text; }, prompts);
        EXPECT_EQ(check.CheckForUpdate(c.silent), c.result) << c.name;
        std::vector<std::string> shown;
        for (const auto& m : prompts.Messages)
            shown.push_back(m.Text);
        EXPECT_EQ(shown, c.messages) << c.name;
        EXPECT_EQ(check.Notes(), c.notes) << c.name;
    }
}

TEST(UpdateCheckRules, FailedTransferAsksToTryAgain)
{
    FakePrompts prompts;
    int calls = 0;
    // The fetch fails twice and succeeds on the third call, so two Yes answers to the retry prompt
    // lead to three calls.
    UpdateCheck check(
        [&]() -> std::optional<std::string> {
            ++calls;
            if (calls < 3)
                return std::nullopt;
            return std::string("@50030601#-*same.");
        },
        prompts);
    prompts.Answers = {PromptAnswer::Yes, PromptAnswer::Yes};
    EXPECT_EQ(check.CheckForUpdate(false), 0);
    EXPECT_EQ(calls, 3);
    // Two retry prompts plus the final "No update found." make three messages; the notes "-*same"
    // reduce to "sam".
    ASSERT_EQ(prompts.Messages.size(), 3u);
    EXPECT_EQ(prompts.Messages[0].Text, "Failed to connect our server!\r\rPlease make sure you have a valid internet "
                                        "connection.\r\rTry again?\r");
    EXPECT_EQ(prompts.Messages[0].Buttons, PromptButtons::YesNo);
    EXPECT_EQ(check.Notes(), "sam");

    FakePrompts no;
    // A No to the first retry prompt ends the check with 0, and the check is not marked as run.
    UpdateCheck failing([] { return std::nullopt; }, no);
    no.Answers = {PromptAnswer::No};
    EXPECT_EQ(failing.CheckForUpdate(false), 0);
    EXPECT_EQ(no.Messages.size(), 1u);
    EXPECT_FALSE(failing.HasRun());
}

// A small HTTP server on 127.0.0.1 answering by path.
class LocalServer {
public:
    // Every accepted socket is answered once its request headers end with a blank line; the path
    // is the second space-separated token of the request line.
    LocalServer()
    {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    if (!request_.contains("\r\n\r\n"))
                        return;
                    const QByteArray path = request_.split(' ').value(1);
                    request_.clear();
                    Answer(socket, path);
                });
            }
        });
        // Port 0 lets the system choose a free port, which Url then reads back.
        server_.listen(QHostAddress::LocalHost, 0);
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }

private:
    static void Reply(QTcpSocket* socket, const QByteArray& status, const QByteArray& body)
    {
        // Each reply states its length and asks for the connection to close, so the client sees
        // the end of the body.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->flush();
    }
    void Answer(QTcpSocket* socket, const QByteArray& path)
    {
        if (path == "/newer.txt")
            Reply(socket, "200 OK", "@51030701#New things.");
        else if (path == "/missing.txt")
            Reply(socket, "404 Not Found", "not here");
        else if (path == "/huge.txt")
            Reply(socket, "200 OK", QByteArray(10 * 1024 * 1024, '@'));
        else if (path == "/silent.txt")
            return; // never answers
        else
            Reply(socket, "500 Internal Server Error", "");
    }

    QTcpServer server_;
    QByteArray request_;
};

TEST(UpdateFetch, LocalServer)
{
    App();
    LocalServer server;
    EXPECT_EQ(FetchText(server.Url("/newer.txt"), 3000), std::optional<std::string>("@51030701#New things."));
    EXPECT_EQ(FetchText(server.Url("/missing.txt"), 3000), std::nullopt);
    EXPECT_EQ(FetchText(server.Url("/huge.txt"), 3000), std::nullopt);
    EXPECT_EQ(FetchText(server.Url("/silent.txt"), 300), std::nullopt);
    // Nothing listens on the port of a closed server.
    quint16 closedPort = 0;
    {
        // The probe server is destroyed at the end of this block, freeing a port that nothing
        // listens on afterwards.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    EXPECT_EQ(FetchText("http://127.0.0.1:" + std::to_string(closedPort) + "/x.txt", 3000), std::nullopt);
    // The .invalid top-level domain is reserved and never resolves.
    EXPECT_EQ(FetchText("http://no-such-host.invalid/x.txt", 3000), std::nullopt);
    // Only web addresses are fetched.
    EXPECT_EQ(FetchText("file:///etc/passwd", 3000), std::nullopt);
}

TEST(UpdateAddressesSetting, OnlyWebAddressesAreTaken)
{
    App();
    test::PrivateDesktop desktop;
    // The private root holds no velotrope.ini, so with the variable unset the default base is
    // used.
    qunsetenv("VELOTROPE_UPDATE_URL");
    EXPECT_EQ(LoadUpdateAddresses(desktop.Root().toStdString()).InfoText, std::string(kDefaultUpdateBase) + ".txt");
    // A file address is not a web address, so the variable is ignored and the default stays.
    qputenv("VELOTROPE_UPDATE_URL", "file:///etc/passwd");
    EXPECT_EQ(LoadUpdateAddresses(desktop.Root().toStdString()).InfoText, std::string(kDefaultUpdateBase) + ".txt");
    // A valid http base from the variable gives the information text and the details page by
    // appending ".txt" and ".html".
    qputenv("VELOTROPE_UPDATE_URL", "http://127.0.0.1:9/vt");
    const UpdateAddresses a = LoadUpdateAddresses(desktop.Root().toStdString());
    EXPECT_EQ(a.InfoText, "http://127.0.0.1:9/vt.txt");
    EXPECT_EQ(a.DetailsPage, "http://127.0.0.1:9/vt.html");
    qunsetenv("VELOTROPE_UPDATE_URL");
}

} // namespace
} // namespace vt::converter
