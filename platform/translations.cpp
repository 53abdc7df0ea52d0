/*
 * Tries the user's languages in order; the first that has the program's own catalogue gets it
 * installed, plus Qt's base catalogue when that loads, both parented to |app|.
 */
#include "translations.h"

#include "folders.h"
#include "qmcatalog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vt::platform {

QString InstallTranslations(QCoreApplication& app, const QString& program)
{
    const QString folder = QString::fromStdString(TranslationsFolderPath(ExecutableFolder()));
    for (const std::string& name : UiLanguages()) {
        const QString language = QString::fromStdString(name);
        // An English entry ahead of any translated language ends the search, so "en_GB" before
        // "de" installs nothing.
        if (language == QLatin1String("en") || language.startsWith(QLatin1String("en_")))
            return {};
        auto* own = new QTranslator(&app);
        if (!own->load(program + QLatin1Char('_') + language, folder)) {
            delete own;
            continue;
        }
        app.installTranslator(own);
        auto* qt = new QTranslator(&app);
        // A missing Qt catalogue does not undo the program's own; the language is still returned.
        if (qt->load(QLatin1String("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            app.installTranslator(qt);
        else
            delete qt;
        return language;
    }
    return {};
}

} // namespace vt::platform
