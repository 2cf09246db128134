// Edit fields: the TagEditText body, the binding to a variable, and the
// layout and drawing of the visible lines.
//
// A layout measures every character of the text as shown (a password's
// stars; glyph advances of the embedded font, or device-font prefix
// widths), breaks that into lines, then walks the lines from the first
// visible one. Each line is placed from the left margin
// (plus the indent at the start of a paragraph), skips the horizontally
// scrolled characters, stops at the right margin unless the field wraps, and
// is shifted for right or centred alignment. The selection is highlighted
// in black with its text in white, and the caret is a one-pixel line in the
// text colour on the first visible line that holds it.
//
// Outline fields become edges and paints of their object (order keys: the
// white background 0, the text 1, black frame and highlight 2, selected text
// 3), so the rasterizer draws them with everything else; device-font fields
// are drawn into the frame buffer after the rasterizer has flushed what lies
// below them.
#include "text/edit_text.h"

#include <cstring>

#include "core/character.h"
#include "core/display.h"
#include "core/display_list.h"
#include "core/movie.h"
#include "core/placed_object.h"
#include "core/stage.h"
#include "core/tag_reader.h"
#include "core/timeline.h"
#include "platform/memory.h"
#include "render/rasterizer.h"
#include "render/shape.h"
#include "render/shape_parser.h"
#include "render/stroke.h"
#include "script/variables.h"
#include "text/device_text.h"
#include "text/edit_input.h"
#include "text/fonts.h"

