// Fuzz target for font and static text bodies: the input is a 4-byte prefix,
// a font body (what follows a font tag's id) and a static text body (what
// follows a text tag's id and bounds). Each body is copied into a block of
// exactly its size, so any read past it is caught, then the text is built
// into edges (hit-test and drawing builds, near and far) and rasterized.
//
// Prefix: byte 0 flags (bit 0: TagText2, else TagText; bit 1: clipping
// layer; bit 2: finish paints for a render target; bit 3: the font is a
// TagFont2, else a TagFont; bits 4-6: pixel format; bit 7: anti-aliased);
// bytes 1-2: the font body's length (little-endian, cut to what there is);
// byte 3: a colour transform (0 none). The font has id 1.
#include <cstdint>
#include <cstring>

#include "core/character.h"
#include "core/tag_codes.h"
#include "core/tag_reader.h"
#include "edge_checks.h"
#include "font_bodies.h"
#include "platform/memory.h"
#include "player/player.h"
#include "render/edge.h"
#include "render/rasterizer.h"
#include "render/render_target.h"
#include "render/screen.h"
#include "render/shape.h"
#include "text/fonts.h"
#include "text/static_text.h"

using namespace vorla;
using vorla::fuzz::Copy;
using vorla::fuzz::ReadFont2Head;

namespace {

constexpr size_t kPrefix = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPrefix || size - kPrefix > (1u << 16)) return 0;
    const uint8_t flags = data[0];
    size_t fontLength = data[1] | data[2] << 8;
    if (fontLength > size - kPrefix) fontLength = size - kPrefix;
    const size_t textLength = size - kPrefix - fontLength;
    ColorTransform ct = kIdentityColorTransform;
    if (data[3]) {
        ct.alphaMult = data[3];
        ct.greenAdd = static_cast<int16_t>(data[3] - 128);
        ColorTransformUpdateFlags(ct);
    }

    Player player;
    uint8_t* fontBody = Copy(data + kPrefix, fontLength);
    uint8_t* textBody = Copy(data + kPrefix + fontLength, textLength);
    Character* font = AddCharacter(player, 1);
    Character* text = AddCharacter(player, 2);
    if (fontBody && textBody && font && text) {
        font->kind = KindFont;
        font->dataEnd = fontBody + fontLength;
        if (flags & 8) {
            font->tagCode = TagFont2;
            ReadFont2Head(*font, fontBody, static_cast<uint32_t>(fontLength));
        } else {
            font->tagCode = TagFont;
            font->data = fontBody;
        }
        // The lookups an edit field makes, over every code and glyph the
        // head names.
        GlyphForCode(*font, data[1]);
        GlyphForCode(*font, 0x141);
        FontMetrics(*font, 400);
        GlyphAdvance(*font, data[2], 400);
        FontName(*font);

        text->kind = KindText;
        text->tagCode = (flags & 1) ? TagText2 : TagText;
        text->data = textBody;
        text->dataEnd = textBody + textLength;

        PlacedObject object = {};
        object.display = &player.displayState;
        object.character = text;
        object.clipDepth = (flags & 2) ? 7 : 0;
        RenderTarget target;
        const Matrix m = {kFixedOne / 20, 0, 0, kFixedOne / 20, 0, 0};
        const Rect bounds[] = {{0, 1000, 0, 1000}, {-40000, 1000, 0, 50000}};
        for (const Rect& b : bounds) {
            BuildTextEdges(object, m, ct, b, (flags & 4) ? &target : nullptr);
            fuzz::CheckEdges(object.edges);
            ReleaseRenderCache(object);
        }

        Rasterizer* r = EnsureRasterizer(player.displayState);
        FrameBuffer fb{};
        if (r && CreateFrameBuffer(fb, 48, 40, static_cast<PixelFormat>((flags >> 4) & 7), false)) {
            BeginRender(*r, &fb, Rect{0, 48, 0, 40}, (flags & 0x80) != 0);
            BuildTextEdges(object, m, ct, bounds[0], &r->target);
            AddObjectEdges(*r, object.edges, object.paints, nullptr);
            Rasterize(*r);
            object.bounds = Rect{0, 48 * 4, 0, 40 * 4};
            PointInObject(*r, object, m, Point{data[1] % 48, data[2] % 40});
            ReleaseRenderCache(object);
            ReleaseFrameBuffer(fb);
        }
    }
    MemFree(fontBody);
    MemFree(textBody);
    return 0;
}
