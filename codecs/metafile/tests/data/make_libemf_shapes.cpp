// Writes libemf_shapes.emf with libEMF (Debian libemf-dev), an independent
// EMF writer. Not part of the build; see README.md in this folder.
#include <libEMF/emf.h>

int main()
{
    // Reference device: the screen of the library; frame 100 x 60 mm.
    RECT frame = {0, 0, 10000, 6000};
    HDC dc = CreateEnhMetaFileA(0, "libemf_shapes.emf", &frame, "vt\0shapes\0");
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HPEN blue = CreatePen(PS_SOLID, 4, RGB(0, 0, 255));
    SelectObject(dc, red);
    SelectObject(dc, blue);
    Rectangle(dc, 20, 20, 120, 100);
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    SelectObject(dc, green);
    Ellipse(dc, 150, 20, 300, 120);
    POINT tri[3] = {{40, 200}, {140, 130}, {240, 200}};
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Polygon(dc, tri, 3);
    MoveToEx(dc, 10, 210, 0);
    LineTo(dc, 330, 210);
    HENHMETAFILE mf = CloseEnhMetaFile(dc);
    DeleteEnhMetaFile(mf);
    return 0;
}
