// The fast render procedures against the plain ones, on whole scenes.
//
// Seeded random movies are played frame by frame through a Player on a
// virtual clock, once with every procedure plain and once with the fast
// ones (a fresh player each time: paints keep the procedures they were
// finished with). The scenes hold solid, gradient and bitmap fills with and
// without alpha (bitmaps in every encoding, tiled and clipped, smoothed and
// not, turned, and unscaled on whole pixels so they are copied), strokes of
// many widths, morphs at changing ratios, static text and outline edit
// fields, clip layers, deep stacks of overlapping shapes and a tower of
// more faint shapes over one spot than a paint stack holds, sub-pixel
// shapes, shapes partly off the stage or far bigger than it, even-odd and
// two-sided fills, and colour transforms. They are shown in every pixel
// format, top-down and bottom-up, aliased, anti-aliased and anti-aliased
// with smoothing, with both 8-bit mappings for the palette formats, over a
// background colour and over the frame buffer's own pixels, 1:1, fitted
// into a window of another size, and zoomed. Full redraws and incremental
// frames (objects that move by odd amounts, so dirty rectangles of odd
// sizes) alternate. Every frame's pixel bytes must be the same both ways; a
// difference names the play, the frame, how many pixels differ and where,
// and the first few with both raw values (palette index or packed colour).
// Each frame must also show more than one colour, so that no comparison is
// of empty pictures.
//
// A second test makes each allocation of a play's renders fail in turn
// under the fast procedures: nothing may crash or leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "authoring/bitmaps.h"
#include "authoring/display_tags.h"
#include "authoring/edit_text.h"
#include "authoring/fonts.h"
#include "authoring/morph_shapes.h"
#include "authoring/movie_writer.h"
#include "authoring/shapes.h"
#include "core/tag_codes.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "player/host_api.h"
#include "player/player.h"
#include "render/frame_buffer.h"
#include "render/render_paths.h"
#include "render/screen.h"

namespace vorla {
namespace {

using Frame = std::vector<uint8_t>;

// ---- Scenes -----------------------------------------------------------------

// How a scene is made: its stage, the window it is shown in, and how many
// objects of each kind it holds.
struct SceneRecipe {
    const char* name;
    uint32_t seed;
    int32_t stageWidth;  // pixels
    int32_t stageHeight;
    int32_t windowWidth;  // the stage is fitted into the window
    int32_t windowHeight;
    uint32_t frames;
    bool zoom;  // zoomed in twice and out once as it plays
    int solids;
    int gradients;
    int bitmaps;
    int strokes;
    int morphs;
    int clips;  // clip layers, each over a few of the objects after it
    int tiny;
    int evenOdd;       // self-crossing and holed paths, and two-sided fills
    int pixelBitmaps;  // opaque bitmaps at one pixel per bitmap pixel, on whole pixels
    int texts;         // static texts and outline edit fields, half each
    int tower;         // faint shapes all over the middle, more than a paint stack holds
    int sprites;       // each with clip layers nested two deep and moving contents
};

struct Scene {
    SceneRecipe recipe;
    std::vector<uint8_t> movie;
};

class SceneMaker {
  public:
    explicit SceneMaker(const SceneRecipe& recipe) : r_(recipe), rng_(recipe.seed) {}

    std::vector<uint8_t> Make() {
        MovieWriter w;
        w.frameRect = {0, r_.stageWidth * 20, 0, r_.stageHeight * 20};
        w.frameRate = FrameRate(12);
        w.AddTag(TagBackground, BackgroundBody(0xFF000000u | static_cast<RGBA>(Int(0, 0xFFFFFF))));
        DefineBitmaps(w);
        if (r_.texts > 0) {
            font_ = MakeFont();
            w.AddTag(TagFont2, Font2Body(kFontId, font_));
        }
        // The kinds are shuffled into one random stack.
        std::vector<int> kinds;
        auto add = [&](int kind, int n) { kinds.insert(kinds.end(), n, kind); };
        add(kSolid, r_.solids);
        add(kGradient, r_.gradients);
        add(kBitmap, r_.bitmaps);
        add(kStroke, r_.strokes);
        add(kMorph, r_.morphs);
        add(kClip, r_.clips);
        add(kTiny, r_.tiny);
        add(kEvenOdd, r_.evenOdd);
        add(kPixelBitmap, r_.pixelBitmaps);
        add(kStaticText, (r_.texts + 1) / 2);
        add(kEditText, r_.texts / 2);
        add(kTower, r_.tower);
        add(kSprite, r_.sprites);
        std::shuffle(kinds.begin(), kinds.end(), rng_);
        uint16_t depth = 1;
        for (int kind : kinds) {
            Object o;
            o.id = static_cast<uint16_t>(objects_.size() + 1);
            o.depth = depth++;
            o.kind = kind;
            o.x = Int(-r_.stageWidth * 4, r_.stageWidth * 24);
            o.y = Int(-r_.stageHeight * 4, r_.stageHeight * 24);
            o.angle = Int(0, 359);
            o.scale = Int(50, 150) / 100.0;
            o.ratio = static_cast<uint16_t>(Int(0, 65535));
            if (kind == kPixelBitmap && Int(0, 3) != 0) {
                o.x = o.x / 20 * 20;
                o.y = o.y / 20 * 20;
            }
            if (kind == kEditText) o.angle = Int(0, 1) ? 0 : Int(-20, 20);
            if (kind == kTower) {
                const int32_t off = r_.stageHeight * 2;
                o.x = r_.stageWidth * 10 + Int(-off, off);
                o.y = r_.stageHeight * 10 + Int(-off, off);
            }
            if (Int(0, 3) == 0) o.colorTransform = RandomColorTransform();
            Define(w, o);
            if (kind == kClip) {
                // Clips the next few objects; the depths it covers are used
                // by what follows (some may stay empty).
                o.clipDepth = static_cast<uint16_t>(o.depth + Int(1, 6));
                o.colorTransform.reset();
            }
            objects_.push_back(o);
            w.AddTag(TagPlace2, Place2Body(PlaceOf(o, false)));
        }
        w.ShowFrame();
        for (uint32_t f = 1; f < r_.frames; f++) {
            for (Object& o : objects_) {
                const int what = Int(0, 9);
                if (what < 5) continue;  // stays
                if (what == 5 && o.kind != kClip) {
                    // Taken off and put back elsewhere.
                    w.AddTag(TagRemove2, Remove2Body(o.depth));
                    o.x = Int(-r_.stageWidth * 4, r_.stageWidth * 24);
                    o.y = Int(-r_.stageHeight * 4, r_.stageHeight * 24);
                    w.AddTag(TagPlace2, Place2Body(PlaceOf(o, false)));
                    continue;
                }
                if (o.kind == kPixelBitmap) {
                    // Whole pixels, so the bitmap stays a plain copy.
                    o.x += 20 * Int(-12, 12);
                    o.y += 20 * Int(-12, 12);
                    w.AddTag(TagPlace2, Place2Body(PlaceOf(o, true)));
                    continue;
                }
                // Moves by odd amounts of twips, so dirty rectangles start
                // and end anywhere.
                const int32_t reach = o.kind == kTower ? 8 : 1;
                o.x += Int(-237, 237) / reach;
                o.y += Int(-131, 131) / reach;
                if (Int(0, 2) == 0) o.angle += Int(-30, 30);
                if (Int(0, 3) == 0) o.scale = std::clamp(o.scale * Int(80, 125) / 100.0, 0.3, 2.0);
                if (o.kind == kMorph) o.ratio = static_cast<uint16_t>(Int(0, 65535));
                if (o.kind != kClip && Int(0, 4) == 0) o.colorTransform = RandomColorTransform();
                w.AddTag(TagPlace2, Place2Body(PlaceOf(o, true)));
            }
            w.ShowFrame();
        }
        return w.Finish();
    }

