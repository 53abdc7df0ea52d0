// Prompts shown with Qt's message boxes and file dialogs.
#pragma once

#include "prompts.h"

class QWidget;

namespace vt::converter {

// Answers every Prompts call with a modal Qt dialog parented to owner_.
class QtPrompts : public Prompts {
public:
    explicit QtPrompts(QWidget* owner = nullptr) : owner_(owner) {}
    // Lets the parent be set after construction, once the window that should carry the dialogs
    // exists.
    void SetOwner(QWidget* owner) { owner_ = owner; }
    PromptAnswer Message(const std::string& text, PromptIcon icon, PromptButtons buttons, const std::string& title) override;
    PromptAnswer QuestionWithOptOut(const std::string& text, const std::string& title, bool& dontAskAgain) override;
    std::string BrowseFolder(const std::string& title, const std::string& start) override;
    std::string SaveFileName(const std::string& title, const std::string& folder, const std::string& name,
                             const std::string& filter, int filterIndex) override;

private:
    // Not owned; may be null, and then the dialogs have no parent.
    QWidget* owner_;
};

} // namespace vt::converter
