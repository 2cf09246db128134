// The system's fonts for device-font edit fields: fontconfig finds a face
// by family and style, FreeType measures and rasterizes it. Faces (by file
// and index), their sizes and the glyphs measured or rasterized at a size
// are cached, so that laying a field out at every redraw is cheap.
//
// Any thread may call these; the caches are shared and guarded by one lock.
// Names are UTF-8.
#pragma once

#include <cstdint>

namespace vorla {

// Whether fontconfig has a font whose family is exactly `family` (ASCII
// letters compared without case), not a substitute it would offer.
bool DeviceFamilyInstalled(const char* family);

struct DeviceFontRequest {
    const char* family;  // UTF-8; null or empty: the default face
    bool bold;
    bool italic;
    // When the family is not installed, the best Japanese face is taken
    // instead of fontconfig's substitute.
    bool japanese;
    int32_t emPixels;  // em height in pixels (1 to kMaxDeviceEmPixels)
    bool antiAlias;    // 8-bit coverage, else 0 or 255 (hinted for mono)
};

constexpr int32_t kMaxDeviceEmPixels = 2048;

// One face at one size, shared by everyone who asks for the same.
struct DeviceFace;

// Null when no face can be found or opened, or the size is out of range.
// Bold and italic that the face lacks are synthesized.
DeviceFace* AcquireDeviceFace(const DeviceFontRequest& request);
void ReleaseDeviceFace(DeviceFace* face);

struct DeviceFaceMetrics {
    int32_t ascent;   // pixels above the baseline
    int32_t descent;  // pixels below it
    int32_t height;   // ascent + descent: the cell height
};
DeviceFaceMetrics DeviceFaceMetricsOf(const DeviceFace& face);

// The pixel extents of every prefix of the string: extents[k] is the width
// of the first k code points (advances and the kerning between them), so
// extents[0] is 0; `extents` holds count + 1 entries.
void MeasureDeviceString(DeviceFace& face, const uint32_t* codePoints, int32_t count,
                         int32_t* extents);

// The coverage of one glyph placed on the string's baseline: row 0 lies
// `top` rows above the baseline, column 0 at `left` pixels right of the
// string's origin.
struct DeviceGlyphImage {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t rows;
    int32_t pitch;            // bytes from one row to the next
    const uint8_t* coverage;  // 0 to 255 per pixel
};
using DeviceGlyphSink = void (*)(void* context, const DeviceGlyphImage& image);

// Rasterizes the string's glyphs one by one, at the same positions its
// measure gives, and hands each to `sink` (called with the cache lock held:
// it must not call back into the device fonts). Glyphs that lie wholly
// outside x0..x1 (pixels from the origin) are skipped.
void RenderDeviceString(DeviceFace& face, const uint32_t* codePoints, int32_t count, int32_t x0,
                        int32_t x1, DeviceGlyphSink sink, void* context);

}  // namespace vorla