  private:
    enum Kind {
        kSolid,
        kGradient,
        kBitmap,
        kStroke,
        kMorph,
        kClip,
        kTiny,
        kEvenOdd,
        kPixelBitmap,
        kStaticText,
        kEditText,
        kTower,
        kSprite
    };

    struct Object {
        uint16_t id;
        uint16_t depth;
        int kind;
        int32_t x, y, angle;
        double scale;
        uint16_t ratio;
        std::optional<ColorTransform> colorTransform;
        std::optional<uint16_t> clipDepth;
    };

    static constexpr uint16_t kFirstBitmap = 4000;
    static constexpr uint16_t kFontId = 3999;

    int32_t Int(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
    }

    static Fixed ToFixed(double v) { return static_cast<Fixed>(std::lround(v * 65536)); }

    // 0xAABBGGRR; a third of the colours transparent.
    RGBA Color() {
        const RGBA rgb = static_cast<RGBA>(Int(0, 0xFFFFFF));
        const RGBA alpha = Int(0, 2) == 0 ? static_cast<RGBA>(Int(20, 230)) : 0xFF;
        return rgb | alpha << 24;
    }

    uint16_t LineWidth() {
        static const uint16_t kWidths[] = {0, 5, 10, 20, 30, 40, 55, 60, 75, 80, 120, 200, 320};
        return kWidths[Int(0, static_cast<int32_t>(std::size(kWidths)) - 1)];
    }

    ColorTransform RandomColorTransform() {
        ColorTransform t = kIdentityColorTransform;
        const int kind = Int(0, 3);
        if (kind != 1) {
            t.flags |= kColorTransformHasMult;
            t.alphaMult = static_cast<int16_t>(Int(40, 256));
            t.redMult = static_cast<int16_t>(Int(0, 320));
            t.greenMult = static_cast<int16_t>(Int(0, 320));
            t.blueMult = static_cast<int16_t>(Int(0, 320));
        }
        if (kind != 0) {
            t.flags |= kColorTransformHasAdd;
            t.alphaAdd = static_cast<int16_t>(Int(-80, 40));
            t.redAdd = static_cast<int16_t>(Int(-100, 100));
            t.greenAdd = static_cast<int16_t>(Int(-100, 100));
            t.blueAdd = static_cast<int16_t>(Int(-100, 100));
        }
        return t;
    }

    // Bitmaps in every encoding the player keeps apart: 32-bit with and
    // without alpha, 8-bit palettes with and without alpha, 15-bit, a JPEG,
    // and palettes of 16, 4 and 2 colours. The opaque ones come first.
    enum BitmapEncoding {
        kOpaque32,
        kOpaque8,
        kRgb15,
        kJpeg,
        kPalette16,
        kPalette4,
        kPalette2,
        kAlpha32,
        kAlpha8,
        kEncodings
    };
    static constexpr uint16_t kOpaqueBitmaps = kPalette2 + 1;

