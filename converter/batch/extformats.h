// Extended formats: files the converter's own codecs do not handle, read and
// written through ImageMagick (Magick++). Pictures pass in memory; nothing
// goes through the clipboard or scratch files. The library lives in a module
// of its own ("velotrope-ext.so" beside the program, or in lib/velotrope of
// its install), loaded and started the first time one of these calls needs
// it, so runs that never touch an extended format do not pay for it.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vt::converter {

// Save format number of a component format name (compared in upper case),
// 1 JPEG ... 49 RAW; 0 for any other name.
int ExtFormatNumber(const std::string& componentFormat);
// The library's coder for a save format number, or empty when none stands
// for it.
std::string ExtCoderName(int formatNumber);

// Whether the library can be loaded; false with the reason ("extended
// formats are not available: ...") when its module is missing.
bool ExtAvailable(std::string& error);

// Whether the library on this host can write |componentFormat|.
bool ExtCanWrite(const std::string& componentFormat);

// Bounds of one extended read. Files in these formats come from anywhere:
// a file larger than MaxBytes is refused before it is read, and a read
// that takes longer than MaxSeconds is stopped.
inline constexpr uint64_t kExtMaxFileBytes = uint64_t(2) << 30;
inline constexpr double kExtMaxReadSeconds = 60;
struct ExtReadLimits {
    uint64_t MaxPixels = kDefaultMaxPixels;
    uint64_t MaxBytes = kExtMaxFileBytes;
    double MaxSeconds = kExtMaxReadSeconds;
};

// Reads the first image of |path| into an Rgb24 bitmap with the library's
// coder |coder| (the import entry's component format; the file's extension
// when the library has no coder of that name); transparent parts are put
// on white. A file whose content announces another format is refused, and
// the library reads the file opened here, never a name it could reinterpret.
// False with the reason on failure.
bool ReadExtended(const std::string& path, const std::string& coder, const ExtReadLimits& limits, TImageBitmap& bitmap,
                  std::string& error);

// Encodes |bitmap| in |componentFormat| into |bytes|.
bool EncodeExtended(const TImageBitmap& bitmap, const std::string& componentFormat, std::vector<uint8_t>& bytes,
                    std::string& error);

// Makes the options dialog show the extended export entries this host
// cannot write as unavailable.
void InstallExportAvailability();

// True once the library was started (tests check that plain runs leave it).
bool ExtLibraryStarted();

// The calls the module provides. Both sides are built from this header in
// one build, so the layout is checked by its size only.
struct ExtLibrary {
    size_t Size = sizeof(ExtLibrary);
    bool (*CanWrite)(const std::string& coder) = nullptr;
    bool (*Read)(const std::string& path, const std::string& coder, const ExtReadLimits& limits, TImageBitmap& bitmap,
                 std::string& error) = nullptr;
    bool (*Encode)(const TImageBitmap& bitmap, const std::string& coder, std::vector<uint8_t>& bytes,
                   std::string& error) = nullptr;
    bool (*Started)() = nullptr;
};

// The module's entry: extern "C" const ExtLibrary* velotrope_ext_library().
inline constexpr char kExtModuleName[] = "velotrope-ext.so";
inline constexpr char kExtModuleEntry[] = "velotrope_ext_library";

// Uses |library| instead of loading the module (programs and tests that
// link the library in); null goes back to loading it.
void UseExtLibrary(const ExtLibrary* library);

// The ImageMagick implementation (extmagick.cpp, built into the module).
const ExtLibrary& MagickExtLibrary();

} // namespace vt::converter
