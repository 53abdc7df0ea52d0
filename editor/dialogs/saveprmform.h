// TSAVEparam: the save-parameters dialog. One format page at a time, the
// source beside a live preview of the file the settings will write (read
// back from memory) with its size in bytes. Its rules live in saveprm.h, the
// preview engine in savepreview.h.
#pragma once

#include "savepreview.h"
#include "saveprm.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QWidget;

namespace vt {
class TImageView;
}

namespace vt::editor {

class Prompts;

// Picks one colour of a palette; empty when cancelled.
std::optional<TRGB> ChoosePaletteColor(QWidget* parent, const std::vector<TRGB>& palette, TRGB current);

class TSAVEparam : public QDialog {
    Q_OBJECT
public:
    // OK copies the page into |settings|, the program-wide save settings.
    TSAVEparam(Prompts& prompts, SaveSettings& settings, QWidget* parent = nullptr);
    ~TSAVEparam() override;

    // The frame's preparation: the document's image and resolution, and the
    // one page to show. |sourceParams|, the record the document was read
    // with, gives the camera data a JPEG save keeps and, when it is of the
    // page's format, the values the page opens with (else the defaults).
    void Prepare(const TImageBitmap& source, int dpi, SavePage page, const TImageParams* sourceParams = nullptr);
    SavePage page() const { return rules_.page; }
    TSaveParamRules& rules() { return rules_; }

    TImageView* SourceView = nullptr;
    TImageView* ResultView = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QPushButton* LockPreview = nullptr;
    QPushButton* PreviewButton = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* OriginalSize = nullptr;
    QLabel* CompressedSize = nullptr;

    // Activation: reset the working copy, show the page, compute the preview.
    void FormActivate();
    // Puts the working copy into the controls of the page.
    void syncControls();
    // Starts a preview of the current settings.
    void ComputePreview();
    // Waits for the preview work and delivers its results (tests, benchmarks).
    void waitForPreview();
    // Full previews shown since creation.
    int previewCount() const { return previewCount_; }
    // The palette of the last preview (the swatches choose from it).
    const std::vector<TRGB>& previewPalette() const { return palette_; }
    // How a swatch picks from that palette; the palette dialog by default.
    std::function<std::optional<TRGB>(const std::vector<TRGB>&, TRGB)> choosePaletteColor;
    // OK.
    void Button1Click();
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* BuildPage(SavePage page);
    // A control changed the working copy.
    void Changed();
    void PickSwatch(TRGB& colour, bool paletteOnly);
    void ShowBytes(int64_t bytes);

    Prompts& prompts_;
    SaveSettings& settings_;
    TSaveParamRules rules_;
    std::shared_ptr<const TImageBitmap> source_;
    int dpi_ = 0;
    std::vector<TJpegMarker> keptMarkers_;
    TPictureMetadata metadata_;
    std::optional<TSaveParamRules::Controls> seeded_;
    bool ready_ = false;
    bool syncing_ = false;
    int previewCount_ = 0;
    std::vector<TRGB> palette_;
    std::vector<std::function<void()>> loaders_;
    std::unique_ptr<SavePreviewWorker> worker_;
};

} // namespace vt::editor