    void DefineBitmaps(MovieWriter& w) {
        for (uint16_t b = 0; b < kEncodings; b++) {
            RgbaImage image;
            image.width = static_cast<uint32_t>(Int(1, 24));
            image.height = static_cast<uint32_t>(Int(1, 20));
            if (Int(0, 1)) {
                image.width = std::max(image.width, 3u);
                image.height = std::max(image.height, 3u);
            }
            const bool alpha = b >= kAlpha32;
            const uint32_t colours = b == kPalette2                    ? 2
                                     : b == kPalette4                  ? 4
                                     : b == kPalette16 || b == kAlpha8 ? 12
                                     : b == kOpaque8                   ? 200
                                                                       : 256;
            std::vector<uint32_t> palette;
            for (uint32_t k = 0; k < colours; k++)
                palette.push_back(static_cast<uint32_t>(Int(0, 0xFFFFFF)));
            const int pattern = colours < 256 ? 2 : Int(0, 1);
            for (uint32_t y = 0; y < image.height; y++) {
                for (uint32_t x = 0; x < image.width; x++) {
                    uint32_t c;
                    if (pattern == 2) {
                        c = palette[(x / 2 + y) % palette.size()];
                    } else if (pattern == 0) {
                        c = (x * 255 / image.width) | (y * 255 / image.height) << 8 |
                            static_cast<uint32_t>(Int(0, 255)) << 16;
                    } else {
                        c = static_cast<uint32_t>(Int(0, 0xFFFFFF));
                    }
                    uint32_t a = 255;
                    if (alpha && (x + y) % 3 != 0)
                        a = b == kAlpha8 ? 128 : static_cast<uint32_t>(Int(0, 255));
                    // Premultiplied, as the lossless formats store them.
                    const uint8_t px[4] = {static_cast<uint8_t>((c & 0xFF) * a / 255),
                                           static_cast<uint8_t>((c >> 8 & 0xFF) * a / 255),
                                           static_cast<uint8_t>((c >> 16 & 0xFF) * a / 255),
                                           static_cast<uint8_t>(a)};
                    image.rgba.insert(image.rgba.end(), px, px + 4);
                }
            }
            const uint16_t id = static_cast<uint16_t>(kFirstBitmap + b);
            switch (b) {
                case kOpaque32:
                    w.AddTag(TagBitsLossless, BitsLosslessBody(id, image, 5, false));
                    break;
                case kOpaque8:
                    w.AddTag(TagBitsLossless, BitsLosslessBody(id, image, 3, false));
                    break;
                case kRgb15:
                    w.AddTag(TagBitsLossless, BitsLosslessBody(id, image, 4, false));
                    break;
                case kJpeg:
                    w.AddTag(TagBitsJpeg2, BitsJpeg2Body(id, image, 85));
                    break;
                case kPalette16:
                    w.AddTag(TagBitsLossless, BitsLosslessBody(id, image, 2, false));
                    break;
                case kPalette4:
                    w.AddTag(TagBitsLossless2, BitsLosslessBody(id, image, 1, true));
                    break;
                case kPalette2:
                    w.AddTag(TagBitsLossless, BitsLosslessBody(id, image, 0, false));
                    break;
                case kAlpha32:
                    w.AddTag(TagBitsLossless2, BitsLosslessBody(id, image, 5, true));
                    break;
                default:
                    w.AddTag(TagBitsLossless2, BitsLosslessBody(id, image, 3, true));
                    break;
            }
        }
    }

    uint16_t AnyBitmap() { return static_cast<uint16_t>(kFirstBitmap + Int(0, kEncodings - 1)); }

    // Tiled or clipped, smoothed when the view smooths or never.
    uint8_t BitmapFillType() {
        static const uint8_t kTypes[] = {0x40, 0x41, 0x42, 0x43};
        return kTypes[Int(0, 3)];
    }

    // Gradient space is -16384..16384 on a side: this spans about `size`
    // twips (stretched along one axis), turned, its centre a little off the
    // shape's.
    Matrix GradientMatrix(int32_t size) {
        const double s = size / 32768.0;
        const double a = Int(0, 359) * std::numbers::pi / 180;
        const double stretch = Int(50, 200) / 100.0;
        return Matrix{ToFixed(std::cos(a) * s * stretch),
                      ToFixed(std::sin(a) * s),
                      ToFixed(-std::sin(a) * s * stretch),
                      ToFixed(std::cos(a) * s),
                      Int(-size / 4, size / 4),
                      Int(-size / 4, size / 4)};
    }

    std::vector<GradientStop> Stops() {
        const int n = Int(2, 5);
        std::vector<uint8_t> ratios;
        for (int k = 0; k < n; k++)
            ratios.push_back(static_cast<uint8_t>(Int(0, 255)));
        std::sort(ratios.begin(), ratios.end());
        if (Int(0, 1)) {
            ratios.front() = 0;
            ratios.back() = 255;
        }
        std::vector<GradientStop> stops;
        for (uint8_t r : ratios)
            stops.push_back({r, Color()});
        return stops;
    }

    // Bitmap pixels to twips: 0.4 to 3 pixels per bitmap pixel, turned and
    // sheared sometimes.
    Matrix BitmapMatrix() {
        const double s = 20 * Int(40, 300) / 100.0;
        const double a = Int(0, 2) == 0 ? Int(0, 359) * std::numbers::pi / 180 : 0;
        const double shear = Int(0, 3) == 0 ? Int(-50, 50) / 100.0 : 0;
        return Matrix{
            ToFixed(std::cos(a) * s), ToFixed(std::sin(a) * s), ToFixed((shear - std::sin(a)) * s),
            ToFixed(std::cos(a) * s), Int(-400, 400),           Int(-400, 400)};
    }

    FillStyle Fill(int kind, int32_t size) {
        if (kind == kGradient) {
            return Int(0, 1) ? LinearGradient(GradientMatrix(size), Stops())
                             : RadialGradient(GradientMatrix(size), Stops());
        }
        if (kind == kBitmap) {
            FillStyle f = BitmapFill(AnyBitmap(), BitmapMatrix());
            f.type = BitmapFillType();
            return f;
        }
        return SolidFill(Color());
    }

    // A closed path of 3 to 7 points around the origin, some edges curved;
    // `like` gives another path's structure to follow (for morph ends).
    std::vector<PathPoint> Path(int32_t radius, const std::vector<PathPoint>* like = nullptr) {
        const int n = like ? static_cast<int>(like->size()) : Int(3, 7);
        std::vector<PathPoint> points;
        for (int k = 0; k < n; k++) {
            const double a = (k + Int(0, 60) / 100.0) * 2 * std::numbers::pi / n;
            const double r = Int(radius / 3, radius);
            points.push_back({static_cast<int32_t>(std::lround(r * std::cos(a))),
                              static_cast<int32_t>(std::lround(r * std::sin(a))), std::nullopt});
        }
        for (int k = 0; k < n; k++) {
            const bool curved = like ? (*like)[k].control.has_value() : Int(0, 2) == 0;
            if (!curved) continue;
            const PathPoint& from = points[(k + n - 1) % n];
            const PathPoint& to = points[k];
            const double f = Int(-50, 50) / 100.0;
            points[k].control = Point{
                static_cast<int32_t>(std::lround((from.x + to.x) / 2.0 - f * (to.y - from.y))),
                static_cast<int32_t>(std::lround((from.y + to.y) / 2.0 + f * (to.x - from.x)))};
        }
        return points;
    }

