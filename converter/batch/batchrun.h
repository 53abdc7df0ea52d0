// The conversion run without its window: which outputs each source makes,
// the overwrite decision, the default effect, the counters and their texts,
// and a worker that does the loads and saves.
//
// Order and cancel points: sources are taken in list order and every output
// is put into place in list order, format by format (entries 1 to 10, then
// the extended ones), each after a look at the cancel request. Behind that
// order the work is spread over the cores: while one file is encoded the
// next is already being read, and the formats of one file are encoded side
// by side. An encoded output waits, invisible, in the output folder until
// its turn; a cancelled or failed output leaves nothing behind.
#pragma once

#include "converter/conversion/effectcalls.h"
#include "converter/conversion/exportwriters.h"
#include "converter/conversion/formattables.h"
#include "converter/conversion/outputplan.h"

#include "codecs/imageio/bitmap.h"
#include "codecs/imageio/metadata.h"
#include "converter/shell/prompts.h"
#include "converter/shell/settings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::converter {

class TImageComponent;

// ---- Default effect ---------------------------------------------------------

struct DefaultEffectSettings {
    int Code = 0;
    int P1 = 0, P2 = 0, P3 = 0;
    bool Tick = false;
    bool ResizeByPixel = false;
    int32_t ResizeWidth = 0, ResizeHeight = 0;

    static DefaultEffectSettings From(const SettingsRecord& settings);
};

inline constexpr int kResizeEffectCode = 1060;

// Runs an effect code the imaging component has no operation for (the
// program's own pixel colour effects). Until one is installed such codes
// fail.
using EffectHook = std::function<bool(TImageComponent& image, int code, const TEffectValues& values)>;
void SetDefaultEffectHook(EffectHook hook);

// Applies the default effect once to |image|: component operations with the
// stored values, rotations on the transparent colour (white when none is
// set), 1060 as the stored resize, anything else through the hook.
bool ReplayDefaultEffect(TImageComponent& image, const DefaultEffectSettings& effect, int32_t transparentColour,
                         std::string& error);
// The stored resize: pixels, or percent of the image rounded half to even.
bool ApplyDefaultResize(TImageComponent& image, const DefaultEffectSettings& effect);

// ---- Overwrite decision -----------------------------------------------------

enum OverwritePolicy { kOverwriteAsk = 0, kOverwriteReplace = 1, kOverwriteSkip = 2 };

struct Resolution {
    bool Go = false;
    std::string Path;
};

// Whether to write |path|, and where: no file there goes; otherwise by the
// policy; Ask asks and, on No, offers a save dialog. Without |prompts| Ask
// does not go.
Resolution ResolveExisting(const std::string& path, int overwriteMode, Prompts* prompts);
// The question Ask mode shows for an existing |path|.
std::string ExistsQuestion(const std::string& path);
// "No" to that question: the save dialog proposes another name in the
// file's folder; cancelling writes nothing.
Resolution AskOtherName(const std::string& path, Prompts& prompts);

// The save dialog of Ask: its filter, and the filter entry of an extension.
const std::string& SaveDialogFilter();
int SaveDialogFilterIndex(const std::string& extension);

// ---- Texts ------------------------------------------------------------------

std::string ConvertedText(int count); // "1 file converted." / "N files converted."
std::string CreatedText(int count);   // "1 file created!" / "N files created."
std::string FailedText(int count);    // "1 file could not be converted." / "N files ..."
std::string SkippedText(int count);   // "1 file skipped: already there." / "N files skipped: ..."
// Why an output was not written over a file the run reads.
inline constexpr char kReplacesSourceText[] = "the output would replace its own source";

// ---- Output names -----------------------------------------------------------

// A source whose output name was taken by an earlier source of the list.
struct RunRename {
    int Source = -1;
    std::string Path;
    std::string Wanted; // the stem it would have had
    std::string Stem;   // the stem it has: Wanted + "-" + n
};

// Makes the output stems of a list unique: the first source keeps its stem,
// each later one that clashes with it (compared without regard to case, as
// some file systems do) gets the first free "-1", "-2", ... suffix. Every
// such source is added to |renames|. The result depends on the list alone,
// so every run over the same list gives the same names.
std::vector<std::string> UniqueOutputStems(const std::vector<std::string>& paths,
                                           const std::vector<std::string>& stems, std::vector<RunRename>* renames);

