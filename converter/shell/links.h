// Turning a link text from the program's own pages and dialogs into an
// address the desktop may open. Only web pages and mail addresses are
// opened; anything else (files, programs, other schemes) is refused.
#pragma once

#include <optional>
#include <string>

namespace vt::converter {

// |kind| is "WEB" or "MAIL" (any case). A web text without a scheme gets
// "http://"; a mail text gets "mailto:" unless it has it. The scheme and the
// host are written in lower case, the rest is kept. nullopt for an empty
// text, another kind, or a scheme other than http, https and mailto.
std::optional<std::string> LinkTarget(const std::string& text, const std::string& kind);

} // namespace vt::converter