    // A star of `n` points drawn in one stroke: its middle is crossed twice.
    std::vector<PathPoint> Star(int32_t radius, int n) {
        std::vector<PathPoint> points;
        const int step = n / 2;
        for (int k = 0; k < n; k++) {
            const double a = (k * step % n) * 2 * std::numbers::pi / n;
            points.push_back({static_cast<int32_t>(std::lround(radius * std::cos(a))),
                              static_cast<int32_t>(std::lround(radius * std::sin(a))),
                              std::nullopt});
        }
        return points;
    }

    ShapeWriter Shape(int kind) {
        ShapeWriter w(true);
        const int32_t stage = std::min(r_.stageWidth, r_.stageHeight) * 20;
        int32_t radius = Int(stage / 20, stage / 3);
        if (kind == kTiny) radius = Int(2, 30);
        // Now and then a transparent shape far bigger than the stage.
        if (kind == kSolid && Int(0, 29) == 0) {
            radius = Int(stage, 3 * stage);
            const uint32_t fill = w.AddFill(SolidFill(static_cast<RGBA>(Int(0, 0xFFFFFF)) |
                                                      static_cast<RGBA>(Int(30, 150)) << 24));
            AddEllipse(w, 0, 0, radius, Int(radius / 2, radius), fill);
            return w;
        }
        if (kind == kTower) {
            // Faint, so that every one of them shows.
            auto faint = [&] {
                return static_cast<RGBA>(Int(0, 0xFFFFFF)) | static_cast<RGBA>(Int(4, 40)) << 24;
            };
            radius = Int(stage / 3, stage / 2);
            FillStyle fill = SolidFill(faint());
            if (Int(0, 4) == 0) {
                fill = Int(0, 1)
                           ? LinearGradient(GradientMatrix(radius), {{0, faint()}, {255, faint()}})
                           : RadialGradient(GradientMatrix(radius), {{0, faint()}, {255, faint()}});
            }
            AddEllipse(w, 0, 0, radius, Int(radius * 2 / 3, radius), w.AddFill(fill));
            return w;
        }
        if (kind == kPixelBitmap) {
            FillStyle f = BitmapFill(
                static_cast<uint16_t>(kFirstBitmap + Int(0, kOpaqueBitmaps - 1)),
                Matrix{20 * kFixedOne, 0, 0, 20 * kFixedOne, 20 * Int(-5, 5), 20 * Int(-5, 5)});
            f.type = BitmapFillType();
            const uint32_t fill = w.AddFill(f);
            const int32_t width = 20 * Int(4, 60), height = 20 * Int(4, 40);
            AddPath(w, {{0, 0}, {width, 0}, {width, height}, {0, height}}, fill);
            return w;
        }
        if (kind == kStroke) {
            const uint32_t line = w.AddLine({LineWidth(), Color()});
            std::vector<PathPoint> p = Path(radius);
            if (Int(0, 1)) {
                AddPath(w, p, 0, 0, line);  // closed
            } else {
                // Open: caps at both ends.
                w.Change({.moveTo = Point{p[0].x, p[0].y}, .line = line});
                for (size_t k = 1; k < p.size(); k++) {
                    if (p[k].control) {
                        w.CurveTo(p[k].control->x, p[k].control->y, p[k].x, p[k].y);
                    } else {
                        w.LineTo(p[k].x, p[k].y);
                    }
                }
            }
            return w;
        }
        if (kind == kEvenOdd) {
            const uint32_t a = w.AddFill(Fill(Int(0, 2) ? kSolid : kGradient, 2 * radius));
            const uint32_t b = w.AddFill(SolidFill(Color()));
            const uint32_t line = Int(0, 2) == 0 ? w.AddLine({LineWidth(), Color()}) : 0;
            switch (Int(0, 2)) {
                case 0:
                    AddPath(w, Star(radius, 2 * Int(2, 4) + 1), a, 0, line);
                    break;
                case 1:
                    // A ring: the inner ellipse cuts a hole in the outer.
                    AddEllipse(w, 0, 0, radius, radius * 2 / 3, a, 0, line);
                    AddEllipse(w, radius / 5, 0, radius / 2, radius / 3, a, 0, line);
                    break;
                default:
                    // Two overlapping paths sharing edges' sides: fill a on
                    // one side, b on the other.
                    AddPath(w, Path(radius), a, b, line);
                    AddPath(w, Path(radius / 2), b, a, 0);
                    break;
            }
            return w;
        }
        const uint32_t fill = w.AddFill(Fill(kind == kClip ? kSolid : kind, 2 * radius));
        const uint32_t line = kind != kClip && kind != kTiny && Int(0, 2) == 0
                                  ? w.AddLine({LineWidth(), Color()})
                                  : 0;
        switch (Int(0, 2)) {
            case 0:
                AddEllipse(w, 0, 0, radius, Int(radius / 3, radius), fill, 0, line);
                break;
            case 1: {
                const int32_t h = Int(radius / 3, radius);
                AddPath(w, {{-radius, -h}, {radius, -h}, {radius, h}, {-radius, h}}, fill, 0, line);
                break;
            }
            default:
                AddPath(w, Path(radius), fill, 0, line);
                break;
        }
        return w;
    }

    MorphFillStyle MorphFill(int32_t size) {
        switch (Int(0, 3)) {
            case 0: {
                std::vector<MorphGradientStop> stops;
                const int n = Int(2, 4);
                for (int k = 0; k < n; k++)
                    stops.push_back(
                        {static_cast<uint8_t>(k * 255 / (n - 1)), Color(),
                         static_cast<uint8_t>(Int(0, 1) ? k * 255 / (n - 1) : Int(0, 255)),
                         Color()});
                std::sort(stops.begin(), stops.end(),
                          [](const auto& l, const auto& r) { return l.endRatio < r.endRatio; });
                for (int k = 0; k < n; k++)
                    stops[k].startRatio = static_cast<uint8_t>(k * 255 / (n - 1));
                return Int(0, 1)
                           ? MorphLinearGradient(GradientMatrix(size), GradientMatrix(size), stops)
                           : MorphRadialGradient(GradientMatrix(size), GradientMatrix(size), stops);
            }
            case 1: {
                MorphFillStyle f = MorphBitmapFill(AnyBitmap(), BitmapMatrix(), BitmapMatrix());
                f.type = BitmapFillType();
                return f;
            }
            default:
                return MorphSolidFill(Color(), Color());
        }
    }