// The output stems of |paths| by |pattern| ("{name}" when empty), before
// they are made unique: the counter is the position in the list, from 1.
// Without |keepCase| the fields taken from the source are lower case.
std::vector<std::string> PatternStems(const FormatTables& tables, const std::vector<std::string>& paths,
                                      const std::string& pattern, bool keepCase, const ResizeOptions& resize);

// ---- The run ----------------------------------------------------------------

inline constexpr int kColourKeep = 0;
inline constexpr int kColourSrgb = 1;

struct RunSettings {
    std::string OutputFolder;
    // Used as every output's base name when not empty ("Current File Only").
    std::string OutputNameOverride;
    int OverwriteMode = kOverwriteAsk;
    // Entries with Checked -1 are the targets.
    FormatTables Tables;
    int JpegQuality = 60;
    // Quality of WebP, AVIF, HEIF and JPEG XL outputs (--quality), 0 for
    // each codec's own default.
    int CodecQuality = 0;
    bool JpegGrayscale = false;
    bool JpegProgressive = false;
    int32_t TransparentColour = -1;
    // "No transparent colour": GIF and icon outputs make no colour
    // transparent and the transparent colour is left as it is.
    bool NoTransparentColour = false;
    // GIF outputs dither their colours (Floyd-Steinberg).
    bool GifDither = false;
    bool UseDefaultEffect = false;
    DefaultEffectSettings Effect;
    // Colour profile and metadata of the sources: kept where the target
    // holds them (formats without a profile get sRGB pixels), or the pixels
    // made sRGB for every target (--colour srgb); EXIF, XMP and IPTC kept or
    // dropped (--metadata).
    int ColourMode = kColourKeep;
    bool KeepMetadata = true;
    // Each picture is resized after the default effect.
    ResizeOptions Resize;
    // Output names from a pattern (see ExpandNamePattern; empty: the
    // source's base name) and whether they keep the source's case, when the
    // run names its outputs itself (no SetOutputStems, no override).
    std::string NamePattern;
    bool KeepCase = false;
    // Threads doing loads and encodes; also how many pictures are held at once.
    int Jobs = 2;
    uint64_t MaxPixels = kDefaultMaxPixels;
};

struct RunCounters {
    int Converted = 0;
    int Created = 0;
    int Failed = 0; // sources with a failed load or save
    int Skipped = 0; // outputs not written because they were already there (Skip)
    int Decoded = 0; // source files read and decoded
};

struct RunFailure {
    int Source = -1;
    std::string Path;
    std::string Reason;
};

// What became of one source, once all its outputs were dealt with.
struct SourceResult {
    // Duplicate: the file was listed before under another name.
    enum class Status { Converted, Skipped, Failed, Duplicate };
    int Source = -1;
    std::string Path;
    Status Now = Status::Converted;
    std::vector<std::string> Outputs; // written by this run
    std::vector<std::string> Present; // already there, left alone (Skip)
    std::string Reason;               // the first failure
    uint64_t Bytes = 0;               // of the outputs written
    int64_t Milliseconds = 0;         // from its read to its last output
};
const char* StatusName(SourceResult::Status status); // "converted", "skipped", "failed", "duplicate"

// Reads |path| for the run: the extended-format library for import entries
// whose reader is not the own component, else the own codecs by extension
// and, when that fails, by content. The picture is Rgb24.
bool LoadSourcePicture(const FormatTables& tables, const std::string& path, uint64_t maxPixels, TImageBitmap& picture,
                       std::string& error, TPictureMetadata* metadata = nullptr);
// What the run does to a loaded picture's colours and metadata: sRGB pixels
// without a profile for kColourSrgb, EXIF, XMP and IPTC dropped unless kept.
// True when the pixels were changed.
bool ApplyColourSettings(TImageBitmap& picture, TPictureMetadata& metadata, int colourMode, bool keepMetadata);

class ConversionRun {
public:
    explicit ConversionRun(RunSettings settings);
    ~ConversionRun();
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;

