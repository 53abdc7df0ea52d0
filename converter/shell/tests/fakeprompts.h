// Prompts that record every text and answer from a script.
#pragma once

#include "converter/shell/prompts.h"

#include <deque>
#include <string>
#include <vector>

namespace vt::converter::test {

// Stands in for Prompts in tests. Each message is recorded, and the answer comes from a queue of
// scripted replies.
class FakePrompts : public Prompts {
public:
    struct Shown {
        std::string Text;
        PromptIcon Icon;
        PromptButtons Buttons;
    };
    // Every text shown, in order, with its icon and buttons.
    std::vector<Shown> Messages;
    // Scripted answers, used front first.
    std::deque<PromptAnswer> Answers;

    PromptAnswer Message(const std::string& text, PromptIcon icon, PromptButtons buttons, const std::string&) override
    {
        Messages.push_back({text, icon, buttons});
        if (Answers.empty())
            return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::No;
        const PromptAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    // What the "Don't ask again" tick of the next questions says.
    bool OptOut = false;
    // Goes through Message, so the question is recorded and uses a scripted answer. It is shown
    // with the Question icon and YesNo buttons, and the tick comes from OptOut.
    PromptAnswer QuestionWithOptOut(const std::string& text, const std::string& title, bool& dontAskAgain) override
    {
        dontAskAgain = OptOut;
        return Message(text, PromptIcon::Question, PromptButtons::YesNo, title);
    }
    // The folder and file choosers always return an empty string.
    std::string BrowseFolder(const std::string&, const std::string&) override { return {}; }
    std::string SaveFileName(const std::string&, const std::string&, const std::string&, const std::string&, int) override
    {
        return {};
    }
    // The text of the most recent message, or empty when none was shown.
    std::string Last() const { return Messages.empty() ? std::string() : Messages.back().Text; }
};

} // namespace vt::converter::test
