// "Conversion Options" (Dialog1): six tabs bound to the shell's OptionsModel
// and format tables. The rules live in OptionsModel and ConverterShell; this
// widget shows their state and forwards the user's actions.
#pragma once

#include "options.h"

#include <QDialog>

#include <array>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace vt::converter {

class ConverterShell;
class Prompts;

class Dialog1 : public QDialog {
    Q_OBJECT
public:
    Dialog1(ConverterShell& shell, Prompts& prompts, QWidget* parent = nullptr);

    // Opens the dialog state for |context| (the window is shown by the caller).
    void Prepare(const OptionsContext& context);
    // The controls from the model and back.
    void PushControls();
    void PullControls();
    // Presses button |index| as the user would.
    void PressButton(int index);
    void FillImportList();

    QTabWidget* Tabs = nullptr;
    std::array<QPushButton*, 5> CommandButtons{};
    QTreeWidget* ExportList = nullptr;
    QTreeWidget* ImportList = nullptr;
    QLineEdit* OutputFolderBox = nullptr;
    QLineEdit* StartFolderBox = nullptr;
    QLineEdit* FileNameBox = nullptr;
    QButtonGroup* ScopeGroup = nullptr;
    QButtonGroup* OverwriteGroup = nullptr;
    QButtonGroup* FilterGroup = nullptr;
    QCheckBox* DefaultEffectBox = nullptr;
    QCheckBox* DontShowBox = nullptr;
    QCheckBox* UseLastFolderBox = nullptr;
    QCheckBox* SquareBox = nullptr;
    QCheckBox* ProgressiveBox = nullptr;
    QCheckBox* GrayscaleBox = nullptr;
    QCheckBox* KeepMetadataBox = nullptr;
    QCheckBox* GifDitherBox = nullptr;
    QScrollBar* QualityBar = nullptr;
    QLabel* QualityLabel = nullptr;
    // Resize and output names.
    QComboBox* ResizeModeBox = nullptr;
    QSpinBox* ResizePercentBox = nullptr;
    QSpinBox* ResizeWidthBox = nullptr;
    QSpinBox* ResizeHeightBox = nullptr;
    QSpinBox* ResizeLongEdgeBox = nullptr;
    QCheckBox* NeverEnlargeBox = nullptr;
    QComboBox* ResizeFilterBox = nullptr;
    QComboBox* PresetBox = nullptr;
    QPushButton* SavePresetButton = nullptr;
    QPushButton* DeletePresetButton = nullptr;
    QLineEdit* NamePatternBox = nullptr;
    QLabel* NameExampleLabel = nullptr;
    QCheckBox* KeepCaseBox = nullptr;
    QSpinBox* WidthBox = nullptr;
    QSpinBox* HeightBox = nullptr;
    int TickedCount = 0;
    // The browser's current folder (for "Automatically use the last folder").
    QString BrowsedFolder;
    bool ListChanged = false;

signals:
    void TransparentRequested();
    void SlideShowRequested();

protected:
    void done(int result) override;

private:
    QWidget* BuildConvertTab();
    QWidget* BuildSizeNameFrame();
    void ShowResizeControls();
    void ShowNameExample();
    void FillPresetList(const QString& current);
    void PickPreset(const QString& name);
    void SavePresetNamed(const QString& name);
    QWidget* BuildListTab();
    QWidget* BuildCaptureTab();
    QWidget* BuildJpegTab();
    void FillExportList();
    void ApplyPageHeight();
    void TabChanged(int index);

    ConverterShell& shell_;
    Prompts& prompts_;
    std::vector<FormatRow> exportRows_;
    std::vector<FormatRow> importRows_;
    bool importFilled_ = false;
    bool pushing_ = false;
    std::array<bool, 5> sortAscending_{true, true, true, true, true};
};

} // namespace vt::converter
