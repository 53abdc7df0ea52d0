#include "commands.h"

namespace vt::converter {

namespace {

const EffectMenuItem kItems[] = {
    {"Color", 0, "Colorize"},
    {"Color", 1, "Color Balance"},
    {"Color", 2, "Contrast / Brightness"},
    {"Color", 3, "Tweak Gamma"},
    {"Color", 4, "GrayScale"},
    {"Color", 6, "Swap Red Blue"},
    {"Color", 7, "Swap Red Green"},
    {"Color", 8, "Swap Green Blue"},
    {"Outline", 0, "Blur"},
    {"Outline", 1, "Soften"},
    {"Outline", 2, "Sharpen"},
    {"Outline", 4, "High-Pass"},
    {"Outline", 5, "Anti Alias"},
    {"Outline", 6, "Find Edges"},
    {"Outline", 7, "Enhance Edge"},
    {"Outline", 8, "Mask Ellipse"},
    {"Distort", 0, "Ripple : Sine"},
    {"Distort", 1, "Ripple : Tooth"},
    {"Distort", 2, "Ripple : Random"},
    {"Distort", 3, "Ripple : Triangle"},
    {"Distort", 5, "Shake : UpDown"},
    {"Distort", 6, "Shake : LeftRight"},
    {"Distort", 7, "Stretch : UpLeft"},
    {"Distort", 8, "Stretch : UpRight"},
    {"Distort", 9, "Stretch : DownLeft"},
    {"Distort", 10, "Stretch : DownRight"},
    {"Distort", 13, "Wind"},
    {"Distort", 14, "Swirl"},
    {"Distort", 15, "Fish Eye"},
    {"Distort", 16, "Textured Glass"},
    {"Stylize", 1, "Emboss"},
    {"Stylize", 2, "Emboss [Color] "},
    {"Stylize", 3, "Diffuse"},
    {"Stylize", 6, "Negative"},
    {"Stylize", 7, "NeonTrace"},
    {"Stylize", 8, "Posterize"},
    {"Stylize", 9, "Solarize"},
    {"Stylize", 10, "Black and White"},
    {"Stylize", 13, "Heat"},
    {"Stylize", 14, "Night"},
    {"Stylize", 15, "Ice"},
    {"Stylize", 16, "Aqua "},
    {"Stylize", 17, "Strange"},
    {"Stylize", 18, "Darkness"},
    {"Stylize", 19, "Africa"},
    {"Buttonize", 0, "Buttonize : Smooth"},
    {"Buttonize", 1, "Buttonize : Simple"},
    {"Buttonize", 3, "Buttonize : Ellipse1"},
    {"Buttonize", 4, "Buttonize : Ellipse2"},
    {"Buttonize", 5, "Buttonize : Ellipse3"},
    {"Others", 0, "Rects"},
    {"Others", 1, "Comic"},
    {"Others", 2, "Crazy Lines"},
    {"Effects", 0, "Rotate 90 &Right"},
    {"Effects", 1, "Rotate 90 &Left"},
    {"Effects", 2, "&Arbitrary Rotate"},
    {"Effects", 4, "Flip &Horizontal"},
    {"Effects", 5, "Flip &Vertical"},
    {"Effects", 7, "Wave"},
    {"Effects", 8, "Tile&1"},
    {"Effects", 9, "Tile&2"},
    {"Effects", 10, "&Mosaic"},
    {"Effects", 11, "Add &Noise"},
    {"Effects", 13, "Reflect [Lef&tRight]"},
    {"Effects", 14, "Reflect [Up&Down]"},
    {"Effects", 16, "Re&size"},
};

} // namespace

const std::vector<std::string>& FilterGroups()
{
    static const std::vector<std::string> groups = {"Color", "Outline", "Distort", "Stylize", "Buttonize", "Others"};
    return groups;
}

std::vector<EffectMenuItem> EffectMenuItems(const std::string& group)
{
    std::vector<EffectMenuItem> items;
    for (const EffectMenuItem& item : kItems)
        if (group == item.Group)
            items.push_back(item);
    return items;
}

std::string PlainCaption(const char* caption)
{
    std::string plain;
    for (const char* p = caption; *p; ++p)
        if (*p != '&')
            plain += *p;
    return plain;
}

} // namespace vt::converter
