/*
 * Builds the command line's help texts from tables of terms and translatable descriptions, laid
 * out for a terminal. FormatHelp walks a table entry by entry, translates each non-empty text
 * through the catalogue, chooses the blank lines between paragraphs and options, and passes each
 * piece to WrapText, which measures widths in UTF-8 code points through Columns. The catalogue is
 * loaded once on first use, and BatchUsage and HelpText each build their string once and keep it,
 * so the languages in effect at the first call hold for the rest of the process.
 */
#include "helptext.h"

#include "platform/folders.h"
#include "platform/qmcatalog.h"

#include <iterator>
#include <sstream>
#include <vector>

namespace vt::converter {

namespace {

// Built on the first call and kept; C++ runs that initialisation once even when threads race. The
// catalogue named velotrope is looked up in the translations folder beside the executable, for the
// user's interface languages.
const platform::QmCatalog& Catalog()
{
    static const platform::QmCatalog catalog = [] {
        platform::QmCatalog c;
        platform::LoadCatalog(c, platform::TranslationsFolderPath(platform::ExecutableFolder()), "velotrope",
                              platform::UiLanguages());
        return c;
    }();
    return catalog;
}

// Counts code points by counting every byte that is not a UTF-8 continuation byte (10xxxxxx): "é"
// is the bytes C3 A9, and only C3 counts, so it takes one column.
size_t Columns(const std::string& text)
{
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xc0) != 0x80;
    return n;
}

// Zero-based column where option descriptions start and where their continuation lines are
// indented to, the 23rd column on screen.
constexpr size_t kOptionColumn = 22;

// The synopsis and paragraphs of the conversion without a window.
const HelpLine kBatchLines[] = {
    {"velotrope --batch --to FMT[,FMT...] [OPTION]... PATH...", ""},
    {"", QT_TRANSLATE_NOOP("Help", "Converts the files given, and the graphics files of the folders given and of "
                                   "their sub-folders, without a window.")},
    {"--to FMT[,FMT...]", QT_TRANSLATE_NOOP("Help", "target formats by extension: bmp, gif, jpg, png, wbmp, emf, tga, "
                                                    "tif, wmf, ico, the extended ones of the format list (pcx, xpm, "
                                                    "...), and webp, avif, heic and jxl, which the program's own "
                                                    "codecs write")},
    {"--out DIR", QT_TRANSLATE_NOOP("Help", "output folder (default: the current folder; created when missing)")},
    {"--overwrite replace|skip", QT_TRANSLATE_NOOP("Help", "replace or skip existing files (default: skip)")},
    {"--effect", QT_TRANSLATE_NOOP("Help", "apply the stored default effect to every file")},
    {"--jobs N", QT_TRANSLATE_NOOP("Help", "threads to use (default: one per core)")},
    {"--quality N", QT_TRANSLATE_NOOP("Help", "JPEG quality 1-100 (default: the one saved in the conversion "
                                              "options); also the quality of webp, avif, heic and jxl (default: "
                                              "each format's own); 100 makes webp, avif, heic and jxl lossless")},
    {"--progressive", QT_TRANSLATE_NOOP("Help", "progressive JPEG (also when the saved options say so)")},
    {"--dither", QT_TRANSLATE_NOOP("Help", "dither the colours of GIF outputs (also when the saved options say so)")},
    {"--grayscale", QT_TRANSLATE_NOOP("Help", "grayscale JPEG (also when the saved options say so)")},
    {"--flat", QT_TRANSLATE_NOOP("Help", "put every output straight into the output folder (default: the files of "
                                         "a folder keep their sub-folders under it)")},
    {"--files-from FILE", QT_TRANSLATE_NOOP("Help", "take more files and folders from FILE, one a line (- for "
                                                    "standard input)")},
    {"--null", QT_TRANSLATE_NOOP("Help", "entries of --files-from are separated by NUL bytes (find -print0)")},
    {"--shard K/N", QT_TRANSLATE_NOOP("Help", "convert only shard K (0 to N-1) of N: a stable split of the sources, "
                                              "so N runs, on one machine or many, cover every file once; auto takes "
                                              "K and N from a Slurm job array, auto/N takes K from Slurm or a "
                                              "Kubernetes indexed Job (JOB_COMPLETION_INDEX)")},
    {"--report FILE", QT_TRANSLATE_NOOP("Help", "write one JSON line per source: path, status, outputs, reason, "
                                                "bytes, milliseconds")},
    {"--colour keep|srgb", QT_TRANSLATE_NOOP("Help", "keep the colour profile where the target holds one (other "
                                                     "targets get sRGB pixels), or make every output sRGB without a "
                                                     "profile (default: keep)")},
    {"--metadata keep|strip", QT_TRANSLATE_NOOP("Help", "carry EXIF, XMP and IPTC into targets that hold them "
                                                        "(default: keep)")},
    {"--resize SIZE", QT_TRANSLATE_NOOP("Help", "resize each picture (after the default effect): 50% (percent), "
                                                "800x600 (fit within), long:1200 (the longer side), 800x600! "
                                                "(exactly that size)")},
    {"--never-enlarge", QT_TRANSLATE_NOOP("Help", "leave pictures smaller than the size given as they are")},
    {"--resample FILTER", QT_TRANSLATE_NOOP("Help", "lanczos (default), mitchell, bspline, bell, hermite, triangle, "
                                                    "box, linear, fastlinear or none (pixel copy)")},
    {"--name PATTERN", QT_TRANSLATE_NOOP("Help", "output names from a pattern: {name} {ext} {n} {n:3} (counter, "
                                                 "zero-padded) {date} (taken, else the file's, YYYY-MM-DD) {camera} "
                                                 "{width} {height} (of the output) {format} (the target's "
                                                 "extension); \"/\" makes sub-folders")},
    {"--keep-case", QT_TRANSLATE_NOOP("Help", "output names keep the case of the source's name (default: lower "
                                              "case)")},
    {"--preset NAME", QT_TRANSLATE_NOOP("Help", "use the options of a preset saved from the window or with "
                                                "--save-preset; options given on the line win")},
    {"--save-preset NAME", QT_TRANSLATE_NOOP("Help", "store this line's formats and options as a preset (in the "
                                                     "settings folder's presets/); without a file or folder nothing "
                                                     "is converted")},
    {"", QT_TRANSLATE_NOOP("Help", "Sources that would give the same output name get a numbered one (a.gif, "
                                   "a-1.gif).")},
    {"", QT_TRANSLATE_NOOP("Help", "Exit code 0 when every output was written or was there already, 1 when a file "
                                   "failed, 2 on a usage error.")},
};

// Entries with an empty text print their term as it stands, so {"", ""} gives the blank line after
// the usage forms.
const HelpLine kProgramLines[] = {
    {"Usage: velotrope [FILE]", ""},
    {"  or:  velotrope --open FILE", ""},
    {"  or:  velotrope [-O ]IMPORT,EXPORT", ""},
    {"  or:  velotrope --batch --to FMT[,FMT...] [OPTION]... PATH...", ""},
    {"", ""},
    {"", QT_TRANSLATE_NOOP("Help", "Opens the graphics converter; with FILE, shows that picture (handing it to a "
                                   "running copy when there is one). IMPORT,EXPORT converts the picture IMPORT into "
                                   "EXPORT without opening a window; -O overwrites an existing EXPORT. When that "
                                   "conversion fails, the reason is also written into IMPORT-EXPORT.err.txt in the "
                                   "current folder.")},
    {"--open FILE", QT_TRANSLATE_NOOP("Help", "always show FILE, even when its name holds a comma (file managers "
                                              "start the program this way)")},
    {"--help", QT_TRANSLATE_NOOP("Help", "show this text and exit")},
    {"--version", QT_TRANSLATE_NOOP("Help", "show the version and exit")},
    {"", QT_TRANSLATE_NOOP("Help", "Files: settings in $XDG_CONFIG_HOME/velotrope (~/.config/velotrope), undo steps "
                                   "and other work files in $XDG_CACHE_HOME/velotrope (~/.cache/velotrope); an "
                                   "installed copy keeps its program folder in $XDG_DATA_HOME/velotrope "
                                   "(~/.local/share/velotrope). New settings start and convert in the Pictures "
                                   "folder (else the home folder).")},
    {"VELOTROPE_HOME=DIR", QT_TRANSLATE_NOOP("Help", "keep settings and work files in DIR instead (portable use, "
                                                     "tests)")},
};

} // namespace

