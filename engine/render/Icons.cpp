/*
 * Draws the interface's icons as filled and stroked shapes in an ImGui draw list, picked by name.
 * DrawIcon stretches three of the names over the whole rectangle; for the rest it finds a function
 * in kGlyphs and hands it a Pen set on the largest centred square. The Pen turns unit coordinates
 * into screen pixels and multiplies colours by the caller's tint, so a glyph function holds only
 * proportions and colours. Shapes are painted in call order, later over earlier, so moving a call
 * inside a glyph can hide a detail. No state is kept between calls.
 */
#include "engine/render/Icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace engine::render {

namespace {

constexpr float kPi = 3.14159265358979f;

// A colour without alpha; Pen::C and Mul add the alpha and the tint when they pack it. Neither
// helper clamps its result.
struct Rgb {
    float r, g, b;
    // Darkens for k below 1, so shades of one icon follow its base colour: kWood.Scaled(0.6f) is
    // (0.432, 0.3, 0.18).
    constexpr Rgb Scaled(float k) const { return {r * k, g * k, b * k}; }
    // Blends in a straight line, t = 0 giving this colour and t = 1 the other. (1.0, 0.72, 0.3)
    // moved 0.4 toward white gives (1.0, 0.832, 0.58).
    constexpr Rgb Toward(Rgb o, float t) const {
        return {r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t};
    }
};

constexpr Rgb kWhite{1.0f, 1.0f, 1.0f};
constexpr Rgb kWood{0.72f, 0.5f, 0.3f};
constexpr Rgb kSteel{0.86f, 0.88f, 0.93f};

// Up to this many points per polygon; glyphs stay well below it.
constexpr int kMaxPoints = 48;

// A polygon's corners in screen pixels, in a fixed buffer so that drawing a glyph needs no heap
// memory here. Only the first n entries count.
struct Points {
    std::array<ImVec2, kMaxPoints> p{};
    int n = 0;
    void Add(ImVec2 v) {
        // A point past the limit is dropped rather than written outside the array, which would cut
        // a corner off the shape. The fullest polygon below is an ellipse, with at most 40 points.
        if (n < kMaxPoints) {
            p[static_cast<std::size_t>(n++)] = v;
        }
    }
};

// Draws in the unit square of a glyph: (0, 0) top-left, (1, 1) bottom-right.
struct Pen {
    // Borrowed from DrawIcon's caller. Glyphs also use it directly for curves and outlines the Pen
    // has no helper for, and must then convert points with P and lengths with L themselves.
    ImDrawList& list;
    ImVec2 origin;
    float size;
    // Red, green, blue and alpha as floats from 0 to 1, unpacked once by DrawIcon.
    ImVec4 tint;

    // Unit position to screen pixels. With the origin at (100, 50) and a size of 40, P(0.5, 0.25)
    // is (120, 60).
    ImVec2 P(float x, float y) const { return {origin.x + x * size, origin.y + y * size}; }
    ImVec2 P(ImVec2 v) const { return P(v.x, v.y); }
    // Scales a length only, without the origin. Radii, thicknesses and corner roundings go through
    // here, so strokes grow with the icon.
    float L(float v) const { return v * size; }
    // Multiplies by the tint channel by channel, then clamps and packs. A white tint leaves the
    // glyph's own colour, and a glyph drawn in kWhite takes the tint's colour exactly; the tint's
    // alpha fades all parts of the icon together.
    ImU32 C(Rgb c, float alpha = 1.0f) const {
        return ImGui::ColorConvertFloat4ToU32(
            ImVec4(std::clamp(c.r * tint.x, 0.0f, 1.0f), std::clamp(c.g * tint.y, 0.0f, 1.0f),
                   std::clamp(c.b * tint.z, 0.0f, 1.0f), std::clamp(alpha * tint.w, 0.0f, 1.0f)));
    }
    // The same glyph space shrunk into part of this one.
    Pen Inset(float x, float y, float s) const { return {list, P(x, y), size * s, tint}; }

    // Anti-aliased fills want clockwise points on screen; callers need not care.
    void FillConvex(Points& pts, ImU32 col) const {
        // The shoelace sum, twice the signed area, with the modulo joining the last point to the
        // first. Screen y grows downwards, so a clockwise outline is positive: (0,0), (1,0),
        // (1,1), (0,1) sums to 2.
        float area = 0.0f;
        for (int i = 0; i < pts.n; ++i) {
            const ImVec2 a = pts.p[static_cast<std::size_t>(i)];
            const ImVec2 b = pts.p[static_cast<std::size_t>((i + 1) % pts.n)];
            area += a.x * b.y - b.x * a.y;
        }
        if (area < 0.0f) {
            // Reverses the caller's own points, so their order after the call is not to be relied
            // on. Only the first n are turned round; the unused rest of the array stays behind
            // them.
            std::reverse(pts.p.begin(), pts.p.begin() + pts.n);
        }
        list.AddConvexPolyFilled(pts.p.data(), pts.n, col);
    }
    // Takes corners in unit coordinates, in order around the outline. Either direction will do
    // because FillConvex sorts that out, which lets mirrored halves be written with their corners
    // in the same sequence.
    void Poly(std::initializer_list<ImVec2> unit, ImU32 col) const {
        Points pts;
        for (const ImVec2 v : unit) {
            pts.Add(P(v));
        }
        FillConvex(pts, col);
    }
    void Tri(ImVec2 a, ImVec2 b, ImVec2 c, ImU32 col) const { Poly({a, b, c}, col); }
    // Corners are top-left then bottom-right. The rounding is in glyph units like the rest, so 0.1
    // on an icon 40 pixels wide is a 4 pixel radius.
    void Rect(float x0, float y0, float x1, float y1, ImU32 col, float rounding = 0.0f) const {
        list.AddRectFilled(P(x0, y0), P(x1, y1), col, L(rounding));
    }
    void Circle(float x, float y, float r, ImU32 col) const {
        list.AddCircleFilled(P(x, y), L(r), col, Segments(r));
    }
    // The stroke is centred on r and reaches half the thickness to each side: r 0.42 with
    // thickness 0.09 covers 0.375 to 0.465. Keep r plus that half within 0.5 for a centred ring,
    // or it leaves the icon's square.
    void Ring(float x, float y, float r, float thickness, ImU32 col) const {
        list.AddCircle(P(x, y), L(r), col, Segments(r), L(thickness));
    }
    void Line(ImVec2 a, ImVec2 b, float thickness, ImU32 col) const {
        list.AddLine(P(a), P(b), col, L(thickness));
    }
    // Angles are in radians from the right-hand side and grow clockwise on screen, as y points
    // down: kPi / 2 is the bottom, kPi the left, -kPi / 2 the top. When `to` is below `from` the
    // arc is swept the other way.
    void Arc(float x, float y, float r, float from, float to, float thickness, ImU32 col) const {
        // Segments / 2 can be as low as 5, which would show corners on a long sweep, hence the
        // floor of 8.
        list.PathArcTo(P(x, y), L(r), from, to, std::max(8, Segments(r) / 2));
        // Stroking also empties the list's path, so the next arc starts afresh instead of being
        // joined to this one.
        list.PathStroke(col, 0, L(thickness));
    }
    void Ellipse(float x, float y, float rx, float ry, ImU32 col) const {
        Points pts;
        // The longer radius decides the count. Segments stops at 40, so the points fit in the
        // buffer and none is dropped; the floor of 12 keeps small ellipses from looking angular.
        const int n = std::clamp(Segments(std::max(rx, ry)), 12, kMaxPoints);
        for (int i = 0; i < n; ++i) {
            const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
            pts.Add(P(x + rx * std::cos(a), y + ry * std::sin(a)));
        }
        FillConvex(pts, col);
    }
    // A star as a centre polygon and one triangle per point, so each piece is convex.
    void Star(float x, float y, int points, float outer, float inner, float turn, ImU32 col) const {
        Points centre;
        const auto at = [&](float r, float a) {
            return ImVec2(x + r * std::cos(a), y + r * std::sin(a));
        };
        // The angle between neighbouring tips; the inner corners lie half a step to either side of
        // each. Five points give tips 72 degrees apart and inner corners 36 degrees from them.
        const float step = 2.0f * kPi / static_cast<float>(points);
        for (int i = 0; i < points; ++i) {
            const float a = turn + step * static_cast<float>(i);
            // Collects one inner corner per tip, which together make a regular polygon. Its sides
            // are the bases of the triangles drawn here, so filling it at the end closes the
            // middle of the star.
            centre.Add(P(at(inner, a + step * 0.5f)));
            Tri(at(inner, a - step * 0.5f), at(outer, a), at(inner, a + step * 0.5f), col);
        }
        FillConvex(centre, col);
    }

