/*
 * Maps each numeric effect code to a callable that runs one imaging-component operation, turning
 * the slider values p1, p2 and p3, the tick and the background colour into that operation's
 * arguments. Small factory functions wrap member-function pointers by their signature, and one
 * static table holds the codes. IsComponentEffect and CallComponentEffect both consult that table,
 * so a code added there becomes known to both at once.
 */
#include "effectcalls.h"

#include <functional>
#include <unordered_map>

namespace vt::converter {

namespace {

using Call = std::function<bool(TImageComponent&, const TEffectValues&)>;

// The dialog allows 0 ... 10 steps.
constexpr int kMaxSteps = 10;

// Wraps a one-step filter so it repeats p2 times. A p2 outside 0 to kMaxSteps, or a picture of
// width zero, is refused before any step runs. With p2 = 0 the result is true and the picture is
// untouched; with p2 = 3 the step runs three times, and the first failing step ends the loop with
// false.
Call Steps(bool (TImageComponent::*step)())
{
    return [step](TImageComponent& c, const TEffectValues& v) {
        if (v.p2 < 0 || v.p2 > kMaxSteps || c.ImageWidth() == 0)
            return false;
        for (int i = 0; i < v.p2; ++i)
            if (!(c.*step)())
                return false;
        return true;
    };
}

// The operation takes no arguments, so all slider values are ignored.
Call Plain(bool (TImageComponent::*op)())
{
    return [op](TImageComponent& c, const TEffectValues&) { return (c.*op)(); };
}

Call OnP2(bool (TImageComponent::*op)(int))
{
    return [op](TImageComponent& c, const TEffectValues& v) { return (c.*op)(v.p2); };
}

Call OnP1P2(bool (TImageComponent::*op)(int, int))
{
    return [op](TImageComponent& c, const TEffectValues& v) { return (c.*op)(v.p1, v.p2); };
}

Call OnP1P2P3(bool (TImageComponent::*op)(int, int, int))
{
    return [op](TImageComponent& c, const TEffectValues& v) { return (c.*op)(v.p1, v.p2, v.p3); };
}

// p2 is read in thousandths: a slider value of 250 passes 0.25.
Call OnThousandths(bool (TImageComponent::*op)(float))
{
    return [op](TImageComponent& c, const TEffectValues& v) { return (c.*op)(float(v.p2) / 1000.0f); };
}

// The angle is fixed when the table is built; only the background comes from the values.
Call Turn(double degrees)
{
    return [degrees](TImageComponent& c, const TEffectValues& v) { return c.Rotate(degrees, v.background); };
}

// The table is built once, on first use, as a function-local static. Codes are its keys, so each
// code maps to exactly one call.
const std::unordered_map<int, Call>& Table()
{
    using C = TImageComponent;
    static const std::unordered_map<int, Call> table{
        {200, OnP1P2P3(&C::Colorize)},
        {204, OnP1P2P3(&C::ColorBalance)},
        {1, [](C& c, const TEffectValues& v) {
             // Contrast runs on the brightened picture; a refused second
             // step must not leave the first one behind.
             TImageBitmap before = c.Bitmap();
             if (!c.Brightness(v.p1))
                 return false;
             if (c.Contrast(v.p2))
                 return true;
             c.SetBitmap(std::move(before));
             return false;
         }},
        {205, [](C& c, const TEffectValues& v) {
             // p2 is in tenths: 15 gives gamma 1.5.
             float gamma = float(v.p2) / 10.0f;
             return c.TweakGamma(gamma);
         }},
        {1004, Plain(&C::GrayScale)},
        {1006, Plain(&C::SwapRedBlue)},
        {1007, Plain(&C::SwapRedGreen)},
        {1008, Plain(&C::SwapGreenBlue)},
        {9, Steps(&C::BlurStep)},
        {206, Steps(&C::SoftenStep)},
        {10, Steps(&C::SharpenStep)},
        {1014, Plain(&C::HighPass)},
        {1015, Plain(&C::AntiAlias)},
        {1016, Plain(&C::FindEdges)},
        {1017, Plain(&C::EnhanceEdge)},
        {210, OnP2(&C::RippleSine)},
        {211, OnP2(&C::RippleTooth)},
        {212, OnP2(&C::RippleRandom)},
        {213, OnP2(&C::RippleTriangle)},
        {215, OnThousandths(&C::ShakeUpDown)},
        {216, OnThousandths(&C::ShakeLeftRight)},
        {1027, Plain(&C::StretchUpLeft)},
        {1028, Plain(&C::StretchUpRight)},
        {1029, Plain(&C::StretchDownLeft)},
        {1030, Plain(&C::StretchDownRight)},
        {217, OnP2(&C::Wind)},
        {218, OnP2(&C::Swirl)},
        {219, [](C& c, const TEffectValues& v) { return c.FishEye(float(v.p2) / 100.0f); }},
        {220, [](C& c, const TEffectValues& v) { return c.TexturedGlass(float(v.p1), v.p2); }},
        {221, Steps(&C::EmbossStep)},
        {222, Steps(&C::EmbossColorStep)},
        {12, OnP2(&C::Diffuse)},
        {1036, Plain(&C::Negative)},
        {1037, Plain(&C::NeonTrace)},
        {230, OnP2(&C::Posterize)},
        {231, OnP2(&C::Solarize)},
        {240, OnP2(&C::ButtonizeSmooth)},
        {241, OnP1P2(&C::ButtonizeSimple)},
        {243, OnP1P2(&C::ButtonizeEllipse1)},
        {244, OnP1P2(&C::ButtonizeEllipse2)},
        {245, OnP1P2(&C::ButtonizeEllipse3)},
        {1040, Turn(-90)},
        {1041, Turn(90)},
        {107, [](C& c, const TEffectValues& v) { return c.Rotate(v.p2, v.background); }},
        {1044, Plain(&C::FlipHorizontal)},
        {1045, Plain(&C::FlipVertical)},
        {250, OnP2(&C::Tile1)},
        {251, OnP2(&C::Tile2)},
        {252, OnP1P2(&C::Mosaic)},
        {117, [](C& c, const TEffectValues& v) { return c.AddNoise(v.p2, v.tick); }},
        {1053, Plain(&C::ReflectLeftRight)},
        {1054, Plain(&C::ReflectUpDown)},
    };
    return table;
}

} // namespace

bool IsComponentEffect(int code)
{
    // Membership alone decides the answer, not whether the call would succeed on a given picture.
    return Table().count(code) != 0;
}

bool CallComponentEffect(TImageComponent& image, int code, const TEffectValues& values)
{
    const auto it = Table().find(code);
    // An unknown code gives false without touching the image; otherwise the result is the
    // operation's own.
    return it != Table().end() && it->second(image, values);
}

} // namespace vt::converter
