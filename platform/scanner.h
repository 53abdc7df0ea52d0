// Scanner acquisition through SANE: list the devices, take one image from
// the chosen one with its resolution.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <optional>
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

// One option of a device as its driver describes it. Numbers are kept as
// doubles whatever the option's type (a fixed-point value unfixed).
struct ScannerOption {
    enum class Kind { Bool, Int, Fixed, String, Button, Group };
    int index = 0;
    Kind kind = Kind::Int;
    std::string name, title, description;
    std::string unit;  // "dpi", "mm", "%", "bit", "pel", "us" or empty
    std::string group; // the title of the group it belongs to
    int count = 1;     // values of a number option (gamma tables hold many)
    bool active = true, settable = true, advanced = false;
    // Constraint: a range, a list of numbers or a list of strings.
    bool hasRange = false;
    double min = 0, max = 0, quant = 0;
    std::vector<double> numbers;
    std::vector<std::string> strings;
    // The current value.
    double number = 0;
    bool flag = false;
    std::string text;
};

// The scan area in the unit of the geometry options.
struct ScanArea {
    double left = 0, top = 0, right = 0, bottom = 0;
    std::string unit;
};

// An open device: its options, read and set through the driver's
// descriptors, and scans with those settings. Not copyable.
class ScannerSession {
public:
    ScannerSession() = default;
    ~ScannerSession();
    ScannerSession(const ScannerSession&) = delete;
    ScannerSession& operator=(const ScannerSession&) = delete;

    bool Open(const std::string& deviceName, std::string* error);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& DeviceName() const { return device_; }

    // Every option but the option count, in the driver's order.
    const std::vector<ScannerOption>& Options() const { return options_; }
    const ScannerOption* Find(const std::string& name) const;
    // Sets an option (the driver may round the value); every option is read
    // again, since a change can switch others on or off. False with the
    // driver's reason when refused.
    bool SetNumber(const std::string& name, double value, std::string* error = nullptr);
    bool SetFlag(const std::string& name, bool value, std::string* error = nullptr);
    bool SetText(const std::string& name, const std::string& value, std::string* error = nullptr);
    bool Press(const std::string& name, std::string* error = nullptr);

    // The area the geometry options may take, and the one they hold now;
    // none when the device has no settable geometry.
    std::optional<ScanArea> FullArea() const;
    std::optional<ScanArea> Area() const;
    bool SetArea(const ScanArea& area, std::string* error = nullptr);

    // Scans with the current settings.
    ScanResult Scan();
    // A quick look at the whole area: the driver's preview mode when it has
    // one, a low resolution, the full area; the settings are put back after.
    ScanResult Preview();

private:
    void ReadOptions();
    bool Set(const std::string& name, void* value, std::string* error);

    void* handle_ = nullptr;
    std::string device_;
    std::vector<ScannerOption> options_;
};

} // namespace vt::platform
