// The paint tools as a stroke on one document: press, moves and release
// of the mouse become pixel changes on the document's bitmap, one undo
// step per finished action. A step keeps only the blocks of pixels the
// action wrote. Shapes, art-draw figures and placed text are previews
// until the action ends: each move takes the previous preview back and
// draws the figure anew, so the image never keeps a stale rubber band.
#pragma once

#include "commandrules.h"
#include "document.h"
#include "paintcanvas.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vt::editor {

enum class ArtShape { Line, Rectangle };
enum class FillMode { Area, Global };

// The brush panel's 18 tips, three a row.
inline constexpr int kBrushTipCount = 18;

struct PaintOptions {
    int tip = 0;          // brush and spray tip, 0 ... 17
    int penWidth = 1;     // lines, rectangles, ellipses
    FillStyle fill = FillStyle::Solid;
    ArtShape artShape = ArtShape::Line;
    int artPattern = 0;   // 0 ... 3
    FillMode fillMode = FillMode::Area;
    int fillTolerance = 0;
    TRGB foreground = MakeRGB(0, 0, 0);
    TRGB background = MakeRGB(255, 255, 255);
};

struct PaintResult {
    // Pixels to show again; empty when none changed.
    SelRect dirty;
    // An undo step was completed.
    bool stepDone = false;
    // The image was converted to 24 bit before drawing (its format changed).
    bool converted = false;
    // The eye dropper's pick.
    std::optional<TRGB> foreground, background;
    // The text box placed or moved (select it).
    std::optional<SelRect> textBox;
};

class PaintSession {
public:
    explicit PaintSession(DocumentModel& doc);
    ~PaintSession();

    PaintResult Press(Tool tool, int x, int y, bool leftButton, bool shift, const PaintOptions& o);
    PaintResult Move(int x, int y, bool shift, const PaintOptions& o);
    PaintResult Release(int x, int y, bool shift, const PaintOptions& o);
    // Keeps what is drawn and ends the action (tool switch, other command).
    PaintResult Commit();
    // Takes the action in progress back (Escape).
    PaintResult Cancel();
    bool Active() const { return recorder_ != nullptr; }
    Tool ActiveTool() const { return tool_; }

    // Text tool: draws |text| (24 bit, white transparent) with its bottom-
    // left corner at (x, y) and keeps it movable until Commit.
    PaintResult PlaceText(const TImageBitmap& text, int x, int y);
    // Draws the placed text stretched into |box| instead.
    PaintResult MoveText(const SelRect& box);
    bool TextLive() const { return Active() && tool_ == Tool::Text; }

    // The stamps and spray dots of a tip, exposed for the benchmarks.
    static void Stamp(PaintCanvas& c, int tip, int x, int y, TRGB colour);
    static void Spray(PaintCanvas& c, int tip, int x, int y, TRGB colour);
    // An art-draw line from a to b (b excluded) in |pattern|.
    static void ArtLine(PaintCanvas& c, int pattern, int ax, int ay, int bx, int by, TRGB pen, TRGB brush);

private:
    bool Begin(Tool tool, PaintResult& r);
    PaintResult Finish(bool keepEmpty);
    void DrawFigure(int x, int y, bool shift, const PaintOptions& o);
    void Redraw(int x, int y, bool shift, const PaintOptions& o, PaintResult& r);
    void Collect(PaintResult& r, const SelRect& extra = {});
    // Stamps every point from the pen position (excluded) to (x, y).
    void StampAlong(int x, int y, const std::function<void(int, int)>& stamp);

    DocumentModel& doc_;
    std::unique_ptr<BlockRecorder> recorder_;
    std::unique_ptr<PaintCanvas> canvas_;
    Tool tool_ = Tool::None;
    int startX_ = 0, startY_ = 0, penX_ = 0, penY_ = 0, curX_ = 0, curY_ = 0;
    TImageBitmap text_;
};

} // namespace vt::editor
