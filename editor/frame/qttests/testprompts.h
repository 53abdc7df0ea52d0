// Prompts that answer from the test and keep what the user would have read.
#pragma once

#include "editor/frame/prompts.h"

#include <QDialog>
#include <QStringList>

#include <deque>
#include <functional>

namespace vt::editor::test {

class TestPrompts : public Prompts {
public:
    // Every text shown, warnings and questions alike, in order.
    QStringList shown;
    // Answers to questions, taken from the front: Confirm takes Save as
    // yes and anything else as no. Without one, Confirm says yes and
    // SaveChanges says Discard.
    std::deque<SaveAnswer> answers;
    QStringList questions;
    QStringList warnings;
    QString openAnswer;
    // Files chosen at once; |openAnswer| alone when empty.
    QStringList openAnswers;
    QString saveAnswer;
    int chooseAnswer = 0;
    QStringList chosenFrom;
    QList<QUrl> openedUrls;
    // Plays the user in a modal dialog; returns its result code.
    std::function<int(QDialog&)> onModal = [](QDialog&) { return int(QDialog::Rejected); };

    void Warning(QWidget*, const QString& text) override
    {
        warnings << text;
        shown << text;
    }
    bool Confirm(QWidget*, const QString& text) override { return Answer(text, SaveAnswer::Save) == SaveAnswer::Save; }
    SaveAnswer SaveChanges(QWidget*, const QString& text) override { return Answer(text, SaveAnswer::Discard); }
    void Information(QWidget*, const QString&, const QString& text) override { shown << text; }
    void Error(QWidget*, const QString&, const QString& text) override
    {
        warnings << text;
        shown << text;
    }
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return openAnswer; }
    QStringList OpenFileNames(QWidget*, const QString&, const QString&) override
    {
        if (!openAnswers.isEmpty())
            return openAnswers;
        return openAnswer.isEmpty() ? QStringList() : QStringList{openAnswer};
    }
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
        return openUrlWorks;
    }
    bool openUrlWorks = true;

private:
    SaveAnswer Answer(const QString& text, SaveAnswer fallback)
    {
        questions << text;
        shown << text;
        if (answers.empty())
            return fallback;
        const SaveAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
};

} // namespace vt::editor::test
