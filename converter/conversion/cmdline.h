// One-file conversion from the command line: "[-O ]IMPORT,EXPORT".
#pragma once

#include <string>

namespace vt::converter {

class TImageComponent;

// The argument text as one line: the arguments joined by blanks.
std::string JoinArguments(int argc, char** argv);

// True when the argument text asks for a conversion (it holds a comma).
bool IsConversionRequest(const std::string& argumentText);

struct CommandLineResult {
    bool Converted = false;
    std::string Message;   // empty on success
    std::string ErrorFile; // the error file written, when there was a message
    std::string Reason;    // why the import or export failed, when known
};

// Converts the import file into the export file through |image| (the
// import image) and, with a message, writes "<import name>-<export name>.err.txt"
// into |errorFolder| (the current directory): the argument text, " ", the
// message, one a line.
CommandLineResult ConvertFromCommandLine(const std::string& argumentText, TImageComponent& image,
                                         const std::string& errorFolder = ".");

} // namespace vt::converter
