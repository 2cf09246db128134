// Edit fields on a 100 x 100 pixel stage (20 twips a pixel, no
// anti-aliasing) with a font whose glyphs are blocks: at the fields' usual
// height of 200 twips every character advances 10 pixels and inks the left
// 5 of them over the 10 rows above the baseline ("*" advances 5 and inks
// 3). The text area starts 40 twips (2 pixels) inside the field, so the
// first character of a left-aligned line inks columns 2..6 of rows 2..11.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/edit_text.h"
#include "core/display_list.h"
#include "core/placed_object.h"
#include "render/rasterizer.h"
#include "render/screen.h"
#include "render/shape.h"
#include "text/edit_text.h"
#include "text_fixture.h"

namespace vorla::testing {

constexpr uint16_t kFieldFontId = 1;
constexpr uint16_t kFieldId = 2;
constexpr RGBA kPaleBlue = 0xFFFFC0C0;

// A glyph with no outline.
inline std::vector<uint8_t> BlankGlyph() {
    return {0x10, 0x00};
}

// Block glyph `width` units wide (of the 1024 em), standing on the baseline.
inline std::vector<uint8_t> BlockGlyph(int32_t width) {
    return PolygonGlyph({{0, -1024}, {width, -1024}, {width, 0}, {0, 0}});
}

// The block font: " " blank, "*", "-", digits and letters; ascent 1024,
// descent 205 (at 200 twips: ascent 200, line height 240, 12 pixels).
inline std::vector<uint8_t> BlockFontBody(uint16_t id = kFieldFontId) {
    Font2 f;
    f.id = id;
    f.name = "Blocks";
    f.layout = true;
    f.ascent = 1024;
    f.descent = 205;
    auto add = [&](uint16_t code, std::vector<uint8_t> glyph, uint16_t advance) {
        f.codes.push_back(code);
        f.glyphs.push_back(std::move(glyph));
        f.advances.push_back(advance);
    };
    add(' ', BlankGlyph(), 1024);
    add('*', BlockGlyph(307), 512);
    add('-', BlockGlyph(512), 1024);
    for (uint16_t c = '0'; c <= '9'; c++)
        add(c, BlockGlyph(512), 1024);
    for (uint16_t c = 'A'; c <= 'Z'; c++)
        add(c, BlockGlyph(512), 1024);
    for (uint16_t c = 'a'; c <= 'z'; c++)
        add(c, BlockGlyph(512), 1024);
    return Font2Body(f);
}

// An outline field of the block font at 200 twips in red, 100 x 50 pixels.
inline EditTextTag OutlineField(const std::string& variable = "") {
    EditTextTag t;
    t.id = kFieldId;
    t.bounds = {0, 2000, 0, 1000};
    t.outlines = true;
    t.font = EditTextFont{kFieldFontId, 200};
    t.color = kRed;
    t.variableName = variable;
    return t;
}

inline std::string TextOf(const EditTextState& s) {
    std::string out;
    for (int32_t i = 0; i < s.length; i++) {
        if (s.text[i] >= 256) out += static_cast<char>(s.text[i] >> 8);
        out += static_cast<char>(s.text[i] & 0xFF);
    }
    return out;
}

// The lines of the last layout as texts.
inline std::vector<std::string> Lines(const EditTextState& s) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < s.lineCount; i++) {
        std::string line;
        for (int32_t p = s.lineStarts[i]; p < s.lineStarts[i + 1]; p++)
            line += static_cast<char>(s.text[p] & 0xFF);
        lines.push_back(line);
    }
    return lines;
}

class EditFieldTest : public ::testing::Test {
  protected:
    void SetUp() override { InstallEditTextHooks(); }
    void TearDown() override { Drop(); }