namespace vorla {

namespace {

constexpr RGBA kOpaqueBlack = 0xFF000000;
constexpr RGBA kOpaqueWhite = 0xFFFFFFFF;
// The text area lies this far inside the field's bounds.
constexpr int32_t kTextInset = 40;
// Layout coordinates are held inside this range, so that positions, sums
// of widths and the matrices built from them stay in 32 bits.
constexpr int64_t kCoordinateLimit = int64_t{1} << 30;

int32_t ClampCoordinate(int64_t v) {
    if (v > kCoordinateLimit) return static_cast<int32_t>(kCoordinateLimit);
    if (v < -kCoordinateLimit) return static_cast<int32_t>(-kCoordinateLimit);
    return static_cast<int32_t>(v);
}

// Bytes left before the end of the body.
uint32_t Left(const TagReader& r) {
    return r.pos < r.tagEnd ? r.tagEnd - r.pos : 0;
}

// An owned copy of the NUL-terminated string at the reader, or null (and
// `missing` set) when its NUL is not inside the body or memory is short.
char* ReadOwnedString(TagReader& r, bool& missing) {
    missing = false;
    const uint8_t* start = r.data + r.pos;
    const uint32_t left = Left(r);
    const void* nul = left ? std::memchr(start, 0, left) : nullptr;
    if (!nul) {
        missing = true;
        r.pos = r.tagEnd;
        return nullptr;
    }
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
    r.pos += static_cast<uint32_t>(length) + 1;
    char* copy = static_cast<char*>(MemAlloc(length + 1));
    if (copy) std::memcpy(copy, start, length + 1);
    return copy;
}

// Grows an int32 array to at least `needed` entries (contents not kept).
ChannelColor ChannelOf(RGBA c) {
    return ChannelColor{static_cast<uint16_t>(c >> 16 & 0xFF), static_cast<uint16_t>(c >> 8 & 0xFF),
                        static_cast<uint16_t>(c & 0xFF), static_cast<uint16_t>(c >> 24 & 0xFF)};
}

Curve Straight(Point a, Point b) {
    Curve c;
    c.x0 = a.x;
    c.y0 = a.y;
    c.x1 = b.x;
    c.y1 = b.y;
    c.cx = static_cast<int32_t>((int64_t{a.x} + b.x) / 2);
    c.cy = static_cast<int32_t>((int64_t{a.y} + b.y) / 2);
    c.straight = 1;
    return c;
}

// One visible line as laid out: characters [start, end) are shown, the
// first at x0, the last ending at x1 (positions already aligned).
struct VisibleLine {
    int32_t start;
    int32_t end;
    int64_t x0;
    int64_t x1;
    int64_t top;
    int64_t baseline;
};

// Where lines go, in the units of the layout's mode.
struct Frame {
    int64_t left;   // textRect left + left margin
    int64_t right;  // textRect right - right margin
    int64_t indent;
};

int64_t XOf(const EditTextState& s, const VisibleLine& line, int32_t position) {
    int64_t x = line.x0;
    for (int32_t i = line.start; i < position && i < line.end; i++)
        x += s.charWidths[i];
    return x;
}

// Lays out line `index` of the shown text `codes` in row `row`: steps 1 to
// 6 of line drawing.
VisibleLine PlaceLine(const EditTextState& s, const uint16_t* codes, const Frame& f, int32_t index,
                      int32_t row) {
    VisibleLine v;
    const int32_t start = s.lineStarts[index];
    int32_t stop = s.lineStarts[index + 1];
    if (stop > s.length) stop = s.length;
    if (stop < start) stop = start;
    // A final line break is not drawn.
    if (stop > start && (codes[stop - 1] == 13 || codes[stop - 1] == 10)) stop--;
    // The scrolled characters are skipped: a shorter line shows none, as
    // the mouse, which places the caret at most at a line's end, expects.
    int32_t first = start;
    if (s.hScroll > 0) first = stop - start > s.hScroll ? start + s.hScroll : stop;
    const bool paragraphStart = start == 0 || codes[start - 1] == 13;
    int64_t x = f.left + (paragraphStart ? f.indent : 0);
    const int64_t x0 = x;
    int32_t end = first;
    const bool wrap = (s.flags & FlagWrap) != 0;
    for (; end < stop; end++) {
        const int64_t w = s.charWidths[end];
        if (!wrap && x + w > f.right) break;
        x += w;
    }
    // Alignment shifts the line within the free width between the margins
    // (the indent counted at a paragraph's start).
    int64_t shift = 0;
    const int64_t free = f.right - x0 - (x - x0);
    if (s.align == 1)
        shift = free;
    else if (s.align == 2)
        shift = free >> 1;
    v.start = first;
    v.end = end;
    v.x0 = x0 + shift;
    v.x1 = x + shift;
    v.top = int64_t{s.textRect.ymin} + int64_t{row} * s.lineHeight;
    v.baseline = v.top + s.ascent;
    return v;
}

// Whether the caret is drawn on this line of the shown text, and where.
bool CaretOnLine(const EditTextState& s, const uint16_t* codes, const VisibleLine& v, int64_t& x) {
    const int32_t c = s.caret;
    if (c >= v.start && c < v.end) {
        x = XOf(s, v, c);
        return true;
    }
    if (c != v.end) return false;
    const uint16_t at = c < s.length ? codes[c] : 0;
    // Before a line feed too: a line ending in one would otherwise hide a
    // caret placed just before it.
    if (s.caretAtLineEnd || int64_t{c} >= int64_t{s.length} - 1 || v.start == v.end || at == 13 ||
        at == 10) {
        x = v.x1;
        return true;
    }
    return false;
}

// The visible selected range of the line, or false when none.
bool SelectedRange(const EditTextState& s, const VisibleLine& v, int32_t& from, int32_t& to) {
    const int32_t lo = s.anchor < s.caret ? s.anchor : s.caret;
    const int32_t hi = s.anchor < s.caret ? s.caret : s.anchor;
    from = lo > v.start ? lo : v.start;
    to = hi < v.end ? hi : v.end;
    return from < to;
}

// The paints of an outline layout.
struct OutlinePaints {
    Paint* text;
    Paint* background;
    Paint* black;
    Paint* selected;
};

Paint* SolidPaint(ShapeParser& p, RGBA color, const ColorTransform& ct, uint32_t key) {
    Paint* paint = NewPaint(p);
    if (!paint) return nullptr;
    ChannelColor c = ChannelOf(color);
    ColorTransformApply(ct, &c, 1);
    paint->kind = PaintSolid;
    Premultiply(*paint, c);
    paint->orderKey = key;
    FinishIfDrawing(p, *paint);
    return paint;
}

// The common steps after the set-up: lines of the shown text `codes`,
// scrolling, the visible lines and the automatic drag scroll. `drawLine`
// draws one placed line.
template <typename DrawLine>
bool LayOutLines(EditTextState& s, const uint16_t* codes, const Frame& f, DrawLine&& drawLine) {
    BreakLines(s, ClampCoordinate(f.right - f.left), ClampCoordinate(f.indent), codes);
    if (s.lineCount < 1) return false;
    if (s.scrollToCaret) {
        ScrollToCaret(s);
        s.scrollToCaret = false;
    }
    int32_t first = s.vScroll > s.lineCount ? s.lineCount - 1 : s.vScroll;
    if (first < 0) first = 0;
    const int32_t visible = VisibleLineCount(s);
    int64_t rows = int64_t{s.lineCount} - first;
    if (rows > visible) rows = visible;
    if (rows < 0) rows = 0;
    // One entry per visible row; rows past the text's end keep the left
    // edge, so that the mouse can be mapped anywhere in the field.
    int64_t entries = rows + 1;
    if (entries > visible) entries = visible;
    if (entries < 1) entries = 1;
    if (!ReserveInts(s.lineX, s.lineXCapacity, entries)) return false;
    s.lineXCount = static_cast<int32_t>(entries);
    for (int64_t i = 0; i < entries; i++)
        s.lineX[i] = ClampCoordinate(f.left);
    bool caretDone = false;
    for (int32_t row = 0; row < rows; row++) {
        const VisibleLine v = PlaceLine(s, codes, f, first + row, row);
        s.lineX[row] = ClampCoordinate(v.x0);
        drawLine(v, caretDone);
    }
    if (!(s.flags & FlagNoSelect)) DragAutoScroll(s);
    return true;
}

// Outline mode: the field's edges and paints in its object's lists.
bool LayOutOutlines(EditTextState& s, const Matrix& m, const ColorTransform& ct,
                    EditLayoutContext& context) {
    PlacedObject& o = *s.object;
    Character* ch = o.character;
    Movie* owner = ch->owner;
    if (!(s.flags & FlagFont) || !owner || !o.display) return false;
    const Character* font = FindCharacter(*owner, s.fontId);
    if (!font || font->kind != KindFont || s.fontId == 0) return false;
    const Rect& bounds = ch->bounds;
    if (RectIsEmpty(bounds)) return false;
    Display& display = *o.display;
    if (!display.render) return false;
    if (o.edges || o.paints) ReleaseRenderCache(o);

    s.fontHeight = s.tagHeight;
    const FontMetricsResult metrics = FontMetrics(*font, s.fontHeight);
    s.ascent = metrics.ascent;
    s.lineHeight = static_cast<int32_t>(static_cast<uint32_t>(s.leading) +
                                        static_cast<uint32_t>(metrics.ascent) +
                                        static_cast<uint32_t>(metrics.descent));
    s.textRect = Rect{bounds.xmin + kTextInset, bounds.xmax - kTextInset, bounds.ymin + kTextInset,
                      bounds.ymax - kTextInset};
    s.lastMatrix = m;

    // The display text and its widths.
    const bool password = (s.flags & FlagPassword) != 0;
    uint16_t* codes =
        static_cast<uint16_t*>(MemAlloc((static_cast<size_t>(s.length) + 1) * sizeof(uint16_t)));
    if (!codes) return false;
    if (!ReserveInts(s.charWidths, s.widthCapacity, int64_t{s.length} + 1)) {
        MemFree(codes);
        return false;
    }
    const uint16_t starGlyph = GlyphForCode(*font, '*');
    for (int32_t i = 0; i < s.length; i++) {
        codes[i] = password ? '*' : s.text[i];
        const uint16_t g = password ? starGlyph : GlyphForCode(*font, codes[i]);
        s.charWidths[i] = g == kNoGlyph ? 0 : GlyphAdvance(*font, g, s.fontHeight);
    }
    codes[s.length] = 0;

    ShapeParser p;
    ShapeParserInit(p, display, ch->data, 0, 0, m, ct, &o.edges, &o.paints);
    p.target = context.target;
    p.owner = owner;
    OutlinePaints paints = {};
    if (o.clipDepth != 0) {
        // A field used as a mask: everything it would fill is the mask.
        Paint* mask = NewClipMask(p);
        paints = {mask, mask, mask, mask};
    } else {
        paints.background = SolidPaint(p, kOpaqueWhite, ct, 0);
        paints.text = SolidPaint(p, s.color, ct, 1);
        paints.black = SolidPaint(p, kOpaqueBlack, ct, 2);
        paints.selected = SolidPaint(p, kOpaqueWhite, ct, 3);
    }
    StrokeBuilder stroke;
    StrokeBuilderInit(stroke, display, &o.edges, context.deviceScale, context.farMode);
    if (s.flags & FlagBorder) {
        AddRectangle(display, bounds, m, paints.background, o.edges, nullptr);
        AddRectangle(display, bounds, m, paints.black, o.edges, &stroke);
    }

    const Frame f = {int64_t{s.textRect.xmin} + s.leftMargin,
                     int64_t{s.textRect.xmax} - s.rightMargin, s.indent};
    const Fixed scale = static_cast<Fixed>(static_cast<uint32_t>(s.fontHeight) * 64u);
    const bool caretWanted = context.caretVisible && !(s.flags & FlagReadOnly);
    context.caretDrawn = false;
    auto drawLine = [&](const VisibleLine& v, bool& caretDone) {
        int32_t from = 0, to = 0;
        const bool selection = SelectedRange(s, v, from, to);
        int64_t x = v.x0;
        for (int32_t i = v.start; i < v.end; x += s.charWidths[i], i++) {
            const uint16_t g = password ? starGlyph : GlyphForCode(*font, codes[i]);
            if (g == kNoGlyph) continue;
            Paint* paint = selection && i >= from && i < to ? paints.selected : paints.text;
            const Matrix glyph = {
                scale, 0, 0, scale, ClampCoordinate(x), ClampCoordinate(v.baseline)};
            DrawGlyph(display, *font, g, MatrixConcat(glyph, m), paint, &o.edges, &o.paints,
                      context.farMode);
        }
        if (selection) {
            const int32_t hi = s.anchor < s.caret ? s.caret : s.anchor;
            const int64_t bottom = v.top + (hi > v.end ? s.lineHeight : s.fontHeight);
            const Rect r = {ClampCoordinate(XOf(s, v, from)), ClampCoordinate(XOf(s, v, to)),
                            ClampCoordinate(v.top), ClampCoordinate(bottom)};
            AddRectangle(display, r, m, paints.black, o.edges, nullptr);
        }
        if (caretWanted && !caretDone && CaretOnLine(s, codes, v, x)) {
            caretDone = true;
            const Point top = MatrixTransformPoint(m, {ClampCoordinate(x), ClampCoordinate(v.top)});
            const Point bottom = MatrixTransformPoint(
                m, {ClampCoordinate(x), ClampCoordinate(v.top + s.fontHeight)});
            BeginStroke(stroke, 1, paints.text);
            AddStrokeSegment(stroke, Straight(top, bottom));
            EndStroke(stroke);
            const int32_t unit = context.deviceScale ? 4 : 1;
            context.caretDrawn = true;
            context.caretTop = {top.x / unit, top.y / unit};
            context.caretPixelHeight =
                static_cast<int32_t>(int64_t{s.fontHeight} * m.d / 65536 / unit);
        }
    };
    const bool done = LayOutLines(s, codes, f, drawLine);
    ShapeParserEnd(p);
    MemFree(codes);
    return done;
}

// Device-font mode: drawn into the frame buffer in pixels.
bool LayOutDeviceText(EditTextState& s, const Matrix& objectMatrix, const ColorTransform& ct,
                      EditLayoutContext& context) {
    PlacedObject& o = *s.object;
    const Character* ch = o.character;
    const Rect& bounds = ch->bounds;
    if (RectIsEmpty(bounds)) return false;
    Matrix m = objectMatrix;
    if (context.deviceScale) m = MatrixConcat(m, MatrixScale(kFixedOne / 4, kFixedOne / 4));
    if (!MatrixIsUpright(m)) return false;

    const FieldFont fieldFont = SelectFieldFont(s);
    const int64_t pixelHeight = int64_t{fieldFont.fontHeight} * m.d / 65536;
    if (pixelHeight < 1 || pixelHeight > kCoordinateLimit) return false;
    DeviceFont* font =
        OpenDeviceFont(fieldFont, static_cast<int32_t>(pixelHeight), context.antiAlias);
    if (!font) return false;

    s.fontHeight = static_cast<int32_t>(pixelHeight);
    s.ascent = DeviceFontAscent(*font);
    s.lineHeight =
        ClampCoordinate(int64_t{DeviceFontHeight(*font)} + int64_t{s.leading} * m.d / 65536);
    const Rect inset = {bounds.xmin + kTextInset, bounds.xmax - kTextInset,
                        bounds.ymin + kTextInset, bounds.ymax - kTextInset};
    s.textRect = RectTransform(m, inset);
    s.lastMatrix = m;

    const bool password = (s.flags & FlagPassword) != 0;
    uint16_t* codes =
        static_cast<uint16_t*>(MemAlloc((static_cast<size_t>(s.length) + 1) * sizeof(uint16_t)));
    bool ok = codes && ReserveInts(s.charWidths, s.widthCapacity, int64_t{s.length} + 1);
    const uint32_t codePage = FieldCodePage(s);
    if (ok) {
        for (int32_t i = 0; i < s.length; i++)
            codes[i] = password ? '*' : s.text[i];
        codes[s.length] = 0;
        ok = DeviceTextWidths(*font, codes, s.length, codePage, s.charWidths);
    }
    if (!ok) {
        MemFree(codes);
        CloseDeviceFont(font);
        return false;
    }

    FrameBuffer* fb = context.frameBuffer;
    if (fb && context.rasterizer) FlushPending(*context.rasterizer);
    // Nothing is drawn outside the field, whose area is what a redraw of it
    // repaints.
    const Rect pixelBounds = RectTransform(m, bounds);
    const Rect clip = RectIntersect(context.clipPixels, pixelBounds);
    const bool drawing = fb && !RectIsEmpty(clip);
    const RGBA color = ColorTransformApply(ct, s.color);
    if (drawing && (s.flags & FlagBorder)) {
        const Rect& r = pixelBounds;
        FillDeviceRect(*fb, clip, r, kOpaqueWhite);
        FillDeviceRect(*fb, clip, Rect{r.xmin, r.xmax, r.ymin, r.ymin + 1}, kOpaqueBlack);
        FillDeviceRect(*fb, clip, Rect{r.xmin, r.xmax, r.ymax - 1, r.ymax}, kOpaqueBlack);
        FillDeviceRect(*fb, clip, Rect{r.xmin, r.xmin + 1, r.ymin, r.ymax}, kOpaqueBlack);
        FillDeviceRect(*fb, clip, Rect{r.xmax - 1, r.xmax, r.ymin, r.ymax}, kOpaqueBlack);
    }

    const Frame f = {int64_t{s.textRect.xmin} + int64_t{s.leftMargin} * m.a / 65536,
                     int64_t{s.textRect.xmax} - int64_t{s.rightMargin} * m.a / 65536,
                     int64_t{s.indent} * m.a / 65536};
    const bool caretWanted = context.caretVisible && !(s.flags & FlagReadOnly);
    context.caretDrawn = false;
    auto text = [&](int32_t from, int32_t to, int64_t x, int64_t baseline, RGBA c) {
        if (to > from)
            DrawDeviceText(*font, *fb, clip, ClampCoordinate(x), ClampCoordinate(baseline),
                           codes + from, to - from, codePage, c);
    };
    auto drawLine = [&](const VisibleLine& v, bool& caretDone) {
        int32_t from = 0, to = 0;
        const bool selection = SelectedRange(s, v, from, to);
        if (drawing) {
            if (!selection) {
                text(v.start, v.end, v.x0, v.baseline, color);
            } else {
                const int32_t hi = s.anchor < s.caret ? s.caret : s.anchor;
                const int64_t bottom = v.top + (hi > v.end ? s.lineHeight : s.fontHeight);
                const int64_t selX0 = XOf(s, v, from);
                const int64_t selX1 = XOf(s, v, to);
                text(v.start, from, v.x0, v.baseline, color);
                FillDeviceRect(*fb, clip,
                               Rect{ClampCoordinate(selX0), ClampCoordinate(selX1),
                                    ClampCoordinate(v.top), ClampCoordinate(bottom)},
                               kOpaqueBlack);
                text(from, to, selX0, v.baseline, kOpaqueWhite);
                text(to, v.end, selX1, v.baseline, color);
            }
        }
        int64_t x = 0;
        if (caretWanted && !caretDone && CaretOnLine(s, codes, v, x)) {
            caretDone = true;
            const int32_t cx = ClampCoordinate(x);
            const int32_t top = ClampCoordinate(v.top);
            if (drawing)
                FillDeviceRect(*fb, clip,
                               Rect{cx, cx + 1, top, ClampCoordinate(v.top + s.fontHeight)}, color);
            context.caretDrawn = true;
            context.caretTop = {cx, top};
            context.caretPixelHeight = s.fontHeight;
        }
    };
    const bool done = LayOutLines(s, codes, f, drawLine);
    MemFree(codes);
    CloseDeviceFont(font);
    return done;
}

const char* HookVariableOf(PlacedObject& field) {
    EditTextState* s = EditStateOf(field);
    return s && s->variableName && *s->variableName ? s->variableName : nullptr;
}

bool HookTextDiffers(PlacedObject& field, const char* text) {
    EditTextState* s = EditStateOf(field);
    return s && FieldTextDiffers(*s, text);
}

void HookSetText(PlacedObject& field, const char* text) {
    EditTextState* s = EditStateOf(field);
    if (!s) return;
    if (SetFieldText(*s, text) && field.display) InvalidateObject(field);
}

int32_t HookScroll(PlacedObject& field) {
    EditTextState* s = EditStateOf(field);
    return s ? s->vScroll : 0;
}

int32_t HookMaxScroll(PlacedObject& field) {
    EditTextState* s = EditStateOf(field);
    return s ? MaxScroll(*s) : 0;
}

void HookSetScroll(PlacedObject& field, int32_t line) {
    EditTextState* s = EditStateOf(field);
    if (!s) return;
    s->vScroll = line < 0 ? 0 : line;
    if (field.display) InvalidateObject(field);
}

}  // namespace

EditTextState* CreateEditTextState(PlacedObject& object) {
    Character* ch = object.character;
    if (!ch || ch->kind != KindEditText) return nullptr;
    EditTextState* s = static_cast<EditTextState*>(MemAlloc(sizeof(EditTextState)));
    if (!s) return nullptr;
    std::memset(static_cast<void*>(s), 0, sizeof(EditTextState));
    s->object = &object;
    s->color = kOpaqueBlack;
    s->lastMatrix = kIdentityMatrix;
    RectSetEmpty(s->textRect);
    s->text = static_cast<uint16_t*>(MemAlloc(sizeof(uint16_t)));
    if (!s->text) {
        MemFree(s);
        return nullptr;
    }
    s->text[0] = 0;
    s->textCapacity = 1;

    // The body after the bounds. Each group of fields is read only when all
    // of it is there; what the body lacks is absent, and its flag cleared.
    TagReader r;
    TagReaderInit(r, ch->data, 0);
    r.tagEnd =
        ch->data && ch->dataEnd > ch->data ? static_cast<uint32_t>(ch->dataEnd - ch->data) : 0;
    uint16_t flags = Left(r) >= 2 ? ReadU16(r) : 0;
    auto group = [&](uint16_t flag, uint32_t bytes) {
        if (!(flags & flag)) return false;
        if (Left(r) >= bytes) return true;
        flags &= static_cast<uint16_t>(~flag);
        r.pos = r.tagEnd;
        return false;
    };
    if (group(FlagFont, 4)) {
        s->fontId = ReadU16(r);
        s->tagHeight = ReadU16(r);
    }
    if (group(FlagColor, 4)) s->color = ReadRGBA(r);
    if (group(FlagMaxLength, 2)) s->maxLength = ReadU16(r);
    if (group(FlagLayout, 9)) {
        s->align = ReadU8(r);
        s->leftMargin = ReadU16(r);
        s->rightMargin = ReadU16(r);
        s->indent = ReadU16(r);
        s->leading = ReadS16(r);
    }
    bool missing = false;
    s->variableName = ReadOwnedString(r, missing);
    if (!s->variableName && !missing) {
        FreeEditTextState(s);
        return nullptr;
    }
    if (flags & FlagInitialText) {
        s->initialText = ReadOwnedString(r, missing);
        if (missing) flags &= static_cast<uint16_t>(~FlagInitialText);
        if (!s->initialText && !missing) {
            FreeEditTextState(s);
            return nullptr;
        }
    }
    if (!s->variableName) {
        s->variableName = static_cast<char*>(MemAlloc(1));
        if (!s->variableName) {
            FreeEditTextState(s);
            return nullptr;
        }
        s->variableName[0] = 0;
    }
    s->flags = flags;
    return s;
}

void FreeEditTextState(EditTextState* state) {
    if (!state) return;
    MemFree(state->variableName);
    MemFree(state->initialText);
    MemFree(state->text);
    MemFree(state->lineStarts);
    MemFree(state->charWidths);
    MemFree(state->lineX);
    MemFree(state);
}

void BindEditText(Stage& stage, EditTextState& state) {
    const char* name = nullptr;
    Timeline* base = state.object ? state.object->timeline : nullptr;
    Timeline* t = state.variableName && *state.variableName
                      ? SplitReference(stage, state.variableName, base, &name)
                      : nullptr;
    if (t && name && *name) {
        if (const Variable* v = FindVariable(*t, name)) {
            SetFieldText(state, v->value);
        } else if (state.initialText) {
            SetFieldText(state, state.initialText);
            StoreVariable(stage, *t, name, state.initialText, true);
        }
        return;
    }
    if (state.initialText) SetFieldText(state, state.initialText);
}

void LayoutEditText(EditTextState& state, const Matrix& objectMatrix,
                    const ColorTransform& colorTransform, EditLayoutMode mode,
                    EditLayoutContext& context) {
    context.caretDrawn = false;
    bool done = false;
    const PlacedObject* o = state.object;
    if (o && o->character && o->character->kind == KindEditText) {
        done = mode == EditLayoutMode::kOutline
                   ? LayOutOutlines(state, objectMatrix, colorTransform, context)
                   : LayOutDeviceText(state, objectMatrix, colorTransform, context);
    }
    state.laidOut = done;
}

void InstallEditTextHooks() {
    InstallEditFieldHooks(EditFieldHooks{HookVariableOf, HookTextDiffers, HookSetText, HookScroll,
                                         HookMaxScroll, HookSetScroll});
}

}  // namespace vorla
