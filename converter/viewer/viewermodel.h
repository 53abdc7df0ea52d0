// The import viewer's state without a window: the shown position in the
// main list, the zoom level and its table, which toolbar buttons are on,
// the caption and the labels. The window binds its toolbar to this.
#pragma once

#include <array>
#include <string>

namespace vt::converter {

enum ViewerButton {
    kPreviousButton = 0,
    kNextButton,
    kSlideShowButton,
    kSlideOptionsButton,
    kNormalShowButton,
    kZoomOutButton,
    kZoomInButton,
    kDeleteButton,
    kFullScreenButton,
    kViewerButtonCount
};
// The tool tips of the nine toolbar buttons when no show runs.
const char* ViewerToolTip(int button);

inline constexpr int kMinZoomLevel = -8;
inline constexpr int kMaxZoomLevel = 3;
// Zoom factor of a level from -8 (5 %) to 3 (300 %).
double ZoomFactorOf(int level);
// Percentage shown in the zoom label.
int ZoomPercentOf(int level);
// Size of a side at a zoom level: rounded to nearest, halves to even.
int ZoomedSide(int loaded, int level);

class ImportViewerModel {
public:
    int CurrentIndex = 0;
    int ZoomLevel = 0;
    int LoadedWidth = 0;
    int LoadedHeight = 0;
    bool SlideActive = false;
    bool FullScreen = false;
    std::array<bool, kViewerButtonCount> Enabled{};

    ImportViewerModel() { Enabled.fill(true); }

    // Opening on the selected item of a list of |count|.
    void Open(int selected, int count);
    // "Previous" and "Next": the index moves by one inside 1..count; true
    // when it moved. Either way the item at CurrentIndex is loaded again.
    bool Previous(int count);
    bool Next(int count);
    // Recomputes "Previous" and "Next" from the index.
    void UpdateSteps(int count);
    // After a load: level 0, both zoom buttons on, the loaded size kept.
    void Loaded(int width, int height);
    // One level out or in; false at the end of the table (the button goes
    // off there).
    bool ZoomOut();
    bool ZoomIn();
    double ZoomFactor() const { return ZoomFactorOf(ZoomLevel); }
    int ZoomedWidth() const { return ZoomedSide(LoadedWidth, ZoomLevel); }
    int ZoomedHeight() const { return ZoomedSide(LoadedHeight, ZoomLevel); }
    std::string ZoomLabel() const { return "Zoom: " + std::to_string(ZoomPercentOf(ZoomLevel)) + "%"; }
    std::string SizeLabel() const;
    // Path + "   [" + index + "/" + count + "]".
    std::string Caption(const std::string& path, int count) const;

    // Slide mode: the buttons that step, zoom or delete go off.
    void StartSlide();
    void StopSlide(int count);
    std::string SlideToolTip() const { return SlideActive ? "Stop Slide Show" : "Slide Show"; }

    // "Full screen" and "Normal show" swap their enabled state.
    void SetFullScreen(bool on);
    // After the current item left the list: the index stays inside it.
    void Removed(int count);
};

} // namespace vt::converter
