/*
 * Turns source pictures, or one picture handed over from the window, into an output for each
 * checked export format, loading and encoding on worker threads while putting outputs into place
 * strictly in source order. ConversionRun::Run works out unique output stems, records each
 * source's device and inode, sweeps stale staging files, builds one Slot per source and starts the
 * workers. Workers loop in TakeTask: they encode pending outputs of the earliest loaded slots, or
 * else plan and load the next source within a read-ahead window tied to the slot being committed.
 * The Run thread waits on each slot in turn and commits its staged outputs through CommitOutput,
 * AskAndWrite and Place, reporting through the On callbacks. mutex_ guards slot and output states,
 * counters and failures, and changed_ wakes every waiter when any of them moves.
 */
#include "batchrun.h"

#include "animatedoutput.h"
#include "codecs/imageio/animation.h"

#include "codecs/imageio/colour.h"

#include "extformats.h"
#include "converter/conversion/imagecomponent.h"
#include "outputfile.h"

#include "codecs/imageio/formats.h"
#include "imaging/resample.h"
#include "codecs/imageio/imageio.h"
#include "converter/shell/files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include <sys/stat.h>

namespace vt::converter {

namespace fs = std::filesystem;

// ---- Default effect ---------------------------------------------------------

namespace {

// Function-local static so the hook exists before first use; it is read and replaced only while
// HookMutex() is held.
EffectHook& Hook()
{
    static EffectHook hook;
    return hook;
}

// Guards Hook(); held only while the std::function is copied or assigned, never while an effect
// runs.
std::mutex& HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

// n / 100 rounded to nearest, halves to even.
int32_t PercentOf(int64_t size, int64_t percent)
{
    // The product is taken in 64 bits and the result narrowed to int32_t. Example: 203 at 50 gives
    // n = 10150, q = 101, r = 50 with q odd, so 102; 201 at 50 gives q = 100, even, so it stays
    // 100; 640 at 33 gives 21120, r = 20, so 211.
    const int64_t n = size * percent;
    int64_t q = n / 100;
    const int64_t r = n % 100;
    if (r > 50 || (r == 50 && (q & 1)))
        ++q;
    return int32_t(q);
}

} // namespace

// Copies the default-effect fields from the settings record; any nonzero DefaultEffectTransparent
// turns Tick on, while ResizeByPixel needs exactly kTrue.
DefaultEffectSettings DefaultEffectSettings::From(const SettingsRecord& s)
{
    DefaultEffectSettings e;
    e.Code = s.DefaultEffectCode;
    e.P1 = s.DefaultEffectParam1;
    e.P2 = s.DefaultEffectParam2;
    e.P3 = s.DefaultEffectParam3;
    e.Tick = s.DefaultEffectTransparent != 0;
    e.ResizeByPixel = s.ResizeByPixel == kTrue;
    e.ResizeWidth = s.ResizeWidth;
    e.ResizeHeight = s.ResizeHeight;
    return e;
}

// Installs the handler for effect codes the component does not implement; with an empty hook
// ReplayDefaultEffect fails those codes with a message naming the code.
void SetDefaultEffectHook(EffectHook hook)
{
    std::lock_guard lock(HookMutex());
    Hook() = std::move(hook);
}

// ResizeWidth and ResizeHeight are pixels when ResizeByPixel is set, otherwise percentages of the
// current size: 640 x 480 at 50 and 25 becomes 320 x 120, each side rounded by PercentOf.
bool ApplyDefaultResize(TImageComponent& image, const DefaultEffectSettings& effect)
{
    if (effect.ResizeByPixel)
        return image.Resample(effect.ResizeWidth, effect.ResizeHeight, false);
    return image.Resample(PercentOf(image.ImageWidth(), effect.ResizeWidth),
                          PercentOf(image.ImageHeight(), effect.ResizeHeight), false);
}

// Applies the stored default effect to |image|: the resize code goes through ApplyDefaultResize,
// component effects through CallComponentEffect, and every other code through the installed hook.
// On false |error| holds the reason, with the component's own error text appended when it has one.
bool ReplayDefaultEffect(TImageComponent& image, const DefaultEffectSettings& effect, int32_t transparentColour,
                         std::string& error)
{
    bool done = false;
    if (effect.Code == kResizeEffectCode) {
        done = ApplyDefaultResize(image, effect);
    } else {
        TEffectValues values;
        values.p1 = effect.P1;
        values.p2 = effect.P2;
        values.p3 = effect.P3;
        values.tick = effect.Tick;
        // A negative transparent colour means none, so the effect gets white as its background.
        values.background = transparentColour < 0 ? kWhite : uint32_t(transparentColour);
        if (IsComponentEffect(effect.Code)) {
            done = CallComponentEffect(image, effect.Code, values);
        } else {
            // The hook is copied under the lock and called without it, so a long effect does not
            // block SetDefaultEffectHook, and a hook replaced meanwhile does not change this call.
            EffectHook hook;
            {
                std::lock_guard lock(HookMutex());
                hook = Hook();
            }
            if (!hook) {
                error = "the default effect " + std::to_string(effect.Code) + " is not available";
                return false;
            }
            done = hook(image, effect.Code, values);
        }
    }
    // Reached for a false result from the resize, the component or the hook; the early return for
    // a missing hook has already set its own text.
    if (!done)
        error = "the default effect could not be applied"
                + (image.ErrorText().empty() ? std::string() : ": " + image.ErrorText());
    return done;
}

// ---- Overwrite decision -----------------------------------------------------

const std::string& SaveDialogFilter()
{
    // Description|pattern pairs in the same order as SaveDialogFilterIndex's table, with All Files
    // as the eleventh entry.
    static const std::string filter =
        "GIF Files (*.gif)|*.gif|JPG Files (*.jpg)|*.jpg|PNG Files (*.png)|*.png|WBMP Files (*.wbmp)|*.wbmp|"
        "Windows Bitmap (*.bmp)|*.bmp|EMF Files (*.emf)|*.emf|TGA Files (*.tga)|*.tga|TIF Files (*.tif)|*.tif|"
        "WMF Files (*.wmf)|*.wmf|Icon Files (*.ico)|*.ico|All Files (*.*)|*.*";
    return filter;
}

// Returns a 1-based index into SaveDialogFilter(), matched without regard to case: "jpg" gives 2,
// "ico" gives 10.
int SaveDialogFilterIndex(const std::string& extension)
{
    static const char* const order[] = {"GIF", "JPG", "PNG", "WBMP", "BMP", "EMF", "TGA", "TIF", "WMF", "ICO"};
    const std::string ext = ToUpperAscii(extension);
    for (int i = 0; i < 10; ++i)
        if (ext == order[i])
            return i + 1;
    // Any other extension, an empty one included, selects All Files.
    return 11;
}

// Decides whether |path| may be written: a missing file or Replace mode goes ahead under the same
// name; Skip, or Ask without prompts, gives up; Ask with prompts asks to replace, and on No offers
// another name through AskOtherName.
Resolution ResolveExisting(const std::string& path, int overwriteMode, Prompts* prompts)
{
    std::error_code ec;
    // A failed existence check counts as missing, so the file is written.
    if (!fs::exists(path, ec))
        return {true, path};
    if (overwriteMode == kOverwriteReplace)
        return {true, path};
    if (overwriteMode != kOverwriteAsk || !prompts)
        return {false, path};
    if (prompts->Message(ExistsQuestion(path), PromptIcon::Warning, PromptButtons::YesNo, kPromptTitle) == PromptAnswer::Yes)
        return {true, path};
    return AskOtherName(path, *prompts);
}

std::string ExistsQuestion(const std::string& path)
{
    return "File " + path + " already exists.\n\nDo you want to replace it?";
}

// Shows a save dialog in the target's folder and returns the chosen path, or the original path
// with Go false when the dialog returns an empty answer.
Resolution AskOtherName(const std::string& path, Prompts& prompts)
{
    const SplitName split = SplitFileName(path);
    // The leaf name: whatever follows the folder part that SplitFileName found.
    std::string name = path.substr(split.Folder.size());
    const size_t dot = name.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // The name is proposed without a three-letter extension.
    if (extension.size() == 3)
        name.resize(dot);
    std::string chosen = prompts.SaveFileName("Save As", split.Folder, name, SaveDialogFilter(),
                                              SaveDialogFilterIndex(extension));
    // An empty answer means the dialog was cancelled; nothing is written.
    if (chosen.empty())
        return {false, path};
    // The file is written in the format at hand, whatever the name: a name
    // typed without an extension gets that format's.
    const std::string leaf = chosen.substr(chosen.find_last_of('/') + 1);
    // Example: for "out/pic.png" the dialog proposes "pic"; an answer ending in "new" becomes
    // "new.png", while "new.jpg" is kept as typed. With no slash in the answer, npos + 1 wraps to
    // 0, so the whole answer is the leaf.
    if (leaf.find('.') == std::string::npos && !extension.empty())
        chosen += "." + extension;
    return {true, chosen};
}

// ---- Texts ------------------------------------------------------------------

std::string ConvertedText(int count)
{
    // Count texts for the end of a run: exactly 1 takes the singular form, 0 and every other count
    // the plural.
    return count == 1 ? "1 file converted." : std::to_string(count) + " files converted.";
}

std::string CreatedText(int count)
{
    return count == 1 ? "1 file created!" : std::to_string(count) + " files created.";
}

std::string FailedText(int count)
{
    return count == 1 ? "1 file could not be converted." : std::to_string(count) + " files could not be converted.";
}

std::string SkippedText(int count)
{
    return count == 1 ? "1 file skipped: already there." : std::to_string(count) + " files skipped: already there.";
}

// Name of a source's final status for reports; Failed and any value outside the enum both give
// "failed".
const char* StatusName(SourceResult::Status status)
{
    switch (status) {
    case SourceResult::Status::Converted:
        return "converted";
    case SourceResult::Status::Skipped:
        return "skipped";
    case SourceResult::Status::Duplicate:
        return "duplicate";
    case SourceResult::Status::Failed:
        break;
    }
    return "failed";
}

// ---- Output names -----------------------------------------------------------

std::vector<std::string> PatternStems(const FormatTables& tables, const std::vector<std::string>& paths,
                                      const std::string& pattern, bool keepCase, const ResizeOptions& resize)
{
    // An empty pattern is treated as "{name}".
    const std::string used = pattern.empty() ? "{name}" : pattern;
    std::vector<std::string> stems;
    stems.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        const SplitName split = SplitPictureName(tables, paths[i]);
        // Facts for the pattern come from the full path, the base name and extension as the import
        // tables split them, and a 1-based position in the list; the resize options are passed
        // along as well.
        const NameFacts facts = GatherNameFacts(paths[i], split.BaseName, split.Extension, int(i) + 1, used, resize);
        stems.push_back(ExpandNamePattern(used, facts, keepCase));
    }
    return stems;
}

