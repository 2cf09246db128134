// Stroke outlines built with a stroke builder, rasterized into a 32-bit
// frame buffer and checked against the geometry: a thick stroke covers the
// points within half its width of its path (round caps and joins included),
// a thin one exactly 1 to 3 pixels across; closed paths, self-crossings,
// rectangle frames, line styles of shapes and hostile input.
#include "render/stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/shapes.h"
#include "core/display.h"
#include "core/display_list.h"
#include "player/draw.h"
#include "player/redraw.h"
#include "render/rasterizer.h"
#include "render/shape.h"

namespace vorla {
namespace {

using namespace vorla::testing;

constexpr uint32_t kUntouched = 0x12345678;
constexpr uint32_t kFull = 0xFFFF0000;  // opaque red, as ARGB

struct P {
    double x, y;
};

double SegmentDistance(P p, P a, P b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

double PolylineDistance(P p, const std::vector<P>& line) {
    double d = 1e30;
    for (size_t i = 0; i + 1 < line.size(); i++)
        d = std::min(d, SegmentDistance(p, line[i], line[i + 1]));
    if (line.size() == 1) d = SegmentDistance(p, line[0], line[0]);
    return d;
}

// The quadratic from a with control c to b, as a fine polyline.
std::vector<P> Sampled(P a, P c, P b) {
    std::vector<P> v;
    for (int i = 0; i <= 256; i++) {
        const double t = i / 256.0, u = 1 - t;
        v.push_back({u * u * a.x + 2 * u * t * c.x + t * t * b.x,
                     u * u * a.y + 2 * u * t * c.y + t * t * b.y});
    }
    return v;
}

Curve Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {x0, y0, (x0 + x1) >> 1, (y0 + y1) >> 1, x1, y1, 1};
}
Curve Quad(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1) {
    return {x0, y0, cx, cy, x1, y1, 0};
}

// A 64 x 64 frame buffer, a rasterizer and a display for the edge pool. One
// render takes a red stroke (or frame) built by `build`.
class StrokeTest : public ::testing::Test {
  protected:
    static constexpr int32_t kSize = 64;

    void SetUp() override {
        fb.bottomUp = false;
        fb.format = kFormatArgb32;
        fb.bitsPerPixel = 32;
        fb.width = kSize;
        fb.height = kSize;
        fb.stride = FrameStride(kSize, 32);
        fb.colorTable = nullptr;
        fb.notOwned = true;
    }
    void TearDown() override { RasterizerDelete(&r); }

    Display& display() { return player.displayState; }

    // Builds into a fresh list, renders it, and frees the edges.
    void Render(bool antiAlias, const std::function<void(StrokeBuilder&, Paint*)>& build) {
        aa = antiAlias;
        pixels.assign(static_cast<size_t>(kSize) * kSize, kUntouched);
        fb.bits = reinterpret_cast<uint8_t*>(pixels.data());
        BeginRender(r, &fb, {0, kSize, 0, kSize}, antiAlias);
        paint = Paint{};
        paint.kind = PaintSolid;
        paint.color = ChannelColor{0, 0, 255, 255};
        paint.orderKey = 1;
        FinishPaint(r.target, paint, kIdentityMatrix);
        Edge* edges = nullptr;
        StrokeBuilder b;
        StrokeBuilderInit(b, display(), &edges, antiAlias, false);
        build(b, &paint);
        EXPECT_EQ(b.adder.depth, 0);
        edgeCount = 0;
        for (Edge* e = edges; e; e = e->next) {
            edgeCount++;
            EXPECT_EQ(e->rule, NonZero);
            EXPECT_EQ(e->paint0, &paint);
        }
        AddObjectEdges(r, edges, &paint, nullptr);
        Rasterize(r);
        ReleasePaint(&r.target, paint);
        Free(edges);
    }

    void Free(Edge* edges) {
        while (edges) {
            Edge* e = edges;
            edges = e->next;
            PoolFree(display().render->edgePool, e);
        }
    }

