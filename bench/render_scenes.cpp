/*
 * Builds repeatable drawing scenes and renders a scene in three ways: as movie bytes put together
 * with the authoring library, as a picture drawn by Cairo and as one drawn by AGG. Shape
 * coordinates are whole numbers at 20 to the pixel, and colours carry red in the lowest byte and
 * alpha in the highest. CairoScene and AggScene prepare patterns, colour tables and inverse
 * matrices in their constructors, so Draw does little besides clearing, building outlines and
 * filling. Call Draw before Pixels, which copies the surface out as 0x00RRGGBB. Compare then
 * measures two such pictures against each other, allowing for edges that land one pixel apart.
 */
#include "bench/render_scenes.h"

#include <agg_conv_curve.h>
#include <agg_gamma_functions.h>
#include <agg_gradient_lut.h>
#include <agg_image_accessors.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_bin.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_gradient.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "authoring/shapes.h"
#include "core/tag_codes.h"

namespace render_bench {

using vorla::Matrix;
using vorla::RGBA;

namespace {

constexpr double kPi = std::numbers::pi;

// Random closed paths of 3 to 7 quadratic curves around random centres on
// the stage, radius in [minRadius, maxRadius) pixels, random opaque colours;
// with `translucentShare` > 0 that share of them gets an alpha of 64..223.
// (The draws for the first workload are those the bench always made.)
std::vector<QuadPath> RandomPaths(int count, uint32_t seed, double minRadius, double maxRadius,
                                  double translucentShare = 0) {
    // The generator is seeded per call, so a scene comes out the same on every run with the same
    // standard library. The order of the draws below is part of the result: one draw added,
    // dropped or moved changes everything after it.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<QuadPath> paths;
    for (int p = 0; p < count; p++) {
        QuadPath path;
        const double cx = unit(rng) * kWidth, cy = unit(rng) * kHeight;
        const double radius = minRadius + unit(rng) * (maxRadius - minRadius);
        // The draw lies below 1, so the product truncates to 0..4 and n to 3..7.
        const int n = 3 + static_cast<int>(unit(rng) * 5);
        std::vector<double> angles(n);
        for (double& a : angles)
            a = unit(rng) * 2 * kPi;
        // Sorted angles make the outline go round the centre once; in drawn order the curves would
        // jump back and forth across it.
        std::sort(angles.begin(), angles.end());
        auto at = [&](double angle, double r) {
            return Point2{static_cast<int32_t>(std::lround((cx + r * std::cos(angle)) * 20)),
                          static_cast<int32_t>(std::lround((cy + r * std::sin(angle)) * 20))};
        };
        for (int i = 0; i < n; i++) {
            // The last curve closes the outline, so its end angle is the first one plus a full
            // turn. With a last angle of 6.0 and a first of 1.0 the control sits at about 6.64,
            // between the two; without the turn it would sit at 3.5, on the far side.
            const double next = i + 1 < n ? angles[i + 1] : angles[0] + 2 * kPi;
            // Anchors lie at 0.4 to 1.0 of the radius and controls at 0.3 to 1.3, so a control may
            // reach beyond maxRadius.
            path.anchors.push_back(at(angles[i], radius * (0.4 + 0.6 * unit(rng))));
            path.controls.push_back(at((angles[i] + next) / 2, radius * (0.3 + unit(rng))));
        }
        path.color = 0xFF000000u | (rng() & 0xFFFFFF);
        // With a share of zero the test stops before unit(rng), so no number is drawn and the
        // sequence stays that of a purely opaque workload.
        if (translucentShare > 0 && unit(rng) < translucentShare)
            path.color = (path.color & 0xFFFFFF) | (64 + rng() % 160) << 24;
        paths.push_back(path);
    }
    return paths;
}

// An ellipse as 8 quadratic curves (as the authoring library draws one),
// radii rx, ry pixels, turned by `angle` around its centre (cx, cy).
QuadPath EllipsePath(double cx, double cy, double rx, double ry, double angle) {
    QuadPath p;
    // A control point belongs where the tangents at both ends of a 45 degree arc meet, which is 1
    // / cos(22.5 degrees), about 1.082 radii from the centre. The middle of each curve then bulges
    // only about 0.3 percent outside the true ellipse.
    const double reach = 1 / std::cos(kPi / 8);
    auto at = [&](double t, double scale) {
        const double x = rx * scale * std::cos(t), y = ry * scale * std::sin(t);
        return Point2{static_cast<int32_t>(
                          std::lround((cx + x * std::cos(angle) - y * std::sin(angle)) * 20)),
                      static_cast<int32_t>(
                          std::lround((cy + x * std::sin(angle) + y * std::cos(angle)) * 20))};
    };
    // Control k sits half a step past anchor k, so it shapes the curve from anchor k to anchor k +
    // 1. The readers of a QuadPath wrap the last curve back to anchor 0, and the start is not
    // repeated here.
    for (int k = 0; k < 8; k++) {
        p.anchors.push_back(at(k * kPi / 4, 1));
        p.controls.push_back(at((k + 0.5) * kPi / 4, reach));
    }
    return p;
}

// Packs a matrix the way the movie format keeps it: a to d in 16.16 fixed point, where 1.0 becomes
// 65536, but tx and ty as whole twentieths of a pixel. Callers pass the offsets already multiplied
// by 20. An entry of 32768 or more would not fit the 32 bits.
Matrix FixedMatrix(double a, double b, double c, double d, double tx, double ty) {
    auto f = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
    return Matrix{f(a),
                  f(b),
                  f(c),
                  f(d),
                  static_cast<int32_t>(std::lround(tx)),
                  static_cast<int32_t>(std::lround(ty))};
}

// Linear and radial gradients alternate, and every third ellipse has translucent stops. Each
// gradient is turned and stretched with its ellipse, so the radial ones end exactly on the rim.
std::vector<GradientPath> GradientEllipses(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<GradientPath> out;
    for (int i = 0; i < count; i++) {
        GradientPath g;
        const double cx = unit(rng) * kWidth, cy = unit(rng) * kHeight;
        const double rx = 30 + unit(rng) * 90, ry = 30 + unit(rng) * 90;
        const double angle = unit(rng) * kPi;
        g.path = EllipsePath(cx, cy, rx, ry, angle);
        g.radial = i % 2 == 1;
        // The gradient square onto the ellipse's box: 16384 units to its
        // radius along each of its axes.
        const double sx = rx * 20 / 16384, sy = ry * 20 / 16384;
        // The columns are the ellipse's two axes. For rx = 60 and no turn, sx is 1200 / 16384 and
        // a is stored as 4800; gradient x = 16384 then lands 1200 units, or 60 pixels, from the
        // centre.
        g.matrix = FixedMatrix(std::cos(angle) * sx, std::sin(angle) * sx, -std::sin(angle) * sy,
                               std::cos(angle) * sy, cx * 20, cy * 20);
        const int stops = 2 + static_cast<int>(unit(rng) * 3);
        std::vector<int> ratios(stops);
        for (int& r : ratios)
            r = static_cast<int>(unit(rng) * 256);
        // The stops must rise in ratio. The two clamps that follow keep the order, since the first
        // can only fall and the last can only rise, and they make the colours spread over most of
        // the range: the first stop is at most 40 and the last at least 215.
        std::sort(ratios.begin(), ratios.end());
        ratios.front() = std::min(ratios.front(), 40);
        ratios.back() = std::max(ratios.back(), 215);
        const bool translucent = i % 3 == 0;
        for (int r : ratios) {
            RGBA c = rng() & 0xFFFFFF;
            // Translucent stops get an alpha of 80..255. Opaque ones draw no number for it, so the
            // flag also affects the random sequence of the ellipses that follow.
            c |= (translucent ? 80 + rng() % 176 : 255u) << 24;
            g.stops.push_back(Stop{static_cast<uint8_t>(r), c});
        }
        out.push_back(g);
    }
    return out;
}

// 256 x 256 opaque pixels: colour ramps on both axes, a checkerboard of
// 32-pixel squares in blue and thin diagonal stripes, so that both
// smoothing and its absence show.
std::shared_ptr<BitmapPath> TurnedBitmap(bool smoothed) {
    auto b = std::make_shared<BitmapPath>();
    b->smoothed = smoothed;
    b->image.width = b->image.height = 256;
    b->image.rgba.resize(256 * 256 * 4);
    for (uint32_t y = 0; y < 256; y++)
        for (uint32_t x = 0; x < 256; x++) {
            uint8_t* p = &b->image.rgba[(y * 256 + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = ((x / 32 + y / 32) & 1) ? 220 : 40;
            // Stripes overwrite ramp and checkerboard alike, so this has to come after the three
            // channels are set. Two of every 16 diagonals are painted.
            if ((x + y) % 16 < 2) p[0] = p[1] = p[2] = 250;
            p[3] = 255;
        }
    // Scaled 1.7 times, turned 20 degrees, its centre on the stage's.
    const double angle = 20 * kPi / 180, s = 1.7 * 20;
    const double a = s * std::cos(angle), bb = s * std::sin(angle);
    const double c = -bb, d = a;
    // Places texel (128, 128), the middle of the bitmap, on the middle of the stage: kWidth * 10
    // is half the width in twentieths of a pixel, less where the turned and scaled middle would
    // fall without an offset.
    const double tx = kWidth * 10 - (a * 128 + c * 128), ty = kHeight * 10 - (bb * 128 + d * 128);
    b->matrix = FixedMatrix(a, bb, c, d, tx, ty);
    const Matrix& m = b->matrix;
    const int corner[4][2] = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
    for (int k = 0; k < 4; k++) {
        const double u = corner[k][0], v = corner[k][1];
        // Corners are taken from the rounded fixed-point matrix, not from the exact values above,
        // so the outline agrees with the matrix that the renderers use to place the texels.
        b->corners[k] =
            Point2{static_cast<int32_t>(std::lround((m.a * u + m.c * v) / 65536.0 + m.tx)),
                   static_cast<int32_t>(std::lround((m.b * u + m.d * v) / 65536.0 + m.ty))};
    }
    return b;
}

// Dividing by 255 maps a full channel to exactly 1.0. The shift picks the channel: 0 red, 8 green,
// 16 blue, 24 alpha.
double Channel(RGBA c, int shift) {
    return ((c >> shift) & 0xFF) / 255.0;
}

// Includes the control points, which may make the box larger than the curves but never too small,
// as a quadratic curve stays within the triangle of its anchors and control. Without any points
// the rectangle stays inverted, with its minimum above its maximum.
vorla::Rect BoundsOf(const std::vector<const QuadPath*>& paths) {
    vorla::Rect r = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    for (const QuadPath* p : paths)
        for (const auto* list : {&p->anchors, &p->controls})
            for (const Point2& q : *list) {
                r.xmin = std::min(r.xmin, q.x);
                r.xmax = std::max(r.xmax, q.x);
                r.ymin = std::min(r.ymin, q.y);
                r.ymax = std::max(r.ymax, q.y);
            }
    return r;
}

// Needs at least one anchor and one control per anchor. `fill` counts the shape's fill styles from
// 1, since 0 means no fill in this format. The modulo makes the last curve end on anchor 0 and so
// closes the outline.
void WritePath(vorla::ShapeWriter& w, const QuadPath& p, uint32_t fill) {
    vorla::StyleChange start;
    start.moveTo = vorla::Point{p.anchors[0].x, p.anchors[0].y};
    start.fill0 = fill;
    w.Change(start);
    for (size_t k = 0; k < p.anchors.size(); k++) {
        const Point2 c = p.controls[k];
        const Point2 a = p.anchors[(k + 1) % p.anchors.size()];
        w.CurveTo(c.x, c.y, a.x, a.y);
    }
}

}  // namespace

// Fixed seeds give every workload its own repeatable picture. No scene mixes plain paths with
// gradients or a bitmap, which matters to AGG's choice of drawing method in KindOf.
std::vector<Scene> AllScenes() {
    std::vector<Scene> scenes;
    // The reference points into the vector and may dangle after the next add, which can move all
    // the scenes. Finish filling a scene before adding another.
    auto add = [&](std::string name) -> Scene& {
        scenes.emplace_back();
        scenes.back().name = std::move(name);
        return scenes.back();
    };
    {
        Scene& s = add("paths_100");
        s.paths = RandomPaths(100, 20240611, 10, 100);
        s.oneShape = true;
    }
    for (int n : {20, 200, 2000})
        add("icons_" + std::to_string(n)).paths = RandomPaths(n, 7000 + n, 5, 15);
    // A tenth of these large shapes is translucent on average, which forces blending over whole
    // areas and not just along edges; big_opaque_50 is the counterpart without it.
    for (int n : {20, 200, 2000})
        add("big_" + std::to_string(n)).paths = RandomPaths(n, 9000 + n, 100, 250, 0.1);
    add("big_opaque_50").paths = RandomPaths(50, 4242, 100, 250);
    add("gradients_30").gradients = GradientEllipses(30, 31337);
    add("bitmap_bilinear").bitmap = TurnedBitmap(true);
    add("bitmap_nearest").bitmap = TurnedBitmap(false);
    {
        Scene& s = add("aliased_200");
        s.paths = RandomPaths(200, 5150, 10, 100);
        s.antiAlias = false;
    }
    // With nothing to draw, this one measures clearing the stage alone.
    add("background");
    return scenes;
}

// Writes a movie of one frame. Each shape becomes a character with its own id, placed at the next
// depth, so later shapes cover earlier ones just as in the order of the Cairo and AGG loops. The
// scene's antiAlias setting is not written into the movie.
std::vector<uint8_t> SceneMovie(const Scene& scene) {
    using namespace vorla;
    MovieWriter w;
    w.frameRect = {0, kWidth * 20, 0, kHeight * 20};
    w.AddTag(TagBackground, BackgroundBody(scene.background));
    // Both counters are 16 bits wide and start at 1, which limits a scene to 65535 characters; the
    // largest workload here uses 2000.
    uint16_t id = 1, depth = 1;
    auto place = [&](uint16_t character) {
        Place2 p;
        p.depth = depth++;
        p.characterId = character;
        p.matrix = kIdentityMatrix;
        w.AddTag(TagPlace2, Place2Body(p));
    };
    // All the paths go into a single shape with one fill style each, where path i uses style i +
    // 1. All styles are added before the first outline is written. Otherwise each path becomes a
    // shape of its own with a single style.
    if (scene.oneShape && !scene.paths.empty()) {
        ShapeWriter s(true);
        std::vector<const QuadPath*> all;
        for (const QuadPath& p : scene.paths) {
            s.AddFill(SolidFill(p.color));
            all.push_back(&p);
        }
        for (size_t i = 0; i < scene.paths.size(); i++)
            WritePath(s, scene.paths[i], static_cast<uint32_t>(i + 1));
        w.AddTag(TagShape3, ShapeBody(id, BoundsOf(all), s.Finish()));
        place(id++);
    } else {
        for (const QuadPath& p : scene.paths) {
            ShapeWriter s(true);
            s.AddFill(SolidFill(p.color));
            WritePath(s, p, 1);
            w.AddTag(TagShape3, ShapeBody(id, BoundsOf({&p}), s.Finish()));
            place(id++);
        }
    }
    for (const GradientPath& g : scene.gradients) {
        ShapeWriter s(true);
        std::vector<GradientStop> stops;
        for (const Stop& st : g.stops)
            stops.push_back(GradientStop{st.ratio, st.color});
        s.AddFill(g.radial ? RadialGradient(g.matrix, stops) : LinearGradient(g.matrix, stops));
        WritePath(s, g.path, 1);
        w.AddTag(TagShape3, ShapeBody(id, BoundsOf({&g.path}), s.Finish()));
        place(id++);
    }
    if (scene.bitmap) {
        const BitmapPath& b = *scene.bitmap;
        // Bitmaps and shapes share one range of ids. In a scene with only a bitmap, the bitmap
        // gets 1 and the shape filled with it gets 2. The bitmap's tag goes first because the
        // shape refers to it, and only the shape is placed.
        const uint16_t bitmapId = id++;
        w.AddTag(TagBitsLossless, BitsLosslessBody(bitmapId, b.image, 5, false));
        FillStyle fill = BitmapFill(bitmapId, b.matrix, true);
        if (!b.smoothed) fill.type = 0x43;  // clipped, not smoothed
        ShapeWriter s(true);
        s.AddFill(fill);
        StyleChange start;
        start.moveTo = Point{b.corners[0].x, b.corners[0].y};
        start.fill0 = 1;
        s.Change(start);
        // Starting at corner 0, the fourth line wraps round to it and closes the outline.
        for (int k = 1; k <= 4; k++)
            s.LineTo(b.corners[k % 4].x, b.corners[k % 4].y);
        w.AddTag(TagShape3, ShapeBody(id, s.Bounds(), s.Finish()));
        place(id++);
    }
    w.ShowFrame();
    return w.Finish();
}

// ---- Cairo ---------------------------------------------------------------

namespace {

// The gradient square shrunk 128 times (-128..128): pixman keeps pattern
// matrices in 16.16 fixed point, which the full square's offsets overflow.
constexpr double kGradientShrink = 128;

// Turns a movie matrix into one that yields pixels. `scale` is the number of source units in one
// unit of pattern space, so it multiplies a to d but not the offsets. The ellipse with rx = 60 has
// a = 4800: 4800 / 65536 * 128 / 20 is 0.46875, and 128 pattern units again make 60 pixels.
cairo_matrix_t CairoMatrix(const Matrix& m, double scale) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.a / 65536.0 * scale / 20, m.b / 65536.0 * scale / 20,
                      m.c / 65536.0 * scale / 20, m.d / 65536.0 * scale / 20, m.tx / 20.0,
                      m.ty / 20.0);
    return c;
}

}  // namespace

CairoScene::CairoScene(const Scene& scene)
    : scene_(scene),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight)),
      cr_(cairo_create(surface_)) {
    // Even-odd matches the filling rule set in AGG; where an outline overlaps itself, another rule
    // would fill areas that are left open here.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_antialias(cr_, scene.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    for (const GradientPath& g : scene.gradients) {
        // kGradientShrink serves both as the scale and as the extent of the pattern. That works
        // only because 128 * 128 is 16384, the half width of the gradient square; another value
        // would need a separate extent.
        cairo_pattern_t* p =
            g.radial ? cairo_pattern_create_radial(0, 0, 0, 0, 0, kGradientShrink)
                     : cairo_pattern_create_linear(-kGradientShrink, 0, kGradientShrink, 0);
        // Ratios are divided by 256, as for AGG's colour table, so that both libraries place the
        // stops alike; a ratio of 255 ends up just short of 1.
        for (const Stop& s : g.stops)
            cairo_pattern_add_color_stop_rgba(p, s.ratio / 256.0, Channel(s.color, 0),
                                              Channel(s.color, 8), Channel(s.color, 16),
                                              Channel(s.color, 24));
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        // A pattern's matrix maps user space into pattern space.
        cairo_matrix_t m = CairoMatrix(g.matrix, kGradientShrink);
        // CairoMatrix goes from pattern to stage, hence the inversion.
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(p, &m);
        gradients_.push_back(p);
    }
    if (scene.bitmap) {
        const BitmapPath& b = *scene.bitmap;
        image_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(b.image.width),
                                            static_cast<int>(b.image.height));
        // Cairo requires a flush before its pixels are touched directly and a mark_dirty
        // afterwards, or it may go on using stale contents.
        cairo_surface_flush(image_);
        uint8_t* data = cairo_image_surface_get_data(image_);
        const int stride = cairo_image_surface_get_stride(image_);
        for (uint32_t y = 0; y < b.image.height; y++)
            for (uint32_t x = 0; x < b.image.width; x++) {
                const uint8_t* s = &b.image.rgba[(y * b.image.width + x) * 4];
                // Rows are found through the stride, which Cairo chooses and which may exceed
                // width * 4. ARGB32 holds colours multiplied by their alpha; they are copied
                // unchanged here, which is right for opaque pixels such as TurnedBitmap's, where
                // both forms are equal.
                reinterpret_cast<uint32_t*>(data + y * stride)[x] =
                    uint32_t{s[3]} << 24 | uint32_t{s[0]} << 16 | uint32_t{s[1]} << 8 | s[2];
            }
        cairo_surface_mark_dirty(image_);
        imagePattern_ = cairo_pattern_create_for_surface(image_);
        cairo_pattern_set_filter(imagePattern_,
                                 b.smoothed ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
        // Repeats the edge texels outward. Cairo's default for surfaces is transparency outside,
        // which would let the background bleed into the rim of the smoothed picture.
        cairo_pattern_set_extend(imagePattern_, CAIRO_EXTEND_PAD);
        cairo_matrix_t m = CairoMatrix(b.matrix, 1);
        cairo_matrix_invert(&m);
        // Our renderer maps a pixel's corner, not its centre, and weighs
        // bilinear neighbours from texel corners: shifted alike, the
        // pictures can be compared.
        cairo_matrix_translate(&m, -0.5, -0.5);
        // Cairo weighs bilinear neighbours from texel centres. A position of 3.25 should mix three
        // quarters of texel 3 with one quarter of texel 4; moved to 3.75 it lies a quarter past
        // the centre of texel 3, which gives just that. Nearest sampling picks texel 3 without any
        // shift.
        if (b.smoothed) {
            m.x0 += 0.5;
            m.y0 += 0.5;
        }
        cairo_pattern_set_matrix(imagePattern_, &m);
    }
}

