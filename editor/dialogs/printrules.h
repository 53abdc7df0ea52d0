// The rules of the print dialog without widgets: the print parameters, the
// reading of typed numbers, where and how big the image lands on the page,
// and the gamma correction applied before printing.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <string>

namespace vt::editor {

enum class PrintSizeMode { Normal = 0, FitToPage = 1, StretchToPage = 2, SpecifiedSize = 3 };

inline constexpr double kMillimetresPerInch = 25.4;
// Resolution assumed for an image that came without one.
inline constexpr int kPrintFallbackDpi = 96;

// What the dialog hands the printing: lengths in inches.
struct PrintParams {
    double left = 20 / kMillimetresPerInch, top = 20 / kMillimetresPerInch;
    double right = 20 / kMillimetresPerInch, bottom = 20 / kMillimetresPerInch;
    int horizontal = 1;  // 0 left, 1 middle, 2 right column
    int vertical = 1;    // 0 top, 1 middle, 2 bottom row
    PrintSizeMode mode = PrintSizeMode::FitToPage;
    double width = 100 / kMillimetresPerInch, height = 100 / kMillimetresPerInch;
    double gamma = 1.0;
};

// A typed decimal: as written, else with the comma and the point swapped;
// |fallback| when neither reads as a number.
double ParseDecimal(const std::string& text, double fallback);

struct PrintRect {
    double x = 0, y = 0, w = 0, h = 0;  // inches from the printable page's top-left
};
// Where the image of |imageWidth| x |imageHeight| pixels at |dpiX| x |dpiY|
// (0: the fallback) goes on a printable page of |pageWidth| x |pageHeight|
// inches.
PrintRect LayoutImage(const PrintParams& p, double pageWidth, double pageHeight, int imageWidth, int imageHeight,
                      int dpiX, int dpiY);

// Corrects each channel of a 24-bit image through 255 x (v / 255) ^ (1 / gamma);
// false (and nothing changed) for a gamma of 1, of 0 or below, or another
// pixel format.
bool ApplyPrintGamma(TImageBitmap& bitmap, double gamma);

} // namespace vt::editor