    // Device units: pixels, or quarter pixels under anti-aliasing.
    int32_t Dev(int32_t v) const { return aa ? v * 4 : v; }

    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * kSize + x]; }
    bool Full(int32_t x, int32_t y) const { return At(x, y) == kFull; }
    bool Untouched(int32_t x, int32_t y) const { return At(x, y) == kUntouched; }

    // Every pixel whose sample point lies within half - tol of `path`
    // (pixels) is fully covered, every one beyond half + tol untouched.
    // Without anti-aliasing the rasterizer samples a pixel at the middle of
    // its top side; with it, every part of the pixel counts, which the
    // tolerance takes in.
    void ExpectCoverageByDistance(const std::vector<P>& path, double half, double tol) {
        ExpectCoverageByDistance(std::vector<std::vector<P>>{path}, half, tol);
    }
    void ExpectCoverageByDistance(const std::vector<std::vector<P>>& paths, double half,
                                  double tol) {
        if (aa) tol += 0.75;
        for (int32_t y = 0; y < kSize; y++) {
            for (int32_t x = 0; x < kSize; x++) {
                double d = 1e30;
                for (const std::vector<P>& path : paths)
                    d = std::min(d, PolylineDistance({x + 0.5, aa ? y + 0.5 : y}, path));
                if (d <= half - tol) {
                    ASSERT_TRUE(Full(x, y)) << x << "," << y << " at " << d << Dump();
                } else if (d >= half + tol) {
                    ASSERT_TRUE(Untouched(x, y)) << x << "," << y << " at " << d << Dump();
                }
            }
        }
    }

    // The picture, for failure messages: # full, + partly covered.
    std::string Dump() const {
        std::string s = "\n";
        for (int32_t y = 0; y < kSize; y++) {
            for (int32_t x = 0; x < kSize; x++)
                s += Full(x, y) ? '#' : Untouched(x, y) ? '.' : '+';
            s += '\n';
        }
        return s;
    }

    int32_t FullInColumn(int32_t x) const {
        int32_t n = 0;
        for (int32_t y = 0; y < kSize; y++)
            n += Full(x, y);
        return n;
    }

    Player player;
    Rasterizer& r = *RasterizerNew();
    FrameBuffer fb{};
    std::vector<uint32_t> pixels;
    Paint paint{};
    bool aa = false;
    int32_t edgeCount = 0;
};

// A straight thick line covers exactly its width in rows, and its round
// caps reach half the width beyond its ends and no further.
TEST_F(StrokeTest, ThickLineCoversItsWidthWithRoundCaps) {
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        Render(antiAlias, [&](StrokeBuilder& b, Paint* p) {
            BeginStroke(b, Dev(20), p);
            AddStrokeSegment(b, Line(Dev(20), Dev(32), Dev(44), Dev(32)));
            EndStroke(b);
        });
        for (int32_t x = 20; x < 44; x++) {
            for (int32_t y = 0; y < kSize; y++) {
                ASSERT_EQ(Full(x, y), y >= 22 && y < 42) << x << "," << y;
            }
        }
        ExpectCoverageByDistance({{20, 32}, {44, 32}}, 10, 1);
        EXPECT_TRUE(Full(12, 32)) << "the start cap";
        EXPECT_TRUE(Full(51, 32)) << "the end cap";
        EXPECT_TRUE(Untouched(11, 23)) << "round, not square";
    }
}

