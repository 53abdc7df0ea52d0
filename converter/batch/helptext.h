// The command line's own texts without Qt: --help laid out for a terminal
// (and for help2man) and translated from the program's message catalogue.
//   velotrope --help          HelpText(): every form of the command line
//   velotrope --batch --help  BatchUsage(): the conversion without a window
// Each paragraph and each option's description is one message in the
// catalogue (context "Help"); the layout is made here: paragraphs wrapped
// at 79 columns, option descriptions beside the option from the 23rd
// column with continuation lines indented alike, so that each option's text
// stays one paragraph in the manual page.
#pragma once

#include <string>

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace vt::converter {

inline constexpr char kHelpContext[] = "Help";

// The text of |source| in the user's language (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG), from the catalogue beside the program; |source|
// itself when there is none.
std::string CommandLineText(const char* context, const char* source);

// One line of help: |term| empty for a paragraph of |text|; |text| empty
// for a line shown as it stands (|term|); else an option |term| and its
// description |text|.
struct HelpLine {
    const char* term;
    const char* text;
};

// Lays out |count| lines, translating each text.
std::string FormatHelp(const HelpLine* lines, size_t count);

// Word-wraps |text| to lines of at most |width| characters (UTF-8 code
// points), the first indented by |first| blanks (after |lead|, which is
// put first as it stands), the others by |indent|.
std::string WrapText(const std::string& lead, const std::string& text, size_t indent, size_t width = 79);

const std::string& HelpText();
const std::string& BatchUsage();

} // namespace vt::converter