// Returns one stem per input, in order, with later case-insensitive repeats given a numbered
// suffix, and appends each change to |renames| when it is not null. Example: "a", "A", "a-1": "a"
// stays; "A" clashes and cannot take "A-1" because a later source wants "a-1", so it becomes
// "A-2"; "a-1" then stays.
std::vector<std::string> UniqueOutputStems(const std::vector<std::string>& paths,
                                           const std::vector<std::string>& stems, std::vector<RunRename>* renames)
{
    // Every stem any source wants is kept free for it; a clashing source
    // takes the first numbered stem nobody wants or has.
    std::set<std::string> taken;
    for (const auto& stem : stems)
        taken.insert(ToLowerAscii(stem));
    std::set<std::string> given;
    std::vector<std::string> unique;
    unique.reserve(stems.size());
    for (size_t i = 0; i < stems.size(); ++i) {
        const std::string& stem = stems[i];
        // The first source to want a stem, compared in lower case, keeps it unchanged.
        if (given.insert(ToLowerAscii(stem)).second) {
            unique.push_back(stem);
            continue;
        }
        std::string numbered;
        // Numbering starts at 1 and stops at the first key neither wanted by any source nor
        // already given; both sets are finite, so the loop ends.
        for (int n = 1;; ++n) {
            numbered = stem + "-" + std::to_string(n);
            const std::string key = ToLowerAscii(numbered);
            if (!taken.count(key) && !given.count(key))
                break;
        }
        given.insert(ToLowerAscii(numbered));
        // A rename records the source index, its path when |paths| is long enough (else empty),
        // the wanted stem and the one given.
        if (renames)
            renames->push_back({int(i), i < paths.size() ? paths[i] : std::string(), stem, numbered});
        unique.push_back(numbered);
    }
    return unique;
}

// ---- Loading ----------------------------------------------------------------

