// TScanForm, the scanner's options before a scan: a form built from the
// option descriptors of the open device (resolution, mode, source and
// whatever else its driver offers), grouped as the driver groups them, and
// a preview scan on which the scan area is dragged out.
#pragma once

#include "platform/scanner.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <map>

class QLabel;
class QPushButton;
class QScrollArea;

namespace vt::editor {

class Prompts;

// The scan area that a rectangle on the preview stands for: the preview
// shows |full|, |previewSize| pixels across and down.
platform::ScanArea AreaFromPreview(const QRectF& rect, const QSizeF& previewSize, const platform::ScanArea& full);
// Where |area| lies on the preview (the inverse).
QRectF PreviewRectOfArea(const platform::ScanArea& area, const QSizeF& previewSize, const platform::ScanArea& full);

class TScanForm : public QDialog {
    Q_OBJECT
public:
    TScanForm(platform::ScannerSession& session, Prompts& prompts, QWidget* parent = nullptr);

    // The control of an option (by its name), for tests.
    QWidget* control(const QString& optionName) const;
    // Builds the form again from the device's options.
    void Rebuild();
    // Scans the whole area quickly and shows it.
    void PreviewClick();
    // Drags out the scan area on the preview (in preview pixels).
    void SelectOnPreview(const QRectF& rect);
    const QImage& previewImage() const { return preview_; }

private:
    // Applies a control's change to the device, then shows the options anew.
    void Changed(const std::function<bool(std::string*)>& set);
    void ShowPreview();

    platform::ScannerSession& session_;
    Prompts& prompts_;
    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    QImage preview_;
    std::map<QString, QWidget*> controls_;
    bool rebuilding_ = false;
};

} // namespace vt::editor
