#pragma once
// Layout vocabulary: dimensions with units, four sides, visibility, gravity and layout kinds.
#include <cstdint>

namespace ovu {

enum Unit : int32_t {
    UnitPx = 0,
    UnitPt = 1,
    UnitSp = 2,
    UnitPercent = 3,
    UnitPercentScreen = 4,
    UnitFill = 5,
    UnitContent = 6,
    UnitSmall = 7,
    UnitMedium = 8,
    UnitLarge = 9,
};

struct Dimension {
    float value = 0.f;
    int32_t unit = UnitPx;
};

// Values in the order top, right, bottom, left, then the four units in the same order.
struct Padding {
    float top = 0, right = 0, bottom = 0, left = 0;
    int32_t topUnit = UnitPx, rightUnit = UnitPx, bottomUnit = UnitPx, leftUnit = UnitPx;

    // Left (horizontal) or top side in pixels; sides resolve against the parent size of their axis.
    float resolveStart(bool horizontal, float parentSize) const;
    float resolveEnd(bool horizontal, float parentSize) const;
};

enum Visibility : int32_t {
    Collapsed = 0,
    Hidden = 1,
    Overlapping = 2,
    Visible = 3,
    ClippedOverlapping = 6,
    Clipped = 7,
};
constexpr int32_t kVisTakesSpace = 1;
constexpr int32_t kVisDrawn = 2;
constexpr int32_t kVisClipped = 4;

enum Gravity : int32_t { Start = 0, Center = 1, End = 2 };

enum LayoutKind : int32_t { Horizontal = 0, Vertical = 1, HorizontalGrid = 2, VerticalGrid = 3 };

// Name tables for the reader's enumeration reads (null-terminated; "" never matches).
extern const char* const kGravityNames[];
extern const char* const kVisibilityNames[];
extern const char* const kLayoutNames[];

// Display metrics used by the unit conversions (owned by the runtime; defaults without one).
struct DisplayMetrics {
    float dpiScale = 1.f;
    float uiScale = 1.f;
    int32_t displayMin = 0;
};
DisplayMetrics displayMetrics();

// px/pt/sp floored, % of parentSize and %s of the display minimum unfloored, others floored.
float resolveDimension(float value, int32_t unit, float parentSize);

}  // namespace ovu
