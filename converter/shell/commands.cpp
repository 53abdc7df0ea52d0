/*
 * Holds the table behind the effect and filter menus and answers which items belong to a group and
 * in what order. Each row pairs a group with the menu index the effect code is built from and the
 * caption with its access key. EffectMenuItems filters that table by group, FilterGroups gives the
 * order of the filter sub-menus, and PlainCaption strips access-key marks where captions are shown
 * without them. The constant table is the only shared state, so the functions can be called in any
 * order.
 */
#include "commands.h"

namespace vt::converter {

namespace {

// Rows are grouped by menu and listed in menu order, and EffectMenuItems keeps that order, so a
// new item goes where it appears in its menu. The gaps in MenuIndex (Color has no 5) are
// separators or hidden items, so an index is not the row's position here. Group texts are compared
// exactly: they must match a name in FilterGroups, or "Effects" for the top menu's items.
const EffectMenuItem kItems[] = {
    {"Color", 0, QT_TRANSLATE_NOOP("Effects", "Colorize")},
    {"Color", 1, QT_TRANSLATE_NOOP("Effects", "Color Balance")},
    {"Color", 2, QT_TRANSLATE_NOOP("Effects", "Contrast / Brightness")},
    {"Color", 3, QT_TRANSLATE_NOOP("Effects", "Tweak Gamma")},
    {"Color", 4, QT_TRANSLATE_NOOP("Effects", "GrayScale")},
    {"Color", 6, QT_TRANSLATE_NOOP("Effects", "Swap Red Blue")},
    {"Color", 7, QT_TRANSLATE_NOOP("Effects", "Swap Red Green")},
    {"Color", 8, QT_TRANSLATE_NOOP("Effects", "Swap Green Blue")},
    {"Outline", 0, QT_TRANSLATE_NOOP("Effects", "Blur")},
    {"Outline", 1, QT_TRANSLATE_NOOP("Effects", "Soften")},
    {"Outline", 2, QT_TRANSLATE_NOOP("Effects", "Sharpen")},
    {"Outline", 4, QT_TRANSLATE_NOOP("Effects", "High-Pass")},
    {"Outline", 5, QT_TRANSLATE_NOOP("Effects", "Anti Alias")},
    {"Outline", 6, QT_TRANSLATE_NOOP("Effects", "Find Edges")},
    {"Outline", 7, QT_TRANSLATE_NOOP("Effects", "Enhance Edge")},
    {"Outline", 8, QT_TRANSLATE_NOOP("Effects", "Mask Ellipse")},
    {"Distort", 0, QT_TRANSLATE_NOOP("Effects", "Ripple : Sine")},
    {"Distort", 1, QT_TRANSLATE_NOOP("Effects", "Ripple : Tooth")},
    {"Distort", 2, QT_TRANSLATE_NOOP("Effects", "Ripple : Random")},
    {"Distort", 3, QT_TRANSLATE_NOOP("Effects", "Ripple : Triangle")},
    {"Distort", 5, QT_TRANSLATE_NOOP("Effects", "Shake : UpDown")},
    {"Distort", 6, QT_TRANSLATE_NOOP("Effects", "Shake : LeftRight")},
    {"Distort", 7, QT_TRANSLATE_NOOP("Effects", "Stretch : UpLeft")},
    {"Distort", 8, QT_TRANSLATE_NOOP("Effects", "Stretch : UpRight")},
    {"Distort", 9, QT_TRANSLATE_NOOP("Effects", "Stretch : DownLeft")},
    {"Distort", 10, QT_TRANSLATE_NOOP("Effects", "Stretch : DownRight")},
    {"Distort", 13, QT_TRANSLATE_NOOP("Effects", "Wind")},
    {"Distort", 14, QT_TRANSLATE_NOOP("Effects", "Swirl")},
    {"Distort", 15, QT_TRANSLATE_NOOP("Effects", "Fish Eye")},
    {"Distort", 16, QT_TRANSLATE_NOOP("Effects", "Textured Glass")},
    {"Stylize", 1, QT_TRANSLATE_NOOP("Effects", "Emboss")},
    {"Stylize", 2, QT_TRANSLATE_NOOP("Effects", "Emboss [Color] ")},
    {"Stylize", 3, QT_TRANSLATE_NOOP("Effects", "Diffuse")},
    {"Stylize", 6, QT_TRANSLATE_NOOP("Effects", "Negative")},
    {"Stylize", 7, QT_TRANSLATE_NOOP("Effects", "NeonTrace")},
    {"Stylize", 8, QT_TRANSLATE_NOOP("Effects", "Posterize")},
    {"Stylize", 9, QT_TRANSLATE_NOOP("Effects", "Solarize")},
    {"Stylize", 10, QT_TRANSLATE_NOOP("Effects", "Black and White")},
    {"Stylize", 13, QT_TRANSLATE_NOOP("Effects", "Heat")},
    {"Stylize", 14, QT_TRANSLATE_NOOP("Effects", "Night")},
    {"Stylize", 15, QT_TRANSLATE_NOOP("Effects", "Ice")},
    {"Stylize", 16, QT_TRANSLATE_NOOP("Effects", "Aqua ")},
    {"Stylize", 17, QT_TRANSLATE_NOOP("Effects", "Strange")},
    {"Stylize", 18, QT_TRANSLATE_NOOP("Effects", "Darkness")},
    {"Stylize", 19, QT_TRANSLATE_NOOP("Effects", "Africa")},
    {"Buttonize", 0, QT_TRANSLATE_NOOP("Effects", "Buttonize : Smooth")},
    {"Buttonize", 1, QT_TRANSLATE_NOOP("Effects", "Buttonize : Simple")},
    {"Buttonize", 3, QT_TRANSLATE_NOOP("Effects", "Buttonize : Ellipse1")},
    {"Buttonize", 4, QT_TRANSLATE_NOOP("Effects", "Buttonize : Ellipse2")},
    {"Buttonize", 5, QT_TRANSLATE_NOOP("Effects", "Buttonize : Ellipse3")},
    {"Others", 0, QT_TRANSLATE_NOOP("Effects", "Rects")},
    {"Others", 1, QT_TRANSLATE_NOOP("Effects", "Comic")},
    {"Others", 2, QT_TRANSLATE_NOOP("Effects", "Crazy Lines")},
    {"Effects", 0, QT_TRANSLATE_NOOP("Effects", "Rotate 90 &Right")},
    {"Effects", 1, QT_TRANSLATE_NOOP("Effects", "Rotate 90 &Left")},
    {"Effects", 2, QT_TRANSLATE_NOOP("Effects", "&Arbitrary Rotate")},
    {"Effects", 4, QT_TRANSLATE_NOOP("Effects", "Flip &Horizontal")},
    {"Effects", 5, QT_TRANSLATE_NOOP("Effects", "Flip &Vertical")},
    {"Effects", 7, QT_TRANSLATE_NOOP("Effects", "Wave")},
    {"Effects", 8, QT_TRANSLATE_NOOP("Effects", "Tile&1")},
    {"Effects", 9, QT_TRANSLATE_NOOP("Effects", "Tile&2")},
    {"Effects", 10, QT_TRANSLATE_NOOP("Effects", "&Mosaic")},
    {"Effects", 11, QT_TRANSLATE_NOOP("Effects", "Add &Noise")},
    {"Effects", 13, QT_TRANSLATE_NOOP("Effects", "Reflect [Lef&tRight]")},
    {"Effects", 14, QT_TRANSLATE_NOOP("Effects", "Reflect [Up&Down]")},
    {"Effects", 16, QT_TRANSLATE_NOOP("Effects", "Re&size")},
};

} // namespace

const std::vector<std::string>& FilterGroups()
{
    // Built once on the first call and returned by reference for the rest of the run. The macro
    // yields the text itself, so these are the untranslated names that the Group fields of kItems
    // are compared with. "Effects" is left out because its items belong to the top menu, not to
    // "F&ilters".
    static const std::vector<std::string> groups = {
        QT_TRANSLATE_NOOP("Effects", "Color"),     QT_TRANSLATE_NOOP("Effects", "Outline"),
        QT_TRANSLATE_NOOP("Effects", "Distort"),   QT_TRANSLATE_NOOP("Effects", "Stylize"),
        QT_TRANSLATE_NOOP("Effects", "Buttonize"), QT_TRANSLATE_NOOP("Effects", "Others")};
    return groups;
}

std::vector<EffectMenuItem> EffectMenuItems(const std::string& group)
{
    std::vector<EffectMenuItem> items;
    // Scans the whole table on each call and copies the matching items out. An unknown or
    // misspelled group gives an empty vector, not an error.
    for (const EffectMenuItem& item : kItems)
        if (group == item.Group)
            items.push_back(item);
    return items;
}

std::string PlainCaption(const char* caption)
{
    std::string plain;
    // Removes every "&", doubled ones included: "Rotate 90 &Right" gives "Rotate 90 Right" and
    // "Tile&1" gives "Tile1". The caption is read up to its terminating zero, so it must not be
    // null.
    for (const char* p = caption; *p; ++p)
        if (*p != '&')
            plain += *p;
    return plain;
}

} // namespace vt::converter