    // More segments for larger circles, measured in pixels: r 0.3 on a 100 pixel icon is 30
    // pixels, so 27 segments, while on a 40 pixel icon 10.8 becomes the minimum of 10. The cap of
    // 40 must stay at or under kMaxPoints for Ellipse.
    int Segments(float r) const { return std::clamp(static_cast<int>(L(r) * 0.9f), 10, 40); }
};

// ------------------------------------------------------------ content glyphs

void Move(const Pen& pen) {
    // A cross of two bars with an arrowhead at each end. The heads' bases lie at 0.27 and 0.73,
    // inside the bars that run from 0.22 to 0.78, so no seam shows between them.
    const ImU32 c = pen.C({0.85f, 0.92f, 1.0f});
    pen.Rect(0.22f, 0.43f, 0.78f, 0.57f, c);
    pen.Rect(0.43f, 0.22f, 0.57f, 0.78f, c);
    pen.Tri({0.5f, 0.04f}, {0.7f, 0.27f}, {0.3f, 0.27f}, c);
    pen.Tri({0.5f, 0.96f}, {0.3f, 0.73f}, {0.7f, 0.73f}, c);
    pen.Tri({0.04f, 0.5f}, {0.27f, 0.3f}, {0.27f, 0.7f}, c);
    pen.Tri({0.96f, 0.5f}, {0.73f, 0.7f}, {0.73f, 0.3f}, c);
}

void SpearThrust(const Pen& pen) {
    const ImU32 shaft = pen.C(kWood);
    const ImU32 head = pen.C(kSteel);
    // The shaft goes first so that the head covers its upper end.
    pen.Line({0.1f, 0.9f}, {0.64f, 0.36f}, 0.075f, shaft);
    // Leaf-shaped head along the shaft's diagonal.
    pen.Poly({{0.56f, 0.44f}, {0.6f, 0.26f}, {0.94f, 0.06f}, {0.74f, 0.4f}}, head);
    // A short bar at right angles to the shaft: it runs along (1, 1) and the shaft along (1, -1).
    pen.Line({0.5f, 0.34f}, {0.66f, 0.5f}, 0.06f, head);
    // Thrust lines behind.
    pen.Line({0.06f, 0.62f}, {0.24f, 0.44f}, 0.04f, pen.C(kWhite, 0.85f));
    pen.Line({0.38f, 0.94f}, {0.56f, 0.76f}, 0.04f, pen.C(kWhite, 0.85f));
}

void Shield(const Pen& pen) {
    const Rgb base{0.55f, 0.72f, 0.98f};
    // Collected in pixels rather than unit coordinates, because both FillConvex and AddPolyline
    // below take screen points.
    Points outline;
    const auto add = [&](float x, float y) { outline.Add(pen.P(x, y)); };
    add(0.14f, 0.14f);
    add(0.5f, 0.08f);
    add(0.86f, 0.14f);
    add(0.86f, 0.46f);
    // Curved lower edges down to the point.
    for (int i = 1; i <= 6; ++i) {
        // A quadratic curve from (0.86, 0.46) to the tip at (0.5, 0.95), pulled towards (0.84,
        // 0.8). The loop starts at 1 because its starting point is already in the outline.
        // Halfway, t = 0.5 gives (0.76, 0.7525).
        const float t = static_cast<float>(i) / 6.0f;
        const float u = 1.0f - t;
        add(u * u * 0.86f + 2.0f * u * t * 0.84f + t * t * 0.5f,
            u * u * 0.46f + 2.0f * u * t * 0.8f + t * t * 0.95f);
    }
    // The left edge, climbing from the tip. It also skips step 0, since the first curve ended on
    // that very point; a repeated point would give the polygon an edge of zero length.
    for (int i = 1; i <= 5; ++i) {
        const float t = static_cast<float>(i) / 6.0f;
        const float u = 1.0f - t;
        add(u * u * 0.5f + 2.0f * u * t * 0.16f + t * t * 0.14f,
            u * u * 0.95f + 2.0f * u * t * 0.8f + t * t * 0.46f);
    }
    // The outline again, shrunk, as a dark groove inside the rim.
    Points groove;
    const ImVec2 centre = pen.P(0.5f, 0.48f);
    for (int i = 0; i < outline.n; ++i) {
        const ImVec2 p = outline.p[static_cast<std::size_t>(i)];
        // Each point moves to 0.8 of its distance from the centre: the corner (0.14, 0.14) lands
        // on (0.212, 0.208).
        groove.Add(ImVec2(centre.x + (p.x - centre.x) * 0.8f, centre.y + (p.y - centre.y) * 0.8f));
    }
    // The body has to come before the groove and the bands, which are painted on top of it.
    pen.FillConvex(outline, pen.C(base));
    pen.list.AddPolyline(groove.p.data(), groove.n, pen.C(base.Scaled(0.15f)), ImDrawFlags_Closed,
                         pen.L(0.05f));
    const ImU32 band = pen.C(base.Toward(kWhite, 0.6f));
    pen.Rect(0.45f, 0.14f, 0.55f, 0.84f, band);
    pen.Rect(0.18f, 0.36f, 0.82f, 0.46f, band);
}

void PowderKeg(const Pen& pen) {
    const Rgb base{0.78f, 0.52f, 0.3f};
    // The barrel is an ellipse, and the hoops are painted over it. They are as wide as its widest
    // part, so they stand out a little where the sides curve in.
    pen.Ellipse(0.5f, 0.62f, 0.3f, 0.32f, pen.C(base));
    const ImU32 hoop = pen.C(base.Scaled(0.35f));
    pen.Rect(0.2f, 0.44f, 0.8f, 0.49f, hoop);
    pen.Rect(0.2f, 0.76f, 0.8f, 0.81f, hoop);
    // The fuse is a curve drawn straight on the list. It ends at (0.7, 0.1), beneath the spark
    // drawn next around (0.72, 0.09), which hides its end.
    pen.list.AddBezierCubic(pen.P(0.5f, 0.32f), pen.P(0.5f, 0.18f), pen.P(0.66f, 0.22f),
                            pen.P(0.7f, 0.1f), pen.C({0.9f, 0.85f, 0.7f}), pen.L(0.04f));
    pen.Star(0.72f, 0.09f, 4, 0.1f, 0.03f, 0.0f, pen.C({1.0f, 0.9f, 0.3f}));
}

void PiercingArrow(const Pen& pen) {
    const Rgb base{0.95f, 0.88f, 0.65f};
    // The ring is drawn before the arrow so that the shaft passes over it on both sides.
    pen.Ring(0.5f, 0.5f, 0.26f, 0.07f, pen.C({0.95f, 0.4f, 0.3f}));
    const ImU32 c = pen.C(base);
    pen.Line({0.14f, 0.5f}, {0.8f, 0.5f}, 0.06f, c);
    pen.Tri({0.97f, 0.5f}, {0.76f, 0.37f}, {0.76f, 0.63f}, c);
    pen.Poly({{0.04f, 0.34f}, {0.14f, 0.34f}, {0.24f, 0.5f}, {0.14f, 0.5f}}, c);
    pen.Poly({{0.04f, 0.66f}, {0.14f, 0.66f}, {0.24f, 0.5f}, {0.14f, 0.5f}}, c);
}

void MirrorWard(const Pen& pen) {
    const Rgb base{0.7f, 0.95f, 1.0f};
    // Painted from back to front: handle, rim, glass, shine. The rim covers the top of the handle.
    pen.Rect(0.44f, 0.7f, 0.56f, 0.97f, pen.C(base.Scaled(0.8f)), 0.03f);
    pen.Ellipse(0.5f, 0.4f, 0.3f, 0.36f, pen.C(base));
    // Both radii are 0.08 smaller than the rim's, which leaves a band of that width around the
    // glass.
    pen.Ellipse(0.5f, 0.4f, 0.22f, 0.28f, pen.C(base.Scaled(0.45f)));
    const ImU32 shine = pen.C(kWhite);
    pen.Line({0.36f, 0.42f}, {0.5f, 0.22f}, 0.045f, shine);
    pen.Line({0.44f, 0.54f}, {0.62f, 0.28f}, 0.035f, shine);
}

// Two equal bars crossed at the centre, with two four-pointed sparks in opposite corners.
void Mend(const Pen& pen) {
    const ImU32 c = pen.C({0.4f, 1.0f, 0.55f});
    pen.Rect(0.37f, 0.12f, 0.63f, 0.88f, c, 0.07f);
    pen.Rect(0.12f, 0.37f, 0.88f, 0.63f, c, 0.07f);
    const ImU32 spark = pen.C({0.85f, 1.0f, 0.85f});
    pen.Star(0.84f, 0.16f, 4, 0.13f, 0.035f, 0.0f, spark);
    pen.Star(0.16f, 0.84f, 4, 0.1f, 0.03f, 0.0f, spark);
}

void Hush(const Pen& pen) {
    const Rgb base{0.8f, 0.72f, 1.0f};
    const ImU32 c = pen.C(base);
    pen.Rect(0.08f, 0.12f, 0.92f, 0.64f, c, 0.16f);
    // The bubble's tail starts at y 0.6, inside the bubble that ends at 0.64, so the two shapes
    // join without a gap.
    pen.Tri({0.22f, 0.6f}, {0.46f, 0.6f}, {0.18f, 0.88f}, c);
    const ImU32 dark = pen.C(base.Scaled(0.2f));
    for (const float x : {0.32f, 0.5f, 0.68f}) {
        pen.Circle(x, 0.38f, 0.055f, dark);
    }
    // Struck through: a dark cut with a bright line down its middle.
    pen.Line({0.1f, 0.92f}, {0.92f, 0.06f}, 0.13f, dark);
    pen.Line({0.1f, 0.92f}, {0.92f, 0.06f}, 0.05f, pen.C({1.0f, 0.45f, 0.5f}));
}

void FrostBind(const Pen& pen) {
    const ImU32 c = pen.C({0.65f, 0.9f, 1.0f});
    for (int arm = 0; arm < 6; ++arm) {
        // Six arms 60 degrees apart, the first pointing straight up because angle 0 would point
        // right. Its tip is at (0.5, 0.05).
        const float a = -kPi / 2.0f + static_cast<float>(arm) * kPi / 3.0f;
        const ImVec2 dir(std::cos(a), std::sin(a));
        const auto at = [&](float r) { return ImVec2(0.5f + dir.x * r, 0.5f + dir.y * r); };
        pen.Line(at(0.0f), at(0.45f), 0.06f, c);
        for (const float side : {-1.0f, 1.0f}) {
            // Two barbs leave each arm at 0.27 from the centre, 45 degrees to either side of it,
            // which makes the branching of the flake.
            const float b = a + side * kPi / 4.0f;
            const ImVec2 from = at(0.27f);
            pen.Line(from, {from.x + std::cos(b) * 0.14f, from.y + std::sin(b) * 0.14f}, 0.05f, c);
        }
    }
    pen.Circle(0.5f, 0.5f, 0.09f, c);
}

// A flame: a round body drawn out to a point up and to the right.
void Teardrop(const Pen& pen, ImVec2 centre, float r, ImVec2 tip, ImU32 col) {
    const float dx = tip.x - centre.x;
    const float dy = tip.y - centre.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float toward = std::atan2(dy, dx);
    // The angle at the centre between the direction of the tip and the points where lines from the
    // tip touch the circle. For centre (0.42, 0.6), tip (0.9, 0.06) and r 0.32, d is about 0.72
    // and the spread about 64 degrees. With the tip inside the circle acos has no answer, so the
    // spread is 0.
    const float spread = d > r ? std::acos(r / d) : 0.0f;
    Points pts;
    pts.Add(pen.P(tip));
    const int steps = 20;
    const float from = toward + spread;
    // Goes the long way round, from one touching point to the other, leaving out the part that
    // faces the tip. Closing the polygon through the tip then draws the two straight flanks.
    const float to = toward - spread + 2.0f * kPi;
    for (int i = 0; i <= steps; ++i) {
        // The loop includes both ends, so 20 steps give 21 points, 22 with the tip. More steps are
        // possible only while the total stays within kMaxPoints.
        const float a = from + (to - from) * static_cast<float>(i) / static_cast<float>(steps);
        pts.Add(pen.P(centre.x + r * std::cos(a), centre.y + r * std::sin(a)));
    }
    pen.FillConvex(pts, col);
}

void Fireball(const Pen& pen) {
    // Three layers from the outside in, dark to bright. In another order the large outer flame
    // would cover the others.
    Teardrop(pen, {0.42f, 0.6f}, 0.32f, {0.9f, 0.06f}, pen.C({1.0f, 0.45f, 0.1f}));
    Teardrop(pen, {0.42f, 0.62f}, 0.19f, {0.7f, 0.3f}, pen.C({1.0f, 0.85f, 0.3f}));
    pen.Circle(0.4f, 0.65f, 0.08f, pen.C({1.0f, 1.0f, 0.85f}));
}

void Cleave(const Pen& pen) {
    pen.Rect(0.45f, 0.06f, 0.55f, 0.95f, pen.C(kWood), 0.03f);
    const ImU32 blade = pen.C(kSteel);
    // The left blade; the right one mirrors it about x = 0.5. A mirrored outline runs round the
    // other way, and FillConvex turns whichever one needs it.
    pen.Poly({{0.45f, 0.22f},
              {0.22f, 0.08f},
              {0.1f, 0.2f},
              {0.06f, 0.36f},
              {0.1f, 0.52f},
              {0.22f, 0.64f},
              {0.45f, 0.5f}},
             blade);
    pen.Poly({{0.55f, 0.22f},
              {0.78f, 0.08f},
              {0.9f, 0.2f},
              {0.94f, 0.36f},
              {0.9f, 0.52f},
              {0.78f, 0.64f},
              {0.55f, 0.5f}},
             blade);
}

// A stroke that swells in the middle and tapers to both ends.
void Slash(const Pen& pen, ImVec2 from, ImVec2 to, float width, ImU32 col) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // The unit vector at right angles to the stroke. It divides by the length, so `from` and `to`
    // must be different points.
    const ImVec2 n(-dy / len, dx / len);
    Points pts;
    constexpr int kSteps = 8;
    for (int i = 0; i <= kSteps; ++i) {
        const float t = static_cast<float>(i) / kSteps;
        // Half the local width: 0 at the start, width / 2 in the middle, and 0 again at the end.
        const float w = width * std::sin(t * kPi) * 0.5f;
        pts.Add(pen.P(from.x + dx * t + n.x * w, from.y + dy * t + n.y * w));
    }
    // Comes back along the other side from step 7 to step 1. Steps 0 and 8 are left out because
    // the width is zero there and both sides share the point; that makes 9 + 7 = 16 points.
    for (int i = kSteps - 1; i > 0; --i) {
        const float t = static_cast<float>(i) / kSteps;
        const float w = width * std::sin(t * kPi) * 0.5f;
        pts.Add(pen.P(from.x + dx * t - n.x * w, from.y + dy * t - n.y * w));
    }
    pen.FillConvex(pts, col);
}

