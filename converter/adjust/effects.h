// The effects and filters of the export image: the table of every menu item
// (group, index, caption, effect code, sliders), the one entry point that
// runs an effect code with its values on an image, and the replay of the
// default effect stored in the settings record. Nothing here needs a window,
// so the conversion run uses the same calls as the effect dialog.
#pragma once

#include "converter/conversion/effectcalls.h"
#include "converter/shell/settings.h"
#include "imaging/pixeleffects.h"

#include <array>
#include <string>
#include <vector>

namespace vt::converter {

inline constexpr int kNoEffect = -1;
inline constexpr int kResizeCode = 1060;

enum class TEffectKind {
    OneShot,     // runs at once
    Slider,      // opens the effect dialog, a component operation
    Pixel,       // opens the effect dialog, computed by the pixel engine
    MaskEllipse, // asks for a colour
    Resize,      // the resize dialog
    Nothing,     // hidden items that do nothing
};

struct TEffectInfo {
    TEffectKind kind = TEffectKind::Nothing;
    int code = kNoEffect;
    const char* group = "";   // "Color", "Outline", ..., "Effects"
    int menuIndex = 0;
    const char* caption = ""; // as in the menu, with its "&"
    int sliders = 0;          // 1: the middle one; 2: first and middle; 3
    std::array<const char*, 3> labels{"", "", ""};
    int minimum = 0;
    int maximum = 0;
    int initial = 0;

    // The caption without its "&".
    std::string EffectCaption() const;
    bool IsEffectsGroup() const;
};

// Every item of the "Effec&ts" and "F&ilters" menus (Undo and Redo aside),
// by group and menu index.
const std::vector<TEffectInfo>& EffectTable();
// The item of |code|; null for codes no item has.
const TEffectInfo* FindEffect(int code);
const TEffectInfo* FindMenuItem(const std::string& group, int menuIndex);

// The codes whose depth is given by the pixel engine.
inline bool IsPixelCode(int code) { return imaging::IsPixelEffect(code); }

enum class TRunResult { Done, Failed, Cancelled };

// Runs effect |code| on |image| with the slider values: component operations
// (one-shot codes too) through the component, the pixel effects with depth
// p2 / 100 through the pixel engine (|progress| may stop them, leaving the
// image as it was). Resize, Mask Ellipse and unknown codes fail. A failure
// leaves the image unchanged.
TRunResult RunEffectCode(TImageComponent& image, int code, const TEffectValues& values,
                         const imaging::TPixelProgress& progress = {});

// The rotation background: the transparent colour when one is set, else
// white.
uint32_t EffectBackground(int32_t transparentColour);

// Resizes as the stored default resize says: to ResizeWidth x ResizeHeight
// pixels, or by those percentages of the image's size, each rounded to
// nearest with halves to even.
bool ApplyDefaultResize(TImageComponent& image, const SettingsRecord& settings);

// Replays the stored default effect (code, three values, tick) on |image|;
// false when there is none or it failed (the image unchanged).
bool ApplyDefaultEffect(TImageComponent& image, const SettingsRecord& settings, int32_t transparentColour);

// Stores |code| with its values as the default effect.
void StoreDefaultEffect(SettingsRecord& settings, int code, const TEffectValues& values);

// A short description of the stored default effect for the options summary,
// e.g. "Tweak Gamma (15)" or "Resize 50 % x 50 %"; empty when none is set.
std::string DefaultEffectText(const SettingsRecord& settings);

} // namespace vt::converter
