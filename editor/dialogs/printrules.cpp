/*
 * Holds the print rules that need no widgets. ParseDecimal reads typed numbers through the private
 * ReadNumber, LayoutImage turns the parameters into a rectangle in inches, and ApplyPrintGamma
 * rewrites 24-bit pixels through a lookup table.
 */
#include "printrules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace vt::editor {

namespace {

// Reads the whole text as one number after trimming spaces: " 12.5 " gives 12.5. An empty text
// fails, as do "1e3" and "1,5" because of the letter or comma, "1-2" because strtod stops early,
// and digit strings too long to stay finite.
bool ReadNumber(const std::string& text, double& value)
{
    const size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos)
        return false;
    const size_t b = text.find_last_not_of(' ');
    const std::string t = text.substr(a, b - a + 1);
    // Only plain decimals: digits, one sign, one point.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+'))
            return false;
    char* end = nullptr;
    value = std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size() && std::isfinite(value);
}

} // namespace

double ParseDecimal(const std::string& text, double fallback)
{
    double v = 0;
    if (ReadNumber(text, v))
        return v;
    // The second try replaces commas by points, so "12,5" reads as 12.5; text that still fails
    // gives the fallback.
    std::string swapped = text;
    if (swapped.find(',') != std::string::npos)
        std::replace(swapped.begin(), swapped.end(), ',', '.');
    else
        std::replace(swapped.begin(), swapped.end(), '.', ',');
    return ReadNumber(swapped, v) ? v : fallback;
}

PrintRect LayoutImage(const PrintParams& p, double pageWidth, double pageHeight, int imageWidth, int imageHeight,
                      int dpiX, int dpiY)
{
    // a and b are the free width and height inside the margins, in inches; they are negative when
    // the margins are wider than the page.
    const double a = pageWidth - (p.left + p.right);
    const double b = pageHeight - (p.top + p.bottom);
    // A zero image size counts as 1 pixel and a missing dpi as kPrintFallbackDpi, so no division
    // below is by zero; 300 x 200 pixels at 100 dpi is 3 x 2 inches.
    const double iw = double(std::max(imageWidth, 1)) / (dpiX > 0 ? dpiX : kPrintFallbackDpi);
    const double ih = double(std::max(imageHeight, 1)) / (dpiY > 0 ? dpiY : kPrintFallbackDpi);
    PrintRect r;
    switch (p.mode) {
    case PrintSizeMode::Normal: r.w = iw, r.h = ih; break;
    case PrintSizeMode::FitToPage: {
        // The fit uses the tighter of the two ratios, with a floor of 0: in a 6 x 9 inch area the
        // 3 x 2 image gets f = min(2, 4.5) = 2 and becomes 6 x 4.
        const double f = std::max(0.0, std::min(a / iw, b / ih));
        r.w = iw * f, r.h = ih * f;
        break;
    }
    case PrintSizeMode::StretchToPage: r.w = a, r.h = b; break;
    case PrintSizeMode::SpecifiedSize: r.w = p.width, r.h = p.height; break;
    }
    // A column or row offset is none, half or all of the free space; at the centre, the 6 x 4
    // image in a 6 x 9 area moves down 2.5 inches. Negative free space moves the image back past
    // the start margin.
    const double dx[] = {0, (a - r.w) / 2, a - r.w};
    const double dy[] = {0, (b - r.h) / 2, b - r.h};
    r.x = p.left + dx[std::clamp(p.horizontal, 0, 2)];
    r.y = p.top + dy[std::clamp(p.vertical, 0, 2)];
    return r;
}

bool ApplyPrintGamma(TImageBitmap& bitmap, double gamma)
{
    if (!(gamma > 0) || gamma == 1.0 || bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return false;
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[size_t(v)] = uint8_t(std::clamp(std::lround(255.0 * std::pow(v / 255.0, 1.0 / gamma)), 0L, 255L));
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* p = bitmap.ScanLine(y);
        // Only the 3 x Width colour bytes of each row are rewritten, so any padding at the end of
        // a row is left alone.
        for (int32_t i = 0; i < 3 * bitmap.Width(); ++i)
            p[i] = table[p[i]];
    }
    return true;
}

} // namespace vt::editor