void BloodFrenzy(const Pen& pen) {
    const ImU32 c = pen.C({0.92f, 0.15f, 0.18f});
    // Three claw marks side by side, the middle one slightly wider, and a drop whose tip is
    // straight above its centre.
    Slash(pen, {0.5f, 0.04f}, {0.1f, 0.7f}, 0.14f, c);
    Slash(pen, {0.72f, 0.1f}, {0.3f, 0.82f}, 0.16f, c);
    Slash(pen, {0.9f, 0.2f}, {0.52f, 0.9f}, 0.14f, c);
    Teardrop(pen, {0.82f, 0.84f}, 0.1f, {0.82f, 0.6f}, c);
}

void WarCry(const Pen& pen) {
    const Rgb base{1.0f, 0.72f, 0.3f};
    const ImU32 c = pen.C(base);
    pen.Poly({{0.06f, 0.42f}, {0.56f, 0.16f}, {0.56f, 0.84f}, {0.06f, 0.58f}}, c);
    pen.Rect(0.54f, 0.12f, 0.64f, 0.88f, pen.C(base.Toward(kWhite, 0.4f)), 0.03f);
    for (const float r : {0.14f, 0.24f}) {
        // Sound waves: two arcs on one centre just beyond the bell, each reaching 45 degrees above
        // and below the horizontal.
        pen.Arc(0.66f, 0.5f, r, -kPi / 4.0f, kPi / 4.0f, 0.055f, c);
    }
}

void ThornBound(const Pen& pen) {
    const ImU32 c = pen.C({0.55f, 0.85f, 0.3f});
    pen.Ring(0.5f, 0.5f, 0.28f, 0.08f, c);
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * kPi / 4.0f;
        const auto at = [&](float r, float da) {
            return ImVec2(0.5f + r * std::cos(a + da), 0.5f + r * std::sin(a + da));
        };
        // An outward thorn each 45 degrees. Its base at 0.27 lies within the ring's band, 0.24 to
        // 0.32, so it grows out of the ring with no visible joint.
        pen.Tri(at(0.27f, -0.22f), at(0.48f, 0.0f), at(0.27f, 0.22f), c);
        const float b = kPi / 8.0f;
        // An inward thorn halfway between two outward ones, 22.5 degrees on. Its base at 0.26 is
        // within the same band and its tip is at 0.12.
        pen.Tri(at(0.26f, b - 0.2f), at(0.12f, b), at(0.26f, b + 0.2f), c);
    }
}

void StinkPot(const Pen& pen) {
    const Rgb base{0.7f, 0.85f, 0.3f};
    const ImU32 c = pen.C(base);
    pen.Circle(0.5f, 0.7f, 0.26f, c);
    pen.Rect(0.4f, 0.36f, 0.6f, 0.5f, c);
    pen.Rect(0.33f, 0.3f, 0.67f, 0.38f, pen.C(base.Toward(kWhite, 0.4f)), 0.03f);
    pen.Rect(0.27f, 0.66f, 0.73f, 0.72f, pen.C(base.Scaled(0.35f)));
    const ImU32 fume = pen.C(base.Toward(kWhite, 0.3f), 0.9f);
    for (const float x : {0.26f, 0.5f, 0.74f}) {
        // The two control points pull to opposite sides, first left and then right by 0.09, which
        // bends each fume into an S while its ends stay on the same x.
        pen.list.AddBezierCubic(pen.P(x, 0.26f), pen.P(x - 0.09f, 0.18f), pen.P(x + 0.09f, 0.1f),
                                pen.P(x, 0.02f), fume, pen.L(0.045f));
    }
}

// A tall shield planted on the ground, its boss in the middle.
void Bulwark(const Pen& pen) {
    const Rgb base{0.72f, 0.76f, 0.84f};
    pen.Rect(0.3f, 0.04f, 0.7f, 0.84f, pen.C(base), 0.1f);
    // Inset by 0.06 on each side, so the lighter shape beneath shows as an even rim.
    pen.Rect(0.36f, 0.1f, 0.64f, 0.78f, pen.C(base.Scaled(0.55f)), 0.07f);
    pen.Circle(0.5f, 0.44f, 0.1f, pen.C(base.Toward(kWhite, 0.5f)));
    pen.Rect(0.02f, 0.84f, 0.98f, 0.96f, pen.C(kWood), 0.03f);
}

// A round shield swung into a daze.
void ShieldRap(const Pen& pen) {
    const Rgb base{0.7f, 0.55f, 0.35f};
    pen.Circle(0.38f, 0.6f, 0.32f, pen.C(base));
    pen.Ring(0.38f, 0.6f, 0.26f, 0.05f, pen.C(base.Scaled(0.45f)));
    pen.Circle(0.38f, 0.6f, 0.08f, pen.C(kSteel));
    // A turn of -kPi / 2 sets the first tip upwards; with 0 the star would point to the right.
    pen.Star(0.78f, 0.22f, 5, 0.2f, 0.08f, -kPi / 2.0f, pen.C({1.0f, 0.9f, 0.4f}));
}

// The sling's cord swinging round, a stone in its pouch and one flying.
void SlingStone(const Pen& pen) {
    const ImU32 cord = pen.C(kWood);
    // Runs clockwise from just past the bottom, over the left side and the top, to a little above
    // the right-hand side.
    pen.Arc(0.42f, 0.56f, 0.32f, kPi * 0.55f, kPi * 1.9f, 0.05f, cord);
    pen.Ellipse(0.64f, 0.82f, 0.14f, 0.09f, pen.C(kWood.Scaled(0.7f)));
    const ImU32 stone = pen.C({0.75f, 0.75f, 0.7f});
    // Drawn after the pouch so that the stone appears to lie in it.
    pen.Circle(0.64f, 0.76f, 0.08f, stone);
    pen.Circle(0.84f, 0.16f, 0.11f, stone);
}

// A candle lit at once: readiness in a small flame.
void Kindle(const Pen& pen) {
    pen.Rect(0.38f, 0.5f, 0.62f, 0.94f, pen.C({0.95f, 0.92f, 0.8f}), 0.04f);
    Teardrop(pen, {0.5f, 0.36f}, 0.11f, {0.5f, 0.04f}, pen.C({1.0f, 0.7f, 0.2f}));
    const ImU32 ray = pen.C({0.6f, 0.95f, 0.9f});
    // Four rays in mirrored pairs about x = 0.5; change both of a pair to keep the icon even.
    pen.Line({0.16f, 0.2f}, {0.3f, 0.3f}, 0.05f, ray);
    pen.Line({0.84f, 0.2f}, {0.7f, 0.3f}, 0.05f, ray);
    pen.Line({0.1f, 0.44f}, {0.28f, 0.44f}, 0.05f, ray);
    pen.Line({0.9f, 0.44f}, {0.72f, 0.44f}, 0.05f, ray);
}

