/*
 * Returns the "help" subfolder of the program's read-only data folder, or an empty string when
 * that folder is unknown.
 */
#include "hostpaths.h"

#include "folders.h"

#include <QDir>

namespace vt::platform {

QString HelpFolder(const QString& program)
{
    const std::string data = ProgramDataFolderPath(program.toStdString());
    if (data.empty())
        return {};
    return QDir(QString::fromLocal8Bit(data.c_str())).filePath(QStringLiteral("help"));
}

} // namespace vt::platform
