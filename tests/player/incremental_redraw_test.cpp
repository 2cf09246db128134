// Incremental redraw against full redraw: random movies of filled and
// stroked shapes and morphs that move, turn, scale and morph, on white, dark
// and coloured stages, in every pixel format at every quality, and the demo
// movie, are played twice on the headless host: once repainting only the
// dirty rectangles, once with the whole screen dirtied before every update.
// Every frame must come out byte for byte the same: a dirty rectangle that
// misses a changed pixel, or a render that depends on where its rectangle
// lies, shows as a difference.
//
// Error diffusion (the 8-bit mapping at high quality for palette formats)
// carries each pixel's error into its neighbours within one render, so by
// design a partial render of a rectangle differs from a full one there;
// those formats use the ordered mapping here, which, like everything else a
// render does, depends only on the pixel's position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "authoring/display_tags.h"
#include "authoring/morph_shapes.h"
#include "authoring/movie_writer.h"
#include "authoring/shapes.h"
#include "core/display.h"
#include "core/tag_codes.h"
#include "player/host_api.h"
#include "player/player.h"
#include "player/redraw.h"
#include "tools/headless_host.h"

namespace vorla {
namespace {

using Frame = std::vector<uint8_t>;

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

enum Quality { kLow, kHigh, kBest };

struct Play {
    int32_t width;
    int32_t height;
    uint8_t format;
    Quality quality;
    uint32_t periods;
};

// The stage as first shown, then after each of `periods` frame periods.
std::vector<Frame> Record(const std::vector<uint8_t>& movie, const Play& play, bool fullRedraw) {
    tools::HeadlessHost host;
    Player& p = host.player();
    HostSetQuality(p, play.quality != kLow, play.quality == kBest);
    host.LoadLevelZero(movie);
    HostSetWindowSize(p, play.width, play.height);
    std::vector<Frame> frames;
    if (!HostEnsureFrameBuffer(p, static_cast<PixelFormat>(play.format))) {
        ADD_FAILURE() << "no frame buffer";
        return frames;
    }
    Display& d = p.displayState;
    for (uint32_t period = 0; period <= play.periods; period++) {
        if (period > 0) host.RunFramePeriod();
        if (play.format <= 3) d.mappingMethod = 1;
        HostRender(p, fullRedraw);
        frames.push_back(PixelBytes(*HostFrameBuffer(p)));
    }
    return frames;
}

// Plays `movie` both ways and reports the first frame that differs, with
// where and how much.
void ExpectIncrementalEqualsFull(const std::vector<uint8_t>& movie, const Play& play) {
    const std::vector<Frame> incremental = Record(movie, play, false);
    const std::vector<Frame> full = Record(movie, play, true);
    ASSERT_EQ(incremental.size(), full.size());
    const int64_t rowBytes = (int64_t{play.width} * kBitsPerPixel[play.format] + 7) / 8;
    for (size_t f = 0; f < full.size(); f++) {
        ASSERT_EQ(incremental[f].size(), full[f].size());
        size_t differing = 0;
        size_t first = 0;
        for (size_t i = 0; i < full[f].size(); i++) {
            if (incremental[f][i] == full[f][i]) continue;
            if (differing++ == 0) first = i;
        }
        ASSERT_EQ(differing, 0u) << "frame " << f << ": " << differing
                                 << " bytes differ, the first in row " << first / rowBytes
                                 << " at byte " << first % rowBytes;
    }
}

// ---- Random movies ----------------------------------------------------------

constexpr int32_t kStageWidth = 80;  // pixels; whole bytes per row in every format
constexpr int32_t kStageHeight = 60;
constexpr uint32_t kFrames = 12;

class MovieMaker {
  public:
    explicit MovieMaker(uint32_t seed) : rng_(seed) {}