bool LoadSourcePicture(const FormatTables& tables, const std::string& path, uint64_t maxPixels, TImageBitmap& picture,
                       std::string& error, TPictureMetadata* metadata)
{
    // |metadata| is reset first so a failed load never leaves an earlier picture's metadata
    // behind.
    if (metadata)
        *metadata = TPictureMetadata();
    // Said plainly, before a reader blames its own marker.
    std::error_code ec;
    // Only a regular file whose size reads as 0 without error is reported this way; folders,
    // missing files and unreadable sizes go on to the readers.
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec) {
        error = "the file is empty";
        return false;
    }
    // Entry 0 means the extension has no import row, and the file falls to the component loader.
    const int entry = FindImportEntry(tables, SplitPictureName(tables, path).Extension);
    const ImportFormat* format = entry ? const_cast<FormatTables&>(tables).ImportEntry(entry) : nullptr;
    TImageComponent image(1);
    // A row whose ReaderKind is not -1 is read by the extended reader under the run's pixel limit;
    // its failure ends the load with the reader's error.
    if (format && format->ReaderKind != -1) {
        TImageBitmap read;
        ExtReadLimits limits;
        limits.MaxPixels = maxPixels;
        if (!ReadExtended(path, format->ComponentFormat, limits, read, error))
            return false;
        image.SetBitmap(std::move(read));
    } else if (!image.LoadFromFile(path)) {
        error = image.ErrorText();
        // A file whose name lies about its content is read by its content.
        TImageIO io;
        TImageBitmap read;
        io.MaxPixels = maxPixels;
        io.SetAttachedBitmap(&read);
        const int32_t id = io.FindFileFormat(path, false);
        // ftNone: the content matched no known format either, and the component's error stands.
        if (id == ftNone)
            return false;
        // Metafiles go through LoadMetafile with -1 for both size arguments; other formats are
        // loaded by the detected id.
        if (id == ftWmf || id == ftEmf)
            io.LoadMetafile(path, -1, -1);
        else
            io.LoadFormatFile(id, path);
        if (io.Aborting || read.Empty())
            return false;
        image.SetBitmap(std::move(read));
        image.Metadata = TPictureMetadata::From(io.Params);
    }
    // Zero width after either path means nothing was decoded.
    if (image.ImageWidth() == 0) {
        error = "the file holds no picture";
        return false;
    }
    // The bitmap is moved out of the component, which is discarded right after.
    picture = std::move(image.Bitmap());
    if (metadata)
        *metadata = std::move(image.Metadata);
    error.clear();
    return true;
}

// Strips metadata when it is not kept, then converts pixels to sRGB only in sRGB mode with an
// embedded profile. Returns true only when pixels changed, which tells the caller the picture no
// longer matches the file's decode.
bool ApplyColourSettings(TImageBitmap& picture, TPictureMetadata& metadata, int colourMode, bool keepMetadata)
{
    if (!keepMetadata)
        metadata.Strip();
    // In keep mode, or with no profile, the pixels stay as decoded.
    if (colourMode != kColourSrgb || metadata.IccProfile.empty())
        return false;
    std::string why;
    if (ConvertBitmapToSrgb(picture, metadata.IccProfile, &why)) {
        // The profile is dropped once applied, so no output tags sRGB pixels with the source's
        // profile.
        metadata.IccProfile.clear();
        return true;
    }
    // On failure the pixels and profile stay as they were, and the reason travels with the slot's
    // warnings.
    metadata.Warnings.push_back("colour profile not applied: " + why);
    return false;
}

// ---- The run ----------------------------------------------------------------

namespace {

// The codec format an output is written in when it may animate: GIF among
// the fixed entries, the codec rows of the newer formats; 0 otherwise.
template <typename OutputT>
int32_t AnimationTarget(const OutputT& output)
{
    // Example: the fixed GIF entry gives ftGif; an entry past kFixedExportCount gives its
    // CodecFormat, which may be 0; every other fixed entry gives 0.
    if (output.Entry == int(NativeFormat::Gif))
        return ftGif;
    return output.Entry > kFixedExportCount ? output.CodecFormat : 0;
}

} // namespace

// One planned output of a slot. Its state moves from Pending to Busy to Ready or Failed on a
// worker, or starts as Skipped or AskFirst at planning; File holds the staged bytes between encode
// and Place.
struct ConversionRun::Output {
    // AskFirst: the target was there when planned (Ask); it is encoded only
    // when the answer is to write it.
    enum class State { Pending, Busy, Ready, Failed, Skipped, AskFirst };
    // 1-based row of the export table; rows up to kFixedExportCount are the NativeFormat entries.
    int Entry = 0;
    std::string Extension; // as in the table
    std::string ComponentFormat;
    int32_t CodecFormat = 0; // written by this codec row, not the extended library
    // Full planned path: output folder, stem and lowercase extension. An Ask answer can place the
    // file under another name.
    std::string Target;
    NativeSaveOptions Options;
    State Now = State::Pending;
    std::unique_ptr<OutputFile> File;
    std::string Error;
};

struct ConversionRun::Slot {
    // Waiting: not yet planned; Loading: planned with outputs to encode and counted in held_;
    // Loaded and Failed: the read ended; NothingToDo: every output is Skipped or AskFirst;
    // NotImport: its extension is not an enabled import format.
    enum class State { Waiting, Loading, Loaded, Failed, NothingToDo, NotImport };
    int Index = 0;
    std::string Path;
    std::string Stem; // output name without extension, relative to the folder
    State Now = State::Waiting;
    // Shared with encodes in progress, so releasing the slot's reference once Remaining reaches 0
    // does not pull the picture from under a worker.
    std::shared_ptr<const TImageBitmap> Picture;
    std::shared_ptr<const TPictureMetadata> Metadata;
    // The picture is the source file's decode as it is: no effect, colour
    // conversion or picture from the window changed it.
    bool AsRead = false;
    // The format of the source's animation (more than one frame), else 0:
    // the picture is its first frame.
    int32_t AnimationFormat = 0;
    std::vector<std::string> Warnings;
    // Outputs still to be encoded; reaching 0 in Encode frees the picture and one held_ place.
    int Remaining = 0;
    std::string Error;
    std::vector<Output> Outputs;
    // Set by the first Fail for this source, so it is counted once however many of its outputs
    // fail.
    bool Reported = false;
    // Set when a worker begins loading; left at the epoch for sources never loaded, which then
    // report no duration.
    std::chrono::steady_clock::time_point Started;
    SourceResult Result;
};

ConversionRun::ConversionRun(RunSettings settings) : settings_(std::move(settings))
{
    // colour_ starts as the settings' transparent colour and Plan may change it for GIF outputs;
    // overwrite_ can be changed during the run through SetOverwriteMode.
    colour_ = settings_.TransparentColour;
    overwrite_ = settings_.OverwriteMode;
    // At least one and at most 64 workers: 0 becomes 1, 100 becomes 64.
    settings_.Jobs = std::clamp(settings_.Jobs, 1, 64);
}

// Cancel wakes every waiter so Run returns, and Wait joins its thread before the members it uses
// are destroyed.
ConversionRun::~ConversionRun()
{
    Cancel();
    Wait();
}

