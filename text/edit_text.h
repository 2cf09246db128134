// Edit fields: the TagEditText body, the per-object state, the binding to a
// script variable, line layout (widths, breaking, scrolling) and drawing,
// with the embedded font's outlines or with a device font.
//
// A field's text is an array of 16-bit codes ended by 0: a byte as itself, a
// two-byte character of the ANSI code page as lead * 256 + trail. Line
// breaks are 13 or 10.
#pragma once

#include <cstdint>

#include "core/geometry.h"

namespace vorla {

struct FrameBuffer;
struct PlacedObject;
struct Rasterizer;
struct RenderTarget;
struct Stage;

// Field flags of a TagEditText body.
enum : uint16_t {
    FlagFont = 0x0001,
    FlagMaxLength = 0x0002,
    FlagColor = 0x0004,
    FlagReadOnly = 0x0008,
    FlagPassword = 0x0010,
    FlagMultiline = 0x0020,
    FlagWrap = 0x0040,
    FlagInitialText = 0x0080,
    FlagOutlines = 0x0100,
    FlagBorder = 0x0800,
    FlagNoSelect = 0x1000,
    FlagLayout = 0x2000,
};

// The state of one placed edit field (PlacedObject::editField). Positions
// are character indexes into `text`.
struct EditTextState {
    PlacedObject* object;
    // From the tag body.
    uint16_t flags;
    uint16_t fontId;     // FlagFont
    int32_t tagHeight;   // FlagFont: the font height in twips
    RGBA color;          // FlagColor, else opaque black (0xAABBGGRR as RGBA)
    uint16_t maxLength;  // 0: unlimited
    uint8_t align;       // 0 left, 1 right, 2 centre (others as left)
    int32_t leftMargin;  // twips
    int32_t rightMargin;
    int32_t indent;
    int32_t leading;
    char* variableName;  // owned, NUL-terminated (may be empty)
    char* initialText;   // owned, or null without FlagInitialText

    // The text.
    uint16_t* text;  // length + 1 codes, the last 0
    int32_t length;
    int32_t textCapacity;
    int32_t anchor;
    int32_t caret;
    bool caretAtLineEnd;
    int32_t hScroll;  // characters hidden at the start of every line
    int32_t vScroll;  // first visible line

    // Measured by every layout.
    int32_t* lineStarts;  // lineCount + 1 entries: 0 ... length
    int32_t lineCount;
    int32_t lineCapacity;
    int32_t* charWidths;  // one per character
    int32_t widthCapacity;
    // x of the first visible character of each visible row, from the first
    // line drawn; lineXCount entries (rows past the text's end hold the
    // left edge of the text area).
    int32_t* lineX;
    int32_t lineXCount;
    int32_t lineXCapacity;
    Rect textRect;
    int32_t ascent;
    int32_t lineHeight;
    int32_t fontHeight;
    Matrix lastMatrix;
    bool laidOut;
    bool scrollToCaret;
    uint16_t pendingLeadByte;  // 0: none

    // Mouse (edit_input.h).
    bool dragging;
    bool pressed;
    Point lastMouse;
    uint32_t lastPressTime;
    bool pressSeen;  // lastMouse and lastPressTime hold a real press
};

// The state of an edit-text object, or null for any other object.
EditTextState* EditStateOf(const PlacedObject& object);

// Reads the object's TagEditText body into a new state (text empty). Null
// when out of memory or the object is not an edit field. A body shorter
// than its flags claim is read as far as it goes; what is missing is
// absent (no font, no variable name, no initial text).
EditTextState* CreateEditTextState(PlacedObject& object);
void FreeEditTextState(EditTextState* state);

// Connects the field to its variable: the field shows the variable's value,
// or its initial text (which then creates the variable).
void BindEditText(Stage& stage, EditTextState& state);

// Replaces the text with `bytes` converted to codes (a lead byte of the
// stage's code page joins the byte after it) and clamps anchor and caret.
// False when out of memory (the text is unchanged).
bool SetFieldText(EditTextState& state, const char* bytes);
// The text as bytes (codes of 256 and above as high then low byte), owned
// (MemAlloc), NUL-terminated; null when out of memory.
char* FieldText(const EditTextState& state);
// Whether the field's text as bytes differs from `bytes`.
bool FieldTextDiffers(const EditTextState& state, const char* bytes);

// The ANSI code page the field's movie text is in (its stage's, else 1252).
uint32_t FieldCodePage(const EditTextState& state);

// May a line end after `c` when `n` follows? Also the word-end test of
// editing.
bool CanBreakAfter(uint16_t c, uint16_t n, uint32_t codePage);

// Makes `array` hold at least `needed` entries (its entries kept), growing
// by doubling from 16; false past 2^28 entries or out of memory.
bool ReserveInts(int32_t*& array, int32_t& capacity, int64_t needed);

// Breaks the text into lines for `availableWidth` (charWidths must hold the
// text's widths). The second form breaks `codes`, the text as shown (as
// long as the text: a password's stars), with paragraphs starting at
// `indent` in the units of the widths; the first breaks the text itself
// with the tag's indent as it stands (twips, the units of outline fields).
void BreakLines(EditTextState& state, int32_t availableWidth);
void BreakLines(EditTextState& state, int32_t availableWidth, int32_t indent,
                const uint16_t* codes);

int32_t VisibleLineCount(const EditTextState& state);
int32_t MaxScroll(const EditTextState& state);
int32_t LineOf(const EditTextState& state, int32_t position);
int32_t LineEnd(const EditTextState& state, int32_t position);

// How a layout draws, and what it reports back.
enum class EditLayoutMode { kOutline, kDeviceFont };

struct EditLayoutContext {
    // Outline mode: where paints are finished (null: a hit test's build,
    // paints unfinished), and whether device coordinates are beyond the
    // edge range (far mode).
    RenderTarget* target = nullptr;
    bool farMode = false;
    // Device-font mode: the render under way (flushed before drawing, so
    // that the field lies above what was drawn before it), its frame
    // buffer and the area being redrawn, in frame-buffer pixels.
    Rasterizer* rasterizer = nullptr;
    FrameBuffer* frameBuffer = nullptr;
    Rect clipPixels = {0, 0, 0, 0};
    // Device coordinates are quarter pixels.
    bool deviceScale = false;
    // Anti-aliased device-font glyphs (the field's quality).
    bool antiAlias = true;
    // The field has the keyboard focus and the caret's blink phase is on.
    bool caretVisible = false;
    // Out: the caret was drawn; its top point in window pixels and the
    // field font's pixel em height (for the input-method window).
    bool caretDrawn = false;
    Point caretTop = {0, 0};
    int32_t caretPixelHeight = 0;
};

// Lays the field out for `objectMatrix` (object to device space) and
// colour transform, then draws it: in outline mode into the object's edges
// and paints, in device-font mode into the context's frame buffer. Sets
// `laidOut` when it drew (a layout that draws nothing clears it).
void LayoutEditText(EditTextState& state, const Matrix& objectMatrix,
                    const ColorTransform& colorTransform, EditLayoutMode mode,
                    EditLayoutContext& context);

// The variable hooks of scripts (script/variables.h) for edit fields.
void InstallEditTextHooks();

}  // namespace vorla