// An eye dazzled by a burst of light.
void Dazzle(const Pen& pen) {
    const Rgb base{0.85f, 0.78f, 1.0f};
    pen.Ellipse(0.5f, 0.58f, 0.42f, 0.2f, pen.C(base));
    // Must follow the ellipse of the eye, which would otherwise cover the dark pupil.
    pen.Circle(0.5f, 0.58f, 0.13f, pen.C(base.Scaled(0.3f)));
    pen.Star(0.5f, 0.2f, 8, 0.18f, 0.05f, 0.0f, pen.C(kWhite));
}

// Two notes beamed together.
void RousingTune(const Pen& pen) {
    const ImU32 c = pen.C({1.0f, 0.68f, 0.36f});
    pen.Ellipse(0.26f, 0.8f, 0.15f, 0.11f, c);
    pen.Ellipse(0.72f, 0.7f, 0.15f, 0.11f, c);
    pen.Rect(0.35f, 0.18f, 0.42f, 0.8f, c);
    pen.Rect(0.81f, 0.08f, 0.88f, 0.7f, c);
    // The beam comes last and lies over the tops of both stems. It slants because the right-hand
    // note is set higher than the left.
    pen.Poly({{0.35f, 0.18f}, {0.88f, 0.06f}, {0.88f, 0.2f}, {0.35f, 0.32f}}, c);
}

// A scroll of mocking verse.
void JeeringVerse(const Pen& pen) {
    const Rgb base{0.95f, 0.88f, 0.7f};
    pen.Rect(0.18f, 0.2f, 0.82f, 0.8f, pen.C(base));
    const ImU32 roll = pen.C(base.Scaled(0.75f));
    // Both rolls reach past the sheet on either side and over its ends, so they are drawn after
    // it. The ink lines each rise by 0.04 from left to right.
    pen.Rect(0.1f, 0.12f, 0.9f, 0.24f, roll, 0.06f);
    pen.Rect(0.1f, 0.76f, 0.9f, 0.88f, roll, 0.06f);
    const ImU32 ink = pen.C({0.6f, 0.3f, 0.7f});
    for (const float y : {0.36f, 0.5f, 0.64f}) {
        pen.Line({0.28f, y}, {0.72f, y - 0.04f}, 0.04f, ink);
    }
}

// A short blade and the drops it leaves.
void Shiv(const Pen& pen) {
    pen.Poly({{0.9f, 0.08f}, {0.56f, 0.58f}, {0.44f, 0.48f}}, pen.C(kSteel));
    // The guard crosses the place where blade and handle meet. The handle is painted after it.
    pen.Line({0.36f, 0.44f}, {0.6f, 0.66f}, 0.07f, pen.C(kSteel.Scaled(0.6f)));
    pen.Line({0.48f, 0.56f}, {0.24f, 0.8f}, 0.09f, pen.C(kWood));
    const ImU32 blood = pen.C({0.85f, 0.12f, 0.15f});
    Teardrop(pen, {0.76f, 0.8f}, 0.07f, {0.76f, 0.62f}, blood);
    Teardrop(pen, {0.9f, 0.62f}, 0.05f, {0.9f, 0.5f}, blood);
}

// A roll over the top: an arc from square to square.
void Tumble(const Pen& pen) {
    const ImU32 c = pen.C({0.95f, 0.85f, 0.6f});
    // From the left side over the top to about 27 degrees above the right. The arc ends near
    // (0.82, 0.5), within the arrowhead that follows, so the head hides the blunt end of the
    // stroke.
    pen.Arc(0.5f, 0.66f, 0.36f, kPi, kPi * 1.85f, 0.08f, c);
    pen.Tri({0.94f, 0.5f}, {0.7f, 0.44f}, {0.86f, 0.72f}, c);
    const ImU32 ground = pen.C(kWood);
    pen.Rect(0.04f, 0.86f, 0.3f, 0.94f, ground);
    pen.Rect(0.7f, 0.86f, 0.96f, 0.94f, ground);
    pen.Circle(0.14f, 0.7f, 0.09f, c);
}

// A knobbly club.
void Clobber(const Pen& pen) {
    const ImU32 wood = pen.C(kWood);
    // A very wide slash serves as the club's body: at its middle it is 0.3 across, and the line
    // after it thickens the tapered lower end into a grip.
    Slash(pen, {0.14f, 0.92f}, {0.86f, 0.12f}, 0.3f, wood);
    pen.Line({0.1f, 0.95f}, {0.34f, 0.68f}, 0.1f, wood);
    const ImU32 knob = pen.C(kWood.Scaled(0.6f));
    for (const ImVec2 at : {ImVec2(0.7f, 0.2f), ImVec2(0.58f, 0.38f), ImVec2(0.78f, 0.36f)}) {
        pen.Circle(at.x, at.y, 0.06f, knob);
    }
}

// A hooked foot catching an ankle.
void Trip(const Pen& pen) {
    const Rgb base{0.75f, 0.6f, 0.4f};
    const ImU32 c = pen.C(base);
    pen.Rect(0.16f, 0.06f, 0.32f, 0.62f, c, 0.04f);
    pen.Rect(0.16f, 0.5f, 0.56f, 0.66f, c, 0.06f);
    // An open loop: from just above its right side, through the bottom, to just above its left
    // side.
    pen.Arc(0.7f, 0.72f, 0.16f, -kPi * 0.1f, kPi * 1.1f, 0.07f, pen.C(base.Toward(kWhite, 0.3f)));
    pen.Rect(0.04f, 0.88f, 0.96f, 0.95f, pen.C(base.Scaled(0.5f)));
}

// A bird dropping onto the ground with a burst where it lands.
void Plummet(const Pen& pen) {
    const ImU32 c = pen.C({0.6f, 0.5f, 0.8f});
    // The body is a triangle pointing down. The wings start inside its upper corners and sweep up
    // and outwards, mirrored about x = 0.5.
    pen.Tri({0.5f, 0.82f}, {0.3f, 0.3f}, {0.7f, 0.3f}, c);
    pen.Tri({0.34f, 0.34f}, {0.02f, 0.04f}, {0.2f, 0.42f}, c);
    pen.Tri({0.66f, 0.34f}, {0.98f, 0.04f}, {0.8f, 0.42f}, c);
    const ImU32 burst = pen.C(kWhite);
    pen.Line({0.2f, 0.94f}, {0.36f, 0.84f}, 0.04f, burst);
    pen.Line({0.8f, 0.94f}, {0.64f, 0.84f}, 0.04f, burst);
    pen.Line({0.5f, 0.98f}, {0.5f, 0.9f}, 0.04f, burst);
}

// A curved horn widening to its bell.
void BracingHorn(const Pen& pen) {
    const ImU32 c = pen.C({0.9f, 0.8f, 0.55f});
    constexpr int kSteps = 9;
    for (int i = 0; i <= kSteps; ++i) {
        const float t = static_cast<float>(i) / kSteps;
        // The horn is a row of ten overlapping discs along a bent path. At t = 0 the disc is at
        // about (0.21, 0.9) with radius 0.04, at t = 1 at about (0.81, 0.35) with radius 0.18.
        // Fewer steps would make the separate discs show.
        const float a = kPi * (0.95f - 0.6f * t);
        pen.Circle(0.62f + 0.42f * std::cos(a), 0.9f - 0.62f * std::sin(a) * t, 0.04f + 0.14f * t,
                   c);
    }
    pen.Circle(0.72f, 0.3f, 0.1f, pen.C({0.45f, 0.35f, 0.2f}));
}

// A lamp with its handle and its glow.
void WarmLight(const Pen& pen) {
    const Rgb brass{0.85f, 0.65f, 0.3f};
    pen.Ring(0.5f, 0.14f, 0.1f, 0.04f, pen.C(brass));
    pen.Rect(0.3f, 0.24f, 0.7f, 0.32f, pen.C(brass));
    pen.Rect(0.28f, 0.32f, 0.72f, 0.82f, pen.C({1.0f, 0.85f, 0.45f}), 0.1f);
    // The bright core lies on the glass and must be drawn after it.
    pen.Circle(0.5f, 0.57f, 0.12f, pen.C({1.0f, 1.0f, 0.85f}));
    pen.Rect(0.24f, 0.82f, 0.76f, 0.9f, pen.C(brass));
}

// A flare bursting into thin rays.
void Flare(const Pen& pen) {
    const ImU32 c = pen.C({1.0f, 0.9f, 0.55f});
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * kPi / 4.0f;
        // Even rays point along the axes and are long, odd ones point along the diagonals and are
        // short.
        const float r = i % 2 == 0 ? 0.46f : 0.32f;
        pen.Line({0.5f, 0.5f}, {0.5f + r * std::cos(a), 0.5f + r * std::sin(a)}, 0.05f, c);
    }
    pen.Circle(0.5f, 0.5f, 0.12f, pen.C(kWhite));
}

// A scythe: the long snath and its curved blade.
void Reap(const Pen& pen) {
    pen.Line({0.2f, 0.96f}, {0.62f, 0.08f}, 0.07f, pen.C(kWood));
    const ImU32 blade = pen.C(kSteel);
    pen.Arc(0.3f, 0.36f, 0.3f, -kPi * 0.55f, -kPi * 0.05f, 0.1f, blade);
    pen.Tri({0.02f, 0.3f}, {0.12f, 0.2f}, {0.1f, 0.36f}, blade);
}

// A leaf curling as it withers, its bits falling.
void Wither(const Pen& pen) {
    const Rgb base{0.55f, 0.65f, 0.3f};
    Teardrop(pen, {0.42f, 0.46f}, 0.22f, {0.9f, 0.1f}, pen.C(base));
    // The vein runs along the leaf in a darker shade of the same base colour, so it has to be
    // drawn after the leaf.
    pen.Line({0.3f, 0.6f}, {0.82f, 0.16f}, 0.035f, pen.C(base.Scaled(0.4f)));
    pen.Line({0.3f, 0.6f}, {0.12f, 0.86f}, 0.05f, pen.C(kWood));
    const ImU32 bit = pen.C({0.6f, 0.45f, 0.25f});
    pen.Circle(0.56f, 0.84f, 0.05f, bit);
    pen.Circle(0.76f, 0.7f, 0.04f, bit);
}