    std::vector<uint8_t> Make(RGBA stage) {
        MovieWriter w;
        w.frameRect = {0, kStageWidth * 20, 0, kStageHeight * 20};
        w.frameRate = FrameRate(12);
        w.AddTag(TagBackground, BackgroundBody(stage));
        const int count = Int(3, 6);
        for (int i = 0; i < count; i++) {
            Object o;
            o.id = static_cast<uint16_t>(i + 1);
            o.depth = static_cast<uint16_t>(i + 1);
            o.morph = Int(0, 2) == 0;
            if (o.morph) {
                w.AddTag(TagMorphShape, MorphShapeBody(o.id, RandomMorph()));
            } else {
                w.AddTag(TagShape3, ShapeBody(o.id, RandomShape()));
            }
            o.x = Int(0, kStageWidth * 20);
            o.y = Int(0, kStageHeight * 20);
            o.angle = Int(0, 359);
            o.scale = Int(60, 140) / 100.0;
            o.ratio = static_cast<uint16_t>(Int(0, 65535));
            objects_.push_back(o);
            w.AddTag(TagPlace2, Place2Body(PlaceOf(o, false)));
        }
        w.ShowFrame();
        for (uint32_t f = 1; f < kFrames; f++) {
            for (Object& o : objects_) {
                const int what = Int(0, 19);
                if (what < 6) continue;  // stays
                if (what == 6) {
                    // Taken off and put back: both places are repainted.
                    w.AddTag(TagRemove2, Remove2Body(o.depth));
                    w.AddTag(TagPlace2, Place2Body(PlaceOf(o, false)));
                    continue;
                }
                if (what == 7) {
                    o.x = Int(-200, kStageWidth * 20 + 200);
                    o.y = Int(-200, kStageHeight * 20 + 200);
                } else {
                    o.x += Int(-150, 150);
                    o.y += Int(-150, 150);
                }
                if (Int(0, 1)) o.angle += Int(-40, 40);
                if (Int(0, 2) == 0) o.scale = std::clamp(o.scale * Int(75, 130) / 100.0, 0.3, 2.0);
                if (o.morph) o.ratio = static_cast<uint16_t>(Int(0, 65535));
                w.AddTag(TagPlace2, Place2Body(PlaceOf(o, true)));
            }
            w.ShowFrame();
        }
        return w.Finish();
    }

  private:
    struct Object {
        uint16_t id;
        uint16_t depth;
        bool morph;
        int32_t x, y, angle;
        double scale;
        uint16_t ratio;
    };

    int32_t Int(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
    }

    RGBA Color() {
        const RGBA rgb = static_cast<RGBA>(Int(0, 0xFFFFFF));
        const RGBA alpha = Int(0, 3) == 0 ? static_cast<RGBA>(Int(40, 220)) : 0xFF;
        return rgb | alpha << 24;
    }

    uint16_t LineWidth() {
        static const uint16_t kWidths[] = {0, 10, 20, 30, 40, 55, 60, 75, 80, 120, 200, 320};
        return kWidths[Int(0, static_cast<int32_t>(std::size(kWidths)) - 1)];
    }

    // Gradient space is -16384..16384 on a side: this spans about `size` twips.
    Matrix GradientMatrix(int32_t size) {
        const double s = size / 32768.0;
        const double a = Int(0, 359) * std::numbers::pi / 180;
        auto fixed = [](double v) { return static_cast<Fixed>(std::lround(v * 65536)); };
        return Matrix{fixed(std::cos(a) * s), fixed(std::sin(a) * s), fixed(-std::sin(a) * s),
                      fixed(std::cos(a) * s), Int(-100, 100),         Int(-100, 100)};
    }

    FillStyle Fill(int32_t size) {
        switch (Int(0, 4)) {
            case 0:
                return LinearGradient(GradientMatrix(size), {{0, Color()}, {255, Color()}});
            case 1:
                return RadialGradient(GradientMatrix(size),
                                      {{0, Color()}, {128, Color()}, {255, Color()}});
            default:
                return SolidFill(Color());
        }
    }

