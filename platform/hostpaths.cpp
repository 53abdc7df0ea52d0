#include "hostpaths.h"

#include <QCoreApplication>
#include <QDir>

namespace vt::platform {

QString HelpFolder(const QString& program)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(program + "-help");
}

} // namespace vt::platform
