/*
 * Maps component format names to save format numbers and to the coder names of the extended
 * library, and passes reads, encodes and write checks to that library. Library resolves the
 * library once per process: it loads the module entry under a mutex and publishes it through an
 * atomic pointer. UseExtLibrary can set that pointer directly, and ExtLibraryStarted only reads
 * it, so it never causes a load.
 */
#include "extformats.h"

#include "converter/conversion/formattables.h"
#include "converter/conversion/options.h"

#include "modules.h"

#include <atomic>
#include <mutex>

namespace vt::converter {

namespace {

// The component's save format numbers, from 1.
const char* const kFormatNames[] = {
    "JPEG", "GIF", "PNG", "BMP", "TIFF", "TGA", "PCX", "XPM", "IFF", "SOFT", "SGI", "DCX", "PBM",
    "PGM", "PPM", "PNM", "MIFF", "XBM", "ICO", "PSION3", "PSION5", "PALM", "EMF", "VISTA", "ALIAS",
    "RLA", "CIN", "HRU", "DKB", "QRT", "VIVID", "MTV", "RAY", "JIF", "GPAT", "GROB", "TI", "DEGAS",
    "BIORAD", "RAD", "PABX", "PRC", "WRL", "PCL", "WBMP", "ARCIB", "UYVYI", "UYVY", "RAW"};
constexpr int kFormatCount = int(sizeof kFormatNames / sizeof kFormatNames[0]);

// The library's coder for each number; empty where the library has none.
const char* const kCoders[] = {
    "JPEG", "GIF", "PNG", "BMP", "TIFF", "TGA", "PCX", "XPM", "", "", "SGI", "DCX", "PBM",
    "PGM", "PPM", "PNM", "MIFF", "XBM", "ICO", "", "", "PALM", "", "", "",
    "", "CIN", "", "", "", "", "MTV", "", "JPEG", "", "", "", "",
    "", "HDR", "", "", "", "PCL", "WBMP", "", "", "UYVY", "RGB"};
// Entry i of both tables stands for save format number i + 1; the assertion keeps their lengths
// equal.
static_assert(sizeof kCoders / sizeof kCoders[0] == kFormatCount);

std::atomic<const ExtLibrary*> chosen{nullptr};

// The module, loaded once; null with the reason when it cannot be.
const ExtLibrary* Library(std::string& error)
{
    // Fast path without the lock; it is checked again under the lock so that two first callers
    // load the module only once.
    if (const ExtLibrary* library = chosen.load())
        return library;
    static std::mutex mutex;
    static std::string failure;
    std::lock_guard lock(mutex);
    if (const ExtLibrary* library = chosen.load())
        return library;
    // Once a reason is recorded, later calls report it again without retrying the load.
    if (failure.empty()) {
        void* entry = LoadModuleEntry(kExtModuleName, kExtModuleEntry, failure);
        if (entry) {
            const auto* library = reinterpret_cast<const ExtLibrary* (*)()>(entry)();
            // A size mismatch means the module was built against another ExtLibrary layout, so
            // none of its entries are used.
            if (library && library->Size == sizeof(ExtLibrary)) {
                chosen = library;
                return library;
            }
            failure = std::string(kExtModuleName) + " does not match this program";
        }
    }
    error = "extended formats are not available: " + failure;
    return nullptr;
}

} // namespace

// A linear, case-insensitive search through upper-casing: "png" matches entry 2 and gives 3.
int ExtFormatNumber(const std::string& componentFormat)
{
    const std::string name = ToUpperAscii(componentFormat);
    for (int i = 0; i < kFormatCount; ++i)
        if (name == kFormatNames[i])
            return i + 1;
    return 0;
}

std::string ExtCoderName(int formatNumber)
{
    // 0 for an unknown name, and any number out of range, give empty, the same as a number without
    // a coder.
    return formatNumber >= 1 && formatNumber <= kFormatCount ? kCoders[formatNumber - 1] : "";
}

bool ExtAvailable(std::string& error)
{
    return Library(error) != nullptr;
}

bool ExtCanWrite(const std::string& componentFormat)
{
    const std::string coder = ExtCoderName(ExtFormatNumber(componentFormat));
    if (coder.empty())
        return false;
    std::string error;
    const ExtLibrary* library = Library(error);
    return library && library->CanWrite(coder);
}

void InstallExportAvailability()
{
    SetExportAvailability([](int entry, const ExportFormat& format) {
        // Entries up to kFixedExportCount, and entries with a codec of their own, are always
        // available. The others need the library to write them, and PRC is never offered through
        // it.
        return entry <= kFixedExportCount || format.CodecFormat != 0 || (ToUpperAscii(format.ComponentFormat) != "PRC" && ExtCanWrite(format.ComponentFormat));
    });
}

bool ExtLibraryStarted()
{
    const ExtLibrary* library = chosen.load();
    return library && library->Started();
}

void UseExtLibrary(const ExtLibrary* library)
{
    chosen = library;
}

bool ReadExtended(const std::string& path, const std::string& coder, const ExtReadLimits& limits, TImageBitmap& bitmap,
                  std::string& error)
{
    const ExtLibrary* library = Library(error);
    return library && library->Read(path, coder, limits, bitmap, error);
}

bool EncodeExtended(const TImageBitmap& bitmap, const std::string& componentFormat, std::vector<uint8_t>& bytes,
                    std::string& error)
{
    const std::string coder = ExtCoderName(ExtFormatNumber(componentFormat));
    // Checked before the library is resolved, so an unknown format never triggers a load.
    if (coder.empty()) {
        error = "the format " + componentFormat + " is not available";
        return false;
    }
    const ExtLibrary* library = Library(error);
    return library && library->Encode(bitmap, coder, bytes, error);
}

} // namespace vt::converter
