// Where the host keeps the folders the programs use.
#pragma once

#include <QString>

namespace vt::platform {

// Folder for help pages installed with the program.
QString HelpFolder(const QString& program);

} // namespace vt::platform
