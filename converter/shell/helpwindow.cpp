/*
 * Shows the program's HTML help pages in a QTextBrowser and decides where each clicked link goes.
 * The browser's own link handling is switched off, so every click reaches LinkClicked. Links to
 * help pages or anchors are shown again through ShowTopic, which only opens pages inside the help
 * folder. Mail and web links go to OpenLink, which lets LinkTarget rewrite or refuse the text
 * before the desktop opens it; any other scheme is dropped.
 */
#include "helpwindow.h"

#include "links.h"

#include "platform/hostpaths.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace vt::converter {

bool OpenLink(const QString& text, const QString& kind)
{
    // LinkTarget gives the final address; nullopt means the text is refused and nothing reaches
    // the desktop.
    const auto target = LinkTarget(text.toStdString(), kind.toStdString());
    if (!target)
        return false;
    // StrictMode makes QUrl reject a malformed address instead of repairing it, so the URL passed
    // on is exactly the one LinkTarget built.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(*target), QUrl::StrictMode));
}

QString HelpWindow::FindHelpFolder()
{
    const QString folder = platform::HelpFolder("velotrope");
    // A folder counts only if page 1-1.htm is in it; otherwise the result is empty, and ShowTopic
    // then refuses every topic.
    return !folder.isEmpty() && QFileInfo::exists(folder + "/1-1.htm") ? QDir::cleanPath(folder) : QString();
}

HelpWindow::HelpWindow(const QString& folder, QWidget* parent) : QDialog(parent), folder_(folder)
{
    setObjectName("HelpWindow");
    setWindowTitle(tr("Velotrope Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser;
    // Both are off so Qt never follows a link by itself; anchorClicked hands each click to
    // LinkClicked.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    layout->addWidget(browser_);
    resize(720, 560);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::LinkClicked);
}

bool HelpWindow::ShowTopic(const QString& topic)
{
    // "2-1.htm#co1" splits into page "2-1.htm" and anchor "co1"; with no '#' the anchor is empty.
    const QString page = topic.section('#', 0, 0);
    const QString anchor = topic.section('#', 1);
    const QString path = folder_ + "/" + page;
    // A page name containing '/' is refused, so a topic can only name a file directly inside the
    // help folder.
    if (folder_.isEmpty() || page.contains('/') || !QFileInfo::exists(path))
        return false;
    QUrl url = QUrl::fromLocalFile(path);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    browser_->setSource(url);
    return true;
}

void HelpWindow::LinkClicked(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || scheme == "file") {
        // Another page of the help, or a place on this one.
        const QString name = url.isRelative() ? url.path() : QFileInfo(url.toLocalFile()).fileName();
        if (name.isEmpty())
            browser_->scrollToAnchor(url.fragment());
        else
            ShowTopic(url.fragment().isEmpty() ? name : name + "#" + url.fragment());
        return;
    }
    // Schemes other than mailto, http and https fall through here and the click does nothing.
    if (scheme == "mailto")
        OpenLink(url.toString(), "MAIL");
    else if (scheme == "http" || scheme == "https")
        OpenLink(url.toString(), "WEB");
}

} // namespace vt::converter
