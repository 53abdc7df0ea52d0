// Where the host keeps the folders the programs use.
#pragma once

#include <QString>

namespace vt::platform {

// Folder of the help pages installed with |program| ("velotrope",
// "ostravia"): "help" in the program's read-only data folder, which is found
// from the executable (platform/folders.h), never from the current folder.
QString HelpFolder(const QString& program);

} // namespace vt::platform