// Drops the references this object holds. The image and its pattern are created only for a scene
// with a bitmap, hence the two tests.
CairoScene::~CairoScene() {
    for (cairo_pattern_t* p : gradients_)
        cairo_pattern_destroy(p);
    if (imagePattern_) cairo_pattern_destroy(imagePattern_);
    if (image_) cairo_surface_destroy(image_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

// Replaces the context's current path with this outline, converted to pixels. Cairo has no
// quadratic curves, so each is raised to a cubic: from 0 to 60 with its control at 30, the cubic's
// controls are 20 and 40.
void CairoScene::AddPath(const QuadPath& p) {
    cairo_new_path(cr_);
    double x = p.anchors[0].x / 20.0, y = p.anchors[0].y / 20.0;
    cairo_move_to(cr_, x, y);
    for (size_t k = 0; k < p.anchors.size(); k++) {
        const Point2 c = p.controls[k];
        const Point2 a = p.anchors[(k + 1) % p.anchors.size()];
        const double qx = c.x / 20.0, qy = c.y / 20.0, ex = a.x / 20.0, ey = a.y / 20.0;
        // The cubic with the same curve: controls two thirds of the way
        // from each end to the quadratic's control.
        cairo_curve_to(cr_, x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y),
                       ex + 2.0 / 3 * (qx - ex), ey + 2.0 / 3 * (qy - ey), ex, ey);
        // Keeps the end point, because the next cubic's first control is reckoned from where that
        // curve starts.
        x = ex;
        y = ey;
    }
    cairo_close_path(cr_);
}

void CairoScene::Draw() {
    const RGBA bg = scene_.background;
    // SOURCE replaces what the previous Draw left behind, so repeated calls give the same picture.
    // The switch back to OVER is needed for translucent fills to blend.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr_, Channel(bg, 0), Channel(bg, 8), Channel(bg, 16));
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    for (const QuadPath& p : scene_.paths) {
        AddPath(p);
        cairo_set_source_rgba(cr_, Channel(p.color, 0), Channel(p.color, 8), Channel(p.color, 16),
                              Channel(p.color, 24));
        cairo_fill(cr_);
    }
    for (size_t i = 0; i < scene_.gradients.size(); i++) {
        AddPath(scene_.gradients[i].path);
        // gradients_ was filled in the order of scene_.gradients, so the same index gives the
        // matching pattern.
        cairo_set_source(cr_, gradients_[i]);
        cairo_fill(cr_);
    }
    if (scene_.bitmap) {
        const BitmapPath& b = *scene_.bitmap;
        cairo_new_path(cr_);
        cairo_move_to(cr_, b.corners[0].x / 20.0, b.corners[0].y / 20.0);
        for (int k = 1; k < 4; k++)
            cairo_line_to(cr_, b.corners[k].x / 20.0, b.corners[k].y / 20.0);
        cairo_close_path(cr_);
        cairo_set_source(cr_, imagePattern_);
        cairo_fill(cr_);
    }
    // Completes pending drawing, as Pixels reads the surface's memory without a flush of its own.
    cairo_surface_flush(surface_);
}

// Masks the alpha off. The background is painted opaque, so the premultiplied colours are already
// the visible ones.
Picture CairoScene::Pixels() const {
    Picture out(size_t{kWidth} * kHeight);
    const uint8_t* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            out[static_cast<size_t>(y) * kWidth + x] =
                reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
    return out;
}

// ---- AGG -----------------------------------------------------------------

namespace {

using PixFmt = agg::pixfmt_bgra32;
using Base = agg::renderer_base<PixFmt>;
using Lut = agg::gradient_lut<agg::color_interpolator<agg::rgba8>, 256>;
using Interpolator = agg::span_interpolator_linear<>;

enum class AggKind { Solid, Aliased, Spans, Clear };

// Gradients or a bitmap take precedence over paths and over antiAlias: the Spans method draws
// neither plain paths nor aliased edges, so a scene should hold one sort of content.
AggKind KindOf(const Scene& s) {
    if (!s.gradients.empty() || s.bitmap) return AggKind::Spans;
    if (s.paths.empty()) return AggKind::Clear;
    return s.antiAlias ? AggKind::Solid : AggKind::Aliased;
}

agg::rgba8 AggColor(RGBA c) {
    return agg::rgba8(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF, c >> 24);
}

// The counterpart of CairoMatrix with the same arithmetic and order of entries; keep the two
// alike, or the pictures will no longer line up.
agg::trans_affine AggMatrix(const Matrix& m, double scale) {
    return agg::trans_affine(m.a / 65536.0 * scale / 20, m.b / 65536.0 * scale / 20,
                             m.c / 65536.0 * scale / 20, m.d / 65536.0 * scale / 20, m.tx / 20.0,
                             m.ty / 20.0);
}

}  // namespace

// Variants: solid, anti-aliased: bit 0 scanline u8 (else p8), bit 1 the
// renderer_scanline_aa_solid class (else render_scanlines_aa_solid), bit 2
// no clip box (else the stage). Aliased: bit 0 unused (scanline_bin), bit 1
// the renderer_scanline_bin_solid class (else render_scanlines_bin_solid),
// bit 2 as above. Spans: bit 0 u8 (else p8), bit 1 no clip box.
int AggVariants(const Scene& scene) {
    switch (KindOf(scene)) {
        case AggKind::Solid:
            return 8;
        case AggKind::Aliased:
            return 4;
        case AggKind::Spans:
            return 4;
        case AggKind::Clear:
            return 1;
    }
    return 1;
}

struct AggScene::Impl {
    // Held by reference and read on every Draw, so the Scene must outlive the AggScene.
    const Scene& scene;
    AggKind kind;
    int variant;
    bool u8 = false, rendererClass = false, clip = true;
    std::string name;
    // The order of these members matters: buffer points into pixels, format refers to buffer and
    // base to format, and members are initialised as declared. Since each holds the address of the
    // one before, pixels must not be resized nor the object copied or moved.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t{kWidth} * kHeight * 4, 0);
    agg::rendering_buffer buffer{pixels.data(), kWidth, kHeight, kWidth * 4};
    PixFmt format{buffer};
    Base base{format};
    agg::rasterizer_scanline_aa<> ras;
    agg::scanline_p8 p8;
    agg::scanline_u8 u8line;
    agg::scanline_bin bin;
    // Kept between calls so that the span memory is reused and not allocated afresh for every
    // path.
    agg::span_allocator<agg::rgba8> alloc;
    // Both lists run parallel to scene.gradients and are looked up by its index.
    std::vector<Lut> luts;
    std::vector<agg::trans_affine> gradientInverse;
    std::vector<uint8_t> imagePixels;
    agg::rendering_buffer imageBuffer;
    PixFmt imageFormat{imageBuffer};
    agg::trans_affine imageInverse;

    Impl(const Scene& s, int v) : scene(s), kind(KindOf(s)), variant(v) {
        ras.filling_rule(agg::fill_even_odd);
        switch (kind) {
            case AggKind::Solid:
                // Reads the variant's bits. Variant 5, binary 101, picks the u8 scanline, the
                // plain render function and no clip box, and is named "u8 render_aa_solid noclip".
                u8 = v & 1;
                rendererClass = v & 2;
                clip = !(v & 4);
                name = std::string(u8 ? "u8" : "p8") +
                       (rendererClass ? " renderer_aa_solid" : " render_aa_solid");
                break;
            case AggKind::Aliased:
                rendererClass = v & 2;
                clip = !(v & 4);
                // Whole pixels only: a pixel is set when at least half of it
                // is covered.
                ras.gamma(agg::gamma_threshold(0.5));
                name = rendererClass ? "bin renderer_bin_solid" : "bin render_bin_solid";
                break;
            case AggKind::Spans:
                u8 = v & 1;
                clip = !(v & 2);
                name = std::string(u8 ? "u8" : "p8") + " span_allocator";
                break;
            case AggKind::Clear:
                name = "clear";
                break;
        }
        if (kind != AggKind::Clear) name += clip ? " clip" : " noclip";
        // Cuts outlines to the stage before they are turned into cells. Without it, parts outside
        // are still rasterized and only dropped later by renderer_base, which keeps to the bounds
        // of its buffer; the picture is meant to stay the same while the work differs.
        if (clip) ras.clip_box(0, 0, kWidth, kHeight);
        for (const GradientPath& g : s.gradients) {
            Lut lut;
            for (const Stop& st : g.stops)
                lut.add_color(st.ratio / 256.0, AggColor(st.color));
            // Fills the table's 256 entries from the stops added so far, so it must follow the
            // last add_color. Entries before the first stop and after the last take those stops'
            // colours, like Cairo's PAD.
            lut.build_lut();
            luts.push_back(lut);
            agg::trans_affine m = AggMatrix(g.matrix, kGradientShrink);
            m.invert();
            gradientInverse.push_back(m);
        }
        if (s.bitmap) {
            const vorla::RgbaImage& im = s.bitmap->image;
            imagePixels.resize(size_t{im.width} * im.height * 4);
            for (size_t i = 0; i < size_t{im.width} * im.height; i++) {
                // Swaps red and blue, as the source is stored as RGBA and the pixel format reads
                // BGRA.
                imagePixels[i * 4 + 0] = im.rgba[i * 4 + 2];
                imagePixels[i * 4 + 1] = im.rgba[i * 4 + 1];
                imagePixels[i * 4 + 2] = im.rgba[i * 4 + 0];
                imagePixels[i * 4 + 3] = im.rgba[i * 4 + 3];
            }
            imageBuffer.attach(imagePixels.data(), im.width, im.height,
                               static_cast<int>(im.width * 4));
            imageFormat.attach(imageBuffer);
            agg::trans_affine inverse = AggMatrix(s.bitmap->matrix, 1);
            inverse.invert();
            // Shifted as Cairo's (CairoScene).
            const double texel = s.bitmap->smoothed ? 0.5 : 0;
            // AGG applies a product from left to right: first the half pixel back, then the
            // inverse matrix, then the half texel. The first shift undoes the pixel centre that
            // AGG's image spans start from, and the last one the half texel that its bilinear
            // filter subtracts.
            imageInverse = agg::trans_affine_translation(-0.5, -0.5) * inverse *
                           agg::trans_affine_translation(texel, texel);
        }
    }

    // Loads one outline into the shared rasterizer in place of the previous one. The reset
    // discards only the cells; filling rule, gamma and clip box stay as the constructor set them.
    // conv_curve breaks the quadratic curves into short lines, which is all the rasterizer takes,
    // and the path may be local because its cells are kept in the rasterizer.
    void AddPath(const QuadPath& p) {
        agg::path_storage path;
        path.move_to(p.anchors[0].x / 20.0, p.anchors[0].y / 20.0);
        for (size_t k = 0; k < p.anchors.size(); k++) {
            const Point2 c = p.controls[k];
            const Point2 a = p.anchors[(k + 1) % p.anchors.size()];
            path.curve3(c.x / 20.0, c.y / 20.0, a.x / 20.0, a.y / 20.0);
        }
        path.close_polygon();
        agg::conv_curve<agg::path_storage> curves(path);
        ras.reset();
        ras.add_path(curves);
    }

    // Both branches should paint the same picture. The first keeps one renderer object for all
    // paths and changes its colour, the second passes the colour to a free function on each call;
    // the scanline type is a template argument, so it is settled at compile time.
    template <class Scanline>
    void Solid(Scanline& sl) {
        if (rendererClass) {
            agg::renderer_scanline_aa_solid<Base> ren(base);
            for (const QuadPath& p : scene.paths) {
                AddPath(p);
                ren.color(AggColor(p.color));
                agg::render_scanlines(ras, sl, ren);
            }
        } else {
            for (const QuadPath& p : scene.paths) {
                AddPath(p);
                agg::render_scanlines_aa_solid(ras, sl, base, AggColor(p.color));
            }
        }
    }

    // A binary scanline carries no coverage, so every pixel in it gets the full colour. Which
    // pixels enter it is decided by the gamma threshold set in the constructor, which turns weak
    // coverage into zero.
    void Aliased() {
        if (rendererClass) {
            agg::renderer_scanline_bin_solid<Base> ren(base);
            for (const QuadPath& p : scene.paths) {
                AddPath(p);
                ren.color(AggColor(p.color));
                agg::render_scanlines(ras, bin, ren);
            }
        } else {
            for (const QuadPath& p : scene.paths) {
                AddPath(p);
                agg::render_scanlines_bin_solid(ras, bin, base, AggColor(p.color));
            }
        }
    }

    // Fills outlines from span generators that compute a colour per pixel by mapping it back
    // through an inverse matrix. The generators refer to the local interpolator and shape, so they
    // are built anew for each gradient.
    template <class Scanline>
    void Spans(Scanline& sl) {
        for (size_t i = 0; i < scene.gradients.size(); i++) {
            const GradientPath& g = scene.gradients[i];
            AddPath(g.path);
            Interpolator inter(gradientInverse[i]);
            // The range given to the span is stretched over the 256 table entries. A radial
            // distance of 64 out of 0..128 and a linear x of 0 out of -128..128 both reach entry
            // 128; positions outside the range take the end colours.
            if (g.radial) {
                agg::gradient_circle shape;
                agg::span_gradient<agg::rgba8, Interpolator, agg::gradient_circle, Lut> span(
                    inter, shape, luts[i], 0, kGradientShrink);
                agg::render_scanlines_aa(ras, sl, base, alloc, span);
            } else {
                agg::gradient_x shape;
                agg::span_gradient<agg::rgba8, Interpolator, agg::gradient_x, Lut> span(
                    inter, shape, luts[i], -kGradientShrink, kGradientShrink);
                agg::render_scanlines_aa(ras, sl, base, alloc, span);
            }
        }
        if (scene.bitmap) {
            const BitmapPath& b = *scene.bitmap;
            agg::path_storage path;
            path.move_to(b.corners[0].x / 20.0, b.corners[0].y / 20.0);
            for (int k = 1; k < 4; k++)
                path.line_to(b.corners[k].x / 20.0, b.corners[k].y / 20.0);
            path.close_polygon();
            ras.reset();
            ras.add_path(path);
            using Source = agg::image_accessor_clone<PixFmt>;
            // The clone accessor repeats edge texels for positions outside the image, as
            // CAIRO_EXTEND_PAD does.
            Source source(imageFormat);
            Interpolator inter(imageInverse);
            if (b.smoothed) {
                agg::span_image_filter_rgba_bilinear<Source, Interpolator> span(source, inter);
                agg::render_scanlines_aa(ras, sl, base, alloc, span);
            } else {
                agg::span_image_filter_rgba_nn<Source, Interpolator> span(source, inter);
                agg::render_scanlines_aa(ras, sl, base, alloc, span);
            }
        }
    }

    void Draw() {
        // Forces the background opaque whatever its alpha byte holds, and wipes the previous frame
        // so that Draw can be repeated.
        base.clear(AggColor(scene.background | 0xFF000000u));
        switch (kind) {
            case AggKind::Solid:
                if (u8)
                    Solid(u8line);
                else
                    Solid(p8);
                break;
            case AggKind::Aliased:
                Aliased();
                break;
            case AggKind::Spans:
                if (u8)
                    Spans(u8line);
                else
                    Spans(p8);
                break;
            case AggKind::Clear:
                break;
        }
    }
};

AggScene::AggScene(const Scene& scene, int variant)
    : impl_(std::make_unique<Impl>(scene, variant)) {}
// Defined here because unique_ptr can only delete Impl where its full definition is known.
AggScene::~AggScene() = default;

void AggScene::Draw() {
    impl_->Draw();
}

// The pointer stays valid as long as this AggScene does, as the name is set once during
// construction.
const char* AggScene::VariantName() const {
    return impl_->name.c_str();
}

Picture AggScene::Pixels() const {
    Picture out(size_t{kWidth} * kHeight);
    const uint8_t* p = impl_->pixels.data();
    // Bytes lie in memory as blue, green, red, alpha; putting them together one by one gives the
    // layout of CairoScene::Pixels whatever the machine's byte order.
    for (size_t i = 0; i < out.size(); i++)
        out[i] = uint32_t{p[i * 4 + 2]} << 16 | uint32_t{p[i * 4 + 1]} << 8 | p[i * 4];
    return out;
}

namespace {

// The largest difference in any single channel, not a sum: 0x102030 against 0x105028 differs by 0,
// 48 and 8, which gives 48.
int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>(a >> shift & 0xFF) -
                                         static_cast<int>(b >> shift & 0xFF)));
    return worst;
}

}  // namespace