    // A closed path of 3 to 6 points around the origin, some edges curved;
    // `like` gives another path's structure to follow (for morph ends).
    std::vector<PathPoint> Path(int32_t radius, const std::vector<PathPoint>* like = nullptr) {
        const int n = like ? static_cast<int>(like->size()) : Int(3, 6);
        std::vector<PathPoint> points;
        for (int k = 0; k < n; k++) {
            const double a = (k + Int(0, 60) / 100.0) * 2 * std::numbers::pi / n;
            const double r = Int(radius / 3, radius);
            PathPoint p{static_cast<int32_t>(std::lround(r * std::cos(a))),
                        static_cast<int32_t>(std::lround(r * std::sin(a))), std::nullopt};
            points.push_back(p);
        }
        // Curves bend by at most half their chord off its middle: thick
        // strokes of tighter bends are outlined beyond half their width
        // (the offset curve's control is scaled by the ratio of offset to
        // path chord), which no bounds from the path can foresee.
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

    ShapeWriter RandomShape() {
        const int32_t radius = Int(60, 500);
        ShapeWriter w(true);
        const int kind = Int(0, 5);
        const bool filled = kind != 5;
        const uint32_t fill = filled ? w.AddFill(Fill(2 * radius)) : 0;
        const bool stroked = !filled || Int(0, 2) != 0;
        const uint32_t line = stroked ? w.AddLine({LineWidth(), Color()}) : 0;
        if (kind == 0) {
            AddEllipse(w, 0, 0, radius, Int(radius / 3, radius), fill, 0, line);
        } else if (kind == 5) {
            // An open stroke: caps at both ends.
            const std::vector<PathPoint> p = Path(radius);
            w.Change({.moveTo = Point{p[0].x, p[0].y}, .line = line});
            for (size_t k = 1; k < p.size(); k++) {
                if (p[k].control) {
                    w.CurveTo(p[k].control->x, p[k].control->y, p[k].x, p[k].y);
                } else {
                    w.LineTo(p[k].x, p[k].y);
                }
            }
        } else {
            AddPath(w, Path(radius), fill, 0, line);
        }
        return w;
    }

    MorphShapeWriter RandomMorph() {
        const int32_t radius = Int(60, 500);
        MorphShapeWriter m;
        const uint32_t fill = m.AddFill(MorphSolidFill(Color(), Color()));
        uint32_t line = 0;
        if (Int(0, 2) != 0) line = m.AddLine({LineWidth(), LineWidth(), Color(), Color()});
        const std::vector<PathPoint> start = Path(radius);
        AddPath(m.Start(), start, fill, 0, line);
        AddPath(m.End(), Path(Int(60, 500), &start), fill, 0, line);
        return m;
    }

    Place2 PlaceOf(const Object& o, bool move) const {
        const double a = o.angle * std::numbers::pi / 180;
        auto fixed = [](double v) { return static_cast<Fixed>(std::lround(v * 65536)); };
        Place2 p;
        p.depth = o.depth;
        p.move = move;
        if (!move) p.characterId = o.id;
        p.matrix = Matrix{fixed(std::cos(a) * o.scale),
                          fixed(std::sin(a) * o.scale),
                          fixed(-std::sin(a) * o.scale),
                          fixed(std::cos(a) * o.scale),
                          o.x,
                          o.y};
        if (o.morph) p.ratio = o.ratio;
        return p;
    }

    std::mt19937 rng_;
    std::vector<Object> objects_;
};

const char* QualityName(Quality q) {
    return q == kLow ? "low" : q == kHigh ? "high" : "best";
}

TEST(IncrementalRedraw, RandomMoviesMatchAFullRedrawInEveryFormatAndQuality) {
    const RGBA stages[] = {0xFFFFFFFF, 0xFF141414, 0xFF2E8BC8};
    uint32_t seed = 1;
    for (uint8_t format = 0; format < 8; format++) {
        for (Quality quality : {kLow, kHigh, kBest}) {
            for (RGBA stage : stages) {
                SCOPED_TRACE(::testing::Message()
                             << "format " << int{format} << ", " << QualityName(quality)
                             << " quality, stage " << std::hex << stage << std::dec << ", seed "
                             << seed);
                const std::vector<uint8_t> movie = MovieMaker(seed++).Make(stage);
                ExpectIncrementalEqualsFull(
                    movie, {kStageWidth, kStageHeight, format, quality, kFrames + 2});
            }
        }
    }
}

// The stage drawn whole, then again under rectangles whose left or top edge
// sweeps over every pixel: no pixel may change.
void ExpectPartialRedrawsChangeNothing(const ShapeWriter& shape, Quality quality, uint8_t format) {
    MovieWriter w;
    w.frameRect = {0, kStageWidth * 20, 0, kStageHeight * 20};
    w.AddTag(TagBackground, BackgroundBody(0xFF2E8BC8));
    w.AddTag(TagShape3, ShapeBody(1, shape));
    Place2 place;
    place.characterId = 1;
    place.matrix = Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0};
    w.AddTag(TagPlace2, Place2Body(place));
    w.ShowFrame();
    tools::HeadlessHost host;
    Player& p = host.player();
    HostSetQuality(p, quality != kLow, quality == kBest);
    host.LoadLevelZero(w.Finish());
    HostSetWindowSize(p, kStageWidth, kStageHeight);
    ASSERT_TRUE(HostEnsureFrameBuffer(p, static_cast<PixelFormat>(format)));
    Display& d = p.displayState;
    UpdateScreen(p);
    const Frame whole = PixelBytes(*d.render->frameBuffer);
    const int32_t unit = quality == kLow ? 1 : 4;
    for (int32_t side = 0; side < 2; side++) {
        for (int32_t at = 0; at < (side ? kStageHeight : kStageWidth) * unit; at++) {
            const Rect r = side ? Rect{0, kStageWidth * unit, at, kStageHeight * unit}
                                : Rect{at, kStageWidth * unit, 0, kStageHeight * unit};
            AddDirtyRect(d, r);
            UpdateScreen(p);
            ASSERT_EQ(PixelBytes(*d.render->frameBuffer), whole)
                << (side ? "top" : "left") << " edge at " << at << " device units";
        }
    }
}

// Without anti-aliasing a curve's x on a row is interpolated within the
// row's last step; a curve that enters the render from above must arrive
// stepped as if the rows above had been scanned.
TEST(IncrementalRedraw, ACurveEnteringARectangleFromAboveKeepsItsPixels) {
    ExpectPartialRedrawsChangeNothing(
        Ellipse(800, 600, 700, 520, SolidFill(0xFF2020D0), true, LineStyle{60, 0xFF000000}), kLow,
        7);
}

// A gradient's pixels are the same whichever pixel a span starts at.
TEST(IncrementalRedraw, AGradientUnderARectanglesEdgeKeepsItsPixels) {
    const Matrix m = {3100, 1400, -1400, 3100, 800, 600};
    for (uint8_t type : {kFillLinearGradient, kFillRadialGradient}) {
        SCOPED_TRACE(int{type});
        FillStyle fill = LinearGradient(m, {{0, 0xFF0000FF}, {128, 0xFF00FF00}, {255, 0xFFFF0000}});
        fill.type = type;
        ExpectPartialRedrawsChangeNothing(Rectangle({0, 1600, 0, 1200}, fill, true), kLow, 7);
        ExpectPartialRedrawsChangeNothing(Rectangle({0, 1600, 0, 1200}, fill, true), kHigh, 7);
    }
}

// Movies of the generator above that once showed a fault: a run split where
// a stroke's outline crossings met at one x in the order the render's start
// gave them (5022), gradient spans that began afresh at a rectangle's left
// edge (1049, 1061).
TEST(IncrementalRedraw, MoviesThatFoundFaultsMatchAFullRedraw) {
    struct Case {
        uint32_t seed;
        uint8_t format;
        Quality quality;
    } cases[] = {{5022, 2, kHigh}, {1049, 5, kHigh}, {1061, 6, kBest}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
        const std::vector<uint8_t> movie = MovieMaker(c.seed).Make(0xFF141414);
        ExpectIncrementalEqualsFull(movie,
                                    {kStageWidth, kStageHeight, c.format, c.quality, kFrames + 2});
    }
}

std::vector<uint8_t> DemoMovie() {
    std::ifstream in(VORLA_DEMO_MOVIE, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The demo at its own size, over a whole loop of its 36 frames and back to
// the first: in the direct 32-bit format at each quality, and in the 8-bit
// palette format.
TEST(IncrementalRedraw, TheDemoMatchesAFullRedraw) {
    const std::vector<uint8_t> movie = DemoMovie();
    ASSERT_FALSE(movie.empty()) << VORLA_DEMO_MOVIE;
    struct Case {
        uint8_t format;
        Quality quality;
    } cases[] = {{7, kLow}, {7, kHigh}, {7, kBest}, {3, kHigh}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "format " << int{c.format} << ", " << QualityName(c.quality) << " quality");
        ExpectIncrementalEqualsFull(movie, {550, 400, c.format, c.quality, 37});
    }
}

}  // namespace
}  // namespace vorla
