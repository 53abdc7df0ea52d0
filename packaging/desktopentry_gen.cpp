// Build-time generator of a desktop entry's MimeType= list, so that "Open
// with" offers each program for exactly the files it reads:
//   desktopentry_gen --codecs TEMPLATE OUT        the codec library's readable rows
//   desktopentry_gen --table FORMATS.TSV [--without NAMES] TEMPLATE OUT
//                                                 the converter's import table
//   NAMES (comma-separated) are extended-format names whose reader the
//   package only recommends: their types are left out, so that "Open with"
//   never offers a file the installed program cannot read.
// Every extension is mapped to its type in the shared MIME database; only
// image types are listed (a graphics program should not claim documents or
// archives that it can merely rasterise). "@MIMETYPES@" in TEMPLATE is
// replaced by the sorted list, each type followed by ";".
#include "codecs/imageio/formats.h"

#include <QCoreApplication>
#include <QFile>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> CodecExtensions()
{
    std::vector<std::string> out;
    for (const vt::FormatRow& row : vt::FormatRows()) {
        if (!row.read && !row.rendered)
            continue;
        for (const std::string& ext : vt::RowExtensions(row))
            out.push_back(ext);
    }
    return out;
}

// The first column of every record of the converter's format table, but for
// extended records whose format name (fourth column) is in |without|.
bool TableExtensions(const QString& path, const QStringList& without, std::vector<std::string>& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 4 && fields[1] == "extended"
            && without.contains(QString::fromLatin1(fields[3]), Qt::CaseInsensitive))
            continue;
        out.push_back(fields.first().toStdString());
    }
    return true;
}

QStringList ImageTypes(const std::vector<std::string>& extensions)
{
    const QMimeDatabase db;
    QStringList types;
    for (const std::string& ext : extensions) {
        const QString name = QStringLiteral("x.") + QString::fromStdString(ext).toLower();
        for (const QMimeType& type : db.mimeTypesForFileName(name))
            if (type.name().startsWith(QLatin1String("image/")))
                types << type.name();
    }
    types.removeDuplicates();
    types.sort();
    return types;
}

int Fail(const char* text, const QString& path)
{
    std::fprintf(stderr, "desktopentry_gen: %s %s\n", text, qPrintable(path));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    std::vector<std::string> extensions;
    int next = 2;
    if (args.size() == 4 && args[1] == QLatin1String("--codecs")) {
        extensions = CodecExtensions();
    } else if ((args.size() == 5 || (args.size() == 7 && args[3] == QLatin1String("--without")))
               && args[1] == QLatin1String("--table")) {
        const QStringList without = args.size() == 7 ? args[4].split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
        if (!TableExtensions(args[2], without, extensions))
            return Fail("cannot read", args[2]);
        next = args.size() == 7 ? 5 : 3;
    } else {
        std::fprintf(stderr, "usage: desktopentry_gen --codecs TEMPLATE OUT | --table FORMATS.TSV [--without NAMES] "
                             "TEMPLATE OUT\n");
        return 2;
    }
    const QStringList types = ImageTypes(extensions);
    if (types.isEmpty())
        return Fail("no image types known for the extensions of", args[next]);

    QFile in(args[next]);
    if (!in.open(QIODevice::ReadOnly))
        return Fail("cannot read", args[next]);
    QByteArray text = in.readAll();
    if (!text.contains("@MIMETYPES@"))
        return Fail("no @MIMETYPES@ in", args[next]);
    text.replace("@MIMETYPES@", (types.join(QLatin1Char(';')) + QLatin1Char(';')).toUtf8());
    QSaveFile out(args[next + 1]);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return Fail("cannot write", args[next + 1]);
    return 0;
}