// A straight segment carries the integer midpoint of its ends as control,
// and its offset sides take the normal of (control - start), or of (end -
// start) when the control is the start, for both ends: N1 = N0. On short
// segments the rounded midpoint turns the normal away from the chord's.
TEST_F(StrokeTest, StraightSegmentNormalsComeFromTheMidpointControl) {
    struct Case {
        Point start, end;
    } cases[] = {
        {{0, 0}, {3, 1}},      // control (1, 0): N0 (0, -20); the chord's would be (6, -19)
        {{10, 10}, {13, 15}},  // control (11, 12)
        {{20, 20}, {17, 19}},  // control (18, 19), to the upper left
        {{0, 0}, {1, 1}},      // the control is the start: the chord's normal
        {{5, 40}, {45, 41}},   // a long one: the two nearly agree
    };
    const int32_t half = 20;  // width 40, a thick stroke without anti-aliasing
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.start.x << "," << c.start.y << " to " << c.end.x << "," << c.end.y);
        const Point control = {(c.start.x + c.end.x) >> 1, (c.start.y + c.end.y) >> 1};
        const Point towards = control.x == c.start.x && control.y == c.start.y ? c.end : control;
        // (dy, -dx) of the direction, scaled to the half width and rounded.
        const double dx = towards.x - c.start.x, dy = towards.y - c.start.y;
        const double len = std::sqrt(dx * dx + dy * dy);
        const Point n = {static_cast<int32_t>(std::lround(dy * half / len)),
                         static_cast<int32_t>(std::lround(-dx * half / len))};
        const Point p = {c.start.x + n.x, c.start.y + n.y}, q = {c.end.x + n.x, c.end.y + n.y};
        const Point rr = {c.start.x - n.x, c.start.y - n.y}, s = {c.end.x - n.x, c.end.y - n.y};

        Edge* edges = nullptr;
        StrokeBuilder b;
        StrokeBuilderInit(b, display(), &edges, false, false);
        Paint line{};
        BeginStroke(b, 2 * half, &line);
        AddStrokeSegment(b, Line(c.start.x, c.start.y, c.end.x, c.end.y));
        // Before the caps the list holds the two sides: q to p and r to s.
        std::vector<std::vector<int32_t>> sides;
        for (const Edge* e = edges; e; e = e->next) {
            EXPECT_TRUE(e->straight);
            // Stored top down; put each side back in path order.
            if (e->direction > 0) {
                sides.push_back({e->x0, e->y0, e->x1, e->y1});
            } else {
                sides.push_back({e->x1, e->y1, e->x0, e->y0});
            }
        }
        EndStroke(b);
        Free(edges);
        std::vector<std::vector<int32_t>> want = {{q.x, q.y, p.x, p.y}, {rr.x, rr.y, s.x, s.y}};
        std::sort(sides.begin(), sides.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sides, want);
    }
}

