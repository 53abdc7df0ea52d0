// Every message box, file and folder dialog of the converter goes through
// this interface, so tests answer them and read the exact texts.
#pragma once

#include <string>

namespace vt::converter {

enum class PromptIcon { Information, Question, Warning, Critical };
// YesNoAll: "Yes", "Yes to All", "No", "No to All" and "Cancel".
enum class PromptButtons { Ok, YesNo, YesNoAll };
enum class PromptAnswer { Ok, Yes, No, Cancel, YesToAll, NoToAll };

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual PromptAnswer Message(const std::string& text, PromptIcon icon, PromptButtons buttons,
                                 const std::string& title) = 0;
    // A Yes/No question with a "Don't ask again" tick; |dontAskAgain| says
    // whether the user ticked it.
    virtual PromptAnswer QuestionWithOptOut(const std::string& text, const std::string& title, bool& dontAskAgain)
    {
        dontAskAgain = false;
        return Message(text, PromptIcon::Question, PromptButtons::YesNo, title);
    }
    // Empty when cancelled.
    virtual std::string BrowseFolder(const std::string& title, const std::string& start) = 0;
    // |filter| in the "Name (*.ext)|*.ext|..." form, |filterIndex| from 1.
    virtual std::string SaveFileName(const std::string& title, const std::string& folder, const std::string& name,
                                     const std::string& filter, int filterIndex) = 0;
};

// The title every message box of the converter carries.
inline const std::string kPromptTitle = "Velotrope ";

} // namespace vt::converter
