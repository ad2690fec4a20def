/*
 * Draws the print bed as grid lines, a rim and a plate, with separate branches for round and
 * rectangular beds. setUp() stores size, spacings and colours and has to run before draw() shows
 * anything useful. draw() then rebuilds both line sets from these values on each call, so a
 * changed size or spacing shows in the next frame. The line builders only fill point lists and
 * need no graphics context.
 */
#include "view/bed_grid.h"

#include <cmath>

#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/texture.h"
#include "view/draw_primitives.h"

namespace {

// Lowest byte first: 0x80112233 gives 0x33, 0x22, 0x11, 0x80, which is the red, green, blue, alpha
// order glColor4ub takes.
void unpack(uint32_t c, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(c >> (8 * i));
}

// The count is of points, two to a line. The index list is shared by all calls and only grows;
// entry i holds i, so a shorter set simply uses its front part.
void drawLineSet(const std::vector<Vec3>& points, int count, const uint8_t colour[4]) {
    // An empty set must stop here, since points[0] is read below.
    if (count <= 0) return;
    static std::vector<uint32_t> indices;
    if (indices.size() < static_cast<size_t>(count)) {
        indices.resize(static_cast<size_t>(count));
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i);
    }
    glColor4ub(colour[0], colour[1], colour[2], colour[3]);
    gfxSetVertexStreamAlt(&points[0].x, count);
    gfxDrawElements(GL_LINES, indices.data(), count);
}

}  // namespace

grid3d::grid3d(int32_t k, const Vec3& o, const Vec3& s, const Vec2& large, const Vec2& small, uint32_t grid,
               uint32_t div, uint32_t rim, uint32_t brim) {
    setUp(k, o, s, large, small, grid, div, rim, brim);
}

// Can be called again to change the bed. The plate colour is not among the arguments and keeps its
// value until setPlateColour().
void grid3d::setUp(int32_t k, const Vec3& o, const Vec3& s, const Vec2& large, const Vec2& small, uint32_t grid,
                   uint32_t div, uint32_t rim, uint32_t brim) {
    logInfo("Creating grid");
    kind = k;
    origin = o;
    size = s;
    largeSpacing = large;
    smallSpacing = small;
    setColours(grid, div, rim, brim);
    centreOffset.x = centreOffset.z = 0.f;
    material = std::make_shared<CIwMaterial>();
    material->setColour2(0xffffffffu);
    material->setSpecular(0);
    material->shininess = 0.f;
    material->setColour(grid);
    radius = s.x;
}

void grid3d::setPlateColour(uint32_t plate) { unpack(plate, gridPlateColour); }

void grid3d::setColours(uint32_t grid, uint32_t div, uint32_t rim, uint32_t brim) {
    unpack(grid, gridColour);
    unpack(div, gridDivColour);
    unpack(rim, gridRimColour);
    unpack(brim, gridBrimColour);
}

// Lines start at the negative edge and stop short of the positive one. A width of 200 with a
// spacing of 5 gives x = -100, -95 up to 95: 40 lines, or 80 points, with none at 100.
int grid3d::buildRectangularPoints(const Vec2& spacing, std::vector<Vec3>& points) const {
    points.clear();
    const float hx = size.x / 2.f, hz = size.y / 2.f;
    // Written as a negated test so that NaN is refused along with zero and negative spacings; with
    // a zero step the loops below would not end.
    if (!(spacing.x > 0.f) || !(spacing.y > 0.f)) return 0;
    for (float x = -hx; x < hx; x += spacing.x) {
        points.push_back({x, 0.f, -hz});
        points.push_back({x, 0.f, hz});
    }
    for (float z = -hz; z < hz; z += spacing.y) {
        points.push_back({-hx, 0.f, z});
        points.push_back({hx, 0.f, z});
    }
    return static_cast<int>(points.size());
}

// Each grid line is cut to a circle 3 units inside the radius by stepping from the edge until a
// point lies within it. With radius 65 the circle is 62; at spacing 5 the line x = 60 first fits
// at z = -15 and is mirrored to 15, while x = 65 never fits and gives no line.
int grid3d::buildRoundBedPoints(const Vec2& spacing, std::vector<Vec3>& points) const {
    const int16_t b = static_cast<int16_t>(static_cast<int>(size.x - 3.f));
    const float bf = b;
    points.clear();
    if (b <= 0) return 0;
    // Room for the largest case: two directions of 2b + 1 lines with two points each, which is 8b
    // + 4.
    points.reserve(static_cast<size_t>(b + 1) * 8);
    for (int c = -b; c <= b; ++c) {
        const float x = spacing.x * static_cast<float>(c);
        for (float z = -bf; z < size.y; z += 1.f)
            if (std::sqrt(x * x + z * z) < bf) {
                points.push_back({x, 0.f, z});
                points.push_back({x, 0.f, -z});
                break;
            }
    }
    for (int c = -b; c <= b; ++c) {
        const float z = spacing.y * static_cast<float>(c);
        for (float x = -bf; x < size.y; x += 1.f)
            if (std::sqrt(x * x + z * z) < bf) {
                points.push_back({x, 0.f, z});
                points.push_back({-x, 0.f, z});
                break;
            }
    }
    return static_cast<int>(points.size());
}