// A one-source run over a picture already in memory: Plan skips the import check, ReadPicture
// copies this picture instead of reading a file, and the run counts one converted. Clearing stems_
// makes Run derive the name unless SetOutputStems is called afterwards.
void ConversionRun::SetCurrentImage(const std::string& sourcePath, TImageBitmap picture, TPictureMetadata metadata)
{
    current_ = true;
    sources_ = {sourcePath};
    stems_.clear();
    currentPicture_ = std::make_shared<TImageBitmap>(std::move(picture));
    currentMetadata_ = std::move(metadata);
}

// A run over files; call SetOutputStems after this, since it clears any stems given before.
void ConversionRun::SetSources(std::vector<std::string> paths)
{
    current_ = false;
    currentPicture_.reset();
    sources_ = std::move(paths);
    stems_.clear();
}

// Run uses these only when there is exactly one stem per source; otherwise the stems are derived
// from the settings.
void ConversionRun::SetOutputStems(std::vector<std::string> stems)
{
    stems_ = std::move(stems);
}

std::vector<RunRename> ConversionRun::Renamed() const
{
    std::lock_guard lock(mutex_);
    return renamed_;
}

// Counts checked rows within both ExportFormatCount and the table's actual size.
int ConversionRun::TargetCount() const
{
    int count = 0;
    for (int e = 1; e <= settings_.Tables.ExportFormatCount && e <= int(settings_.Tables.Export.size()); ++e)
        if (settings_.Tables.Export[size_t(e - 1)].Checked == kTrue)
            ++count;
    return count;
}

RunCounters ConversionRun::Counters() const
{
    std::lock_guard lock(mutex_);
    return counters_;
}

std::vector<RunFailure> ConversionRun::Failures() const
{
    std::lock_guard lock(mutex_);
    return failures_;
}

// The flag is set under the lock, then every waiter on changed_ is woken: the workers and the Run
// thread, whether it waits on a slot or on an output.
void ConversionRun::Cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
    }
    changed_.notify_all();
}

// Read again by Plan, CommitOutput and AskAndWrite, so a new mode governs outputs planned or
// committed after it.
void ConversionRun::SetOverwriteMode(int mode)
{
    overwrite_ = mode;
}

void ConversionRun::Start()
{
    // Run goes on a thread of its own that Wait or the destructor joins. Call at most once before
    // Wait: assigning to a still-joinable std::thread calls std::terminate.
    thread_ = std::thread([this] { Run(); });
}

void ConversionRun::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

// Under the lock, in source order: the outputs of |slot| and their options.
void ConversionRun::Plan(Slot& slot)
{
    // Sets slot.Now to NotImport, NothingToDo or Loading and fills slot.Outputs; only outputs that
    // must be encoded now count toward Remaining.
    const SplitName split = SplitPictureName(settings_.Tables, slot.Path);
    if (!current_ && !IsImportEnabled(settings_.Tables, split.Extension)) {
        slot.Now = Slot::State::NotImport;
        return;
    }
    const auto& fixed = FixedExportExtensions();
    bool anything = false;
    // Rows past the end of Export are ignored even when ExportFormatCount is larger.
    for (int e = 1; e <= settings_.Tables.ExportFormatCount && e <= int(settings_.Tables.Export.size()); ++e) {
        const ExportFormat& format = settings_.Tables.Export[size_t(e - 1)];
        if (format.Checked != kTrue)
            continue;
        const bool native = e <= kFixedExportCount;
        // PRC stands for a format that is never written.
        if (!native && ToUpperAscii(format.ComponentFormat) == "PRC")
            continue;
        Output out;
        out.Entry = e;
        out.CodecFormat = native ? 0 : format.CodecFormat;
        out.Extension = native ? fixed[size_t(e - 1)] : format.Extension;
        out.ComponentFormat = format.ComponentFormat;
        // Stem and extension pass through FillFormatField, so the parent folder of the target can
        // differ per format, which is why Run sweeps each such folder; the suffix is always the
        // lowercase extension.
        out.Target = folder_ + FillFormatField(slot.Stem, out.Extension) + "." + ToLowerAscii(out.Extension);
        std::error_code ec;
        const int overwrite = overwrite_;
        // In Replace mode the disk is not checked at all; a failed check counts as absent.
        const bool present = overwrite != kOverwriteReplace && fs::exists(out.Target, ec);
        // Skip: the output is recorded, but nothing will be read or encoded for it.
        if (present && overwrite == kOverwriteSkip) {
            out.Now = Output::State::Skipped;
            slot.Outputs.push_back(std::move(out));
            continue;
        }
        out.Options.JpegQuality = settings_.JpegQuality;
        out.Options.JpegGrayscale = settings_.JpegGrayscale;
        out.Options.JpegProgressive = settings_.JpegProgressive;
        out.Options.CodecQuality = settings_.CodecQuality;
        out.Options.GifDither = settings_.GifDither;
        // With NoTransparentColour set, GIF and ICO are written opaque and colour_ is left alone.
        if (settings_.NoTransparentColour && (e == int(NativeFormat::Gif) || e == int(NativeFormat::Ico))) {
            out.Options.UseTransparency = false;
        } else if (e == int(NativeFormat::Gif)) {
            // GIF output makes a colour transparent: none or black becomes
            // white, and white stays the transparent colour.
            if (colour_ == -1 || colour_ == 0)
                colour_ = int32_t(kWhite);
            out.Options.UseTransparency = true;
            out.Options.TransparentColour = uint32_t(colour_);
        } else if (e == int(NativeFormat::Ico)) {
            // ICO uses transparency unless the colour is -1, and 0 or -1 is written as white
            // without changing colour_. Because GIF planning replaces colour_ for the rest of the
            // run, an ICO planned after any GIF sees white where the settings said none or black.
            out.Options.UseTransparency = colour_ != -1;
            out.Options.TransparentColour = colour_ <= 0 ? kWhite : uint32_t(colour_);
        }
        if (present) {
            // Ask: nothing is read for it before the answer.
            out.Now = Output::State::AskFirst;
            slot.Outputs.push_back(std::move(out));
            continue;
        }
        // Only outputs to encode now mark the slot as needing a load.
        anything = true;
        ++slot.Remaining;
        slot.Outputs.push_back(std::move(out));
    }
    // A slot of only Skipped and AskFirst outputs needs no load now; AskFirst outputs read the
    // picture on demand in AskAndWrite.
    slot.Now = anything ? Slot::State::Loading : Slot::State::NothingToDo;
}