// A trident, prongs up.
void TridentLunge(const Pen& pen) {
    const ImU32 steel = pen.C({0.6f, 0.95f, 0.85f});
    pen.Rect(0.46f, 0.3f, 0.54f, 0.97f, pen.C(kWood));
    pen.Rect(0.22f, 0.3f, 0.78f, 0.38f, steel, 0.03f);
    for (const float x : {0.26f, 0.5f, 0.74f}) {
        pen.Rect(x - 0.04f, 0.1f, x + 0.04f, 0.34f, steel);
        // Each tip is 0.03 wider than its prong on both sides, which gives the barbs. The prongs
        // reach down to 0.34, into the crossbar, to join with it.
        pen.Tri({x - 0.07f, 0.12f}, {x, 0.01f}, {x + 0.07f, 0.12f}, steel);
    }
}

// Mud swirling down.
void Undertow(const Pen& pen) {
    const ImU32 c = pen.C({0.3f, 0.75f, 0.65f});
    float r = 0.42f;
    float from = 0.0f;
    for (int i = 0; i < 4; ++i) {
        // Four arcs of three quarters of a turn. Each starts 90 degrees further on and 0.1 closer
        // in than the one before, with radii 0.42, 0.32, 0.22 and 0.12, which reads as a swirl.
        pen.Arc(0.5f, 0.5f, r, from, from + kPi * 1.5f, 0.07f, c);
        from += kPi * 0.5f;
        r -= 0.1f;
    }
    pen.Circle(0.5f, 0.5f, 0.06f, c);
}

// A wave curling over, glinting like a mirror.
void TidalVeil(const Pen& pen) {
    const Rgb base{0.45f, 0.85f, 0.9f};
    pen.Arc(0.5f, 0.56f, 0.3f, kPi, kPi * 2.2f, 0.16f, pen.C(base));
    // Drawn over the arc on purpose: the arc goes on past the right-hand side to about (0.74,
    // 0.74), and the water hides that end.
    pen.Rect(0.06f, 0.62f, 0.94f, 0.92f, pen.C(base.Scaled(0.75f)), 0.08f);
    pen.Line({0.26f, 0.74f}, {0.42f, 0.66f}, 0.04f, pen.C(kWhite));
    pen.Line({0.56f, 0.8f}, {0.74f, 0.7f}, 0.04f, pen.C(kWhite));
}

// A hammer brought down, the ground cracking under it.
void ForgeSlam(const Pen& pen) {
    pen.Rect(0.16f, 0.1f, 0.84f, 0.38f, pen.C({0.55f, 0.55f, 0.6f}), 0.04f);
    pen.Rect(0.45f, 0.38f, 0.55f, 0.72f, pen.C(kWood));
    const ImU32 crack = pen.C({1.0f, 0.5f, 0.15f});
    // Three cracks fan out from the point (0.5, 0.8) under the hammer's handle; the two flat ones
    // stay clear of it.
    pen.Line({0.5f, 0.8f}, {0.14f, 0.96f}, 0.05f, crack);
    pen.Line({0.5f, 0.8f}, {0.86f, 0.96f}, 0.05f, crack);
    pen.Line({0.5f, 0.8f}, {0.5f, 0.98f}, 0.05f, crack);
    pen.Line({0.12f, 0.8f}, {0.3f, 0.8f}, 0.05f, crack);
    pen.Line({0.7f, 0.8f}, {0.88f, 0.8f}, 0.05f, crack);
}

// An anvil throwing sparks.
void Tempering(const Pen& pen) {
    const Rgb iron{0.5f, 0.5f, 0.56f};
    const ImU32 c = pen.C(iron);
    // The anvil's horn ends at x 0.3 and the body starts at 0.28, an overlap that hides the joint.
    pen.Poly({{0.04f, 0.46f}, {0.3f, 0.46f}, {0.3f, 0.6f}}, c);
    pen.Rect(0.28f, 0.46f, 0.9f, 0.6f, c, 0.02f);
    pen.Rect(0.44f, 0.6f, 0.74f, 0.78f, pen.C(iron.Scaled(0.7f)));
    pen.Rect(0.34f, 0.78f, 0.84f, 0.9f, c, 0.02f);
    const ImU32 spark = pen.C({1.0f, 0.7f, 0.25f});
    pen.Star(0.56f, 0.22f, 4, 0.16f, 0.04f, 0.0f, spark);
    pen.Star(0.84f, 0.12f, 4, 0.1f, 0.03f, 0.0f, spark);
    pen.Star(0.3f, 0.18f, 4, 0.09f, 0.03f, 0.0f, spark);
}

// A branding iron, its mark glowing.
void SearingBrand(const Pen& pen) {
    pen.Line({0.08f, 0.92f}, {0.56f, 0.44f}, 0.07f, pen.C({0.4f, 0.4f, 0.45f}));
    // The wooden grip is thicker than the iron rod and is drawn over its lower end.
    pen.Line({0.04f, 0.96f}, {0.2f, 0.8f}, 0.11f, pen.C(kWood));
    const ImU32 hot = pen.C({1.0f, 0.45f, 0.1f});
    pen.Ring(0.68f, 0.32f, 0.2f, 0.07f, hot);
    pen.Line({0.56f, 0.32f}, {0.8f, 0.32f}, 0.06f, hot);
    pen.Line({0.68f, 0.2f}, {0.68f, 0.44f}, 0.06f, hot);
}

// ------------------------------------------------------ proc glyphs (badged)

// Proc abilities carry a small spark in the corner, so they read as a family
// apart from the unit abilities; the glyph says which. A bigger badge would
// make them all share one outline.
template <void (*Glyph)(const Pen&)>
void Proc(const Pen& pen) {
    // The glyph is a template argument, so each Proc<...> is a plain function that fits in the
    // kGlyphs table. Shrinking the glyph to 0.86 from the top-left corner leaves a strip at the
    // right and bottom; the spark, 0.11 around 0.89, ends exactly at the edge of the square.
    Glyph(pen.Inset(0.0f, 0.0f, 0.86f));
    pen.Star(0.89f, 0.89f, 4, 0.11f, 0.035f, 0.0f, pen.C({1.0f, 0.95f, 0.7f}));
}

void Stun(const Pen& pen) {
    const ImU32 c = pen.C({1.0f, 0.9f, 0.3f});
    // One large star above two smaller ones, all turned so that a tip points up.
    pen.Star(0.5f, 0.32f, 5, 0.3f, 0.13f, -kPi / 2.0f, c);
    pen.Star(0.16f, 0.72f, 5, 0.2f, 0.09f, -kPi / 2.0f, c);
    pen.Star(0.84f, 0.72f, 5, 0.2f, 0.09f, -kPi / 2.0f, c);
}

void Poison(const Pen& pen) {
    const Rgb base{0.6f, 0.95f, 0.4f};
    const ImU32 c = pen.C(base);
    pen.Circle(0.5f, 0.42f, 0.36f, c);
    pen.Rect(0.3f, 0.56f, 0.7f, 0.96f, c, 0.08f);
    // Eyes, nose and the gaps between the teeth are not cut out but painted in a very dark shade
    // of the base colour, so they follow the tint and must come after the skull.
    const ImU32 hole = pen.C(base.Scaled(0.12f));
    pen.Circle(0.35f, 0.46f, 0.11f, hole);
    pen.Circle(0.65f, 0.46f, 0.11f, hole);
    pen.Tri({0.5f, 0.6f}, {0.56f, 0.72f}, {0.44f, 0.72f}, hole);
    for (const float x : {0.4f, 0.5f, 0.6f}) {
        pen.Rect(x - 0.02f, 0.8f, x + 0.02f, 0.96f, hole);
    }
}

void Haste(const Pen& pen) {
    const ImU32 c = pen.C({0.4f, 0.9f, 1.0f});
    pen.Rect(0.34f, 0.04f, 0.64f, 0.7f, c, 0.04f);
    pen.Rect(0.34f, 0.58f, 0.98f, 0.88f, c, 0.12f);
    pen.Rect(0.3f, 0.88f, 0.98f, 0.97f, pen.C({0.2f, 0.45f, 0.55f}));
    // A wing at the heel.
    const ImU32 wing = pen.C(kWhite);
    pen.Tri({0.34f, 0.18f}, {0.0f, 0.1f}, {0.34f, 0.3f}, wing);
    pen.Tri({0.34f, 0.3f}, {0.04f, 0.3f}, {0.34f, 0.42f}, wing);
    pen.Tri({0.34f, 0.42f}, {0.1f, 0.5f}, {0.34f, 0.52f}, wing);
}

void Explode(const Pen& pen) {
    // Uneven tip distances, one per ray, make the burst look ragged. Pen::Star takes a single
    // outer radius, so the shape is built here in the same way: a triangle per ray and a polygon
    // for the middle. The number of entries sets the angle, 30 degrees for 12.
    constexpr std::array<float, 12> kReach{0.5f,  0.36f, 0.48f, 0.32f, 0.5f,  0.38f,
                                           0.46f, 0.33f, 0.5f,  0.36f, 0.47f, 0.34f};
    const ImU32 c = pen.C({1.0f, 0.55f, 0.15f});
    const float step = 2.0f * kPi / static_cast<float>(kReach.size());
    Points core;
    for (std::size_t i = 0; i < kReach.size(); ++i) {
        const float a = step * static_cast<float>(i);
        const auto at = [&](float r, float da) {
            return ImVec2(0.5f + r * std::cos(a + da), 0.5f + r * std::sin(a + da));
        };
        // The corner shared by this ray's triangle and the next one, so the core meets the bases
        // of all the rays.
        core.Add(pen.P(at(0.24f, step * 0.5f)));
        pen.Tri(at(0.24f, -step * 0.5f), at(kReach[i], 0.0f), at(0.24f, step * 0.5f), c);
    }
    pen.FillConvex(core, c);
    pen.Circle(0.5f, 0.5f, 0.14f, pen.C({1.0f, 0.92f, 0.45f}));
}

