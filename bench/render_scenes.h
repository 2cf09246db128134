// The scenes of the rendering benchmark (render_bench.cpp), and how each of
// the three contestants draws them: our player through a generated movie,
// Cairo into an ARGB32 image surface, AGG into a BGRA buffer.
//
// A scene is data (paths in twips, colours as our RGBA), so that the three
// drawings come from the same numbers: the movie gets the paths as shape
// records, Cairo as cubics (each quadratic raised), AGG as curve3 commands.
// Every scene is 550 x 400 pixels over an opaque background colour, and
// every draw of every contestant starts by filling the background.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "authoring/bitmaps.h"
#include "core/geometry.h"

namespace render_bench {

constexpr int kWidth = 550;
constexpr int kHeight = 400;

struct Point2 {
    int32_t x, y;  // twips
};

// A closed path: segment i runs from anchor i through control i to anchor
// i + 1 (the last back to anchor 0). Drawn even-odd.
struct QuadPath {
    std::vector<Point2> anchors;
    std::vector<Point2> controls;
    vorla::RGBA color = 0xFF000000;  // solid paths
};

struct Stop {
    uint8_t ratio;
    vorla::RGBA color;
};

// A path filled with a gradient. `matrix` maps the gradient square
// (-16384..16384 on both axes) into twips, as a gradient fill style's
// matrix does; a linear gradient runs along its x axis, a radial one from
// its centre to radius 16384.
struct GradientPath {
    QuadPath path;
    bool radial = false;
    vorla::Matrix matrix = vorla::kIdentityMatrix;
    std::vector<Stop> stops;  // 2..8, ratios ascending
};

// An opaque bitmap drawn through `matrix` (bitmap pixels to twips) over the
// parallelogram it covers, clamped at its edges.
struct BitmapPath {
    vorla::RgbaImage image;  // R, G, B, A bytes
    vorla::Matrix matrix = vorla::kIdentityMatrix;
    Point2 corners[4];     // the image's corners, in twips
    bool smoothed = true;  // bilinear, else nearest
};

struct Scene {
    std::string name;
    std::vector<QuadPath> paths;          // solid fills, in drawing order
    std::vector<GradientPath> gradients;  // drawn after the paths
    std::shared_ptr<BitmapPath> bitmap;   // drawn last
    bool antiAlias = true;
    // Every solid path in one shape (the first workload, as it always
    // was), else each path a shape of its own at its own depth.
    bool oneShape = false;
    vorla::RGBA background = 0xFFFFFFFF;

    size_t Items() const { return paths.size() + gradients.size() + (bitmap ? 1 : 0); }
};

// Every workload, in the table's order.
std::vector<Scene> AllScenes();

// The movie of a scene: its background, one frame, every path placed once.
std::vector<uint8_t> SceneMovie(const Scene& scene);

// A frame as 0xRRGGBB pixels, row by row (for the picture check).
using Picture = std::vector<uint32_t>;

// Cairo: surface, context and patterns made once; paths built every draw.
class CairoScene {
  public:
    explicit CairoScene(const Scene& scene);
    ~CairoScene();
    CairoScene(const CairoScene&) = delete;
    CairoScene& operator=(const CairoScene&) = delete;
    void Draw();
    Picture Pixels() const;

  private:
    void AddPath(const QuadPath& p);
    const Scene& scene_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
    std::vector<cairo_pattern_t*> gradients_;
    cairo_surface_t* image_ = nullptr;
    cairo_pattern_t* imagePattern_ = nullptr;
};

// AGG: buffer, rasterizer, scanlines, gradient tables and image made once;
// paths built every draw. The scanline and the renderer are chosen by
// `variant` (AggVariants), so that the bench can keep AGG's fastest.
class AggScene {
  public:
    AggScene(const Scene& scene, int variant);
    ~AggScene();
    AggScene(const AggScene&) = delete;
    AggScene& operator=(const AggScene&) = delete;
    void Draw();
    Picture Pixels() const;
    const char* VariantName() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// How many AGG variants fit the scene (solid anti-aliased scenes: scanline
// p8 or u8, render_scanlines_aa_solid or renderer_scanline_aa_solid;
// gradients and bitmaps: p8 or u8 with span generators; aliased: scanline_bin
// with render_scanlines_bin_solid or renderer_scanline_bin_solid).
int AggVariants(const Scene& scene);

// Mean absolute difference of two pictures per channel (0..255), and the
// share of pixels that differ by more than 64 in some channel from every
// pixel around them in the other picture (so that edges a pixel apart do
// not count, while a missing shape or a wrong colour does).
struct PictureDiff {
    double meanAbs = 0;
    double farShare = 0;
    size_t differing = 0;  // pixels not exactly equal
};
PictureDiff Compare(const Picture& a, const Picture& b);

}  // namespace render_bench