// The default effect, then the resize, as every picture (and every frame
// of an animation) of the run gets them; |changed| when either was done.
bool ConversionRun::ChangePicture(TImageBitmap& picture, std::string& error, bool& changed)
{
    bool ok = true;
    // The effect goes through a temporary component that takes the bitmap and hands it back;
    // |changed| is set even if the effect fails.
    if (settings_.UseDefaultEffect) {
        changed = true;
        TImageComponent image(1);
        image.SetBitmap(std::move(picture));
        ok = ReplayDefaultEffect(image, settings_.Effect, settings_.TransparentColour, error);
        picture = std::move(image.Bitmap());
    }
    if (ok && settings_.Resize.Mode != ResizeMode::None) {
        // No resample happens when ResizedSize returns the current size, so such a picture still
        // counts as read.
        const PixelSize to = ResizedSize(picture.Width(), picture.Height(), settings_.Resize);
        if (to.Width != picture.Width() || to.Height != picture.Height()) {
            // Checked in 64 bits before any pixels are allocated: 40000 x 40000 is 1.6e9 pixels
            // and fails against any smaller MaxPixels.
            if (uint64_t(to.Width) * uint64_t(to.Height) > settings_.MaxPixels) {
                error = "the resized picture (" + std::to_string(to.Width) + " x " + std::to_string(to.Height)
                        + ") is larger than the pixel limit";
                ok = false;
            } else {
                // An out-of-range filter number is clamped into the library's table; |changed| is
                // set once a resample was tried, whether or not it worked.
                ok = imaging::Resample(picture, to.Width, to.Height,
                                       imaging::TResampleFilter(std::clamp(settings_.Resize.Filter, 0,
                                                                           imaging::kResampleFilterCount - 1)));
                if (!ok)
                    error = "the picture could not be resized";
                changed = true;
            }
        }
    }
    return ok;
}

// The picture of |slot| as its outputs are made from it: read, colours and
// metadata as asked, the default effect, then the resize.
bool ConversionRun::ReadPicture(const Slot& slot, TImageBitmap& picture, TPictureMetadata& metadata, bool& asRead,
                                std::string& error)
{
    bool ok = true;
    // The in-memory picture and its metadata are copied so each read gets its own.
    if (current_) {
        picture = *currentPicture_;
        metadata = currentMetadata_;
    } else {
        ok = LoadSourcePicture(settings_.Tables, slot.Path, settings_.MaxPixels, picture, error, &metadata);
        std::lock_guard lock(mutex_);
        // Decoded counts every attempted file read, failed or not.
        ++counters_.Decoded;
    }
    // AsRead can only hold for a file source without the default effect; colour conversion or a
    // change below clears it. It gates the AVIF-from-JPEG-planes path in Encode.
    asRead = !current_ && !settings_.UseDefaultEffect;
    if (ok && ApplyColourSettings(picture, metadata, settings_.ColourMode, settings_.KeepMetadata))
        asRead = false;
    if (ok) {
        bool changed = false;
        ok = ChangePicture(picture, error, changed);
        if (changed)
            asRead = false;
    }
    return ok;
}

// Reads on a worker outside the lock, then publishes the result under it; a failure gives up this
// slot's held_ place at once, as no encode will.
void ConversionRun::Load(Slot& slot)
{
    TImageBitmap picture;
    TPictureMetadata metadata;
    std::string error;
    bool asRead = false;
    const bool ok = ReadPicture(slot, picture, metadata, asRead, error);
    // The animation probe runs only for file sources that loaded, before the lock is taken.
    const int32_t animation = ok && !current_ ? AnimatedSourceFormat(slot.Path) : 0;
    std::lock_guard lock(mutex_);
    if (ok) {
        slot.Picture = std::make_shared<const TImageBitmap>(std::move(picture));
        slot.Warnings = metadata.Warnings;
        slot.AnimationFormat = animation;
        // Example: an animated GIF source with PNG and JPG checked warns "only the first frame of
        // an animation is written to PNG, JPG" in table order; skipped outputs and targets that
        // can animate are left out, and once said it is not repeated for later sources.
        if (animation && !firstFrameSaid_) {
            // Said once a run: the targets that hold one picture only.
            std::string still;
            for (const Output& output : slot.Outputs)
                if (output.Now != Output::State::Skipped && !CanAnimate(AnimationTarget(output))) {
                    const std::string name = ToUpperAscii(output.Extension);
                    if (still.find(name) == std::string::npos)
                        still += (still.empty() ? "" : ", ") + name;
                }
            if (!still.empty()) {
                slot.Warnings.push_back("only the first frame of an animation is written to " + still);
                firstFrameSaid_ = true;
            }
        }
        slot.Metadata = std::make_shared<const TPictureMetadata>(std::move(metadata));
        slot.AsRead = asRead;
        slot.Now = Slot::State::Loaded;
    } else {
        slot.Error = error.empty() ? "the file could not be read" : error;
        slot.Now = Slot::State::Failed;
        // Gives back the place TakeTask reserved with ++held_, letting read-ahead continue.
        --held_;
    }
}

