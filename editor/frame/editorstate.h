// Program-wide editor state: owned by the frame, read and written by the
// document windows and the paint tools.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <optional>
#include <string>

namespace vt::editor {

// How a new document window fills itself.
enum class DocumentOrigin { Blank, File, Scanner, Clipboard };

struct EditorState {
    int ZoomPercent = 100;
    bool SelectionPresent = false;
    bool UndoAvailable = false;
    bool RedoAvailable = false;
    int NewWidth = 320;
    int NewHeight = 240;
    TPixelFormat NewPixelFormat = TPixelFormat::Rgb24;
    TRGB NewFillColor = MakeRGB(255, 255, 255);
    // Resolution of a blank image, from the New Image dialog.
    int NewDpi = 72;
    int DocDpiX = 0;
    int DocDpiY = 0;

    void Reset() { *this = EditorState{}; }
};

} // namespace vt::editor
