// The user's language for a program's windows: its own catalogue
// (share/velotrope/translations/<program>_<language>.qm, or the build
// tree's translations/) and Qt's for the standard buttons and dialogs, for
// the first language of LANGUAGE, LC_ALL, LC_MESSAGES or LANG that has one.
// English, the source language, loads nothing.
#pragma once

#include <QString>

class QCoreApplication;

namespace vt::platform {

// Installs the translators into |app|; returns the language chosen ("de",
// "fr_CA", ...), empty for English.
QString InstallTranslations(QCoreApplication& app, const QString& program);

} // namespace vt::platform
