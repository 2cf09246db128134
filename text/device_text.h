// Device fonts for edit fields drawn without outlines: the face a field
// asks for (the movie's font name mapped and, when not installed, replaced
// by a fallback), measured and drawn through the platform's font service
// (fontconfig and FreeType), with glyphs written into the frame buffer by
// the engine's own pixel writers, so every pixel format works.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "platform/code_page.h"

namespace vorla {

struct Character;
struct EditTextState;
struct FrameBuffer;

// "_sans", "_serif" and "_typewriter" (exactly, case matters) name system
// faces; any other name is used unchanged (the result is then `name`).
const char* MapDeviceFontName(const char* name);

// Whether the system has a font family of exactly that name (not a
// substitute it would offer instead). The name is bytes of `codePage`.
bool IsFontInstalled(const char* face, uint32_t codePage = kDefaultCodePage);

// The font a field is drawn with, chosen at every layout.
struct FieldFont {
    char face[32];  // at most 31 bytes, cut when longer
    bool bold;
    bool italic;
    bool japanese;
    int32_t fontHeight;     // twips: the tag's, or 360 when no font is found
    const Character* font;  // the font character, or null
    uint32_t codeTable;     // outline fields: the code table's offset from the glyph table
    // The code page `face` is in: 932 for Japanese fonts, else the field's
    // (0 counts as the default).
    uint32_t faceCodePage;
};
FieldFont SelectFieldFont(const EditTextState& state);

// A device font opened at a pixel em height (held to 1 to 2048). Japanese
// fonts whose face is not installed take the system's best Japanese face.
struct DeviceFont;
// Null when no face can be had at all (or out of memory).
DeviceFont* OpenDeviceFont(const FieldFont& font, int32_t pixelHeight, bool antiAlias);
void CloseDeviceFont(DeviceFont* font);
// Pixels above the baseline, and the whole cell height.
int32_t DeviceFontAscent(const DeviceFont& font);
int32_t DeviceFontHeight(const DeviceFont& font);

// widths[i] = the pixel width of the first i + 1 codes minus that of the
// first i (kerning and overhang included). Codes are the field's (bytes
// and two-byte characters of `codePage`). False when out of memory.
bool DeviceTextWidths(DeviceFont& font, const uint16_t* codes, int32_t count, uint32_t codePage,
                      int32_t* widths);
// Draws the codes as one string with its origin at (x, baseline), in
// frame-buffer pixels, transparent (only the glyphs are written), clipped
// to `clip` (pixels, xmax and ymax exclusive). The colour's alpha is not
// used: device text is opaque, blended with what lies below only by the
// glyphs' coverage.
void DrawDeviceText(DeviceFont& font, FrameBuffer& frameBuffer, const Rect& clip, int32_t x,
                    int32_t baseline, const uint16_t* codes, int32_t count, uint32_t codePage,
                    RGBA color);
// Fills `r` (pixels, xmax and ymax exclusive) clipped to `clip`.
void FillDeviceRect(FrameBuffer& frameBuffer, const Rect& clip, const Rect& r, RGBA color);

}  // namespace vorla
