// Edit field layout speed: a wrapped field of 550 x 400 pixels holding 12
// sentences of 45 characters (six or seven lines at 12 pixels), laid out at
// every redraw as a player does. Outline: Liberation Sans embedded by the
// font writer; measured with the glyph advances, broken into lines and
// turned into edges and paints. Device font: Liberation Sans through
// fontconfig and FreeType; measured, broken and drawn into a 32-bit frame
// buffer. Items are field layouts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/core/stage_fixture.h"
#include "authoring/edit_text.h"
#include "authoring/fonts.h"
#include "render/rasterizer.h"
#include "render/shape.h"
#include "text/edit_text.h"

using namespace vorla;
using namespace vorla::testing;

namespace {

constexpr int kWidth = 550;
constexpr int kHeight = 400;
const std::string kSentence = "The quick brown fox jumps over the lazy dog. ";

// Plays the movie (font 1, field 2 at depth 1) with a frame buffer; false
// when the font cannot be read.
bool LoadField(Player& p, bool outlines) {
    FontResult<FontData> font = LoadFont(
        std::string(VORLA_LIBERATION_FONTS) + "/LiberationSans-Regular.ttf", CodesOf(kSentence));
    if (!font) return false;
    MovieWriter w;
    w.frameRect = {0, kWidth * 20, 0, kHeight * 20};
    w.AddTag(TagFont2, vorla::Font2Body(1, *font));
    EditTextTag t;
    t.id = 2;
    t.bounds = {0, kWidth * 20, 0, kHeight * 20};
    t.font = EditTextFont{1, 240};
    t.outlines = outlines;
    t.wrap = t.multiline = true;
    t.color = 0xFF202020;
    t.layout = EditTextLayout{0, 100, 100, 200, 40};
    w.AddTag(TagEditText, EditTextBody(t));
    Place2 place;
    place.depth = 1;
    place.characterId = 2;
    w.AddTag(TagPlace2, Place2Body(place));
    w.ShowFrame();
    HostSetQuality(p, true, false);
    HostSetWindowSize(p, kWidth, kHeight);
    Feed(p, w.Finish());
    return EnsureFrameBuffer(p, kFormatArgb32);
}

struct Field {
    VirtualPlayer p;
    PlacedObject* object = nullptr;
    EditTextState* state = nullptr;
    bool owned = false;

    explicit Field(bool outlines) {
        if (!LoadField(p, outlines)) return;
        object = At(p.rootObject, 1);
        if (!object) return;
        state = EditStateOf(*object);
        if (!state) {
            state = CreateEditTextState(*object);
            owned = true;
        }
        std::string text;
        for (int i = 0; i < 12; i++)
            text += kSentence;
        if (state) SetFieldText(*state, text.c_str());
    }
    ~Field() {
        if (owned) FreeEditTextState(state);
    }
    Matrix ObjectMatrix() const { return MatrixConcat(object->matrix, p.displayState.viewMatrix); }
};

void BM_OutlineFieldLayout(benchmark::State& state) {
    Field f(true);
    Rasterizer* r = f.state ? EnsureRasterizer(f.p.displayState) : nullptr;
    if (!r) {
        state.SkipWithError("no field");
        return;
    }
    const Matrix m = f.ObjectMatrix();
    for (auto _ : state) {
        EditLayoutContext context;
        context.target = &r->target;
        context.deviceScale = true;
        LayoutEditText(*f.state, m, f.object->colorTransform, EditLayoutMode::kOutline, context);
        benchmark::DoNotOptimize(f.object->edges);
        ReleaseRenderCache(*f.object);
    }
    state.counters["lines"] = f.state->lineCount;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutlineFieldLayout);

void BM_DeviceFieldLayout(benchmark::State& state) {
    Field f(false);
    if (!f.state) {
        state.SkipWithError("no field");
        return;
    }
    const Matrix m = f.ObjectMatrix();
    for (auto _ : state) {
        EditLayoutContext context;
        context.frameBuffer = f.p.renderState.frameBuffer;
        context.clipPixels = {0, kWidth, 0, kHeight};
        context.deviceScale = true;
        LayoutEditText(*f.state, m, f.object->colorTransform, EditLayoutMode::kDeviceFont, context);
        if (!f.state->laidOut) {
            state.SkipWithError("no device font");
            return;
        }
    }
    state.counters["lines"] = f.state->lineCount;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceFieldLayout);

}  // namespace

BENCHMARK_MAIN();
