// The layout of the "Effec&ts" and "F&ilters" menus: each item's group, its
// index in its menu (the number the effect code is built from) and its
// caption. Indices missing from a menu are separators or hidden items.
#pragma once

#include <string>
#include <vector>

// Captions and group names are translated where they are shown, in the
// context "Effects" (EffectText in the main window).
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace vt::converter {

struct EffectMenuItem {
    const char* Group;   // "Color", "Outline", "Distort", "Stylize", "Buttonize", "Others", "Effects"
    int MenuIndex;
    const char* Caption; // as shown, with its access key
};

// The sub-menus of "F&ilters", in order.
const std::vector<std::string>& FilterGroups();
// Every item of one group, in menu order.
std::vector<EffectMenuItem> EffectMenuItems(const std::string& group);
// The caption with every "&" removed.
std::string PlainCaption(const char* caption);

} // namespace vt::converter
