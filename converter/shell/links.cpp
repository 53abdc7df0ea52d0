/*
 * Turns a link text into a web or mail address, or refuses it. LinkTarget trims the text,
 * lower-cases the kind and rejects texts with inner blanks, quotes or angle brackets. It then
 * detects a scheme before the first colon. A mail text becomes "mailto:" plus an address
 * containing '@'; a web text becomes an http or https address with the scheme and host in lower
 * case. Lower and Trimmed are local helpers.
 */
#include "links.h"

#include <algorithm>
#include <cctype>

namespace vt::converter {

namespace {

std::string Lower(std::string s)
{
    // Each char goes through unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string Trimmed(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    // "  a b \n": the first kept character is at 2 and the last at 4, so substr(2, 3) gives "a b".
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

} // namespace

std::optional<std::string> LinkTarget(const std::string& rawText, const std::string& rawKind)
{
    const std::string text = Trimmed(rawText);
    const std::string kind = Lower(rawKind);
    // A single address has no blanks, quotes or angle brackets inside it; any of them refuses the
    // whole text.
    if (text.empty() || text.find_first_of(" \t\r\n\"<>") != std::string::npos)
        return std::nullopt;
    const auto colon = text.find(':');
    const auto firstSlash = text.find('/');
    const bool hasScheme = colon != std::string::npos && colon > 0 && (firstSlash == std::string::npos || colon < firstSlash)
        && std::all_of(text.begin(), text.begin() + long(colon), [](unsigned char c) {
               return std::isalnum(c) || c == '+' || c == '-' || c == '.';
           });
    if (kind == "mail") {
        if (hasScheme && Lower(text.substr(0, colon)) != "mailto")
            return std::nullopt;
        const std::string address = hasScheme ? text.substr(colon + 1) : text;
        if (address.find('@') == std::string::npos)
            return std::nullopt;
        return "mailto:" + address;
    }
    if (kind != "web")
        return std::nullopt;
    std::string scheme = "http";
    std::string rest = text;
    if (hasScheme) {
        scheme = Lower(text.substr(0, colon));
        rest = text.substr(colon + 1);
        // After a web scheme the text must go on with "//", so "http:x" is refused.
        if (rest.compare(0, 2, "//") != 0)
            return std::nullopt;
        rest = rest.substr(2);
    }
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    const auto hostEnd = rest.find_first_of("/?#");
    const std::string host = Lower(rest.substr(0, hostEnd));
    if (host.empty())
        return std::nullopt;
    return scheme + "://" + host + (hostEnd == std::string::npos ? std::string() : rest.substr(hostEnd));
}

} // namespace vt::converter