void Empower(const Pen& pen) {
    const Rgb base{1.0f, 0.5f, 0.35f};
    const ImU32 c = pen.C(base);
    pen.Rect(0.14f, 0.16f, 0.86f, 0.66f, c, 0.14f);
    pen.Rect(0.32f, 0.62f, 0.74f, 0.98f, c, 0.04f);
    const ImU32 crease = pen.C(base.Scaled(0.3f));
    for (const float x : {0.32f, 0.5f, 0.68f}) {
        pen.Rect(x - 0.018f, 0.16f, x + 0.018f, 0.4f, crease);
    }
    // The thumb goes last, across the lower part of the fist, in a lighter shade that sets it
    // apart from the fingers.
    pen.Rect(0.08f, 0.4f, 0.62f, 0.56f, pen.C(base.Toward(kWhite, 0.35f)), 0.08f);
}

void Blast(const Pen& pen) {
    const ImU32 c = pen.C({0.72f, 0.62f, 1.0f});
    // A bolt in two convex halves that overlap at the kink.
    pen.Poly({{0.56f, 0.0f}, {0.86f, 0.0f}, {0.62f, 0.42f}, {0.2f, 0.58f}}, c);
    pen.Poly({{0.38f, 0.42f}, {0.84f, 0.4f}, {0.3f, 1.0f}, {0.46f, 0.58f}}, c);
}

// ------------------------------------------------------------ skill glyphs

// The skill book's nine kinds. Each is its own shape (no shared medallion),
// so a row of them reads at a glance and none passes for an ability.

// Strength: a sword point up.
void SkillStrength(const Pen& pen) {
    const ImU32 blade = pen.C(kSteel);
    pen.Poly({{0.5f, 0.02f}, {0.6f, 0.14f}, {0.6f, 0.64f}, {0.4f, 0.64f}, {0.4f, 0.14f}}, blade);
    // A darker groove down the middle of the blade; it stops short of the guard, which is drawn
    // next over the blade's lower edge.
    pen.Rect(0.48f, 0.12f, 0.52f, 0.6f, pen.C(kSteel.Scaled(0.6f)));
    const ImU32 gold = pen.C({1.0f, 0.78f, 0.3f});
    pen.Rect(0.18f, 0.64f, 0.82f, 0.73f, gold, 0.03f);
    pen.Rect(0.44f, 0.73f, 0.56f, 0.9f, pen.C(kWood), 0.02f);
    pen.Circle(0.5f, 0.93f, 0.06f, gold);
}

// Vitality: a broad green cross with a pulse line through it.
void SkillVitality(const Pen& pen) {
    const Rgb base{0.35f, 0.9f, 0.45f};
    const ImU32 c = pen.C(base);
    pen.Rect(0.34f, 0.04f, 0.66f, 0.96f, c, 0.06f);
    pen.Rect(0.04f, 0.34f, 0.96f, 0.66f, c, 0.06f);
    const ImU32 pulse = pen.C(base.Scaled(0.2f));
    // Five strokes form one line: each starts where the last one ended, so moving a corner means
    // changing two calls. It leaves the middle height 0.5, rises to 0.3, drops to 0.7 and returns.
    pen.Line({0.1f, 0.5f}, {0.32f, 0.5f}, 0.05f, pulse);
    pen.Line({0.32f, 0.5f}, {0.42f, 0.3f}, 0.05f, pulse);
    pen.Line({0.42f, 0.3f}, {0.56f, 0.7f}, 0.05f, pulse);
    pen.Line({0.56f, 0.7f}, {0.66f, 0.5f}, 0.05f, pulse);
    pen.Line({0.66f, 0.5f}, {0.9f, 0.5f}, 0.05f, pulse);
}

// Precision: a target with a mark at its centre.
void SkillPrecision(const Pen& pen) {
    const ImU32 red = pen.C({0.95f, 0.3f, 0.3f});
    const ImU32 white = pen.C(kWhite);
    // Red ring, white ring and red centre do not touch: the outer ring ends inwards at 0.375 and
    // the inner one begins at 0.3, so the background shows between them.
    pen.Ring(0.5f, 0.5f, 0.42f, 0.09f, red);
    pen.Ring(0.5f, 0.5f, 0.26f, 0.08f, white);
    pen.Circle(0.5f, 0.5f, 0.1f, red);
    pen.Line({0.5f, 0.0f}, {0.5f, 0.2f}, 0.05f, white);
    pen.Line({0.5f, 0.8f}, {0.5f, 1.0f}, 0.05f, white);
}

// Insight: an open eye.
void SkillInsight(const Pen& pen) {
    const Rgb base{0.75f, 0.68f, 1.0f};
    pen.Ellipse(0.5f, 0.5f, 0.46f, 0.26f, pen.C(base));
    // Pupil and highlight share the eye's centre, each smaller than the one before, so they must
    // be drawn in this order.
    pen.Circle(0.5f, 0.5f, 0.18f, pen.C(base.Scaled(0.25f)));
    pen.Circle(0.5f, 0.5f, 0.08f, pen.C(kWhite));
    const ImU32 lash = pen.C(base.Toward(kWhite, 0.5f));
    pen.Line({0.5f, 0.1f}, {0.5f, 0.2f}, 0.05f, lash);
    pen.Line({0.24f, 0.16f}, {0.3f, 0.26f}, 0.05f, lash);
    pen.Line({0.76f, 0.16f}, {0.7f, 0.26f}, 0.05f, lash);
}

// Volatility: a cracked crystal about to burst.
void SkillVolatility(const Pen& pen) {
    const Rgb base{1.0f, 0.45f, 0.55f};
    pen.Poly({{0.5f, 0.04f}, {0.86f, 0.5f}, {0.5f, 0.96f}, {0.14f, 0.5f}}, pen.C(base));
    // The upper right quarter of the diamond once more in a lighter shade, which makes it look
    // like a facet catching light.
    pen.Poly({{0.5f, 0.04f}, {0.86f, 0.5f}, {0.5f, 0.5f}}, pen.C(base.Toward(kWhite, 0.4f)));
    const ImU32 crack = pen.C(base.Scaled(0.2f));
    pen.Line({0.5f, 0.2f}, {0.42f, 0.42f}, 0.04f, crack);
    pen.Line({0.42f, 0.42f}, {0.58f, 0.56f}, 0.04f, crack);
    pen.Line({0.58f, 0.56f}, {0.46f, 0.8f}, 0.04f, crack);
    const ImU32 spark = pen.C({1.0f, 0.9f, 0.5f});
    pen.Star(0.12f, 0.14f, 4, 0.11f, 0.03f, 0.0f, spark);
    pen.Star(0.88f, 0.86f, 4, 0.11f, 0.03f, 0.0f, spark);
}

// Toxicity: a flask of green brew with a bubble rising.
void SkillToxicity(const Pen& pen) {
    const ImU32 glass = pen.C({0.8f, 0.9f, 0.85f});
    pen.Rect(0.4f, 0.06f, 0.6f, 0.42f, glass, 0.02f);
    pen.Rect(0.34f, 0.02f, 0.66f, 0.08f, glass, 0.02f);
    pen.Circle(0.5f, 0.68f, 0.3f, glass);
    // The brew is 0.06 smaller than the flask and set 0.02 lower, so the glass shows all round and
    // is a little thicker above.
    pen.Circle(0.5f, 0.7f, 0.24f, pen.C({0.45f, 0.95f, 0.3f}));
    pen.Circle(0.62f, 0.62f, 0.05f, pen.C({0.85f, 1.0f, 0.7f}));
    pen.Circle(0.42f, 0.76f, 0.04f, pen.C({0.85f, 1.0f, 0.7f}));
}

// Overload: two chevrons climbing over a bar.
void SkillOverload(const Pen& pen) {
    const ImU32 c = pen.C({1.0f, 0.6f, 0.2f});
    for (const float y : {0.08f, 0.38f}) {
        // A chevron is not convex, so it is split at its middle into two halves that share the
        // edge at x = 0.5.
        pen.Poly({{0.5f, y}, {0.9f, y + 0.3f}, {0.72f, y + 0.3f}, {0.5f, y + 0.14f}}, c);
        pen.Poly({{0.5f, y}, {0.5f, y + 0.14f}, {0.28f, y + 0.3f}, {0.1f, y + 0.3f}}, c);
    }
    pen.Rect(0.14f, 0.8f, 0.86f, 0.94f, pen.C({1.0f, 0.85f, 0.45f}), 0.04f);
}

// Daze: a spiral winding in.
void SkillDaze(const Pen& pen) {
    const ImU32 c = pen.C({1.0f, 0.92f, 0.45f});
    // Each arc begins at the angle where the one before it ended: 1.5 kPi, then 2.8 kPi, which is
    // the same direction as 0.8 kPi. The radius drops from 0.42 to 0.28 to 0.14.
    pen.Arc(0.5f, 0.5f, 0.42f, 0.0f, kPi * 1.5f, 0.08f, c);
    pen.Arc(0.5f, 0.44f, 0.28f, kPi * 1.5f, kPi * 2.8f, 0.08f, c);
    pen.Arc(0.5f, 0.52f, 0.14f, kPi * 0.8f, kPi * 2.2f, 0.08f, c);
    pen.Circle(0.5f, 0.5f, 0.05f, c);
}

// Second Wind: three gusts with curled ends.
void SkillSecondWind(const Pen& pen) {
    const ImU32 c = pen.C({0.6f, 0.92f, 1.0f});
    pen.Line({0.04f, 0.26f}, {0.66f, 0.26f}, 0.07f, c);
    // The arc starts at its bottom, (0.66, 0.26), which is where the gust's line ends. The end
    // angle is below the start, so it curls upwards and back; the third gust starts at the top of
    // its circle and curls down instead.
    pen.Arc(0.66f, 0.16f, 0.1f, kPi * 0.5f, kPi * -0.9f, 0.07f, c);
    pen.Line({0.04f, 0.5f}, {0.84f, 0.5f}, 0.07f, c);
    pen.Arc(0.84f, 0.38f, 0.12f, kPi * 0.5f, kPi * -0.9f, 0.07f, c);
    pen.Line({0.14f, 0.74f}, {0.6f, 0.74f}, 0.07f, c);
    pen.Arc(0.6f, 0.84f, 0.1f, kPi * -0.5f, kPi * 0.9f, 0.07f, c);
}

