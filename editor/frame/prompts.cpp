#include "prompts.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace vt::editor {

void Prompts::Warning(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, "Warning", text);
}

bool Prompts::Confirm(QWidget* parent, const QString& text)
{
    return QMessageBox::question(parent, "Confirmation", text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

SaveAnswer Prompts::SaveChanges(QWidget* parent, const QString& text)
{
    const auto b = QMessageBox::question(parent, "Confirmation", text,
                                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                         QMessageBox::Save);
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

QString Prompts::SaveFileName(QWidget* parent, const QString& title, const QString& filter, const QString& suggested)
{
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

std::optional<QColor> Prompts::PickColor(QWidget* parent, const QColor& initial)
{
    const QColor c = QColorDialog::getColor(initial, parent);
    if (!c.isValid())
        return std::nullopt;
    return c;
}

int Prompts::ChooseItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items)
{
    bool ok = false;
    const QString item = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
    return ok ? int(items.indexOf(item)) : -1;
}

int Prompts::RunModal(QDialog& dialog) { return dialog.exec(); }

bool Prompts::OpenUrl(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (!url.isLocalFile() && scheme != "http" && scheme != "https" && scheme != "mailto")
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace vt::editor