    MorphShapeWriter Morph() {
        const int32_t stage = std::min(r_.stageWidth, r_.stageHeight) * 20;
        const int32_t radius = Int(stage / 20, stage / 3);
        MorphShapeWriter m;
        const uint32_t fill = m.AddFill(MorphFill(2 * radius));
        uint32_t line = 0;
        if (Int(0, 2) != 0) line = m.AddLine({LineWidth(), LineWidth(), Color(), Color()});
        const std::vector<PathPoint> start = Path(radius);
        AddPath(m.Start(), start, fill, 0, line);
        AddPath(m.End(), Path(Int(stage / 20, stage / 3), &start), fill, 0, line);
        return m;
    }

    // A font of made-up glyphs: a curved blob each, some with a dot.
    FontData MakeFont() {
        FontData f;
        f.name = "Blobs";
        f.ascent = 900;
        f.descent = 220;
        std::vector<uint16_t> codes = {' '};
        for (uint16_t c = 'a'; c <= 'z'; c++)
            codes.push_back(c);
        for (uint16_t code : codes) {
            FontGlyph g;
            g.code = code;
            g.advance = Int(350, 1000);
            if (code != ' ') {
                std::vector<PathPoint> blob = Path(g.advance / 2 - 20);
                for (PathPoint& q : blob) {
                    q.x += g.advance / 2;
                    q.y = q.y * 7 / 10 - 450;
                    if (q.control)
                        *q.control =
                            Point{q.control->x + g.advance / 2, q.control->y * 7 / 10 - 450};
                }
                g.contours.push_back(blob);
                if (Int(0, 2) == 0) {
                    const int32_t x = Int(0, g.advance - 120), y = Int(-1000, -800);
                    g.contours.push_back({{x, y}, {x + 100, y}, {x + 100, y + 100}, {x, y + 100}});
                }
                Rect b = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
                for (const auto& contour : g.contours) {
                    for (const PathPoint& q : contour) {
                        for (const Point pt :
                             {Point{q.x, q.y}, q.control.value_or(Point{q.x, q.y})}) {
                            b.xmin = std::min(b.xmin, pt.x);
                            b.xmax = std::max(b.xmax, pt.x);
                            b.ymin = std::min(b.ymin, pt.y);
                            b.ymax = std::max(b.ymax, pt.y);
                        }
                    }
                }
                g.bounds = b;
            }
            g.shape = GlyphShape(g.contours);
            f.glyphs.push_back(g);
        }
        return f;
    }

    std::string Words() {
        std::string text;
        const int n = Int(1, 12);
        for (int k = 0; k < n; k++) {
            if (k) text += Int(0, 4) == 0 ? "\n" : " ";
            const int letters = Int(1, 7);
            for (int l = 0; l < letters; l++)
                text += static_cast<char>('a' + Int(0, 25));
        }
        return text;
    }

    void DefineText(MovieWriter& w, const Object& o) {
        const uint16_t height =
            static_cast<uint16_t>(Int(0, 3) == 0 ? Int(40, 120) : Int(120, 600));
        if (o.kind == kStaticText) {
            std::vector<std::string> lines;
            std::string line;
            for (char c : Words() + "\n") {
                if (c != '\n') {
                    line += c;
                } else {
                    lines.push_back(line);
                    line.clear();
                }
            }
            const FontResult<StaticText> text = StaticTextBody(
                o.id, TextLines(kFontId, font_, height, Color(), 0, height, lines, Int(0, 40)),
                true);
            ASSERT_TRUE(text) << text.error;
            w.AddTag(TagText2, text->body);
            return;
        }
        EditTextTag t;
        t.id = o.id;
        t.bounds = {0, 20 * Int(20, 150), 0, 20 * Int(10, 80)};
        t.readOnly = true;
        t.noSelect = true;
        t.multiline = Int(0, 1);
        t.wrap = Int(0, 1);
        t.outlines = true;
        t.border = Int(0, 1);
        t.font = EditTextFont{kFontId, height};
        t.color = Color();
        if (Int(0, 1)) t.layout = EditTextLayout{static_cast<uint8_t>(Int(0, 2)), 40, 40, 0, 20};
        t.initialText = Words();
        w.AddTag(TagEditText, EditTextBody(t));
    }

    // A sprite whose own timeline holds clip layer A over depths 2 to 6 and
    // clip layer B inside it over 3 and 4, shapes at 3 and 4 (inside both),
    // 5 and 6 (inside A) and 7 (outside), which move frame by frame.
    void DefineSprite(MovieWriter& w, const Object& o) {
        static const int kKinds[] = {kSolid, kGradient, kBitmap, kStroke, kEvenOdd};
        uint16_t ids[7];
        for (int k = 0; k < 7; k++) {
            ids[k] = nextId_++;
            w.AddTag(TagShape3, ShapeBody(ids[k], Shape(k < 2 ? kClip : kKinds[Int(0, 4)])));
        }
        TagStream stream;
        int32_t x[7], y[7];
        for (uint32_t f = 0; f < r_.frames; f++) {
            for (uint16_t d = 1; d <= 7; d++) {
                Place2 p;
                p.depth = d;
                if (f == 0) {
                    p.characterId = ids[d - 1];
                    if (d == 1) p.clipDepth = 6;
                    if (d == 2) p.clipDepth = 4;
                    x[d - 1] = Int(-400, 400);
                    y[d - 1] = Int(-400, 400);
                } else {
                    if (Int(0, 2) == 0) continue;
                    p.move = true;
                    x[d - 1] += Int(-150, 150);
                    y[d - 1] += Int(-150, 150);
                }
                p.matrix = Translate(x[d - 1], y[d - 1]);
                stream.AddTag(TagPlace2, Place2Body(p));
            }
            stream.ShowFrame();
        }
        w.AddTag(TagSprite, SpriteBody(o.id, stream));
    }

