// Static text: the body holds a text matrix, two bit widths and a list of
// records. Each record may change the font, the colour (a new solid paint
// whose order key counts up, so later runs draw above earlier ones), the
// pen's x or y (absolute, replacing) and the height (the run's scale,
// height / 1024 of the 1024-unit em), then lists glyphs as bit-packed
// (index, advance) pairs. Each glyph is drawn with the run matrix followed
// by the text matrix and the object's matrix; the pen moves by the advance
// whether or not the glyph could be drawn.
//
// Nothing in the body is trusted: a record whose fields or glyph entries
// would pass the end of the tag body ends the text, as does a bit width
// beyond 32.
#include "text/static_text.h"

#include "core/character.h"
#include "core/display.h"
#include "core/movie.h"
#include "core/placed_object.h"
#include "core/tag_codes.h"
#include "core/tag_reader.h"
#include "render/shape_parser.h"
#include "text/fonts.h"

namespace vorla {

namespace {

enum : uint8_t {
    kTextHasX = 0x01,
    kTextHasY = 0x02,
    kTextHasColor = 0x04,
    kTextHasFont = 0x08,
};

// Bytes of a record's fields after its flags byte, up to and including
// the glyph count.
uint32_t RecordFieldBytes(uint8_t flags, bool withAlpha) {
    uint32_t n = 1;                    // glyph count
    if (flags & kTextHasFont) n += 4;  // font id and height
    if (flags & kTextHasColor) n += withAlpha ? 4 : 3;
    if (flags & kTextHasX) n += 2;
    if (flags & kTextHasY) n += 2;
    return n;
}

int32_t Wrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

void BuildTextEdges(PlacedObject& object, const Matrix& deviceMatrix,
                    const ColorTransform& colorTransform, const Rect& deviceBounds,
                    RenderTarget* target) {
    if (object.edges || object.paints) return;
    Character* ch = object.character;
    if (!ch || ch->kind != KindText || !ch->data || !ch->dataEnd || ch->dataEnd < ch->data ||
        !object.display)
        return;
    Movie* owner = ch->owner;
    if (!owner || owner->result != Result::kOk) return;
    const bool withAlpha = ch->tagCode == TagText2;
    const bool farMode = NeedsFarMode(deviceBounds);

    // The parser lends its paint making (the object's list, a clip mask
    // kept at its head, finishing for the target) and its body reader.
    ShapeParser p;
    ShapeParserInit(p, *object.display, ch->data, 0, static_cast<uint32_t>(ch->dataEnd - ch->data),
                    deviceMatrix, colorTransform, &object.edges, &object.paints);
    p.target = target;
    p.owner = owner;
    TagReader& r = p.reader;
    // Text space to device space.
    const Matrix m = MatrixConcat(ReadMatrix(r), deviceMatrix);
    p.matrix = m;
    const uint32_t glyphBits = ReadU8(r);
    const uint32_t advanceBits = ReadU8(r);
    if (glyphBits > 32 || advanceBits > 32) return;

    Paint* current = nullptr;
    if (object.clipDepth != 0) {
        current = NewClipMask(p);
        if (!current) return;
    }

    const Character* font = nullptr;
    Matrix run = {kFixedOne, 0, 0, kFixedOne, 0, 0};
    uint32_t paintCounter = 0;
    for (;;) {
        if (Remaining(r) < 1) break;
        const uint8_t flags = ReadU8(r);
        if (flags == 0) break;
        if (Remaining(r) < RecordFieldBytes(flags, withAlpha)) break;
        if (flags & kTextHasFont) {
            const Character* c = FindCharacter(*owner, ReadU16(r));
            font = c && c->kind == KindFont ? c : nullptr;
        }
        if (flags & kTextHasColor) {
            ChannelColor color = ReadChannelColor(r, withAlpha);
            if (!p.clipMask) {
                ColorTransformApply(colorTransform, &color, 1);
                Paint* paint = NewPaint(p);
                if (!paint) break;
                paint->kind = PaintSolid;
                Premultiply(*paint, color);
                paint->orderKey = paintCounter++;
                FinishIfDrawing(p, *paint);
                current = paint;
            }
        }
        if (flags & kTextHasX) run.tx = ReadS16(r);
        if (flags & kTextHasY) run.ty = ReadS16(r);
        if (flags & kTextHasFont) {
            const Fixed scale = static_cast<Fixed>(ReadU16(r)) * 64;
            run.a = scale;
            run.d = scale;
        }
        const uint32_t count = ReadU8(r);
        // The entries end on a byte boundary; all of them must fit.
        const uint64_t bits = uint64_t{count} * (glyphBits + advanceBits);
        if ((bits + 7) / 8 > Remaining(r)) break;
        AlignBits(r);
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t index = ReadUBits(r, glyphBits);
            const int32_t advance = ReadSBits(r, advanceBits);
            if (font)
                DrawGlyph(*object.display, *font, index, MatrixConcat(run, m), current,
                          &object.edges, &object.paints, farMode);
            run.tx = Wrap(run.tx, advance);
        }
        AlignBits(r);
    }
    ShapeParserEnd(p);
}

}  // namespace vorla