void grid3d::draw(float rimWidth, float brimWidth, bool drawBrim, bool drawGridLines) {
    gfxSetUVStream(nullptr);
    gfxSetColourStream(nullptr);
    gfxSetNormalStream(nullptr);
    static std::vector<Vec3> fine, division;
    if (kind != 0) {
        const float hx = size.x / 2.f, hz = size.y / 2.f;
        if (drawGridLines) {
            finePointCount = static_cast<uint32_t>(buildRectangularPoints(smallSpacing, fine));
            drawLineSet(fine, static_cast<int>(finePointCount), gridColour);
            divisionPointCount = static_cast<uint32_t>(buildRectangularPoints(largeSpacing, division));
            drawLineSet(division, static_cast<int>(divisionPointCount), gridDivColour);
        }
        // Culling is off so that the flat triangles show from above and below, whichever way they
        // are wound.
        glDisable(GL_CULL_FACE);
        glColor4ub(gridRimColour[0], gridRimColour[1], gridRimColour[2], 255);
        const float ix = hx - rimWidth, iz = hz - rimWidth;
        // Both corner lists run in the same order, so side s of the rim is the quad between
        // corners s and n, split into two triangles; n wraps from 3 to 0 to close the frame.
        const Vec3 o[4] = {{-hx, 0, -hz}, {hx, 0, -hz}, {hx, 0, hz}, {-hx, 0, hz}};
        const Vec3 in[4] = {{-ix, 0, -iz}, {ix, 0, -iz}, {ix, 0, iz}, {-ix, 0, iz}};
        for (int s = 0; s < 4; ++s) {
            const int n = (s + 1) % 4;
            drawTriangle(o[s], o[n], in[n]);
            drawTriangle(o[s], in[n], in[s]);
        }
        glColor4ub(gridPlateColour[0], gridPlateColour[1], gridPlateColour[2], gridPlateColour[3]);
        // The plate lies 0.1 below the lines and the rim so that they do not compete for the same
        // depth.
        drawTriangle({-ix, -0.1f, -iz}, {ix, -0.1f, -iz}, {ix, -0.1f, iz});
        drawTriangle({-ix, -0.1f, -iz}, {ix, -0.1f, iz}, {-ix, -0.1f, iz});
        if (drawBrim) glColor4ub(gridBrimColour[0], gridBrimColour[1], gridBrimColour[2], gridBrimColour[3]);
    } else {
        const float r = radius;
        if (drawGridLines) {
            finePointCount = static_cast<uint32_t>(buildRoundBedPoints(smallSpacing, fine));
            drawLineSet(fine, static_cast<int>(finePointCount), gridColour);
            divisionPointCount = static_cast<uint32_t>(buildRoundBedPoints(largeSpacing, division));
            drawLineSet(division, static_cast<int>(divisionPointCount), gridDivColour);
        }
        glDisable(GL_CULL_FACE);
        glColor4ub(gridRimColour[0], gridRimColour[1], gridRimColour[2], 255);
        // The rim leaves out 0.05 radians on each side of -pi/2, about 6.5 units in all at radius
        // 65. The four triangles below, mirrored about x = 0 at the edge z = -r, sit at that gap.
        drawRingSector({0, 0, 0}, 0, r, r - rimWidth, -1.5207964f, 4.6623888f);
        drawTriangle({-3.5f, 0, -r}, {-3.5f, 0, 3 - r}, {-2, 0, 3 - r});
        drawTriangle({-3.5f, 0, 1.5f - r}, {-3.5f, 0, 3 - r}, {0, 0, 3 - r});
        drawTriangle({3.5f, 0, -r}, {2, 0, 3 - r}, {3.5f, 0, 3 - r});
        drawTriangle({3.5f, 0, 1.5f - r}, {0, 0, 3 - r}, {3.5f, 0, 3 - r});
        if (drawBrim) {
            glColor4ub(gridBrimColour[0], gridBrimColour[1], gridBrimColour[2], gridBrimColour[3]);
            // The outline is a full ring 0.25 wide, lifted by 0.02 to stay clear of the grid
            // lines. Radius 65, rim 3 and brim 5 put it from 56.875 to 57.125.
            const float br = r - rimWidth - brimWidth;
            drawRingSector({0, 0.02f, 0}, 0, br + 0.125f, br - 0.125f, -1.5707964f, 4.712389f);
        }
        glColor4ub(gridPlateColour[0], gridPlateColour[1], gridPlateColour[2], gridPlateColour[3]);
        drawRingSector({0, -0.1f, 0}, 0, 0.f, r - rimWidth, 0.f, 6.2831855f);
    }
    // Culling is switched on again whatever it was before the call.
    glEnable(GL_CULL_FACE);
}