    // "Current File Only": |picture| is saved as it is (plus the default
    // effect), named after |sourcePath|; it counts as converted either way.
    void SetCurrentImage(const std::string& sourcePath, TImageBitmap picture, TPictureMetadata metadata = {});
    // Ticked or all files, in list order.
    void SetSources(std::vector<std::string> paths);
    // The output name of each source, without extension, relative to the
    // output folder and possibly with sub-folders ("2024/june/beach"); they
    // must be unique (UniqueOutputStems). Without them the run names each
    // output after its source's base name in lower case, made unique.
    void SetOutputStems(std::vector<std::string> stems);
    // Sources that got a numbered name because of another one (known once
    // the run started).
    std::vector<RunRename> Renamed() const;

    int SourceCount() const { return int(sources_.size()); }
    const std::vector<std::string>& Sources() const { return sources_; }
    const std::string& OutputFolder() const { return settings_.OutputFolder; }
    // Ticked targets among all export entries.
    int TargetCount() const;

    // Called on the run's own thread, in order.
    std::function<void(int source)> OnSourceStarted;
    std::function<void(int source)> OnSourceSaved;
    std::function<void(const RunCounters&)> OnProgress;
    std::function<void(const RunFailure&)> OnFailure;
    std::function<void(const RunRename&)> OnRenamed;
    std::function<void(const SourceResult&)> OnSourceDone;
    // A block of a source that was broken and left out (the file was still
    // converted): the source's path and what was dropped.
    std::function<void(const std::string& path, const std::string& text)> OnWarning;
    // Ask for an existing file (Ask policy); without it such outputs are not written.
    std::function<Resolution(const std::string& path)> OnAsk;
    std::function<void()> OnFinished;

    // Runs on a thread of its own; the callbacks come from there.
    void Start();
    // Runs on the calling thread.
    void Run();
    // Takes effect at the next source or output.
    void Cancel();
    // Changes the overwrite policy for the outputs not yet put into place:
    // "Yes to All" makes Ask replace, "No to All" makes it skip, and then
    // no further source whose outputs are all there is read.
    void SetOverwriteMode(int mode);
    bool CancelRequested() const { return cancel_; }
    void Wait();

    RunCounters Counters() const;
    std::vector<RunFailure> Failures() const;
    // The transparent colour after the run: GIF output turns none or black
    // into white.
    int32_t TransparentColour() const { return colour_; }

private:
    struct Output;
    struct Slot;
    enum class Committed { Written, Present, Failed };
    void Plan(Slot& slot);
    void Load(Slot& slot);
    bool ChangePicture(TImageBitmap& picture, std::string& error, bool& changed);
    bool ReadPicture(const Slot& slot, TImageBitmap& picture, TPictureMetadata& metadata, bool& asRead,
                     std::string& error);
    Committed AskAndWrite(Slot& slot, Output& output);
    Committed Place(Slot& slot, Output& output, const std::string& path, bool replace);
    void Encode(Slot& slot, Output& output);
    void Worker();
    bool TakeTask(std::unique_lock<std::mutex>& lock);
    void CommitSlot(Slot& slot, bool& savedAny);
    Committed CommitOutput(Slot& slot, Output& output);
    void Fail(int source, const std::string& path, const std::string& reason);
    void Progress();
    // Whether |path| is the very file of one of this run's sources (same
    // device and inode, whatever its name).
    bool IsRunSource(const std::string& path) const;

    RunSettings settings_;
    std::string folder_;
    std::vector<std::string> sources_;
    std::vector<std::string> stems_;
    std::vector<RunRename> renamed_;
    bool current_ = false;
    bool firstFrameSaid_ = false;
    std::shared_ptr<TImageBitmap> currentPicture_;
    TPictureMetadata currentMetadata_;
    std::vector<std::unique_ptr<Slot>> slots_;
    // Device and inode of every source, sorted.
    std::vector<std::pair<uint64_t, uint64_t>> sourceIds_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    size_t nextPlan_ = 0;
    int committing_ = 0; // source being put into place
    int held_ = 0; // pictures in memory
    bool stop_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<int> overwrite_{0};
    int32_t colour_ = -1;
    RunCounters counters_;
    std::vector<RunFailure> failures_;
    std::thread thread_;
};

} // namespace vt::converter
