/*
 * Gives the default, dialog-backed answers to every question the editor asks, each one a thin call
 * into Qt's standard message, file, colour and input dialogs. The parent widget is passed straight
 * through, so each dialog is modal over it. Each method is virtual, so a subclass can answer
 * without showing any window. DefaultImageFolder is a free function beside the class and has no
 * dialog of its own.
 */
#include "prompts.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace vt::editor {

void Prompts::Warning(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, "Warning", text);
}

bool Prompts::Confirm(QWidget* parent, const QString& text)
{
    // Only an explicit Yes returns true; No or Escape count as no.
    return QMessageBox::question(parent, "Confirmation", text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

SaveAnswer Prompts::SaveChanges(QWidget* parent, const QString& text)
{
    // Enter chooses Save, and Escape or closing the window chooses Cancel, through the default and
    // escape buttons set next.
    QMessageBox box(QMessageBox::Question, "Confirmation", text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    // The same words on every desktop, each with its key (Alt+S, Alt+D).
    box.button(QMessageBox::Save)->setText("&Save");
    box.button(QMessageBox::Discard)->setText("&Discard");
    box.exec();
    // Any button other than Save or Discard maps to Cancel, which also covers a box closed from
    // its title bar.
    const auto b = box.standardButton(box.clickedButton());
    return b == QMessageBox::Save ? SaveAnswer::Save : b == QMessageBox::Discard ? SaveAnswer::Discard : SaveAnswer::Cancel;
}

void Prompts::Information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

void Prompts::Error(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

QString Prompts::OpenFileName(QWidget* parent, const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QStringList Prompts::OpenFileNames(QWidget* parent, const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

QString DefaultImageFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The pictures location can come back empty or name a folder that does not exist; either way
    // the home folder is used.
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

QString Prompts::SaveFileName(QWidget* parent, const QString& title, const QString& filter, const QString& suggested)
{
    // The suggested path is used as the dialog's starting file name and folder.
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

std::optional<QColor> Prompts::PickColor(QWidget* parent, const QColor& initial)
{
    const QColor c = QColorDialog::getColor(initial, parent);
    // The colour dialog returns an invalid colour on cancel, which becomes an empty optional.
    if (!c.isValid())
        return std::nullopt;
    return c;
}

int Prompts::ChooseItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items)
{
    bool ok = false;
    const QString item = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
    // The combo is not editable, so the returned text is one of items. indexOf gives the first
    // match, so duplicate labels map to the lower index.
    return ok ? int(items.indexOf(item)) : -1;
}

int Prompts::RunModal(QDialog& dialog) { return dialog.exec(); }

bool Prompts::OpenUrl(const QUrl& url)
{
    const QString scheme = url.scheme();
    // Local files and the http, https and mailto schemes are the only ones handed to the desktop;
    // any other scheme returns false without opening anything.
    if (!url.isLocalFile() && scheme != "http" && scheme != "https" && scheme != "mailto")
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace vt::editor
