// Scanner acquisition through SANE: list the devices, take one image from
// the chosen one with its resolution.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <string>
#include <vector>

namespace vt::platform {

struct ScannerDevice {
    std::string name;   // what sane_open takes, e.g. "test:0"
    std::string label;  // vendor, model and type for the user
};

// The devices SANE finds on this machine (network backends are left out
// so that the list comes back quickly). |error| says why when it is empty
// because SANE failed.
std::vector<ScannerDevice> ListScanners(std::string* error = nullptr);

struct ScanResult {
    bool ok = false;
    bool cancelled = false;
    std::string error;
    TImageBitmap bitmap; // 24 bit, or 1 bit for line-art scans
    int dpi = 0;
};

// Scans one page from |deviceName| with the device's current settings.
ScanResult AcquireImage(const std::string& deviceName);

} // namespace vt::platform
