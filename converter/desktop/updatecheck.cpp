/*
 * Checks for a newer release by fetching a short information text, parsing it and comparing its
 * version number with the program's own. The text carries an eight-digit number after '@' and
 * notes after '#'; ParseUpdateText turns it into UpdateInfo, and VersionTextOf renders the number
 * as "V5.1 ( Build 30701 )". LoadUpdateAddresses picks the base address, where a web-address
 * setting in velotrope.ini overrides the default and VELOTROPE_UPDATE_URL overrides both.
 * FetchText downloads with a timeout and a size cap. UpdateCheck::CheckForUpdate loops over its
 * fetch callback, prompting to retry on failure, then shows the result and stores the notes that
 * Notes() returns.
 */
#include "updatecheck.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vt::converter {

namespace {

const std::string kCr2 = "\r\r";

// One sentence of a message in the user's language.
std::string Text(const char* sentence)
{
    // Translated under the "Messages" context, so each sentence is looked up on its own; the
    // QT_TRANSLATE_NOOP calls below mark the same strings for extraction.
    return QCoreApplication::translate("Messages", sentence).toStdString();
}

constexpr size_t kVersionDigits = 8;
const std::string kCrLf = "\r\n";

bool IsWebAddress(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

int32_t OwnVersionNumber(const std::string& versionText, int build)
{
    // "v5.0": three characters from the second; "v10.0": four.
    std::string version = versionText.size() > 1 ? versionText.substr(1) : std::string();
    // Dots are removed, and a two-digit result gets a trailing "0": "5.1" becomes "510", which
    // build 30701 extends to 51030701.
    version.erase(std::remove(version.begin(), version.end(), '.'), version.end());
    if (version.size() == 2)
        version += "0";
    const std::string digits = version + std::to_string(build);
    return int32_t(std::stoll(digits));
}

std::string VersionTextOf(const std::string& d)
{
    // Fewer than eight digits yields an empty text.
    if (d.size() < kVersionDigits)
        return {};
    std::string minor = d.substr(1, 2);
    // Only one trailing zero of the minor part is dropped: "10" gives "1", "00" gives "0", "25"
    // stays.
    if (minor.back() == '0')
        minor.pop_back();
    return "V" + d.substr(0, 1) + "." + minor + " ( Build " + d.substr(3, 5) + " )";
}

UpdateInfo ParseUpdateText(const std::string& text)
{
    UpdateInfo info;
    const size_t at = text.find('@');
    // At least eight characters must follow the first '@', otherwise the returned info stays
    // invalid.
    if (at == std::string::npos || text.size() - at - 1 < kVersionDigits)
        return info;
    const std::string digits = text.substr(at + 1, kVersionDigits);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return info;
    info.Valid = true;
    info.Remote = int32_t(std::stol(digits));
    info.VersionText = VersionTextOf(digits);
    // The first '#' anywhere in the text starts the notes; when '#' is the last or next-to-last
    // character, the notes are empty.
    const size_t hash = text.find('#');
    if (hash != std::string::npos) {
        // Everything after "#" but the text's last character.
        const size_t end = text.size() - 1;
        info.Notes = hash + 1 < end ? text.substr(hash + 1, end - hash - 1) : std::string();
        std::replace(info.Notes.begin(), info.Notes.end(), '/', '\r');
    }
    return info;
}

UpdateAddresses AddressesForBase(const std::string& base)
{
    // Information text, details page and download page all derive from one base: base + ".txt",
    // ".html" and "-download.html".
    return {base + ".txt", base + ".html", base + "-download.html"};
}

UpdateAddresses LoadUpdateAddresses(const std::string& programFolder)
{
    std::string base = kDefaultUpdateBase;
    const QSettings settings(QString::fromStdString((std::filesystem::path(programFolder) / "velotrope.ini").string()),
                             QSettings::IniFormat);
    const std::string fromSettings = settings.value(QStringLiteral("Update/BaseAddress")).toString().toStdString();
    // A setting that is missing or not an http(s) address leaves the default in place.
    if (IsWebAddress(fromSettings))
        base = fromSettings;
    const std::string fromEnv = qEnvironmentVariable("VELOTROPE_UPDATE_URL").toStdString();
    // The environment variable is checked last, so a valid value overrides both the default and
    // the setting.
    if (IsWebAddress(fromEnv))
        base = fromEnv;
    return AddressesForBase(base);
}

std::optional<std::string> FetchText(const std::string& url, int timeoutMs, int64_t maxBytes)
{
    // Non-web addresses are refused before any request is made.
    if (!IsWebAddress(url))
        return std::nullopt;
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    // Redirects may not go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The transfer timeout and the deadline timer below both use timeoutMs; the timer aborts the
    // reply even if data keeps trickling in.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);
    QByteArray body;
    bool tooLarge = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    // The body is collected as it arrives, and the reply is aborted as soon as it passes maxBytes,
    // so an oversized answer is never fully read.
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // A reply that has already finished has already emitted finished, so the loop would wait for
    // nothing; it runs only while the reply is pending.
    if (!reply->isFinished())
        loop.exec();
    // Data still buffered after finishing is read, unless the reply was cut off for size.
    if (!tooLarge && reply->isOpen())
        body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Success needs no network error, HTTP status 200, and a body within the limit; an empty body
    // is also treated as no answer.
    const bool ok = reply->error() == QNetworkReply::NoError && status == 200 && !tooLarge
        && body.size() <= maxBytes;
    reply->deleteLater();
    if (!ok || body.isEmpty())
        return std::nullopt;
    return body.toStdString();
}

// Returns -1 when the remote version is newer, otherwise 0. Failure and a declined retry also
// return 0, but leave HasRun false.
int UpdateCheck::CheckForUpdate(bool silent)
{
    UpdateInfo info;
    for (;;) {
        // running_ is true only while the fetch callback runs; a missing callback counts as a
        // failed transfer.
        running_ = true;
        const std::optional<std::string> text = fetch_ ? fetch_() : std::nullopt;
        running_ = false;
        // A text without a version number is not the information text (a
        // proxy's page, say): it counts as a failed transfer.
        if (text)
            info = ParseUpdateText(*text);
        if (text && info.Valid)
            break;
        // A silent check gives up on the first failure without prompting.
        if (silent)
            return 0;
        const PromptAnswer again = prompts_.Message(
            Text(QT_TRANSLATE_NOOP("Messages", "Failed to connect our server!")) + kCr2
                + Text(QT_TRANSLATE_NOOP("Messages", "Please make sure you have a valid internet connection.")) + kCr2
                + Text(QT_TRANSLATE_NOOP("Messages", "Try again?")) + "\r",
            PromptIcon::Question, PromptButtons::YesNo, kPromptTitle);
        // Any answer but Yes ends the check without marking it as run.
        if (again != PromptAnswer::Yes)
            return 0;
    }
    hasRun_ = true;
    // Plain integer comparison works because the number is ordered major digit, minor digits,
    // build; 51030701 > 50030601.
    found_ = OwnVersionNumber() < info.Remote;
    if (found_) {
        // The version is inserted through %1, so a translation can place it anywhere in the
        // sentence.
        prompts_.Message(QCoreApplication::translate("Messages", "New Full-working Version: %1 Found!")
                                 .arg(QString::fromStdString(info.VersionText))
                                 .toStdString()
                             + kCr2 + Text(QT_TRANSLATE_NOOP("Messages", "Please read New Release for more details.")),
                         PromptIcon::Information, PromptButtons::Ok, kPromptTitle);
        // The notes of a found version are headed by product and version lines, separated with CR
        // LF, while the note lines themselves keep their CR separators.
        notes_ = "Product: " + std::string(kProductName) + kCrLf + "Version Number: " + info.VersionText + kCrLf
            + info.Notes;
        return -1;
    }
    // A silent check that finds nothing newer shows nothing and leaves the stored notes unchanged.
    if (silent)
        return 0;
    // The notes after the first "-*" without their last character (without
    // "-*", the notes lose their first and last characters).
    const size_t mark = info.Notes.find("-*");
    // "x-*y." becomes "y.", then "y"; "Current notes" without a mark becomes "urrent notes", then
    // "urrent note".
    std::string notes = mark == std::string::npos ? (info.Notes.size() > 1 ? info.Notes.substr(1) : std::string())
                                                  : info.Notes.substr(mark + 2);
    if (!notes.empty())
        notes.pop_back();
    notes_ = notes;
    prompts_.Message(Text(QT_TRANSLATE_NOOP("Messages", "No update found.")) + kCr2
                         + Text(QT_TRANSLATE_NOOP("Messages", "Please read New Release for other release information.")),
                     PromptIcon::Information, PromptButtons::Ok, kPromptTitle);
    return 0;
}

} // namespace vt::converter
