// The shape parser: walks a shape body (style arrays, then bit-packed shape
// records) and turns it into Paints and device-space Edges. Private to
// render/: the shape and morph builds and the stroke outlines share these
// steps.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "core/tag_reader.h"
#include "platform/memory.h"
#include "render/edge.h"
#include "render/paint.h"

namespace vorla {

struct Display;
struct Movie;
struct RenderTarget;
struct StrokeBuilder;

// One path segment in device units. A straight piece carries the integer
// midpoint of its ends as control point.
struct Curve {
    int32_t x0, y0;
    int32_t cx, cy;
    int32_t x1, y1;
    uint8_t straight;
};

// Far-mode limits: device coordinates must stay inside +-kFarLimit to fit
// an Edge; pieces entirely beyond +-kFarReach cannot show.
constexpr int32_t kFarLimit = 32000;
constexpr int32_t kFarReach = 16000;
// Whether an object with these device bounds reaches beyond the edge range
// (an empty rectangle never does).
inline bool NeedsFarMode(const Rect& deviceBounds) {
    return !RectIsEmpty(deviceBounds) &&
           (deviceBounds.xmin < -kFarLimit || deviceBounds.xmax > kFarLimit ||
            deviceBounds.ymin < -kFarLimit || deviceBounds.ymax > kFarLimit);
}
// Curves are stored at most this many device units tall.
constexpr int32_t kMaxCurveHeight = 256;
// Splits nest at most this deep; a piece needing one more level is dropped.
constexpr int32_t kMaxSplitDepth = 16;

// Where edges go and what they carry: the fills of a shape walk, or the line
// paint of a stroke outline.
struct EdgeAdder {
    Display* display;  // owns the edge pool
    Edge** edges;      // list that receives the edges (pushed on the front)
    Paint* paint0;
    Paint* paint1;  // TwoSided only
    uint8_t rule;   // EdgeRule
    bool farMode;
    int32_t depth;  // current subdivision depth
};

// Adds edges for one curve: split monotonic in y, at most 256 units tall
// (curves), far-mode handling, then one Edge per piece.
void AddEdge(EdgeAdder& adder, const Curve& curve);

constexpr uint32_t kBuiltInSlots = 256;

struct LineSlot {
    Paint* paint;
    int32_t width;  // device units
};

// ReadShapeRecord results besides the style-change flags (1..31).
constexpr int32_t kEdgeRecord = 0;
constexpr int32_t kEndRecord = 128;

enum : uint32_t {
    kStyleMoveTo = 0x01,
    kStyleFill0 = 0x02,
    kStyleFill1 = 0x04,
    kStyleLine = 0x08,
    kStyleNewStyles = 0x10,
};

struct ShapeParser {
    TagReader reader;  // tagEnd bounds every read
    Display* display;
    RenderTarget* target;  // null: paints are not finished (hit tests)
    Movie* owner;          // dictionary for bitmap fills; may be null
    Matrix matrix;         // device matrix
    ColorTransform colorTransform;
    bool hasAlpha;   // RGBA colours (TagShape3, morph bodies)
    bool glyphMode;  // glyph outlines: no style arrays, NonZero single fills
    // The head arrays of a clipping layer: every fill becomes clipMask and
    // lines draw nothing.
    bool clipArrays;
    Paint* clipMask;
    bool failed;     // a style array could not be read: the build ends
    Paint** paints;  // the owner's paint list

    uint32_t fillBits;
    uint32_t lineBits;
    uint32_t fillCount;
    Paint** fillSlots;  // fillCount + 1 entries, slot 0 empty
    uint32_t lineCount;
    LineSlot* lineSlots;
    uint32_t styleBase;  // styles defined by earlier arrays of this body

    uint32_t fill0Index;
    uint32_t fill1Index;
    uint32_t lineIndex;
    bool fillsActive;
    EdgeAdder fill;  // current fill paints and rule