PictureDiff Compare(const Picture& a, const Picture& b) {
    PictureDiff d;
    // Pictures of the wrong size are not measured; the result is returned as PictureDiff
    // initialises it. The neighbour search below relies on both having the stage's dimensions.
    if (a.size() != b.size() || a.size() != size_t{kWidth} * kHeight) return d;
    uint64_t sum = 0;
    size_t far = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const size_t i = static_cast<size_t>(y) * kWidth + x;
            if (a[i] == b[i]) continue;
            d.differing++;
            for (int shift = 0; shift < 24; shift += 8)
                sum += std::abs(static_cast<int>(a[i] >> shift & 0xFF) -
                                static_cast<int>(b[i] >> shift & 0xFF));
            // Small differences still count in `differing` and in the sum, but can never be far.
            if (Distance(a[i], b[i]) <= 64) continue;
            // Edges placed by another rule land a pixel off: far only when
            // no neighbour on the other side comes near, both ways.
            auto near = [&](const Picture& p, const Picture& q) {
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        const int nx = x + dx, ny = y + dy;
                        // Neighbours beyond the stage are skipped, so a pixel in a corner has
                        // fewer chances to find a match.
                        if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
                        if (Distance(p[i], q[static_cast<size_t>(ny) * kWidth + nx]) <= 64)
                            return true;
                    }
                return false;
            };
            // Both directions are needed. A line one pixel wide that exists only in a finds
            // nothing like it in b, while b's background there still finds similar pixels beside
            // the line in a. An edge moved by one pixel finds a match both ways and is not
            // counted.
            if (!near(a, b) || !near(b, a)) far++;
        }
    // Averages over all channels of all pixels, equal ones included: a difference of 3 in one
    // channel of every pixel gives 1.0. farShare is likewise a share of the whole stage, not of
    // the differing pixels.
    d.meanAbs = static_cast<double>(sum) / (3.0 * a.size());
    d.farShare = static_cast<double>(far) / a.size();
    return d;
}

}  // namespace render_bench
