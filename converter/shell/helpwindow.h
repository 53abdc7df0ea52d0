// The help window: the program's own HTML pages shown in a text browser
// beside the main window. Links between the pages stay inside; web and mail
// links go to the desktop through LinkTarget, anything else is refused.
#pragma once

#include <QDialog>

class QTextBrowser;

namespace vt::converter {

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    HelpWindow(const QString& folder, QWidget* parent = nullptr);
    // Shows |topic| ("2-1.htm", "2-1.htm#co1"); false when the page is missing.
    bool ShowTopic(const QString& topic);
    QTextBrowser* Browser() const { return browser_; }

    // Where the pages lie: beside the program or in its installed data.
    static QString FindHelpFolder();

private:
    void LinkClicked(const QUrl& url);
    QString folder_;
    QTextBrowser* browser_;
};

// Opens a web or mail link with the desktop; false when it is refused.
bool OpenLink(const QString& text, const QString& kind);

} // namespace vt::converter