// Encodes one output of a loaded slot into a staged OutputFile without holding the lock, then
// records Ready or Failed under it. Each call ends with one decrement of Remaining; the last one
// frees the slot's picture and metadata and a held_ place.
void ConversionRun::Encode(Slot& slot, Output& output)
{
    std::shared_ptr<const TImageBitmap> picture;
    std::shared_ptr<const TPictureMetadata> metadata;
    {
        // References are taken under the lock; the encode below works from them even if the slot
        // drops its own.
        std::lock_guard lock(mutex_);
        picture = slot.Picture;
        metadata = slot.Metadata;
    }
    // Points at metadata kept alive by the local shared_ptr for the length of this call.
    output.Options.Metadata = metadata.get();
    auto file = std::make_unique<OutputFile>();
    std::string error;
    // Sub-folders of the output folder are made as their first file is.
    const fs::path targetFolder = fs::path(output.Target).parent_path();
    std::error_code ec;
    // Creation errors are ignored here; a folder that cannot be made shows up as Begin's or the
    // write's error.
    fs::create_directories(targetFolder, ec);
    bool ok = file->Begin(targetFolder.string(), error);
    const int32_t animationTarget = AnimationTarget(output);
    // An animated source with an animating target is encoded by reading the source again frame by
    // frame, not from slot.Picture; each frame gets the default effect and resize through
    // ChangePicture when either is set.
    if (ok && slot.AnimationFormat && CanAnimate(animationTarget)) {
        AnimatedOutput job;
        job.SourcePath = slot.Path;
        job.SourceFormat = slot.AnimationFormat;
        job.TargetFormat = animationTarget;
        job.CodecQuality = output.Options.CodecQuality;
        job.ToSrgb = settings_.ColourMode == kColourSrgb;
        job.Metadata = metadata.get();
        job.MaxPixels = settings_.MaxPixels;
        if (settings_.UseDefaultEffect || settings_.Resize.Mode != ResizeMode::None)
            job.Effect = [this](TImageBitmap& frame, std::string& why) {
                bool changed = false;
                return ChangePicture(frame, why, changed);
            };
        ok = EncodeAnimatedOutput(job, file->Stream(), error);
    } else if (ok) {
        if (output.Entry <= kFixedExportCount) {
            const auto format = static_cast<NativeFormat>(output.Entry);
            if (format == NativeFormat::Ico) {
                // Icons are written at 32 x 32.
                constexpr int32_t kIconSide = 32;
                TImageComponent icon(1);
                icon.SetBitmap(*picture);
                ok = icon.Resample(kIconSide, kIconSide, false);
                if (!ok)
                    error = icon.ErrorText();
                else
                    ok = EncodeNative(format, icon.Bitmap(), output.Options, file->Stream(), error);
            } else {
                ok = EncodeNative(format, *picture, output.Options, file->Stream(), error);
            }
        } else if (output.CodecFormat != 0) {
            // A YCbCr JPEG's own planes make the same AVIF as a decode and
            // re-encode would without resampling the chroma twice.
            PlanesResult planes = PlanesResult::NotApplicable;
            // Only when the picture is the file's unchanged decode: after an effect, colour
            // conversion or resize the JPEG's planes would no longer match it. NotApplicable falls
            // back to the general codec encode.
            if (output.CodecFormat == ftAvif && slot.AsRead)
                planes = EncodeAvifFromJpegPlanes(slot.Path, picture->Width(), picture->Height(), file->Stream(),
                                                  error, metadata.get(), output.Options.CodecQuality);
            if (planes == PlanesResult::NotApplicable)
                ok = EncodeWithCodec(output.CodecFormat, *picture, file->Stream(), error, metadata.get(),
                                     output.Options.CodecQuality);
            else
                ok = planes == PlanesResult::Written;
        } else {
            std::vector<uint8_t> bytes;
            // The extended writers take no profile: they get sRGB pixels.
            TImageBitmap inSrgb;
            // The conversion works on a copy; if it fails, the original pixels are written as they
            // are.
            if (metadata && !metadata->IccProfile.empty()) {
                inSrgb = *picture;
                if (ConvertBitmapToSrgb(inSrgb, metadata->IccProfile))
                    picture = std::make_shared<const TImageBitmap>(std::move(inSrgb));
            }
            ok = EncodeExtended(*picture, output.ComponentFormat, bytes, error)
                 && file->Stream().WriteAll(bytes.data(), bytes.size());
            if (ok && file->Stream().Failed())
                ok = false;
        }
    }
    // Every failure ends here; the staged file is discarded so nothing half-written is left for
    // Place.
    if (!ok) {
        // The system's reason ("No space left on device") says more than
        // the encoder's "write error".
        const std::string systemError = file->StreamError();
        if (!systemError.empty())
            error = systemError;
        file->Discard();
    }
    // Drops this call's reference to the picture; the slot's own reference is released below once
    // no output remains.
    picture.reset();
    std::lock_guard lock(mutex_);
    if (ok) {
        output.File = std::move(file);
        output.Now = Output::State::Ready;
    } else {
        output.Error = error.empty() ? "the file could not be written" : error;
        output.Now = Output::State::Failed;
    }
    // Paired with the ++Remaining of Plan or AskAndWrite, and with the ++held_ taken when the
    // slot's load began or in AskAndWrite.
    if (--slot.Remaining == 0) {
        slot.Picture.reset();
        slot.Metadata.reset();
        --held_;
    }
}

// Called with |lock| held; does at most one task with the lock released and returns true with it
// taken again, or false when nothing can be done now.
bool ConversionRun::TakeTask(std::unique_lock<std::mutex>& lock)
{
    // Encodes of the earliest files first: they free memory and are put
    // into place first.
    for (auto& slot : slots_) {
        // Slots are scanned in source order; only Pending outputs of loaded slots with work left
        // are taken.
        if (slot->Now != Slot::State::Loaded || slot->Remaining == 0)
            continue;
        for (auto& output : slot->Outputs) {
            if (output.Now != Output::State::Pending)
                continue;
            output.Now = Output::State::Busy;
            lock.unlock();
            Encode(*slot, output);
            lock.lock();
            return true;
        }
    }
    // Read ahead, a bounded number of files past the one being put into place.
    const int jobs = settings_.Jobs;
    // A new source is planned only while fewer than Jobs pictures are held and it lies at most
    // Jobs past the slot being committed. Example: Jobs 4 and committing_ 2 allow plans up to
    // index 6. Planning runs under the lock, so slots are planned in source order.
    while (nextPlan_ < slots_.size() && held_ < jobs && int(nextPlan_) <= committing_ + jobs) {
        Slot& slot = *slots_[nextPlan_++];
        Plan(slot);
        // The run may be waiting for this source's plan.
        changed_.notify_all();
        // NotImport or NothingToDo: there is no load, so the loop goes on to plan the next source
        // in the same call.
        if (slot.Now != Slot::State::Loading)
            continue;
        ++held_;
        slot.Started = std::chrono::steady_clock::now();
        lock.unlock();
        Load(slot);
        lock.lock();
        return true;
    }
    return false;
}

// Each worker holds the lock except inside Encode and Load; after a task it wakes the others and
// the Run thread, and with nothing to do it sleeps until changed_ is notified.
void ConversionRun::Worker()
{
    std::unique_lock lock(mutex_);
    while (!stop_ && !cancel_) {
        if (TakeTask(lock)) {
            changed_.notify_all();
            continue;
        }
        // A spurious wakeup only leads to another TakeTask pass.
        changed_.wait(lock);
    }
}

// Records a failure of source |source|: every call adds to failures_ and calls OnFailure outside
// the lock, while Failed is counted and Result.Reason set only on the source's first failure. Must
// be called without mutex_ held.
void ConversionRun::Fail(int source, const std::string& path, const std::string& reason)
{
    RunFailure failure{source, path, reason};
    {
        std::lock_guard lock(mutex_);
        Slot& slot = *slots_[size_t(source)];
        if (!slot.Reported) {
            slot.Reported = true;
            ++counters_.Failed;
            slot.Result.Reason = reason;
        }
        failures_.push_back(failure);
    }
    if (OnFailure)
        OnFailure(failure);
}

// Counters() takes mutex_, so this must be called without it held; std::mutex is not recursive.
void ConversionRun::Progress()
{
    if (OnProgress)
        OnProgress(Counters());
}

// True when |path| names a file among this run's sources, compared by device and inode so that
// another name or a hard link to the same file also matches; a path that cannot be stat'ed is not
// a source.
bool ConversionRun::IsRunSource(const std::string& path) const
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // sourceIds_ is sorted in Run, which binary_search needs.
    return std::binary_search(sourceIds_.begin(), sourceIds_.end(),
                              std::make_pair(uint64_t(st.st_dev), uint64_t(st.st_ino)));
}

