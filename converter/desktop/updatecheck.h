// The update check: the program's own version number, the information text
// on the maker's server, and the rules of the "Live Update" dialog without
// any widget.
//
// Information text: "@" and an eight-digit version number (three digits of
// version x 100, then five build digits), "#" and the release notes, in
// which "/" stands for a line break; one last character that is not part of
// the notes. Only the first "@" and "#" count.
#pragma once

#include "converter/shell/prompts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QNetworkAccessManager;
class QString;

namespace vt::converter {

inline constexpr char kOwnVersionText[] = "v5.0";
inline constexpr int kOwnBuild = 30601;
inline constexpr char kProductName[] = "Velotrope";

// "v5.0" and 30601 give 50030601: the version text from its second
// character without the dot, then the build digits.
int32_t OwnVersionNumber(const std::string& versionText = kOwnVersionText, int build = kOwnBuild);
// 51030701 gives "V5.1 ( Build 30701 )".
std::string VersionTextOf(const std::string& eightDigits);

struct UpdateInfo {
    bool Valid = false;        // the text carries "@" and eight digits
    int32_t Remote = 0;
    std::string VersionText;   // of the remote number
    std::string Notes;         // after "#", "/" as carriage returns
};
UpdateInfo ParseUpdateText(const std::string& text);

// Where the information text and the two pages are. The base address comes
// from the setting "Update/BaseAddress" of "velotrope.ini" in the program
// folder, or $VELOTROPE_UPDATE_URL; only http and https are taken.
struct UpdateAddresses {
    std::string InfoText;     // base + ".txt"
    std::string DetailsPage;  // "More Details"
    std::string DownloadPage; // "Get Update"
};
inline constexpr char kDefaultUpdateBase[] = "https://www.velotrope.net/update/vt50";
UpdateAddresses LoadUpdateAddresses(const std::string& programFolder);
UpdateAddresses AddressesForBase(const std::string& base);

// Downloads |url| while the event loop runs (windows stay responsive).
// Nothing on any network error, a status other than 200, a time-out, or a
// reply larger than |maxBytes| (which is never read in whole).
std::optional<std::string> FetchText(const std::string& url, int timeoutMs = 5000, int64_t maxBytes = 64 * 1024);

// The check itself, with the download and the prompts injected.
class UpdateCheck {
public:
    using Fetch = std::function<std::optional<std::string>()>;
    UpdateCheck(Fetch fetch, Prompts& prompts) : fetch_(std::move(fetch)), prompts_(prompts) {}

    // -1 when a newer version exists, else 0. |silent| at start-up: only
    // the "Found!" message is shown.
    int CheckForUpdate(bool silent);

    bool Running() const { return running_; }
    bool HasRun() const { return hasRun_; }
    bool Found() const { return found_; }
    const std::string& Notes() const { return notes_; }

private:
    Fetch fetch_;
    Prompts& prompts_;
    bool running_ = false;
    bool hasRun_ = false;
    bool found_ = false;
    std::string notes_;
};

} // namespace vt::converter
