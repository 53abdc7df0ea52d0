/*
 * Shows the Prompts interface with Qt: each call builds a modal QMessageBox or a static
 * QFileDialog parented to owner_, waits for it, and maps the result back to the interface's enums
 * or to a std::string path. Message texts pass through Shown, which uses a translation from the
 * "Messages" context when there is one. Paths are converted as local 8-bit both ways, so a path
 * comes back in the same encoding it went out in.
 */
#include "qtprompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QCheckBox>
#include <QMessageBox>
#include <QStringList>

namespace vt::converter {

namespace {

// Fixed texts are translated here, in the context "Messages" (marked with
// QT_TRANSLATE_NOOP where they are written); texts that carry a name are
// translated where they are put together.
QString Shown(const std::string& text)
{
    // translate hands back the source decoded as UTF-8 when the context has no entry, so comparing
    // with that tells whether a real translation was found.
    const QString translated = QCoreApplication::translate("Messages", text.c_str());
    // With no translation the original bytes are read as local 8-bit instead of UTF-8.
    return translated != QString::fromUtf8(text.c_str()) ? translated : QString::fromLocal8Bit(text.c_str());
}

} // namespace

PromptAnswer QtPrompts::Message(const std::string& text, PromptIcon icon, PromptButtons buttons, const std::string& title)
{
    QMessageBox box(owner_);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(Shown(text));
    switch (icon) {
    case PromptIcon::Information: box.setIcon(QMessageBox::Information); break;
    case PromptIcon::Question: box.setIcon(QMessageBox::Question); break;
    case PromptIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case PromptIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    if (buttons == PromptButtons::YesNo)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else if (buttons == PromptButtons::YesNoAll)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll
                               | QMessageBox::Cancel);
    else
        box.setStandardButtons(QMessageBox::Ok);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes)
        return PromptAnswer::Yes;
    if (answer == QMessageBox::No)
        return PromptAnswer::No;
    if (answer == QMessageBox::YesToAll)
        return PromptAnswer::YesToAll;
    if (answer == QMessageBox::NoToAll)
        return PromptAnswer::NoToAll;
    // Any other result counts as Ok for an Ok box and as Cancel otherwise, so a YesNo box closed
    // without an answer reports Cancel, not No.
    return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel;
}

PromptAnswer QtPrompts::QuestionWithOptOut(const std::string& text, const std::string& title, bool& dontAskAgain)
{
    QMessageBox box(owner_);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(Shown(text));
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // The tick box is a child of box and is set as its check box, so it lives until box leaves
    // scope and can still be read after exec.
    auto* tick = new QCheckBox(QCoreApplication::translate("Messages", "Don't ask again"), &box);
    box.setCheckBox(tick);
    const int answer = box.exec();
    dontAskAgain = tick->isChecked();
    // Only Yes reads as yes; every other way of closing gives No.
    return answer == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
}

std::string QtPrompts::BrowseFolder(const std::string& title, const std::string& start)
{
    // getExistingDirectory returns an empty string on cancel, which is the empty result the
    // interface promises.
    return QFileDialog::getExistingDirectory(owner_, QString::fromStdString(title), QString::fromLocal8Bit(start.c_str()))
        .toLocal8Bit()
        .toStdString();
}

std::string QtPrompts::SaveFileName(const std::string& title, const std::string& folder, const std::string& name,
                                    const std::string& filter, int filterIndex)
{
    // "Name (*.ext)|*.ext|..." pairs become Qt's "Name (*.ext);;..." list.
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // Parts are read in pairs and only the description is kept, since it already carries the
    // pattern Qt needs; an unpaired last part is dropped. "PNG (*.png)|*.png|GIF (*.gif)|*.gif"
    // gives "PNG (*.png)" and "GIF (*.gif)".
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i];
    // Counted from 1: with the two filters above, 2 preselects "GIF (*.gif)"; 0 or 3 preselect
    // nothing.
    QString selected = filterIndex >= 1 && filterIndex <= filters.size() ? filters[filterIndex - 1] : QString();
    return QFileDialog::getSaveFileName(owner_, QString::fromStdString(title),
                                        QDir(QString::fromLocal8Bit(folder.c_str())).filePath(QString::fromLocal8Bit(name.c_str())),
                                        filters.join(";;"), &selected)
        .toLocal8Bit()
        .toStdString();
}

} // namespace vt::converter
