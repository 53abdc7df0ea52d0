// Every question the editor asks the user goes through one Prompts object,
// so tests can answer and read the exact texts.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QDialog;
class QWidget;

namespace vt::editor {

// The answers to "Save changes to NAME?".
enum class SaveAnswer { Save, Discard, Cancel };

// Where file and folder dialogs start when nothing else is known: the
// user's pictures folder, else the home folder (a fresh home may lack both
// the pictures and the desktop folders).
QString DefaultImageFolder();

class Prompts {
public:
    virtual ~Prompts() = default;
    // A refusal: title "Warning", exclamation icon, OK.
    virtual void Warning(QWidget* parent, const QString& text);
    // A yes/no question titled "Confirmation".
    virtual bool Confirm(QWidget* parent, const QString& text);
    // Save / Discard / Cancel before a changed document closes.
    virtual SaveAnswer SaveChanges(QWidget* parent, const QString& text);
    // Says that a command cannot be used yet.
    virtual void Information(QWidget* parent, const QString& title, const QString& text);
    virtual void Error(QWidget* parent, const QString& title, const QString& text);
    // Empty when cancelled.
    virtual QString OpenFileName(QWidget* parent, const QString& title, const QString& filter);
    // Several files at once; empty when cancelled.
    virtual QStringList OpenFileNames(QWidget* parent, const QString& title, const QString& filter);
    // Asks before replacing an existing file. Empty when cancelled.
    virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& suggested);
    virtual std::optional<QColor> PickColor(QWidget* parent, const QColor& initial);
    // The index chosen from |items|, or -1 when cancelled.
    virtual int ChooseItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items);
    // Shows a modal dialog and returns its result code.
    virtual int RunModal(QDialog& dialog);
    // Opens a local page or an http(s) link in the system browser.
    virtual bool OpenUrl(const QUrl& url);
};

} // namespace vt::editor