// With anti-aliasing, long vertical and horizontal lines of 1 and 3 pixels
// move to a pixel centre and 2-pixel lines to a pixel border, so they cover
// whole pixels.
TEST_F(StrokeTest, AntiAliasedAxisLinesCoverWholePixels) {
    struct Case {
        int32_t width;     // quarter pixels
        int32_t at;        // quarter pixels
        int32_t first, n;  // the covered pixels
    } cases[] = {
        {0, 40, 10, 1},  // the thinnest line, at a pixel border: the pixel to its right
        {4, 42, 10, 1},  // at a pixel centre
        {4, 47, 11, 1},  //
        {8, 41, 9, 2},   // to the nearest border
        {8, 43, 10, 2},  //
        {12, 40, 9, 3},  // centred on the pixel to its right
    };
    for (const Case& c : cases) {
        for (bool vertical : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.width << " at " << c.at << " " << vertical);
            Render(true, [&](StrokeBuilder& b, Paint* p) {
                BeginStroke(b, c.width, p);
                AddStrokeSegment(b,
                                 vertical ? Line(c.at, 40, c.at, 200) : Line(40, c.at, 200, c.at));
                EndStroke(b);
            });
            for (int32_t along = 14; along < 46; along++) {
                for (int32_t across = 0; across < 24; across++) {
                    const bool inside = across >= c.first && across < c.first + c.n;
                    const int32_t x = vertical ? across : along;
                    const int32_t y = vertical ? along : across;
                    ASSERT_EQ(Full(x, y), inside) << x << "," << y;
                    if (!inside) {
                        ASSERT_TRUE(Untouched(x, y)) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Without anti-aliasing 1, 2 and 3 unit strokes cover exactly that many
// pixels across, whatever their direction, slanted ones included.
TEST_F(StrokeTest, ThinStrokesCoverExactlyTheirWidth) {
    struct Dir {
        Curve c;
        bool mostlyHorizontal;
    } dirs[] = {
        {Line(10, 30, 50, 30), true},   // right
        {Line(50, 30, 10, 30), true},   // left
        {Line(30, 10, 30, 50), false},  // down
        {Line(30, 50, 30, 10), false},  // up
        {Line(10, 12, 50, 33), true},   // slanted
        {Line(52, 40, 12, 20), true},  {Line(20, 8, 41, 52), false}, {Line(45, 50, 21, 9), false},
    };
    for (int32_t w : {1, 2, 3}) {
        for (const Dir& d : dirs) {
            SCOPED_TRACE(::testing::Message() << w << ": " << d.c.x0 << "," << d.c.y0 << " to "
                                              << d.c.x1 << "," << d.c.y1);
            Render(false, [&](StrokeBuilder& b, Paint* p) {
                BeginStroke(b, w, p);
                AddStrokeSegment(b, d.c);
                EndStroke(b);
            });
            // Away from the ends, every line across the minor direction
            // holds exactly w covered pixels, next to each other.
            const int32_t lo = std::min(d.mostlyHorizontal ? d.c.x0 : d.c.y0,
                                        d.mostlyHorizontal ? d.c.x1 : d.c.y1);
            const int32_t hi = std::max(d.mostlyHorizontal ? d.c.x0 : d.c.y0,
                                        d.mostlyHorizontal ? d.c.x1 : d.c.y1);
            for (int32_t along = lo + 1; along < hi - 1; along++) {
                int32_t n = 0, first = -1, last = -1;
                for (int32_t across = 0; across < kSize; across++) {
                    const int32_t x = d.mostlyHorizontal ? along : across;
                    const int32_t y = d.mostlyHorizontal ? across : along;
                    if (!Full(x, y)) {
                        ASSERT_TRUE(Untouched(x, y));
                        continue;
                    }
                    n++;
                    if (first < 0) first = across;
                    last = across;
                }
                ASSERT_EQ(n, w) << "at " << along;
                ASSERT_EQ(last - first + 1, w) << "at " << along;
            }
        }
    }
    // A vertical line downward: the pixel right of it, then the ones left of
    // it for 2 and 3 units.
    for (int32_t w : {1, 2, 3}) {
        Render(false, [&](StrokeBuilder& b, Paint* p) {
            BeginStroke(b, w, p);
            AddStrokeSegment(b, Line(30, 10, 30, 50));
            EndStroke(b);
        });
        // 3 units take the extra pixel on the right of the direction.
        const int32_t first = 31 - w;
        for (int32_t x = 20; x < 40; x++)
            EXPECT_EQ(Full(x, 20), x >= first && x < first + w) << w << ": " << x;
    }
}

// A closed square has rounded outer corners and no caps; the same path
// left open lacks the closing side and has round caps at both ends. Both
// cover exactly what lies within half the width of their path.
TEST_F(StrokeTest, ClosedPathsJoinAndOpenPathsCap) {
    const std::vector<P> square = {{16, 16}, {48, 16}, {48, 48}, {16, 48}, {16, 16}};
    for (bool antiAlias : {false, true}) {
        for (bool closed : {true, false}) {
            SCOPED_TRACE(::testing::Message() << antiAlias << " closed " << closed);
            Render(antiAlias, [&](StrokeBuilder& b, Paint* p) {
                BeginStroke(b, Dev(16), p);
                for (size_t i = 0; i + (closed ? 1 : 2) < square.size(); i++) {
                    const P a = square[i], z = square[i + 1];
                    AddStrokeSegment(b, Line(Dev(int32_t(a.x)), Dev(int32_t(a.y)),
                                             Dev(int32_t(z.x)), Dev(int32_t(z.y))));
                }
                EndStroke(b);
            });
            std::vector<P> path = square;
            if (!closed) path.pop_back();
            ExpectCoverageByDistance(path, 8, 1);
            EXPECT_TRUE(Untouched(8, 8)) << "no square corner";
            EXPECT_TRUE(Full(12, 12)) << "the rounded corner (the closing one when closed)";
            EXPECT_EQ(Full(16, 32), closed) << "the closing side";
            EXPECT_TRUE(Full(10, 48)) << "end cap or join";
        }
    }
}

// Thin closed paths have straight joins that leave no gap at the corners.
TEST_F(StrokeTest, ThinClosedPathHasNoGaps) {
    Render(false, [&](StrokeBuilder& b, Paint* p) {
        BeginStroke(b, 1, p);
        AddStrokeSegment(b, Line(10, 10, 50, 10));
        AddStrokeSegment(b, Line(50, 10, 50, 40));
        AddStrokeSegment(b, Line(50, 40, 10, 40));
        AddStrokeSegment(b, Line(10, 40, 10, 10));
        EndStroke(b);
    });
    for (int32_t y = 0; y < kSize; y++) {
        for (int32_t x = 0; x < kSize; x++) {
            const bool frame = ((y == 10 || y == 40) && x >= 10 && x <= 50) ||
                               ((x == 10 || x == 50) && y >= 10 && y <= 40);
            ASSERT_EQ(Full(x, y), frame) << x << "," << y;
        }
    }
}

// The outline of a curve's stroke stays within half the width of the curve
// and covers what is well inside it; a sharp bend, an S-bend and a loop back
// to the start included.
TEST_F(StrokeTest, CurveStrokesFollowTheCurve) {
    struct Case {
        P a, c, b;
        int32_t width;
    } cases[] = {
        {{8, 50}, {32, 2}, {56, 50}, 10},
        {{8, 8}, {56, 8}, {56, 56}, 12},
        {{10, 40}, {60, 30}, {12, 20}, 10},  // a hairpin
    };
    for (bool antiAlias : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << antiAlias << " " << c.c.x << "," << c.c.y);
            Render(antiAlias, [&](StrokeBuilder& b, Paint* p) {
                BeginStroke(b, Dev(c.width), p);
                AddStrokeSegment(
                    b, Quad(Dev(int32_t(c.a.x)), Dev(int32_t(c.a.y)), Dev(int32_t(c.c.x)),
                            Dev(int32_t(c.c.y)), Dev(int32_t(c.b.x)), Dev(int32_t(c.b.y))));
                EndStroke(b);
            });
            ExpectCoverageByDistance(Sampled(c.a, c.c, c.b), c.width / 2.0, 1.5);
        }
    }
    // Thin curves: one pixel across, no gaps along.
    Render(false, [&](StrokeBuilder& b, Paint* p) {
        BeginStroke(b, 1, p);
        AddStrokeSegment(b, Quad(8, 50, 32, 2, 56, 50));
        EndStroke(b);
    });
    const std::vector<P> arc = Sampled({8, 50}, {32, 2}, {56, 50});
    for (int32_t y = 0; y < kSize; y++) {
        for (int32_t x = 0; x < kSize; x++) {
            if (PolylineDistance({x + 0.5, y + 0.5}, arc) > 2.5) {
                ASSERT_TRUE(Untouched(x, y)) << x << "," << y;
            }
        }
    }
    for (int32_t x = 9; x < 56; x++)
        EXPECT_GE(FullInColumn(x), 1) << x;
}

// The outline winds non-zero only inside the stroke: where a path crosses
// itself the stroke stays filled, and the areas it encloses stay empty.
TEST_F(StrokeTest, SelfCrossingStrokeStaysFilledAndEnclosesNothing) {
    const std::vector<P> bow = {{8, 8}, {56, 56}, {56, 8}, {8, 56}, {8, 8}};
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        Render(antiAlias, [&](StrokeBuilder& b, Paint* p) {
            BeginStroke(b, Dev(12), p);
            for (size_t i = 0; i + 1 < bow.size(); i++)
                AddStrokeSegment(b, Line(Dev(int32_t(bow[i].x)), Dev(int32_t(bow[i].y)),
                                         Dev(int32_t(bow[i + 1].x)), Dev(int32_t(bow[i + 1].y))));
            EndStroke(b);
        });
        ExpectCoverageByDistance(bow, 6, 1);
        EXPECT_TRUE(Full(32, 32)) << "the crossing";
        EXPECT_TRUE(Untouched(20, 32)) << "inside a loop";
    }
}

// A segment whose three points coincide adds nothing, and a stroke of
// nothing but such segments has no caps; a stroke without paint adds
// nothing either.
TEST_F(StrokeTest, DegenerateSegmentsAndStrokesAddNothing) {
    Render(false, [&](StrokeBuilder& b, Paint* p) {
        BeginStroke(b, 20, p);
        AddStrokeSegment(b, Quad(30, 30, 30, 30, 30, 30));
        AddStrokeSegment(b, Line(30, 30, 30, 30));
        EndStroke(b);
        EndStroke(b);
        BeginStroke(b, 20, nullptr);
        AddStrokeSegment(b, Line(10, 10, 50, 50));
        EndStroke(b);
        AddStrokeSegment(b, Line(10, 10, 50, 50));  // outside any stroke
    });
    EXPECT_EQ(edgeCount, 0);
    // A degenerate segment inside a path changes nothing either.
    Render(false, [&](StrokeBuilder& b, Paint* p) {
        BeginStroke(b, 10, p);
        AddStrokeSegment(b, Line(10, 30, 30, 30));
        AddStrokeSegment(b, Quad(30, 30, 30, 30, 30, 30));
        AddStrokeSegment(b, Line(30, 30, 50, 30));
        EndStroke(b);
    });
    ExpectCoverageByDistance({{10, 30}, {50, 30}}, 5, 1);
}

// A segment that does not continue the path starts a sub-path of its own,
// with its own caps, instead of a join across the gap.
TEST_F(StrokeTest, ADisjointSegmentStartsANewSubPath) {
    Render(false, [&](StrokeBuilder& b, Paint* p) {
        BeginStroke(b, 10, p);
        AddStrokeSegment(b, Line(10, 20, 50, 20));
        AddStrokeSegment(b, Line(10, 44, 50, 44));
        EndStroke(b);
    });
    // Each has round caps; nothing joins them.
    ExpectCoverageByDistance({{{10, 20}, {50, 20}}, {{10, 44}, {50, 44}}}, 5, 1);
}

// AddRectangle with a stroke builder frames the rectangle with a line one
// unit wide: the frame's pixels lie right of and below its sides.
TEST_F(StrokeTest, AddRectangleFramesTheRectangle) {
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        Render(antiAlias, [&](StrokeBuilder& b, Paint* p) {
            Edge** renderList = b.adder.edges;
            Edge* elsewhere = nullptr;
            b.adder.edges = &elsewhere;  // the frame goes to the list given
            AddRectangle(display(), {Dev(10), Dev(40), Dev(10), Dev(30)}, kIdentityMatrix, p,
                         *renderList, &b);
            EXPECT_EQ(elsewhere, nullptr);
            EXPECT_EQ(b.adder.edges, &elsewhere) << "the builder's own list is kept";
            b.adder.edges = renderList;
        });
        for (int32_t y = 0; y < kSize; y++) {
            for (int32_t x = 0; x < kSize; x++) {
                const bool onFrame = ((y == 10 || y == 30) && x >= 10 && x <= 40) ||
                                     ((x == 10 || x == 40) && y >= 10 && y <= 30);
                const bool corner = (x == 10 || x == 40) && (y == 10 || y == 30);
                if (antiAlias && corner) {
                    ASSERT_FALSE(Untouched(x, y)) << x << "," << y;
                } else {
                    ASSERT_EQ(Full(x, y), onFrame) << x << "," << y;
                    if (!onFrame) {
                        ASSERT_TRUE(Untouched(x, y)) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Hostile widths and coordinates bend the outline but build well-formed
// edges, leave the depth counter at rest and never crash.
TEST_F(StrokeTest, HostileWidthsAndCoordinatesStayBounded) {
    const int32_t big = INT32_MAX, small = INT32_MIN;
    const Curve curves[] = {
        Line(small, small, big, big),
        Line(big, 0, small, 0),
        Quad(0, 0, big, small, 10, 10),
        Quad(small, big, 0, 0, small, big),  // a loop through the origin and back
        Quad(5, 5, 6, 5, 5, 5),
        Line(30, 30, 31, 30),
    };
    for (bool antiAlias : {false, true}) {
        for (int32_t width : {0, 1, 3, 65535 * 4, INT32_MAX, -5}) {
            SCOPED_TRACE(::testing::Message() << antiAlias << " " << width);
            Render(antiAlias, [&](StrokeBuilder& b, Paint* p) {
                b.adder.farMode = true;
                BeginStroke(b, width, p);
                for (const Curve& c : curves)
                    AddStrokeSegment(b, c);
                EndStroke(b);
                for (Edge* e = *b.adder.edges; e; e = e->next) {
                    ASSERT_LT(e->y0, e->y1);
                    ASSERT_LE(e->y0, e->cy);
                    ASSERT_LE(e->cy, e->y1);
                    for (int32_t v : {e->x0, e->cx, e->x1, e->y0, e->y1})
                        ASSERT_LE(std::abs(v), kFarLimit);
                }
            });
        }
    }
}

// ---- Line styles of shapes, drawn through a player --------------------------

class StrokeShapeTest : public ::testing::Test {
  protected:
    // A 100 x 100 pixel stage showing shape 1 (`body`) at depth 1.
    void Show(const std::vector<uint8_t>& body, bool highQuality) {
        MovieWriter w;
        w.frameRect = {0, 2000, 0, 2000};
        w.AddTag(TagBackground, BackgroundBody(kWhite));
        w.AddTag(TagShape, ShapeBody(1, Rect{0, 2000, 0, 2000}, body));
        w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
        w.ShowFrame();
        ASSERT_TRUE(ShowOnSmallStage(p, w, highQuality));
    }

    int32_t BlackInColumn(int32_t x) const {
        int32_t n = 0;
        for (int32_t y = 0; y < 100; y++)
            n += PixelAt(p, x, y) == kBlack;
        return n;
    }

    VirtualPlayer p;
};

// A zero-width line style draws the thinnest line, one pixel across, with
// and without anti-aliasing; each move-to starts a sub-path of its own.
TEST_F(StrokeShapeTest, ZeroWidthLineIsOnePixel) {
    for (bool highQuality : {false, true}) {
        SCOPED_TRACE(highQuality);
        ShapeWriter s;
        const uint32_t line = s.AddLine(LineStyle{0, kBlack});
        s.SetLine(line).MoveTo(200, 400).LineTo(1800, 400);
        s.MoveTo(200, 1400).LineTo(1800, 1400);
        Show(s.Finish(), highQuality);
        for (int32_t x = 12; x < 88; x += 5) {
            EXPECT_EQ(BlackInColumn(x), 2) << x;
            EXPECT_EQ(PixelAt(p, x, 20), kBlack) << x;
            EXPECT_EQ(PixelAt(p, x, 70), kBlack) << x;
        }
        EXPECT_EQ(PixelAt(p, 50, 45), kWhite) << "no join between the sub-paths";
    }
}

// A filled and outlined rectangle: the line lies over the fill, centred on
// its sides, and a hit test on the line finds the shape.
TEST_F(StrokeShapeTest, OutlinedRectangleDrawsItsLineOverTheFill) {
    const RGBA red = 0xFF0000FF;
    Show(RectangleShape({400, 1600, 400, 1600}, SolidFill(red), false, LineStyle{200, kBlack}),
         false);
    // 200 twips: 10 pixels, centred on x = 20.
    for (int32_t x = 10; x < 40; x++) {
        const RGBA expected = x < 15 ? kWhite : x < 25 ? kBlack : red;
        EXPECT_EQ(PixelAt(p, x, 50), expected) << x;
    }
    EXPECT_EQ(PixelAt(p, 50, 50), red);
    EXPECT_EQ(PixelAt(p, 14, 14), kWhite) << "the outer corner is not square";
    EXPECT_EQ(PixelAt(p, 18, 18), kBlack);
    EXPECT_NE(FindObjectAt(p.displayState, Point{16, 50}), nullptr) << "on the line, off the fill";
}

// Hostile line widths in a shape draw without crashing.
TEST_F(StrokeShapeTest, HostileLineWidthsDraw) {
    ShapeWriter s;
    const uint32_t line = s.AddLine(LineStyle{65535, kBlack});
    s.SetLine(line).MoveTo(200, 400).LineTo(1800, 400).CurveTo(30000, -30000, 1000, 1800);
    Show(s.Finish(), true);
    EXPECT_EQ(PixelAt(p, 50, 5), kBlack) << "3277 pixels wide: it covers the stage";
}

}  // namespace
}  // namespace vorla
