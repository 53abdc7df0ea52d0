// velotrope-paint.so: the metafile painter (Qt's QPainter) for the
// conversions without a window, which load it only to read a metafile.
#include "paintmodule.h"

#include "codecs/metafile/metafile.h"

#include <QGuiApplication>

namespace {

int argc = 1;
char name[] = "velotrope";
char* argv[] = {name, nullptr};

void* StartFonts()
{
    if (QCoreApplication::instance())
        return nullptr;
    // Fonts need a QGuiApplication; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
}

void StopFonts(void* session)
{
    delete static_cast<QGuiApplication*>(session);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const vt::converter::MetafilePainter* velotrope_paint_library()
{
    static const vt::converter::MetafilePainter painter = [] {
        vt::converter::MetafilePainter p;
        p.Load = vt::LoadMetafileStream;
        p.StartFonts = StartFonts;
        p.StopFonts = StopFonts;
        return p;
    }();
    return &painter;
}
