// Sizes of the main window's panes: the tree column's width, the shares of
// the file list and the two previews, and the limits the three splitters
// keep. Lengths in pixels (15 twips each).
#pragma once

#include <algorithm>
#include <array>

namespace vt::converter {

struct PaneLimits {
    static constexpr int kTwipsPerPixel = 15;
    static constexpr int TreeWidth = 2850 / kTwipsPerPixel;     // the tree column's least first width
    static constexpr int TreeShare = 5;                         // and at first a fifth of a wide window
    static constexpr int TreeWidthMax = 420;                    // up to this
    static constexpr int TreeMin = 150 / kTwipsPerPixel;        // the tree never narrower
    static constexpr int RightMin = 375 / kTwipsPerPixel;       // the right column never narrower
    static constexpr int ListMin = 450 / kTwipsPerPixel;        // the file list never lower
    static constexpr int ImportMin = 300 / kTwipsPerPixel;      // the import preview never lower
    static constexpr int ExportMin = 75 / kTwipsPerPixel;       // the export preview never lower
};

// Widths of the tree column and the right column for a window |width| wide.
// Folder names of a few levels need more than the least width: a fifth of
// the window, within limits.
inline std::array<int, 2> ColumnWidths(int width)
{
    const int wanted = std::clamp(width / PaneLimits::TreeShare, PaneLimits::TreeWidth, PaneLimits::TreeWidthMax);
    const int tree = std::clamp(wanted, PaneLimits::TreeMin, std::max(PaneLimits::TreeMin, width - PaneLimits::RightMin));
    return {tree, std::max(0, width - tree)};
}

// Heights of the file list, the import preview, the file bar and the export
// preview in a column |height| high: the list and the previews share what
// the file bar leaves in thirds, each kept at its limit.
inline std::array<int, 4> ColumnHeights(int height, int fileBar)
{
    const int free = std::max(0, height - fileBar);
    const int third = free / 3;
    const int list = std::max(PaneLimits::ListMin, third);
    const int import = std::max(PaneLimits::ImportMin, third);
    const int exportHeight = std::max(PaneLimits::ExportMin, free - list - import);
    return {list, import, fileBar, exportHeight};
}

} // namespace vt::converter