    void Define(MovieWriter& w, const Object& o) {
        if (o.kind == kSprite) {
            DefineSprite(w, o);
        } else if (o.kind == kStaticText || o.kind == kEditText) {
            DefineText(w, o);
        } else if (o.kind == kMorph) {
            w.AddTag(TagMorphShape, MorphShapeBody(o.id, Morph()));
        } else {
            w.AddTag(TagShape3, ShapeBody(o.id, Shape(o.kind)));
        }
    }

    Place2 PlaceOf(const Object& o, bool move) const {
        const double a = o.angle * std::numbers::pi / 180;
        Place2 p;
        p.depth = o.depth;
        p.move = move;
        if (!move) {
            p.characterId = o.id;
            p.clipDepth = o.clipDepth;
        }
        p.matrix = Matrix{ToFixed(std::cos(a) * o.scale),
                          ToFixed(std::sin(a) * o.scale),
                          ToFixed(-std::sin(a) * o.scale),
                          ToFixed(std::cos(a) * o.scale),
                          o.x,
                          o.y};
        if (o.kind == kPixelBitmap) p.matrix = Translate(o.x, o.y);
        if (o.kind == kMorph) p.ratio = o.ratio;
        p.colorTransform = o.colorTransform ? *o.colorTransform : kIdentityColorTransform;
        return p;
    }

    SceneRecipe r_;
    std::mt19937 rng_;
    FontData font_;
    uint16_t nextId_ = 10000;  // characters inside sprites
    std::vector<Object> objects_;
};

// name, seed, stage, window, frames, zoom, solids, gradients, bitmaps,
// strokes, morphs, clips, tiny, even-odd, pixel bitmaps, texts, tower,
// sprites. The
// one-frame scene is a still picture, which high quality shows with
// smoothed bitmaps; the sparse one leaves most pixel rows without an edge.
const SceneRecipe kRecipes[] = {
    {"mixed", 11, 237, 131, 237, 131, 6, false, 10, 8, 8, 8, 5, 3, 4, 4, 4, 4, 0, 2},
    {"deep stack", 12, 120, 75, 120, 75, 4, false, 260, 20, 6, 10, 4, 2, 20, 6, 2, 2, 0, 1},
    {"bitmaps", 13, 237, 131, 237, 131, 5, true, 2, 2, 24, 2, 4, 2, 2, 0, 10, 0, 0, 1},
    {"strokes and morphs", 14, 150, 90, 213, 77, 6, false, 2, 2, 0, 24, 14, 1, 4, 3, 0, 4, 0, 1},
    {"clips and tiny", 15, 237, 131, 301, 203, 6, true, 8, 6, 4, 6, 3, 8, 30, 6, 2, 2, 0, 3},
    {"still", 16, 237, 131, 237, 131, 1, true, 6, 6, 8, 6, 4, 2, 6, 3, 4, 4, 0, 1},
    {"tower", 17, 33, 21, 33, 21, 3, false, 4, 0, 2, 2, 1, 1, 2, 0, 1, 0, 300, 0},
    {"small", 18, 29, 17, 29, 17, 5, false, 3, 3, 3, 2, 2, 1, 4, 1, 2, 0, 0, 1},
    {"sparse", 19, 237, 131, 237, 131, 5, false, 2, 1, 1, 2, 1, 0, 3, 0, 1, 1, 0, 1},
};

const std::vector<Scene>& Scenes() {
    static const std::vector<Scene> scenes = [] {
        std::vector<Scene> s;
        for (const SceneRecipe& r : kRecipes)
            s.push_back({r, SceneMaker(r).Make()});
        return s;
    }();
    return scenes;
}

// ---- Plays ------------------------------------------------------------------

enum Quality { kLow, kHigh, kBest };

const char* QualityName(Quality q) {
    return q == kLow ? "aliased" : q == kHigh ? "anti-aliased" : "anti-aliased smoothed";
}

struct View {
    PixelFormat format;
    Quality quality;
    uint8_t mapping;  // 1 ordered, 2 error diffusion
    bool background;  // false: drawn over the frame buffer's own pixels
    bool bottomUp;    // rows stored from the bottom
};

std::string Describe(const Scene& scene, const View& v) {
    std::string s = std::string(scene.recipe.name) + ", format " + std::to_string(v.format) + ", " +
                    QualityName(v.quality);
    if (IsPaletteFormat(v.format)) s += v.mapping == 2 ? ", error diffusion" : ", ordered";
    s += v.background ? ", over the background" : ", over the frame buffer";
    if (v.bottomUp) s += ", bottom-up";
    return s;
}

// The bytes of the frame buffer that hold pixels, row by row from the top;
// the unused bits of a row's last byte are cleared.
Frame PixelBytes(const FrameBuffer& fb) {
    const int64_t bits = int64_t{fb.width} * fb.bitsPerPixel;
    const size_t whole = static_cast<size_t>(bits / 8);
    const uint32_t rest = static_cast<uint32_t>(bits % 8);
    Frame out;
    for (int32_t y = 0; y < fb.height; y++) {
        const uint8_t* row = FrameRow(fb, y);
        out.insert(out.end(), row, row + whole);
        if (rest) out.push_back(static_cast<uint8_t>(row[whole] & (0xFF00 >> rest)));
    }
    return out;
}

size_t RowBytes(int32_t width, PixelFormat format) {
    return static_cast<size_t>((int64_t{width} * kBitsPerPixel[format] + 7) / 8);
}

// Pixel x of a row of PixelBytes, as its raw value (index or packed colour).
uint32_t RawPixel(const uint8_t* row, int32_t x, PixelFormat format) {
    const uint32_t bits = kBitsPerPixel[format];
    if (bits < 8) {
        const uint32_t at = static_cast<uint32_t>(x) * bits;
        return (row[at / 8] >> (8 - bits - at % 8)) & ((1u << bits) - 1);
    }
    const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
    uint32_t v = 0;
    for (uint32_t k = 0; k < bits / 8; k++)
        v |= uint32_t{p[k]} << (8 * k);
    return v;
}

// A player on a virtual clock of its own, made after the switch is set so
// that every paint it finishes uses the chosen procedures.
struct Session {
    Clock clock = VirtualClock(0);
    Player player{PlatformServices{&clock}};
    ~Session() { HostReleaseFrameBuffer(player); }