    // Plays a movie with a pale blue background, the block font, the field
    // (placed at depth 1 at `x`, `y` twips) and whatever `more` adds before
    // the frame ends; the field is bound (unless bindOnShow is cleared)
    // and the stage drawn once.
    EditTextState& Show(const EditTextTag& tag, int32_t x = 0, int32_t y = 0,
                        void (*more)(MovieWriter&) = nullptr) {
        if (shown) Fresh();
        shown = true;
        VirtualPlayer& p = P();
        MovieWriter w;
        w.AddTag(TagBackground, BackgroundBody(kPaleBlue));
        w.AddTag(TagFont2, BlockFontBody());
        w.AddTag(TagEditText, EditTextBody(tag));
        if (more) more(w);
        Place2 place = PlaceNew(1, tag.id, x, y);
        place.name = "field";
        place.clipDepth = fieldClipDepth;
        w.AddTag(TagPlace2, Place2Body(place));
        w.ShowFrame();
        w.frameRect = {0, 2000, 0, 2000};
        HostSetQuality(p, false, false);
        HostSetWindowSize(p, 100, 100);
        Feed(p, w.Finish());
        EXPECT_TRUE(EnsureFrameBuffer(p, kFormatArgb32));
        UpdateScreen(p);
        field = At(p.rootObject, 1);
        EXPECT_TRUE(field);
        static EditTextState none{};
        if (!field) return none;
        state = EditStateOf(*field);
        if (!state) {
            // Until placing a field makes its state, the test does.
            state = CreateEditTextState(*field);
            field->editField = state;
            ownState = true;
            EXPECT_TRUE(state);
            if (!state) return none;
            if (bindOnShow) BindEditText(p, *state);
        }
        return *state;
    }

    void SetText(const std::string& text) { ASSERT_TRUE(SetFieldText(*state, text.c_str())); }

    VirtualPlayer& P() { return *player; }
    const VirtualPlayer& P() const { return *player; }

    // A new player for the next Show.
    void Fresh() {
        Drop();
        field = nullptr;
        player = std::make_unique<VirtualPlayer>();
    }

    // The field's matrix to device space.
    Matrix FieldMatrix() const { return MatrixConcat(field->matrix, P().displayState.viewMatrix); }

    // Lays the field out in outline mode and rasterizes it over what the
    // frame buffer holds (the stage without the field where the player does
    // not draw fields itself).
    void Render(bool caretVisible = false) {
        VirtualPlayer& p = P();
        DirtyWholeScreen(p.displayState);
        UpdateScreen(p);
        Rasterizer* r = EnsureRasterizer(p.displayState);
        ASSERT_TRUE(r);
        if (field->edges || field->paints) ReleaseRenderCache(*field);
        r->target.compositeOverFrameBuffer = true;
        BeginRender(*r, p.renderState.frameBuffer, Rect{0, 100, 0, 100}, false);
        context = EditLayoutContext{};
        context.target = &r->target;
        context.caretVisible = caretVisible;
        LayoutEditText(*state, FieldMatrix(), field->colorTransform, EditLayoutMode::kOutline,
                       context);
        AddObjectEdges(*r, field->edges, field->paints, nullptr);
        Rasterize(*r);
        r->target.compositeOverFrameBuffer = false;
        ReleaseRenderCache(*field);
    }

    // Lays the field out in device-font mode and draws it into the frame
    // buffer over the stage (the whole of it the clip).
    void RenderDevice(bool caretVisible = false) {
        VirtualPlayer& p = P();
        DirtyWholeScreen(p.displayState);
        UpdateScreen(p);
        context = EditLayoutContext{};
        context.frameBuffer = p.renderState.frameBuffer;
        context.clipPixels = {0, 100, 0, 100};
        context.deviceScale = p.displayState.deviceScale;
        context.caretVisible = caretVisible;
        LayoutEditText(*state, FieldMatrix(), field->colorTransform, EditLayoutMode::kDeviceFont,
                       context);
    }

    // Lays out without drawing.
    void Layout() {
        context = EditLayoutContext{};
        LayoutEditText(*state, FieldMatrix(), field->colorTransform, EditLayoutMode::kOutline,
                       context);
        ReleaseRenderCache(*field);
    }

    RGBA Pixel(int32_t x, int32_t y) const { return PixelAt(P(), x, y); }

    void Drop() {
        if (ownState && field) {
            FreeEditTextState(state);
            field->editField = nullptr;
        }
        ownState = false;
        state = nullptr;
    }

    std::unique_ptr<VirtualPlayer> player = std::make_unique<VirtualPlayer>();
    bool shown = false;
    PlacedObject* field = nullptr;
    EditTextState* state = nullptr;
    bool ownState = false;
    bool bindOnShow = true;
    uint16_t fieldClipDepth = 0;
    EditLayoutContext context;
};

}  // namespace vorla::testing
