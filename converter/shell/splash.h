// ConverterSplash: product name, version and build; closes at a click or key.
#pragma once

#include <QDialog>

class QLabel;

namespace vt::converter {

struct ProgramValues;

class ConverterSplash : public QDialog {
    Q_OBJECT
public:
    ConverterSplash(const ProgramValues& values, QWidget* parent = nullptr);
    QLabel* LabelVer;
    QLabel* LabelBuild;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace vt::converter