// The skill book: an open book with a bookmark.
void SkillBook(const Pen& pen) {
    const Rgb page{0.96f, 0.92f, 0.8f};
    const ImU32 cover = pen.C({0.55f, 0.3f, 0.7f});
    // The covers go first and the pages over them, set higher and narrower so that the cover shows
    // at the outer edges and below.
    pen.Poly({{0.02f, 0.2f}, {0.5f, 0.3f}, {0.5f, 0.92f}, {0.02f, 0.82f}}, cover);
    pen.Poly({{0.5f, 0.3f}, {0.98f, 0.2f}, {0.98f, 0.82f}, {0.5f, 0.92f}}, cover);
    pen.Poly({{0.08f, 0.14f}, {0.48f, 0.24f}, {0.48f, 0.84f}, {0.08f, 0.74f}}, pen.C(page));
    pen.Poly({{0.52f, 0.24f}, {0.92f, 0.14f}, {0.92f, 0.74f}, {0.52f, 0.84f}}, pen.C(page));
    const ImU32 line = pen.C(page.Scaled(0.55f));
    for (const float y : {0.36f, 0.48f, 0.6f}) {
        // The text lines sink towards the spine as the pages do, so the right-hand page has the
        // two offsets swapped.
        pen.Line({0.14f, y - 0.05f}, {0.42f, y + 0.02f}, 0.03f, line);
        pen.Line({0.58f, y + 0.02f}, {0.86f, y - 0.05f}, 0.03f, line);
    }
    pen.Poly({{0.7f, 0.18f}, {0.8f, 0.16f}, {0.8f, 0.42f}, {0.75f, 0.36f}, {0.7f, 0.43f}},
             pen.C({0.95f, 0.3f, 0.35f}));
}

// --------------------------------------------------------- interface glyphs

void Heart(const Pen& pen) {
    const Rgb base{0.95f, 0.25f, 0.32f};
    const ImU32 c = pen.C(base);
    pen.Circle(0.3f, 0.36f, 0.22f, c);
    pen.Circle(0.7f, 0.36f, 0.22f, c);
    // Fills the notch below the two round lobes and narrows to the point. Its top edge at 0.42
    // runs through both circles, so the three shapes read as one.
    pen.Poly({{0.09f, 0.42f}, {0.91f, 0.42f}, {0.8f, 0.62f}, {0.5f, 0.92f}, {0.2f, 0.62f}}, c);
    pen.Ellipse(0.27f, 0.3f, 0.07f, 0.05f, pen.C(base.Toward(kWhite, 0.6f)));
}

void Undo(const Pen& pen) {
    const ImU32 c = pen.C(kWhite);
    // Starts at the left, goes over the top and ends just past the bottom. The arrowhead hangs on
    // the starting end, at x = 0.56 - 0.3 = 0.26, pointing down.
    pen.Arc(0.56f, 0.54f, 0.3f, -kPi, kPi * 0.55f, 0.1f, c);
    pen.Tri({0.26f, 0.84f}, {0.06f, 0.52f}, {0.46f, 0.52f}, c);
}

void Pass(const Pen& pen) {
    const ImU32 c = pen.C(kWhite);
    pen.Tri({0.08f, 0.2f}, {0.44f, 0.5f}, {0.08f, 0.8f}, c);
    pen.Tri({0.42f, 0.2f}, {0.78f, 0.5f}, {0.42f, 0.8f}, c);
    pen.Rect(0.8f, 0.2f, 0.92f, 0.8f, c, 0.02f);
}

void Exit(const Pen& pen) {
    const ImU32 c = pen.C(kWhite);
    // Goes directly to the list because the Pen has only filled rectangles; hence the explicit P
    // and L on each point and length.
    pen.list.AddRect(pen.P(0.12f, 0.08f), pen.P(0.58f, 0.92f), c, pen.L(0.03f), 0, pen.L(0.08f));
    pen.Line({0.34f, 0.5f}, {0.8f, 0.5f}, 0.1f, c);
    pen.Tri({0.97f, 0.5f}, {0.76f, 0.3f}, {0.76f, 0.7f}, c);
}

void Flag(const Pen& pen) {
    const ImU32 c = pen.C(kWhite);
    pen.Rect(0.14f, 0.04f, 0.22f, 0.96f, c, 0.02f);
    // A waving cloth in vertical strips, each convex.
    constexpr int kStrips = 6;
    for (int i = 0; i < kStrips; ++i) {
        // The edges of the strips as a function of their index. A strip's right edge and the next
        // one's left edge come from the same call with the same k, so they match exactly and no
        // crack opens between them.
        const auto x = [](int k) { return 0.22f + 0.66f * static_cast<float>(k) / kStrips; };
        // Used for the top and the bottom edge alike, so the cloth keeps a height of 0.46 while it
        // waves.
        const auto wave = [](int k) { return 0.05f * std::sin(static_cast<float>(k) * 1.1f); };
        pen.Poly({{x(i), 0.1f + wave(i)},
                  {x(i + 1), 0.1f + wave(i + 1)},
                  {x(i + 1), 0.56f + wave(i + 1)},
                  {x(i), 0.56f + wave(i)}},
                 c);
    }
}

// A stack of coins seen from the side, the top one face up.
void Gold(const Pen& pen) {
    const Rgb base{1.0f, 0.8f, 0.25f};
    const ImU32 c = pen.C(base);
    const ImU32 edge = pen.C(base.Scaled(0.45f));
    constexpr std::array<float, 4> kShift{0.0f, 0.05f, -0.03f, 0.02f};
    for (std::size_t i = 0; i < kShift.size(); ++i) {
        // Stacks upwards from the lowest coin: tops at 0.8, 0.65, 0.5 and 0.35. Each coin is
        // shifted a little sideways by kShift and gets a dark edge along its bottom.
        const float top = 0.8f - 0.15f * static_cast<float>(i);
        pen.Rect(0.2f + kShift[i], top, 0.8f + kShift[i], top + 0.14f, c, 0.05f);
        pen.Rect(0.2f + kShift[i], top + 0.125f, 0.8f + kShift[i], top + 0.15f, edge);
    }
    // Centred on 0.52 to match the last coin's shift of 0.02, and as wide as that coin; change
    // them together.
    pen.Ellipse(0.52f, 0.3f, 0.3f, 0.12f, pen.C(base.Toward(kWhite, 0.3f)));
    pen.Ellipse(0.52f, 0.3f, 0.17f, 0.06f, edge);
}

void Dust(const Pen& pen) {
    const ImU32 c = pen.C({0.82f, 0.7f, 1.0f});
    pen.Star(0.4f, 0.58f, 4, 0.38f, 0.09f, 0.0f, c);
    pen.Star(0.8f, 0.2f, 4, 0.17f, 0.05f, 0.0f, c);
    pen.Star(0.82f, 0.8f, 4, 0.11f, 0.035f, 0.0f, c);
}

// A three-pointed crown; white, so its tint is its colour.
void Crown(const Pen& pen) {
    const ImU32 c = pen.C(kWhite);
    pen.Rect(0.14f, 0.66f, 0.86f, 0.84f, c, 0.03f);
    // The three spikes start at 0.68, just inside the band whose top is at 0.66, so the crown is
    // one solid shape.
    pen.Tri({0.14f, 0.68f}, {0.14f, 0.24f}, {0.4f, 0.68f}, c);
    pen.Tri({0.3f, 0.68f}, {0.5f, 0.16f}, {0.7f, 0.68f}, c);
    pen.Tri({0.6f, 0.68f}, {0.86f, 0.24f}, {0.86f, 0.68f}, c);
    pen.Circle(0.14f, 0.22f, 0.06f, c);
    pen.Circle(0.5f, 0.14f, 0.06f, c);
    pen.Circle(0.86f, 0.22f, 0.06f, c);
}

// An egg standing on its broad end; white with a pale band, so its tint is
// its colour. The rainbow egg carries its own stripes.
void EggShape(const Pen& pen, Rgb shell) {
    Points pts;
    for (int i = 0; i < 32; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / 32.0f;
        // Negative on the upper half, since y grows downwards.
        const float s = std::sin(a);
        // Narrower towards the top: the half above the middle is squeezed.
        const float rx = 0.34f * (s < 0.0f ? 1.0f + 0.18f * s : 1.0f);
        // Taller above the middle than below it: the shell reaches from 0.58 - 0.46 = 0.12 down to
        // 0.58 + 0.36 = 0.94.
        const float ry = s < 0.0f ? 0.46f : 0.36f;
        pts.Add(pen.P(0.5f + rx * std::cos(a), 0.58f + ry * s));
    }
    pen.FillConvex(pts, pen.C(shell));
    pen.Ellipse(0.4f, 0.36f, 0.07f, 0.11f, pen.C(shell.Toward(kWhite, 0.7f), 0.8f));
}

void Egg(const Pen& pen) {
    EggShape(pen, {0.94f, 0.94f, 0.9f});
    // The band starts at 0.18, just inside the shell, whose edge is at about 0.17 at this height.
    pen.Rect(0.18f, 0.6f, 0.82f, 0.68f, pen.C({0.78f, 0.78f, 0.74f}), 0.02f);
}

void RainbowEgg(const Pen& pen) {
    EggShape(pen, {0.98f, 0.9f, 1.0f});
    constexpr std::array<Rgb, 4> kStripes{
        {{0.95f, 0.3f, 0.3f}, {1.0f, 0.8f, 0.2f}, {0.3f, 0.8f, 0.4f}, {0.35f, 0.5f, 1.0f}}};
    for (std::size_t i = 0; i < kStripes.size(); ++i) {
        const float top = 0.42f + 0.1f * static_cast<float>(i);
        // The first stripe lies on the narrowing upper half, where the shell's edge is already at
        // about 0.20, so it starts further in.
        const float inset = i == 0 ? 0.22f : 0.17f;
        pen.Rect(inset, top, 1.0f - inset, top + 0.07f, pen.C(kStripes[i]), 0.02f);
    }
}