    void NextFrame() {
        TimerCadence cadence;
        for (uint32_t n = HostTicksPerPeriod(player); n > 0; n--) {
            AdvanceClock(clock, NextTickMs(cadence, player));
            HostTimerTick(player);
        }
    }
};

// How many frames a play records: every frame of the movie and the first
// again (it loops), and at least four.
uint32_t Plays(const Scene& scene) {
    return std::max(scene.recipe.frames + 1, 4u);
}

// Every frame of a play: the first drawn whole, then frame by frame what
// changed, with the whole screen again every third frame; a zoomed play
// zooms in twice and out once, around off-centre points (every frame of a
// still, every other frame of an animation).
// For the out-of-memory sweep: the allocation of the renders that fails (1
// the first, 0 none), and where to count the renders' allocations.
struct Faults {
    uint64_t failAt = 0;
    uint64_t* allocations = nullptr;
    bool redrawAtEnd = false;  // one more frame: the whole screen redrawn
};

std::vector<Frame> Record(const Scene& scene, const View& v, RenderPaths paths,
                          const Faults& faults = {}) {
    // Back to the default (fast) however the play ends.
    struct Switch {
        explicit Switch(RenderPaths to) { SetRenderPaths(to); }
        ~Switch() { SetRenderPaths(RenderPaths::Fast); }
    } chosen(paths);
    std::vector<Frame> frames;
    Session s;
    Player& p = s.player;
    HostSetQuality(p, v.quality != kLow, v.quality == kBest);
    HostAppendData(p, scene.movie.data(), scene.movie.size());
    HostSetWindowSize(p, scene.recipe.windowWidth, scene.recipe.windowHeight);
    if (!HostEnsureFrameBuffer(p, v.format)) {
        ADD_FAILURE() << "no frame buffer";
        return frames;
    }
    if (v.bottomUp) {
        // The host's buffers are top-down; this one is made again the other
        // way up before anything is drawn into it.
        FrameBuffer& fb = *p.renderState.frameBuffer;
        ReleaseFrameBuffer(fb);
        if (!CreateFrameBuffer(fb, scene.recipe.windowWidth, scene.recipe.windowHeight, v.format,
                               true)) {
            ADD_FAILURE() << "no bottom-up frame buffer";
            return frames;
        }
    }
    if (!v.background) {
        // No background colour: the frame buffer's own pixels, a seeded
        // noise, show through everything transparent.
        p.displayState.backgroundColor = 0;
        FrameBuffer& fb = *p.renderState.frameBuffer;
        std::mt19937 noise(scene.recipe.seed * 31 + v.format);
        for (int32_t y = 0; y < fb.height; y++) {
            uint8_t* row = FrameRow(fb, y);
            for (int32_t i = 0; i < fb.stride; i++)
                row[i] = static_cast<uint8_t>(noise());
        }
    }
    const int32_t w = scene.recipe.windowWidth, h = scene.recipe.windowHeight;
    const uint64_t allocated = MemAllocCount();
    MemFailAt(faults.failAt);
    for (uint32_t f = 0; f < Plays(scene); f++) {
        if (f > 0) s.NextFrame();
        if (scene.recipe.zoom) {
            // In around an off-centre point, further in, then out a little.
            const Point at[3] = {{w / 3, h / 3}, {w * 3 / 4, h / 2}, {w / 2, h / 5}};
            const Fixed factor[3] = {kFixedOne / 2, kFixedOne * 7 / 10, kFixedOne * 3 / 2};
            const uint32_t step = scene.recipe.frames == 1 ? f : f / 2;
            if (step >= 1 && step <= 3 && (scene.recipe.frames == 1 || f % 2 == 0))
                HostZoomBy(p, factor[step - 1], &at[step - 1]);
        }
        // The view sets the mapping from the quality; the play chooses.
        p.displayState.mappingMethod = v.mapping;
        HostRender(p, f % 3 == 0);
        frames.push_back(PixelBytes(*HostFrameBuffer(p)));
    }
    MemFailAt(0);
    if (faults.allocations) *faults.allocations = MemAllocCount() - allocated;
    if (faults.redrawAtEnd) {
        HostRender(p, true);
        frames.push_back(PixelBytes(*HostFrameBuffer(p)));
    }
    return frames;
}

// How many different pixel values a frame holds (up to `enough`).
size_t DistinctPixels(const Frame& frame, int32_t width, int32_t height, PixelFormat format,
                      size_t enough) {
    std::set<uint32_t> seen;
    const size_t rowBytes = RowBytes(width, format);
    for (int32_t y = 0; y < height && seen.size() < enough; y++)
        for (int32_t x = 0; x < width; x++)
            seen.insert(RawPixel(&frame[y * rowBytes], x, format));
    return seen.size();
}

void ExpectFastEqualsPlain(const Scene& scene, const View& v) {
    const std::vector<Frame> plain = Record(scene, v, RenderPaths::Plain);
    const std::vector<Frame> fast = Record(scene, v, RenderPaths::Fast);
    const int32_t width = scene.recipe.windowWidth;
    const int32_t height = scene.recipe.windowHeight;
    const size_t rowBytes = RowBytes(width, v.format);
    ASSERT_EQ(plain.size(), Plays(scene)) << Describe(scene, v);
    ASSERT_EQ(fast.size(), plain.size()) << Describe(scene, v);
    // Something is drawn: many colours in the first frame, never just one
    // (a zoomed view may show few), and the frames move.
    const size_t wanted = kBitsPerPixel[v.format] <= 2 ? 2 : kBitsPerPixel[v.format] == 4 ? 4 : 8;
    for (size_t f = 0; f < plain.size(); f++) {
        ASSERT_EQ(plain[f].size(), rowBytes * height);
        const size_t least = f == 0 ? wanted : 2;
        EXPECT_GE(DistinctPixels(plain[f], width, height, v.format, least), least)
            << Describe(scene, v) << ", frame " << f << " is nearly one colour";
    }
    size_t changes = 0;
    for (size_t f = 1; f < plain.size(); f++)
        changes += plain[f] != plain[f - 1];
    EXPECT_GE(2 * changes, plain.size() - 1)
        << Describe(scene, v) << ": most frames show no change";
    for (size_t f = 0; f < plain.size(); f++) {
        ASSERT_EQ(fast[f].size(), plain[f].size());
        if (fast[f] == plain[f]) continue;
        // How many pixels differ, where, and the first few of them.
        size_t differing = 0;
        Rect box = {width, -1, height, -1};
        std::string firstFew;
        for (int32_t y = 0; y < height; y++) {
            for (int32_t x = 0; x < width; x++) {
                const uint32_t a = RawPixel(&plain[f][y * rowBytes], x, v.format);
                const uint32_t b = RawPixel(&fast[f][y * rowBytes], x, v.format);
                if (a == b) continue;
                box = {std::min(box.xmin, x), std::max(box.xmax, x), std::min(box.ymin, y),
                       std::max(box.ymax, y)};
                if (differing++ < 6) {
                    char text[96];
                    std::snprintf(text, sizeof text, "%s(%d, %d): plain 0x%x, fast 0x%x",
                                  differing > 1 ? "; " : "", x, y, a, b);
                    firstFew += text;
                }
            }
        }
        FAIL() << Describe(scene, v) << ": frame " << f
               << (f % 3 == 0 ? " (full redraw)" : " (incremental)") << ", " << differing
               << " pixels differ within x " << box.xmin << ".." << box.xmax << ", y " << box.ymin
               << ".." << box.ymax << " (top-down): " << firstFew;
    }
}

// One test per pixel format and 8-bit mapping, so that they run side by
// side.
struct Target {
    PixelFormat format;
    uint8_t mapping;  // 1 ordered, 2 error diffusion (palette formats)
};

class WholeScenes : public ::testing::TestWithParam<Target> {};

TEST_P(WholeScenes, FastWritesTheSameBytesAsPlainOnRandomScenes) {
    const Target t = GetParam();
    for (size_t scene = 0; scene < Scenes().size(); scene++) {
        for (Quality quality : {kLow, kHigh, kBest}) {
            for (bool background : {true, false}) {
                // Half the plays, a different half for each scene and
                // target, store their rows from the bottom.
                const bool bottomUp =
                    (scene + quality + background + t.format + t.mapping) % 2 == 1;
                ExpectFastEqualsPlain(Scenes()[scene],
                                      {t.format, quality, t.mapping, background, bottomUp});
            }
        }
    }
}

std::vector<Target> EveryTarget() {
    std::vector<Target> targets;
    for (uint8_t f = 0; f < kPixelFormats; f++) {
        const PixelFormat format = static_cast<PixelFormat>(f);
        targets.push_back({format, 1});
        if (IsPaletteFormat(format)) targets.push_back({format, 2});
    }
    return targets;
}

std::string TargetName(const ::testing::TestParamInfo<Target>& t) {
    std::string name = "Format" + std::to_string(t.param.format);
    if (IsPaletteFormat(t.param.format)) name += t.param.mapping == 2 ? "Diffused" : "Ordered";
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, WholeScenes, ::testing::ValuesIn(EveryTarget()), TargetName);

// The fast procedures' scratch memory and paints run out anywhere in the
// renders of a play: nothing crashes, the play goes on, and every block
// comes back. (What a failed render leaves may differ from a clean play
// even after a whole redraw, as under the plain procedures: a paint that
// could not get its memory keeps its fallback.)
void ExpectFailuresSurvived(const Scene& scene, const View& v) {
    uint64_t allocations = 0;
    Record(scene, v, RenderPaths::Fast, {0, &allocations, true});
    ASSERT_GT(allocations, 0u) << Describe(scene, v);
    // The first few one by one, then some thirty spread over the rest.
    const uint64_t step = std::max<uint64_t>(1, allocations / 30);
    for (uint64_t n = 1; n <= allocations; n += n < 10 ? 1 : step) {
        SCOPED_TRACE(::testing::Message() << Describe(scene, v) << ", allocation " << n << " of "
                                          << allocations << " fails");
        const int64_t live = MemLiveBlocks();
        const std::vector<Frame> frames = Record(scene, v, RenderPaths::Fast, {n, nullptr, true});
        EXPECT_EQ(frames.size(), Plays(scene) + 1);
        EXPECT_EQ(MemLiveBlocks(), live);
    }
}

const Scene& SceneNamed(const char* name) {
    for (const Scene& s : Scenes())
        if (std::string(s.recipe.name) == name) return s;
    return Scenes().front();
}

TEST(WholeScenesOutOfMemory, FastRendersSurviveAFailedAllocationAnywhere32Bit) {
    const View v = {kFormatArgb32, kHigh, 1, true, false};
    ExpectFailuresSurvived(SceneNamed("mixed"), v);
    ExpectFailuresSurvived(SceneNamed("small"), v);
}

TEST(WholeScenesOutOfMemory, FastRendersSurviveAFailedAllocationAnywherePalette) {
    ExpectFailuresSurvived(SceneNamed("mixed"), {kFormatIndexed8, kLow, 2, false, true});
    ExpectFailuresSurvived(SceneNamed("small"), {kFormatIndexed8, kLow, 2, false, true});
    ExpectFailuresSurvived(SceneNamed("small"), {kFormatIndexed2, kBest, 1, true, false});
}

}  // namespace
}  // namespace vorla