// Puts a Ready output into place under the current overwrite mode and returns Written, Present or
// Failed; only the Ask case may change the path.
ConversionRun::Committed ConversionRun::CommitOutput(Slot& slot, Output& output)
{
    std::string path = output.Target;
    const int overwrite = overwrite_;
    bool replace = overwrite == kOverwriteReplace;
    // An output never takes the place of a picture this run reads, under
    // whatever name it was reached: it would be lost, or read half-written.
    const auto replacesSource = [&] {
        if (!IsRunSource(path))
            return false;
        Fail(slot.Index, path, kReplacesSourceText);
        return true;
    };
    std::error_code ec;
    // Skip: an existing file wins, even one that appeared after planning.
    if (overwrite == kOverwriteSkip && fs::exists(path, ec))
        return Committed::Present;
    // Replace and Ask check the planned path against the sources before anything is placed.
    if (overwrite != kOverwriteSkip && replacesSource())
        return Committed::Failed;
    if (overwrite == kOverwriteAsk && fs::exists(path, ec)) {
        // Files can appear while the run goes on.
        if (!OnAsk)
            return Committed::Present;
        const Resolution answer = OnAsk(path);
        if (!answer.Go || answer.Path.empty())
            return Committed::Present;
        // The answer may name another file, which is then replaced and checked against the sources
        // again.
        path = answer.Path;
        replace = true;
        if (replacesSource())
            return Committed::Failed;
    }
    // Without Replace or an Ask answer, replace stays false and Place takes the name only if it is
    // still free.
    return Place(slot, output, path, replace);
}

// An output planned while its target was there (Ask): asked now, read and
// encoded only when it is to be written.
ConversionRun::Committed ConversionRun::AskAndWrite(Slot& slot, Output& output)
{
    // Mode changes since planning apply here: Skip keeps the file, Replace writes over it without
    // asking, and Ask asks again only if the file is still there.
    std::string path = output.Target;
    std::error_code ec;
    const int overwrite = overwrite_;
    if (overwrite == kOverwriteSkip)
        return Committed::Present;
    // A source of this run is never offered for replacing.
    if (IsRunSource(path)) {
        Fail(slot.Index, path, kReplacesSourceText);
        return Committed::Failed;
    }
    // replace stays false when the file has vanished since planning, so Place takes the name only
    // if it is still free.
    bool replace = false;
    if (fs::exists(path, ec)) {
        if (overwrite == kOverwriteAsk) {
            if (!OnAsk)
                return Committed::Present;
            const Resolution answer = OnAsk(path);
            // A cancel while the question was open counts as a No.
            if (!answer.Go || answer.Path.empty() || cancel_)
                return Committed::Present;
            path = answer.Path;
        }
        replace = true;
    }
    // Checked again, since the answer may have named a different file.
    if (IsRunSource(path)) {
        Fail(slot.Index, path, kReplacesSourceText);
        return Committed::Failed;
    }
    {
        std::unique_lock lock(mutex_);
        // The picture may never have been loaded, because the slot had nothing else to do, or may
        // already be released after its other outputs; it is then read again outside the lock.
        if (!slot.Picture) {
            lock.unlock();
            TImageBitmap picture;
            TPictureMetadata metadata;
            bool asRead = false;
            std::string error;
            if (!ReadPicture(slot, picture, metadata, asRead, error)) {
                Fail(slot.Index, slot.Path, error.empty() ? "the file could not be read" : error);
                return Committed::Failed;
            }
            lock.lock();
            slot.Picture = std::make_shared<const TImageBitmap>(std::move(picture));
            slot.Metadata = std::make_shared<const TPictureMetadata>(std::move(metadata));
            slot.AsRead = asRead;
            // This held_ place and the Remaining below are given back by Encode's final decrement.
            ++held_;
        }
        ++slot.Remaining;
    }
    Encode(slot, output);
    // Encode only records its failure, so it is reported here.
    if (output.Now == Output::State::Failed) {
        Fail(slot.Index, output.Target, output.Error);
        return Committed::Failed;
    }
    return Place(slot, output, path, replace);
}

// Commits the staged file to |path| and releases it: Commit replaces an existing file, CommitNew
// leaves one it finds there and answers Exists. Written outputs add their path and size to the
// source's result; a failed placement is reported through Fail.
ConversionRun::Committed ConversionRun::Place(Slot& slot, Output& output, const std::string& path, bool replace)
{
    // Extended outputs are encoded in memory and put into place like the
    // others, so their staging name is never needed on disk. Without leave
    // to replace, the name is taken only if it is free at that instant: a
    // file another program wrote since the plan is kept.
    std::string error;
    // The size is taken before the file object is released below.
    const uint64_t bytes = uint64_t(output.File->Stream().Size());
    const OutputFile::Placed placed = replace ? (output.File->Commit(path, error) ? OutputFile::Placed::Done
                                                                                   : OutputFile::Placed::Failed)
                                              : output.File->CommitNew(path, error);
    output.File.reset();
    switch (placed) {
    case OutputFile::Placed::Done:
        slot.Result.Outputs.push_back(path);
        slot.Result.Bytes += bytes;
        return Committed::Written;
    case OutputFile::Placed::Exists:
        return Committed::Present;
    case OutputFile::Placed::Failed:
        break;
    }
    Fail(slot.Index, path, error);
    return Committed::Failed;
}

// Walks a slot's outputs in table order, waiting for each one's encode to end, then reports,
// leaves or places it; |savedAny| becomes true when at least one was written. Returns early on
// cancel.
void ConversionRun::CommitSlot(Slot& slot, bool& savedAny)
{
    for (auto& output : slot.Outputs) {
        if (cancel_)
            return;
        {
            std::unique_lock lock(mutex_);
            // Wakes when a worker finishes this output or the run is cancelled; Skipped, AskFirst,
            // Ready and Failed outputs pass at once.
            changed_.wait(lock, [&] {
                return cancel_ || (output.Now != Output::State::Pending && output.Now != Output::State::Busy);
            });
        }
        if (cancel_)
            return;
        if (output.Now == Output::State::Failed) {
            Fail(slot.Index, output.Target, output.Error);
            continue;
        }
        // Skipped outputs count as present, AskFirst ones are asked about and encoded now, and
        // Ready ones are placed.
        const Committed result = output.Now == Output::State::Skipped    ? Committed::Present
                                 : output.Now == Output::State::AskFirst ? AskAndWrite(slot, output)
                                                                         : CommitOutput(slot, output);
        // Present counts as skipped in the source's record and the counters; Failed results were
        // already reported through Fail.
        if (result == Committed::Present) {
            slot.Result.Present.push_back(output.Target);
            std::lock_guard lock(mutex_);
            ++counters_.Skipped;
        } else if (result == Committed::Written) {
            savedAny = true;
            {
                std::lock_guard lock(mutex_);
                ++counters_.Created;
            }
            Progress();
        }
    }
}