// Loads the catalogue on this call if nothing loaded it before.
std::string CommandLineText(const char* context, const char* source)
{
    return Catalog().Translate(context, source);
}

// The first word after lead, and the first after each break, is put straight on with no blank, so
// lead must carry its own spacing. A word wider than width is never split and overruns its line.
// Empty text gives lead and a newline.
std::string WrapText(const std::string& lead, const std::string& text, size_t indent, size_t width)
{
    std::istringstream words(text);
    std::string out = lead, line = lead, word;
    size_t used = Columns(lead);
    bool first = true;
    // Splits on any whitespace, so line breaks and runs of blanks in a translation collapse into
    // single blanks.
    while (words >> word) {
        const size_t length = Columns(word);
        // Example: with 70 columns used, a 9-column word needs 70 + 1 + 9 = 80 > 79, so it starts
        // a new line at column indent.
        if (!first && used + 1 + length > width) {
            out += "\n" + std::string(indent, ' ');
            used = indent;
            first = true;
        }
        if (!first) {
            out += ' ';
            ++used;
        }
        out += word;
        used += length;
        first = false;
    }
    // Every result ends in a newline, so FormatHelp joins results directly.
    return out + "\n";
}

// The entry kind follows from which fields are empty; previous trails line by one so the
// blank-line choices can look one entry back.
std::string FormatHelp(const HelpLine* lines, size_t count)
{
    std::string out;
    const HelpLine* previous = nullptr;
    for (const HelpLine* line = lines; line != lines + count; previous = line++) {
        const std::string term = line->term, text = *line->text ? CommandLineText(kHelpContext, line->text) : "";
        // A text whose translation comes back empty is printed as a bare term, like an entry with
        // no text.
        if (text.empty()) {
            out += term + "\n";
            continue;
        }
        if (term.empty()) {
            // Paragraphs stand apart from what precedes them, but for a blank
            // line given as such.
            if (previous && (*previous->term || *previous->text))
                out += "\n";
            out += WrapText("", text, 0);
            continue;
        }
        // Options follow a paragraph after a blank line, each other directly.
        if (previous && !*previous->term && *previous->text)
            out += "\n";
        std::string lead = "  " + term;
        // Pads to kOptionColumn when at least two blanks fit, else puts two blanks. Example: "
        // --jobs N" is 10 columns, so 12 blanks follow; "  --overwrite replace|skip" is 26, so its
        // description starts at column 28 while continuation lines start at 22.
        lead += Columns(lead) + 2 <= kOptionColumn ? std::string(kOptionColumn - Columns(lead), ' ') : "  ";
        out += WrapText(lead, text, kOptionColumn);
    }
    return out;
}

const std::string& BatchUsage()
{
    // Formatted and translated on the first call; later calls return the same string.
    static const std::string usage = FormatHelp(kBatchLines, std::size(kBatchLines));
    return usage;
}

const std::string& HelpText()
{
    // The general lines, one blank line, then the batch text, which BatchUsage builds here if it
    // has not yet.
    static const std::string text =
        FormatHelp(kProgramLines, std::size(kProgramLines)) + "\n" + BatchUsage();
    return text;
}

} // namespace vt::converter