// A five-pointed star; white, so its tint is its colour.
void StarIcon(const Pen& pen) {
    pen.Star(0.5f, 0.54f, 5, 0.48f, 0.2f, -0.5f * kPi, pen.C(kWhite));
}

void Clock(const Pen& pen) {
    const ImU32 c = pen.C(kWhite);
    pen.Ring(0.5f, 0.54f, 0.38f, 0.08f, c);
    pen.Rect(0.42f, 0.04f, 0.58f, 0.12f, c, 0.02f);
    // The hands start at (0.5, 0.54), the centre of the ring, not of the square; the button on top
    // takes up the difference.
    pen.Line({0.5f, 0.54f}, {0.5f, 0.3f}, 0.07f, c);
    pen.Line({0.5f, 0.54f}, {0.68f, 0.64f}, 0.07f, c);
}

void Ping(const Pen& pen) {
    const ImU32 c = pen.C(kWhite);
    constexpr std::array<float, 4> kTops{0.68f, 0.5f, 0.3f, 0.08f};
    for (std::size_t i = 0; i < kTops.size(); ++i) {
        // Bars 0.16 wide with gaps of 0.06, starting at 0.08, 0.3, 0.52 and 0.74. They share one
        // base line and only their tops differ.
        const float x = 0.08f + 0.22f * static_cast<float>(i);
        pen.Rect(x, kTops[i], x + 0.16f, 0.92f, c, 0.03f);
    }
}

// ------------------------------------------------- stretched interface pieces

float Rounding(ImVec2 min, ImVec2 max, float part) {
    // A share of the shorter side, at most 14 pixels, so large panels do not get balloon corners:
    // 200 by 100 with 0.12 gives 12, and 400 by 300 would give 36 but gets 14.
    return std::min(std::min(max.x - min.x, max.y - min.y) * part, 14.0f);
}

// The counterpart of Pen::C for pieces that are drawn in pixels without a Pen. The colour parts
// need no clamp as long as both factors lie between 0 and 1.
ImU32 Mul(ImVec4 tint, Rgb c, float alpha = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(c.r * tint.x, c.g * tint.y, c.b * tint.z, std::clamp(alpha * tint.w, 0.0f, 1.0f)));
}

// Paints back to front: the tinted body, the sheen, then a thin darker outline that covers the
// edges of both.
void Panel(ImDrawList& list, ImVec2 min, ImVec2 max, ImVec4 tint) {
    const float r = Rounding(min, max, 0.12f);
    list.AddRectFilled(min, max, Mul(tint, kWhite), r);
    // A lighter top half gives the panel some depth without a texture.
    const ImVec2 mid(max.x, min.y + (max.y - min.y) * 0.45f);
    // Plain white at 8 percent, taking only the alpha of the tint: it lightens a panel of any
    // colour and fades along with it. Only the top corners are rounded, because the lower edge
    // runs across the middle of the panel.
    list.AddRectFilled(min, mid, Mul(ImVec4(1, 1, 1, tint.w), kWhite, 0.08f), r,
                       ImDrawFlags_RoundCornersTop);
    list.AddRect(min, max, Mul(tint, {0.45f, 0.45f, 0.45f}), r, 0, 1.5f);
}

void Outline(ImDrawList& list, ImVec2 min, ImVec2 max, ImVec4 tint, float part, float least) {
    // Follows the shorter side but never gets thinner than `least` pixels. On 200 by 100, "frame"
    // is 5 pixels and "border" 9; on 30 by 30 they fall back to their minimums of 2 and 3.
    const float thickness = std::max(least, std::min(max.x - min.x, max.y - min.y) * part);
    // ImGui centres a stroke on its path, so the path moves in by half the thickness and the line
    // stays inside the rectangle.
    const ImVec2 half(thickness * 0.5f, thickness * 0.5f);
    list.AddRect(ImVec2(min.x + half.x, min.y + half.y), ImVec2(max.x - half.x, max.y - half.y),
                 Mul(tint, kWhite), Rounding(min, max, 0.12f), 0, thickness);
}

// ------------------------------------------------------------------- table

using GlyphFn = void (*)(const Pen&);

// Links a sprite name to the function that draws it. The functions take only a Pen, so they can
// all share one plain pointer type.
struct Glyph {
    std::string_view name;
    GlyphFn draw;
};

// The size is written by hand and must grow with each new entry. Too small does not compile; too
// large leaves an entry with an empty name and a null function. Names must be unique, as the
// search stops at the first match.
constexpr std::array<Glyph, 67> kGlyphs{{
    {"move", Move},
    {"spear_thrust", SpearThrust},
    {"shield", Shield},
    {"powder_keg", PowderKeg},
    {"piercing_arrow", PiercingArrow},
    {"mirror_ward", MirrorWard},
    {"mend", Mend},
    {"hush", Hush},
    {"frost_bind", FrostBind},
    {"fireball", Fireball},
    {"cleave", Cleave},
    {"blood_frenzy", BloodFrenzy},
    {"war_cry", WarCry},
    {"thorn_bound", ThornBound},
    {"stink_pot", StinkPot},
    {"bulwark", Bulwark},
    {"shield_rap", ShieldRap},
    {"sling_stone", SlingStone},
    {"kindle", Kindle},
    {"dazzle", Dazzle},
    {"rousing_tune", RousingTune},
    {"jeering_verse", JeeringVerse},
    {"shiv", Shiv},
    {"tumble", Tumble},
    {"clobber", Clobber},
    {"trip", Trip},
    {"plummet", Plummet},
    {"bracing_horn", BracingHorn},
    {"warm_light", WarmLight},
    {"flare", Flare},
    {"reap", Reap},
    {"wither", Wither},
    {"trident_lunge", TridentLunge},
    {"undertow", Undertow},
    {"tidal_veil", TidalVeil},
    {"forge_slam", ForgeSlam},
    {"tempering", Tempering},
    {"searing_brand", SearingBrand},
    {"proc_stun", Proc<Stun>},
    {"proc_poison", Proc<Poison>},
    {"proc_haste", Proc<Haste>},
    {"proc_explode", Proc<Explode>},
    {"proc_empower", Proc<Empower>},
    {"proc_blast", Proc<Blast>},
    {"heart", Heart},
    {"undo", Undo},
    {"pass", Pass},
    {"exit", Exit},
    {"flag", Flag},
    {"gold", Gold},
    {"dust", Dust},
    {"clock", Clock},
    {"ping", Ping},
    {"crown", Crown},
    {"star", StarIcon},
    {"egg", Egg},
    {"rainbow_egg", RainbowEgg},
    {"skill_strength", SkillStrength},
    {"skill_vitality", SkillVitality},
    {"skill_precision", SkillPrecision},
    {"skill_insight", SkillInsight},
    {"skill_volatility", SkillVolatility},
    {"skill_toxicity", SkillToxicity},
    {"skill_overload", SkillOverload},
    {"skill_daze", SkillDaze},
    {"skill_second_wind", SkillSecondWind},
    {"skill_book", SkillBook},
}};

// Stretched pieces, which have no glyph function. Each name needs its own branch in DrawIcon:
// without one, HasIcon would accept the name while DrawIcon returned false for it.
constexpr std::array<std::string_view, 3> kPieces{"panel", "frame", "border"};

// Joined at compile time from both tables, glyphs first, so the list of names cannot drift from
// what they contain.
constexpr auto kNames = [] {
    std::array<std::string_view, kGlyphs.size() + kPieces.size()> names{};
    std::size_t i = 0;
    for (const Glyph& glyph : kGlyphs) {
        names[i++] = glyph.name;
    }
    for (const std::string_view piece : kPieces) {
        names[i++] = piece;
    }
    return names;
}();

// Returns null for an unknown name and also for the stretched pieces, which are not in kGlyphs.
// The pointer refers to the constant table and stays valid.
const Glyph* FindGlyph(std::string_view name) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.name == name) {
            return &glyph;
        }
    }
    return nullptr;
}

}  // namespace

// Searches the joined names, so the stretched pieces count as icons too. The match is exact,
// including case.
bool HasIcon(std::string_view sprite) {
    return std::find(kNames.begin(), kNames.end(), sprite) != kNames.end();
}

std::span<const std::string_view> IconNames() {
    // The span points into a constant that lives as long as the program, so callers may keep it.
    return kNames;
}

// The result tells whether the name is known, not whether anything was drawn, so a caller can use
// false to fall back to something else.
bool DrawIcon(ImDrawList& list, std::string_view sprite, ImVec2 min, ImVec2 max, ImU32 tint) {
    // Written as "not greater" so that a NaN corner is caught along with an empty or inverted
    // rectangle. Nothing is drawn then, but a known name still answers true.
    if (sprite.empty() || !(max.x > min.x) || !(max.y > min.y)) {
        return HasIcon(sprite);
    }
    const ImVec4 t = ImGui::ColorConvertU32ToFloat4(tint);
    // The three pieces are handled before the lookup because they fill the whole rectangle,
    // whatever its shape, while glyphs keep their proportions.
    if (sprite == "panel") {
        Panel(list, min, max, t);
        return true;
    }
    if (sprite == "frame") {
        Outline(list, min, max, t, 0.05f, 2.0f);
        return true;
    }
    if (sprite == "border") {
        Outline(list, min, max, t, 0.09f, 3.0f);
        return true;
    }
    const Glyph* glyph = FindGlyph(sprite);
    if (glyph == nullptr) {
        return false;
    }
    // The largest square that fits, centred. For (10, 20) to (110, 60) the side is 40 and the
    // origin (40, 20), which leaves 30 pixels free to the left and right.
    const float side = std::min(max.x - min.x, max.y - min.y);
    const ImVec2 origin((min.x + max.x - side) * 0.5f, (min.y + max.y - side) * 0.5f);
    // The Pen is a temporary that lives until the call returns, so a glyph function must not keep
    // a reference to it.
    glyph->draw(Pen{list, origin, side, t});
    return true;
}

}  // namespace engine::render