    // The line of the current sub-path, outlined by `stroke` (none: lines
    // build no edges).
    bool strokeActive;
    StrokeBuilder* stroke;

    Point pen;        // twips
    Point devicePen;  // pen after the device matrix

    Paint* builtInFills[kBuiltInSlots];
    LineSlot builtInLines[kBuiltInSlots];
};

// Opens a parser over data[pos..end) whose results go to `edges` and
// `paints`. Pen at the origin, no styles, depth 0.
void ShapeParserInit(ShapeParser& parser, Display& display, const uint8_t* data, uint32_t pos,
                     uint32_t end, const Matrix& matrix, const ColorTransform& colorTransform,
                     Edge** edges, Paint** paints);
// Frees allocated slot arrays.
void ShapeParserEnd(ShapeParser& parser);

// Reads one fill style array and one line style array, makes their Paints,
// then the two 4-bit index widths. False when a Paint or a slot array cannot
// be had, or the arrays cannot fit in the data left.
bool ReadStyleArrays(ShapeParser& parser);

// One shape record: kEdgeRecord with `curve` filled in device units,
// kEndRecord, or the style-change flags (their fields already read).
int32_t ReadShapeRecord(ShapeParser& parser, Curve& curve);

// Adds the edges of `curve` for the current fill paints.
void AddFillEdge(ShapeParser& parser, const Curve& curve);

// Reads records up to the end record, adding fill edges and taking the
// style changes.
void WalkShapeRecords(ShapeParser& parser);

// Helpers the shape and morph builds share.

// Bytes left in the reader's current limit.
uint32_t Remaining(const TagReader& r);
// A zeroed Paint from the display's pool, linked into the owner's list (the
// clip mask of a clipping layer stays the list's head); null when the pool
// is exhausted.
Paint* NewPaint(ShapeParser& p);
// The clip mask of a clipping layer's object: made first, it leads the
// paint list, and the parser's clipMask points at it. Null when the pool
// is exhausted.
Paint* NewClipMask(ShapeParser& p);
// Stores the colour premultiplied by its alpha, marking the paint
// transparent when the alpha is below 255.
void Premultiply(Paint& paint, ChannelColor c);
// Finishes the paint for the frame buffer when the build draws.
void FinishIfDrawing(ShapeParser& p, Paint& paint);
// An 8-bit style count; 255 escapes to a 16-bit count.
uint32_t ReadStyleCount(TagReader& r);
// Marks the build failed; returns false.
bool Fail(ShapeParser& p);
// The paint of fill `index`; an index beyond the array names no style.
Paint* FillSlot(const ShapeParser& p, uint32_t index);

// How one kind of body reads its fill and line styles: the least bytes a
// style takes (a count that needs more than remain fails the array), and
// readers that fill a paint from the body; the line reader returns the
// line's width in twips.
struct StyleReaders {
    uint32_t minFillBytes = 0;
    uint32_t minLineBytes = 0;
    void (*readFill)(ShapeParser& p, Paint& paint, void* context) = nullptr;
    int32_t (*readLine)(ShapeParser& p, Paint& paint, void* context) = nullptr;
    void* context = nullptr;
};
// Reads one fill style array and one line style array into the parser's
// slots with their paints (a clipping layer's fills all become its mask).
bool ReadStyleSlots(ShapeParser& p, const StyleReaders& readers);

// Points `slots` at room for count + 1 entries: the built-in array while it
// is large enough, otherwise an allocated one (any earlier one is freed).
template <typename Slot>
bool SizeSlots(Slot*& slots, Slot* builtIn, uint32_t count) {
    if (slots != builtIn) MemFree(slots);
    slots = builtIn;
    if (count < kBuiltInSlots) return true;
    Slot* grown = static_cast<Slot*>(MemAlloc((size_t{count} + 1) * sizeof(Slot)));
    if (!grown) return false;
    slots = grown;
    return true;
}

}  // namespace vorla
