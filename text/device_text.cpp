// Device fonts for edit fields drawn without outlines.
//
// Choosing the face: the movie's font name (three generic names mapped to
// system faces), replaced, when the system has no family of that name, by
// "Times New Roman" or, for Japanese fonts, by one of two Japanese faces.
// The platform's font service resolves the face (fontconfig's aliases take
// the faces movies name to the metric-compatible fonts installed), measures
// it and rasterizes its glyphs; here the field's codes become Unicode and
// the glyphs' coverage is blended into the frame buffer through the pixel
// format's own background reader and row writer, so every format works.
#include "text/device_text.h"

#include <cstdint>
#include <cstring>

#include "core/character.h"
#include "core/placed_object.h"
#include "platform/code_page_convert.h"
#include "platform/device_font.h"
#include "platform/memory.h"
#include "render/frame_buffer.h"
#include "render/pixel_format.h"
#include "render/render_target.h"
#include "render/work_pixel.h"
#include "text/edit_text.h"
#include "text/fonts.h"

namespace vorla {

struct DeviceFont {
    DeviceFace* face;
};

namespace {

constexpr uint32_t kJapaneseCodePage = 932;
// "MS P" and the katakana for "Gothic" in Shift-JIS.
constexpr char kJapaneseGothic[] = "MS P\x83\x53\x83\x56\x83\x62\x83\x4E";

// Codes converted on the stack up to this many; longer strings allocate.
constexpr int32_t kStackCodes = 256;

void SetFace(FieldFont& font, const char* name) {
    size_t n = std::strlen(name);
    if (n > sizeof font.face - 1) n = sizeof font.face - 1;
    std::memcpy(font.face, name, n);
    font.face[n] = 0;
}

bool IsAscii(const char* s) {
    for (; *s; ++s)
        if (static_cast<uint8_t>(*s) >= 0x80) return false;
    return true;
}

// The face name as UTF-8: `name` itself when it is ASCII, else an owned
// conversion (freed by the caller when it differs from `name`); null when
// out of memory.
const char* FaceUtf8(const char* name, uint32_t codePage) {
    if (IsAscii(name)) return name;
    return CodePageToUtf8(codePage ? codePage : kDefaultCodePage, name,
                          static_cast<uint32_t>(std::strlen(name)));
}

void FreeFaceUtf8(const char* utf8, const char* name) {
    if (utf8 != name) MemFree(const_cast<char*>(utf8));
}

// The font character the field's tag names, or null.
const Character* FieldFontCharacter(const EditTextState& state) {
    if (!(state.flags & FlagFont) || state.fontId == 0) return nullptr;
    const PlacedObject* object = state.object;
    if (!object || !object->character || !object->character->owner) return nullptr;
    const Character* c = FindCharacter(*object->character->owner, state.fontId);
    return c && c->kind == KindFont ? c : nullptr;
}

// Unicode of `count` codes into `out` (the stack buffer when it is large
// enough, else an allocation the caller frees); null when out of memory.
uint32_t* ToUnicode(const uint16_t* codes, int32_t count, uint32_t codePage, uint32_t* stack) {
    uint32_t* out = stack;
    if (count > kStackCodes) {
        out = static_cast<uint32_t*>(MemAlloc(static_cast<size_t>(count) * sizeof(uint32_t)));
        if (!out) return nullptr;
    }
    for (int32_t i = 0; i < count; ++i)
        out[i] = CodeToUnicode(codePage, codes[i]);
    return out;
}

// The part of `r` inside `clip` and the frame buffer; false when nothing.
bool ClipToFrame(const FrameBuffer& fb, const Rect& clip, const Rect& r, Rect& out) {
    if (!fb.bits || fb.format >= kPixelFormats || RectIsEmpty(clip) || RectIsEmpty(r)) return false;
    out.xmin = r.xmin > clip.xmin ? r.xmin : clip.xmin;
    out.xmax = r.xmax < clip.xmax ? r.xmax : clip.xmax;
    out.ymin = r.ymin > clip.ymin ? r.ymin : clip.ymin;
    out.ymax = r.ymax < clip.ymax ? r.ymax : clip.ymax;
    if (out.xmin < 0) out.xmin = 0;
    if (out.ymin < 0) out.ymin = 0;
    if (out.xmax > fb.width) out.xmax = fb.width;
    if (out.ymax > fb.height) out.ymax = fb.height;
    return out.xmin < out.xmax && out.ymin < out.ymax;
}

int32_t Held(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// The colour as an opaque working pixel.
WorkPixel OpaquePixel(RGBA color) {
    return MakeWorkPixel(color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF, 255);
}

// Writes pixels through the frame buffer's format: a target attached with
// the format's background reader, whatever the render's own says.
struct PixelWriter {
    RenderTarget target;
    explicit PixelWriter(FrameBuffer& fb) {
        target.compositeOverFrameBuffer = true;
        AttachTarget(target, &fb);
    }
    PixelWriter(const PixelWriter&) = delete;
    ~PixelWriter() { EndTargetRender(target); }
};

struct GlyphBlend {
    PixelWriter* writer;
    Rect clip;  // frame-buffer pixels
    int32_t x;
    int32_t baseline;
    uint32_t red, green, blue;
};

// Blends coverage run x0..x1 of one row (coverage[i] for pixel x0 + i)
// over the frame buffer's pixels. Only pixels that change are written
// back: a dithering writer would otherwise move pixels the glyph leaves as
// they were.
void BlendRun(RenderTarget& target, int32_t x0, int32_t x1, const uint8_t* coverage,
              const GlyphBlend& blend) {
    WorkPixel below[kWorkRowPixels];
    WorkPixel row[kWorkRowPixels];
    const WorkPixel ink = MakeWorkPixel(blend.blue, blend.green, blend.red, 255);
    while (x0 < x1) {
        const int32_t n = x1 - x0 < kWorkRowPixels ? x1 - x0 : kWorkRowPixels;
        target.backgroundReader(target, x0, x0 + n, below);
        for (int32_t i = 0; i < n; ++i) {
            // ink * a + below * (1 - a), rounded, in every lane at once (a
            // convex mix of 8-bit lanes stays inside its lane).
            const uint32_t a = coverage[i] + (coverage[i] >> 7);  // 0..256
            row[i] = ((ink * a + below[i] * (256 - a) + 0x0080008000800080ull) >> 8) & kLaneMask;
        }
        for (int32_t i = 0; i < n;) {
            if (row[i] == below[i]) {
                ++i;
                continue;
            }
            int32_t j = i + 1;
            while (j < n && row[j] != below[j])
                ++j;
            target.rowWriter(target, x0 + i, x0 + j, row + i);
            i = j;
        }
        x0 += n;
        coverage += n;
    }
}

void BlendGlyph(void* context, const DeviceGlyphImage& image) {
    const GlyphBlend& blend = *static_cast<const GlyphBlend*>(context);
    RenderTarget& target = blend.writer->target;
    const int64_t left = int64_t{blend.x} + image.left;
    const int64_t top = int64_t{blend.baseline} - image.top;
    for (int32_t y = 0; y < image.rows; ++y) {
        const int64_t py = top + y;
        if (py < blend.clip.ymin) continue;
        if (py >= blend.clip.ymax) break;
        const uint8_t* cov = image.coverage + static_cast<size_t>(y) * image.pitch;
        int64_t from = left < blend.clip.xmin ? blend.clip.xmin - left : 0;
        int64_t to = image.width;
        if (left + to > blend.clip.xmax) to = blend.clip.xmax - left;
        // Uncovered ends of the row are left alone; what is between is
        // read and blended at once (BlendRun writes back only what changes).
        while (from < to && cov[from] == 0)
            ++from;
        while (to > from && cov[to - 1] == 0)
            --to;
        if (from >= to) continue;
        SelectRow(target, static_cast<int32_t>(py));
        BlendRun(target, static_cast<int32_t>(left + from), static_cast<int32_t>(left + to),
                 cov + from, blend);
    }
}

}  // namespace

const char* MapDeviceFontName(const char* name) {
    if (std::strcmp(name, "_sans") == 0) return "Arial";
    if (std::strcmp(name, "_serif") == 0) return "Times New Roman";
    if (std::strcmp(name, "_typewriter") == 0) return "Courier New";
    return name;
}

bool IsFontInstalled(const char* face, uint32_t codePage) {
    if (!face || !*face) return false;
    const char* utf8 = FaceUtf8(face, codePage);
    if (!utf8) return false;
    const bool installed = DeviceFamilyInstalled(utf8);
    FreeFaceUtf8(utf8, face);
    return installed;
}

FieldFont SelectFieldFont(const EditTextState& state) {
    FieldFont f{};
    SetFace(f, "Times New Roman");
    f.fontHeight = 360;
    f.faceCodePage = FieldCodePage(state);
    const Character* font = FieldFontCharacter(state);
    if (!font) return f;

    const FontNameResult name = FontName(*font);
    char raw[sizeof f.face];
    uint32_t n = name.name ? name.length : 0;
    if (n > sizeof raw - 1) n = sizeof raw - 1;
    if (n) std::memcpy(raw, name.name, n);
    raw[n] = 0;
    SetFace(f, MapDeviceFontName(raw));
    f.bold = name.bold;
    f.italic = name.italic;
    f.japanese = name.japanese;
    if (f.japanese) f.faceCodePage = kJapaneseCodePage;
    f.fontHeight = state.tagHeight;
    f.font = font;
    if (state.flags & FlagOutlines) {
        f.codeTable = GlyphOffset(*font, font->u.font.glyphCount);
        return f;
    }
    if (!IsFontInstalled(f.face, f.faceCodePage)) {
        if (!f.japanese) {
            SetFace(f, "Times New Roman");
        } else if (IsFontInstalled("MS UI Gothic")) {
            SetFace(f, "MS UI Gothic");
        } else {
            SetFace(f, kJapaneseGothic);
        }
    }
    return f;
}

DeviceFont* OpenDeviceFont(const FieldFont& font, int32_t pixelHeight, bool antiAlias) {
    if (pixelHeight < 1) pixelHeight = 1;
    if (pixelHeight > kMaxDeviceEmPixels) pixelHeight = kMaxDeviceEmPixels;
    DeviceFont* d = static_cast<DeviceFont*>(MemAlloc(sizeof(DeviceFont)));
    if (!d) return nullptr;
    const char* utf8 = FaceUtf8(font.face, font.faceCodePage);
    if (!utf8) {
        MemFree(d);
        return nullptr;
    }
    DeviceFontRequest request = {utf8,          font.bold,   font.italic,
                                 font.japanese, pixelHeight, antiAlias};
    d->face = AcquireDeviceFace(request);
    if (!d->face) {
        // Whatever face the system has by default.
        request.family = nullptr;
        d->face = AcquireDeviceFace(request);
    }
    FreeFaceUtf8(utf8, font.face);
    if (!d->face) {
        MemFree(d);
        return nullptr;
    }
    return d;
}

void CloseDeviceFont(DeviceFont* font) {
    if (!font) return;
    ReleaseDeviceFace(font->face);
    MemFree(font);
}

int32_t DeviceFontAscent(const DeviceFont& font) {
    return DeviceFaceMetricsOf(*font.face).ascent;
}

int32_t DeviceFontHeight(const DeviceFont& font) {
    return DeviceFaceMetricsOf(*font.face).height;
}

bool DeviceTextWidths(DeviceFont& font, const uint16_t* codes, int32_t count, uint32_t codePage,
                      int32_t* widths) {
    if (count <= 0) return true;
    uint32_t stackCodes[kStackCodes];
    int32_t stackExtents[kStackCodes + 1];
    uint32_t* unicode = ToUnicode(codes, count, codePage, stackCodes);
    if (!unicode) return false;
    int32_t* extents = stackExtents;
    if (count > kStackCodes) {
        extents =
            static_cast<int32_t*>(MemAlloc((static_cast<size_t>(count) + 1) * sizeof(int32_t)));
        if (!extents) {
            MemFree(unicode);
            return false;
        }
    }
    MeasureDeviceString(*font.face, unicode, count, extents);
    for (int32_t i = 0; i < count; ++i)
        widths[i] = extents[i + 1] - extents[i];
    if (extents != stackExtents) MemFree(extents);
    if (unicode != stackCodes) MemFree(unicode);
    return true;
}

void DrawDeviceText(DeviceFont& font, FrameBuffer& frameBuffer, const Rect& clip, int32_t x,
                    int32_t baseline, const uint16_t* codes, int32_t count, uint32_t codePage,
                    RGBA color) {
    if (count <= 0) return;
    const Rect all = {0, frameBuffer.width, 0, frameBuffer.height};
    Rect area;
    if (!ClipToFrame(frameBuffer, clip, all, area)) return;
    // A line wholly above or below the area (a redraw of another line of
    // the field) is not rasterized at all; ink stays well within two cell
    // heights of the baseline.
    const int64_t reach = 2 * int64_t{DeviceFaceMetricsOf(*font.face).height} + 2;
    if (int64_t{baseline} + reach <= area.ymin || int64_t{baseline} - reach >= area.ymax) return;
    uint32_t stackCodes[kStackCodes];
    uint32_t* unicode = ToUnicode(codes, count, codePage, stackCodes);
    if (!unicode) return;
    PixelWriter writer(frameBuffer);
    GlyphBlend blend = {&writer,           area, x, baseline, color & 0xFF, color >> 8 & 0xFF,
                        color >> 16 & 0xFF};
    RenderDeviceString(*font.face, unicode, count, Held(int64_t{area.xmin} - x),
                       Held(int64_t{area.xmax} - x), BlendGlyph, &blend);
    if (unicode != stackCodes) MemFree(unicode);
}

void FillDeviceRect(FrameBuffer& frameBuffer, const Rect& clip, const Rect& r, RGBA color) {
    Rect area;
    if (!ClipToFrame(frameBuffer, clip, r, area)) return;
    PixelWriter writer(frameBuffer);
    RenderTarget& target = writer.target;
    WorkPixel row[kWorkRowPixels];
    const WorkPixel pixel = OpaquePixel(color);
    for (int32_t i = 0; i < kWorkRowPixels; ++i)
        row[i] = pixel;
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        SelectRow(target, y);
        for (int32_t x = area.xmin; x < area.xmax; x += kWorkRowPixels) {
            const int32_t end = area.xmax - x < kWorkRowPixels ? area.xmax : x + kWorkRowPixels;
            target.rowWriter(target, x, end, row);
        }
    }
}

}  // namespace vorla
