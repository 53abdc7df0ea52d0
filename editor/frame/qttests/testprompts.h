// Prompts that answer from the test and keep what the user would have read.
#pragma once

#include "editor/frame/prompts.h"

#include <QDialog>
#include <QStringList>

#include <functional>

namespace vt::editor::test {

class TestPrompts : public Prompts {
public:
    QStringList warnings;
    QString openAnswer;
    QString saveAnswer;
    int chooseAnswer = 0;
    QStringList chosenFrom;
    QList<QUrl> openedUrls;
    // Plays the user in a modal dialog; returns its result code.
    std::function<int(QDialog&)> onModal = [](QDialog&) { return int(QDialog::Rejected); };

    void Warning(QWidget*, const QString& text) override { warnings << text; }
    bool Confirm(QWidget*, const QString&) override { return true; }
    void Error(QWidget*, const QString&, const QString& text) override { warnings << text; }
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return openAnswer; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return saveAnswer; }
    std::optional<QColor> PickColor(QWidget*, const QColor&) override { return std::nullopt; }
    int ChooseItem(QWidget*, const QString&, const QString&, const QStringList& items) override
    {
        chosenFrom = items;
        return chooseAnswer;
    }
    int RunModal(QDialog& d) override
    {
        d.show();
        const int r = onModal(d);
        d.done(r);
        return r;
    }
    bool OpenUrl(const QUrl& url) override
    {
        openedUrls << url;
        return true;
    }
};

} // namespace vt::editor::test
