// Static text speed: a paragraph of 12 lines of 45 glyphs, 12 pixels high,
// in one static text object at 550 x 400, anti-aliased into a 32-bit frame
// buffer; the glyphs are hand-made outlines (square, triangle, L) or
// Liberation Sans embedded by the font writer. Build: the text's edges and
// paints made from its records and glyph outlines. Draw: built and
// rasterized. Items are glyphs.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/text/text_fixture.h"
#include "authoring/display_tags.h"
#include "authoring/fonts.h"
#include "authoring/movie_writer.h"
#include "core/character.h"
#include "core/display.h"
#include "core/tag_codes.h"
#include "platform/clock.h"
#include "player/host_api.h"
#include "player/player.h"
#include "render/rasterizer.h"
#include "render/shape.h"
#include "text/static_text.h"

using namespace vorla;
using namespace vorla::testing;

namespace {

// Pixels; the movie's frame and text bounds hold these times 20, so 550 becomes 11000. kLines and
// kPerLine also set the item counts below, so both paragraphs must really contain that many
// glyphs.
constexpr int kWidth = 550;
constexpr int kHeight = 400;
constexpr int kLines = 12;
constexpr int kPerLine = 45;

// Twelve lines of 45 characters of Liberation Sans: 540 glyphs.
std::vector<uint8_t> LiberationParagraph(MovieWriter& w) {
    // Exactly 45 characters with the trailing space, to match kPerLine. The nine spaces count as
    // glyphs too.
    const std::string line = "The quick brown fox jumps over the lazy dog. ";
    const std::vector<std::string> lines(kLines, line);
    FontResult<FontData> font = LoadFont(
        std::string(VORLA_LIBERATION_FONTS) + "/LiberationSans-Regular.ttf", CodesOf(line));
    if (!font) return {};
    // The font goes in as character 1, ahead of the text, character 2, whose records refer to it.
    w.AddTag(TagFont2, vorla::Font2Body(1, *font));
    FontResult<StaticText> text =
        StaticTextBody(2, TextLines(1, *font, 240, 0xFF202020, 200, 400, lines, 360), false);
    if (!text) return {};
    return text->body;
}

std::vector<uint8_t> ParagraphMovie(bool liberation) {
    MovieWriter w;
    w.frameRect = {0, kWidth * 20, 0, kHeight * 20};
    if (liberation) {
        const std::vector<uint8_t> body = LiberationParagraph(w);
        // An empty movie leaves the stage without a text object, so TextStage::ok() fails and the
        // benchmark reports an error instead of timing nothing.
        if (body.empty()) return {};
        w.AddTag(TagText, body);
        Place2 place;
        place.depth = 1;
        place.characterId = 2;
        w.AddTag(TagPlace2, Place2Body(place));
        w.ShowFrame();
        return w.Finish();
    }
    Font2 font;
    font.glyphs = {
        SquareGlyph(), TriangleGlyph(),
        PolygonGlyph({{0, -1024}, {300, -1024}, {300, -300}, {900, -300}, {900, 0}, {0, 0}})};
    font.codes = {0x41, 0x42, 0x43};
    w.AddTag(TagFont2, testing::Font2Body(font));
    Text text;
    text.id = 2;
    text.bounds = {0, kWidth * 20, 0, kHeight * 20};
    for (int line = 0; line < kLines; line++) {
        TextRecord r;
        // Font, height and colour are given once, on the first record; the later records only move
        // the position and rely on that style carrying over.
        if (line == 0) {
            r.font = 1;
            r.height = 240;
            r.color = 0xFF202020;
        }
        r.x = 200;
        // The last baseline is 400 + 11 * 600 = 7000, inside the frame height of 8000 and the
        // int16_t range.
        r.y = static_cast<int16_t>(400 + line * 600);
        for (int i = 0; i < kPerLine; i++)
            r.glyphs.push_back({static_cast<uint32_t>((i * 7 + line) % 3), 230});
        text.records.push_back(r);
    }
    w.AddTag(TagText, TextBody(text));
    Place2 place;
    place.depth = 1;
    place.characterId = 2;
    w.AddTag(TagPlace2, Place2Body(place));
    w.ShowFrame();
    return w.Finish();
}

// Loads a paragraph movie into a player and renders it once, so that the benchmarks start from a
// placed text object and a ready rasterizer. The clock is declared before the player, which holds
// its address, and so outlives it.
struct TextStage {
    Clock clock = VirtualClock(0);
    Player player{PlatformServices{&clock}};
    PlacedObject* text = nullptr;
    Matrix deviceMatrix = {};
    explicit TextStage(bool liberation) {
        const std::vector<uint8_t> movie = ParagraphMovie(liberation);
        HostAppendData(player, movie.data(), movie.size());
        HostSetWindowSize(player, kWidth, kHeight);
        HostEnsureFrameBuffer(player, kFormatArgb32);
        HostRender(player);
        for (PlacedObject* c = player.rootObject ? player.rootObject->firstChild : nullptr; c;
             c = c->next)
            if (c->character && c->character->kind == KindText) text = c;
        // Object to stage, then stage to window.
        if (text) deviceMatrix = MatrixConcat(text->matrix, player.displayState.viewMatrix);
    }
    ~TextStage() { HostReleaseFrameBuffer(player); }
    bool ok() const { return text && text->edges && player.renderState.rasterizer; }
    void Build(RenderTarget* target) {
        // Drops the edges left by the constructor's render or the previous iteration, so each call
        // pays for a full build.
        ReleaseRenderCache(*text);
        BuildTextEdges(*text, deviceMatrix, kIdentityColorTransform, text->bounds, target);
    }
};

void BM_StaticTextBuild(benchmark::State& state) {
    TextStage s(state.range(0) != 0);
    if (!s.ok()) {
        state.SkipWithError("no static text object");
        return;
    }
    Rasterizer& r = *s.player.renderState.rasterizer;
    for (auto _ : state) {
        s.Build(&r.target);
        benchmark::DoNotOptimize(s.text->edges);
    }
    state.SetItemsProcessed(state.iterations() * kLines * kPerLine);
}
// Argument 0: hand-made glyphs; 1: Liberation Sans.
BENCHMARK(BM_StaticTextBuild)->Arg(0)->Arg(1);

void BM_StaticTextDraw(benchmark::State& state) {
    TextStage s(state.range(0) != 0);
    if (!s.ok()) {
        state.SkipWithError("no static text object");
        return;
    }
    Rasterizer& r = *s.player.renderState.rasterizer;
    FrameBuffer* fb = s.player.renderState.frameBuffer;
    for (auto _ : state) {
        // Starts every iteration as a fresh render; the edges are then built for this target,
        // added and rasterized, in that order. The build is part of the time, so subtracting
        // BM_StaticTextBuild gives roughly the cost of rasterizing.
        BeginRender(r, fb, Rect{0, kWidth, 0, kHeight}, true);
        s.Build(&r.target);
        AddObjectEdges(r, s.text->edges, s.text->paints, nullptr);
        Rasterize(r);
    }
    state.SetItemsProcessed(state.iterations() * kLines * kPerLine);
}
BENCHMARK(BM_StaticTextDraw)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