// Body of the run thread: sets everything up, starts Jobs workers, commits sources in order, then
// stops and joins the workers and reports the end. Counters, failures and slots are reset at the
// start.
void ConversionRun::Run()
{
    {
        std::lock_guard lock(mutex_);
        counters_ = {};
        failures_.clear();
        slots_.clear();
        nextPlan_ = 0;
        held_ = 0;
        committing_ = 0;
        stop_ = false;
    }
    // folder_ always ends with a slash so Plan can append stems directly; an empty folder means
    // the current one.
    folder_ = settings_.OutputFolder;
    if (folder_.empty())
        folder_ = ".";
    if (folder_.back() != '/')
        folder_ += '/';
    std::error_code ec;
    // Only the last level is created; deeper sub-folders are made by Encode.
    if (!fs::exists(folder_, ec))
        fs::create_directory(folder_, ec); // one level; a failure shows on every output

    // Output names: given, or the base name in lower case (a typed name as
    // typed), made unique over the list so that no source's output takes
    // the place of another's.
    std::vector<std::string> stems = stems_;
    std::vector<RunRename> renamed;
    // Stems from SetOutputStems are used as given; otherwise all sources share one fixed name or
    // follow the name pattern, made unique. Example: a fixed name "out" for three sources gives
    // "out", "out-1", "out-2".
    if (stems.size() != sources_.size()) {
        stems.clear();
        if (!settings_.OutputNameOverride.empty())
            stems.assign(sources_.size(), settings_.OutputNameOverride);
        else
            stems = PatternStems(settings_.Tables, sources_, settings_.NamePattern, settings_.KeepCase,
                                 settings_.Resize);
        stems = UniqueOutputStems(sources_, stems, &renamed);
    }
    {
        std::lock_guard lock(mutex_);
        renamed_ = renamed;
    }
    if (OnRenamed)
        for (const auto& rename : renamed)
            OnRenamed(rename);
    // Private files a killed run left behind, in every folder this run writes to.
    // The sources by device and inode, so that no output replaces one.
    sourceIds_.clear();
    // Sources that cannot be stat'ed are left out of the list IsRunSource searches.
    sourceIds_.reserve(sources_.size());
    for (const auto& source : sources_) {
        struct stat st {};
        if (::stat(source.c_str(), &st) == 0)
            sourceIds_.emplace_back(uint64_t(st.st_dev), uint64_t(st.st_ino));
    }
    // Sorted for the binary_search in IsRunSource.
    std::sort(sourceIds_.begin(), sourceIds_.end());
    // The output folder plus the parent folder of each checked format's output for each stem; only
    // folders that already exist are swept.
    std::set<std::string> folders = {folder_};
    for (const auto& stem : stems)
        for (int e = 1; e <= settings_.Tables.ExportFormatCount && e <= int(settings_.Tables.Export.size()); ++e)
            if (settings_.Tables.Export[size_t(e - 1)].Checked == kTrue)
                folders.insert(
                    (fs::path(folder_) / FillFormatField(stem, settings_.Tables.Export[size_t(e - 1)].Extension))
                        .parent_path()
                        .string());
    for (const auto& folder : folders)
        if (fs::is_directory(folder, ec))
            SweepStaleOutputs(folder);

    // One slot per source, with the stem of the same index.
    for (size_t i = 0; i < sources_.size(); ++i) {
        auto slot = std::make_unique<Slot>();
        slot->Index = int(i);
        slot->Path = sources_[i];
        slot->Stem = stems[i];
        slot->Result.Source = int(i);
        slot->Result.Path = sources_[i];
        slots_.push_back(std::move(slot));
    }
    // Workers start only after every slot exists; slots_ is not resized again until they are
    // joined.
    std::vector<std::thread> workers;
    for (int i = 0; i < settings_.Jobs; ++i)
        workers.emplace_back([this] { Worker(); });
    Progress();

    // Sources are committed strictly in order; a cancel stops the loop before or after the wait.
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (cancel_)
            break;
        {
            std::lock_guard lock(mutex_);
            // Moving committing_ forward widens the read-ahead window in TakeTask, so the workers
            // are woken.
            committing_ = int(i);
        }
        changed_.notify_all();
        if (OnSourceStarted)
            OnSourceStarted(int(i));
        Slot& slot = *slots_[i];
        {
            std::unique_lock lock(mutex_);
            // Waits until a worker has planned this source and its load, if any, has ended.
            changed_.wait(lock, [&] {
                return cancel_ || (slot.Now != Slot::State::Waiting && slot.Now != Slot::State::Loading);
            });
        }
        if (cancel_)
            break;
        bool savedAny = false;
        switch (slot.Now) {
        case Slot::State::NotImport:
            Fail(slot.Index, slot.Path, "its extension is not an enabled import format");
            break;
        case Slot::State::Failed:
            Fail(slot.Index, slot.Path, slot.Error);
            break;
        case Slot::State::Loaded:
        case Slot::State::NothingToDo: // every output is there already (Skip)
            if (OnWarning)
                for (const std::string& text : slot.Warnings)
                    OnWarning(slot.Path, text);
            CommitSlot(slot, savedAny);
            break;
        default:
            break;
        }
        // A one-picture run always counts 1 converted; a file run counts each source with at least
        // one output written.
        if (current_ || savedAny) {
            {
                std::lock_guard lock(mutex_);
                counters_.Converted = current_ ? 1 : counters_.Converted + 1;
            }
            if (savedAny && !current_ && OnSourceSaved)
                OnSourceSaved(int(i));
        }
        Progress();
        if (OnSourceDone && !cancel_) {
            SourceResult& result = slot.Result;
            // Failed when any failure was reported for the source, even if another output was
            // written; Converted when something was written; otherwise Skipped.
            result.Now = slot.Reported ? SourceResult::Status::Failed
                         : savedAny    ? SourceResult::Status::Converted
                                       : SourceResult::Status::Skipped;
            // The epoch means no load began for this source, so no duration is given.
            if (slot.Started != std::chrono::steady_clock::time_point())
                result.Milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - slot.Started)
                                          .count();
            OnSourceDone(result);
        }
        // Outputs not put into place are dropped with the slot.
        std::lock_guard lock(mutex_);
        // Busy outputs are still being encoded by a worker, so only the others give up their
        // staged files here.
        for (auto& output : slot.Outputs)
            if (output.Now != Output::State::Busy)
                output.File.reset();
    }
    {
        // stop_ ends each worker's loop once it is woken; all are joined before slots_ is cleared.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (auto& worker : workers)
        worker.join();
    slots_.clear();
    currentPicture_.reset();
    Progress();
    if (OnFinished)
        OnFinished();
}

} // namespace vt::converter
