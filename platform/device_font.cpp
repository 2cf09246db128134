// Device fonts through fontconfig and FreeType.
//
// A request (family, bold, italic, Japanese) is matched by fontconfig once
// and remembered; the file and face index it names is opened by FreeType
// once and kept. Each (face, pixel size, mono or anti-aliased, synthetic
// bold and italic) is a DeviceFace with its own FT_Size, its glyph indexes,
// advances, kerning pairs and coverage images, kept while in use and,
// unused, until the least recently used of too many is dropped.
//
// Strings are measured and drawn alike: the pen starts at 0 and moves by
// each glyph's advance plus the kerning to the next glyph (26.6 units);
// glyph k's origin is the pen rounded to a pixel, and the extent of the
// first k glyphs is where the pen stands after glyph k - 1's advance,
// before the kerning to glyph k, rounded.
//
// One lock guards everything: FreeType faces may not be used by two threads
// at once, and the caches are shared by every player of the process.
#include "platform/device_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorla {

namespace {

// A font file's face, opened once.
struct Face {
    FT_Face ft = nullptr;
    int weight = FC_WEIGHT_REGULAR;  // fontconfig's view of the face
    int slant = FC_SLANT_ROMAN;
};

// A rasterized glyph.
struct Glyph {
    bool imaged = false;
    int32_t left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> coverage;  // width per row
};

constexpr int32_t kUnknown = INT32_MIN;
constexpr uint32_t kUnknownGlyph = 0xFFFFFFFFu;

// Kerning pairs remembered per size before they are forgotten and asked again.
constexpr size_t kKeptPairs = 1u << 16;

// Unused sizes kept for later requests.
constexpr size_t kKeptSizes = 32;
// Coverage images are kept for sizes up to this em height, up to this many
// bytes per size; larger ones are rasterized at every draw.
constexpr int32_t kImageCacheMaxEm = 256;
constexpr size_t kImageCacheBytes = 1u << 20;

}  // namespace

struct DeviceFace {
    Face* face = nullptr;
    FT_Size size = nullptr;
    int32_t em = 0;
    bool mono = false;
    bool embolden = false;  // bold asked of a face that is not
    bool oblique = false;   // italic asked of an upright face
    DeviceFaceMetrics metrics = {0, 0, 0};
    int32_t refs = 0;
    uint64_t lastUse = 0;
    // What layout asks at every redraw, kept where it is quickest to find:
    // glyph indexes (ASCII in a table), advances by glyph index (26.6,
    // kUnknown until measured) and kerning by pair.
    uint32_t asciiGlyph[128];
    std::unordered_map<uint32_t, uint32_t> glyphOfCode;
    std::vector<int32_t> advances;
    std::unordered_map<uint64_t, int32_t> kerning;
    std::unordered_map<uint32_t, Glyph> glyphs;
    size_t imageBytes = 0;
};

namespace {

struct Cache {
    std::mutex lock;
    bool ftTried = false;
    FT_Library ft = nullptr;
    bool fcTried = false;
    // Our own configuration rather than fontconfig's global one, which
    // fontconfig never frees and a desktop toolkit may share.
    FcConfig* fc = nullptr;
    std::map<std::string, bool> installed;  // by folded family
    std::map<std::string, Face*> matches;   // by request; null: none
    std::map<std::string, Face*> faces;     // by file and index; null: unreadable
    std::vector<DeviceFace*> sizes;
    uint64_t clock = 0;
};

// Never destroyed: players on other threads may still be closing fonts
// while the process exits.
Cache& TheCache() {
    static Cache* cache = new Cache;
    return *cache;
}

void DestroyFontconfig() {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.fc) FcConfigDestroy(c.fc);
    c.fc = nullptr;
}

bool FontconfigReady(Cache& c) {
    if (!c.fcTried) {
        c.fcTried = true;
        c.fc = FcInitLoadConfigAndFonts();
        if (c.fc) std::atexit(DestroyFontconfig);
    }
    return c.fc != nullptr;
}

FT_Library FreeTypeLibrary(Cache& c) {
    if (!c.ftTried) {
        c.ftTried = true;
        if (FT_Init_FreeType(&c.ft) != 0) c.ft = nullptr;
    }
    return c.ft;
}

char FoldAscii(char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

std::string Folded(const char* s) {
    std::string out(s);
    for (char& ch : out)
        ch = FoldAscii(ch);
    return out;
}

bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
    return *a == *b;
}

bool InstalledLocked(Cache& c, const char* family) {
    if (!family || !*family || !FontconfigReady(c)) return false;
    const std::string key = Folded(family);
    auto it = c.installed.find(key);
    if (it != c.installed.end()) return it->second;
    bool found = false;
    FcPattern* pattern = FcPatternCreate();
    if (pattern) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcConfigSubstitute(c.fc, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(c.fc, pattern, &result);
        if (match) {
            // A face may carry its family in several languages.
            FcChar8* name = nullptr;
            for (int i = 0;
                 !found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
                found = SameName(reinterpret_cast<const char*>(name), family);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    c.installed.emplace(key, found);
    return found;
}

Face* OpenFaceLocked(Cache& c, const char* file, int index, int weight, int slant) {
    std::string key = file;
    key += '\n';
    key += std::to_string(index);
    auto it = c.faces.find(key);
    if (it != c.faces.end()) return it->second;
    Face* face = nullptr;
    FT_Library library = FreeTypeLibrary(c);
    FT_Face ft = nullptr;
    if (library && FT_New_Face(library, file, index, &ft) == 0) {
        face = new Face;
        face->ft = ft;
        face->weight = weight;
        face->slant = slant;
    }
    c.faces.emplace(key, face);
    return face;
}

Face* MatchLocked(Cache& c, const DeviceFontRequest& request) {
    const char* family = request.family ? request.family : "";
    std::string key = family;
    key += '\n';
    key += static_cast<char>('0' + (request.bold ? 1 : 0) + (request.italic ? 2 : 0) +
                             (request.japanese ? 4 : 0));
    auto it = c.matches.find(key);
    if (it != c.matches.end()) return it->second;
    Face* face = nullptr;
    FcPattern* pattern = FontconfigReady(c) ? FcPatternCreate() : nullptr;
    if (pattern) {
        // A Japanese request for a family the system lacks asks for any
        // Japanese face: fontconfig's substitute for the name could well
        // have no Japanese glyphs.
        const bool useFamily = *family && (!request.japanese || InstalledLocked(c, family));
        if (useFamily)
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        if (request.japanese)
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        FcPatternAddInteger(pattern, FC_WEIGHT, request.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(c.fc, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(c.fc, pattern, &result);
        if (match) {
            FcChar8* file = nullptr;
            int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
                FcPatternGetInteger(match, FC_SLANT, 0, &slant);
                face = OpenFaceLocked(c, reinterpret_cast<const char*>(file), index, weight, slant);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    c.matches.emplace(key, face);
    return face;
}

int32_t Round26(int32_t v) {
    return (v + 32) >> 6;
}

// Sets the size's scale and measures its metrics; false when the face
// cannot be had at that size.
bool PrepareSize(DeviceFace& d) {
    FT_Face ft = d.face->ft;
    if (FT_Activate_Size(d.size) != 0) return false;
    if (FT_IS_SCALABLE(ft)) {
        if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(d.em)) != 0) return false;
    } else {
        if (ft->num_fixed_sizes <= 0) return false;
        int best = 0;
        for (int i = 1; i < ft->num_fixed_sizes; ++i) {
            const int64_t di = ft->available_sizes[i].y_ppem - (int64_t{d.em} << 6);
            const int64_t db = ft->available_sizes[best].y_ppem - (int64_t{d.em} << 6);
            if ((di < 0 ? -di : di) < (db < 0 ? -db : db)) best = i;
        }
        if (FT_Select_Size(ft, best) != 0) return false;
    }
    int32_t ascent = Round26(static_cast<int32_t>(ft->size->metrics.ascender) + 31);
    int32_t descent = Round26(static_cast<int32_t>(-ft->size->metrics.descender) + 31);
    // The system metrics of TrueType faces: those the fonts movies name
    // were made to match.
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (FT_IS_SCALABLE(ft) && os2 && os2->version != 0xFFFF && ft->units_per_EM > 0 &&
        os2->usWinAscent + os2->usWinDescent > 0) {
        const int64_t upem = ft->units_per_EM;
        ascent = static_cast<int32_t>((int64_t{os2->usWinAscent} * d.em + upem / 2) / upem);
        descent = static_cast<int32_t>((int64_t{os2->usWinDescent} * d.em + upem / 2) / upem);
    }
    if (descent < 0) descent = 0;
    d.metrics = {ascent, descent, ascent + descent};
    return true;
}

uint32_t GlyphIndexLocked(DeviceFace& d, uint32_t codePoint) {
    if (codePoint < 128) {
        uint32_t& known = d.asciiGlyph[codePoint];
        if (known == kUnknownGlyph) known = FT_Get_Char_Index(d.face->ft, codePoint);
        return known;
    }
    auto it = d.glyphOfCode.find(codePoint);
    if (it != d.glyphOfCode.end()) return it->second;
    uint32_t index = FT_Get_Char_Index(d.face->ft, codePoint);
    d.glyphOfCode.emplace(codePoint, index);
    return index;
}

// Loads glyph `index` into the face's slot at the size, with the synthetic
// styles applied; false when FreeType cannot.
bool LoadLocked(DeviceFace& d, uint32_t index) {
    FT_Face ft = d.face->ft;
    if (FT_Activate_Size(d.size) != 0) return false;
    FT_Int32 flags = d.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    // Slanting works on outlines only.
    if (d.oblique) flags |= FT_LOAD_NO_BITMAP;
    if (FT_Load_Glyph(ft, index, flags) != 0) return false;
    if (d.oblique) FT_GlyphSlot_Oblique(ft->glyph);
    if (d.embolden) FT_GlyphSlot_Embolden(ft->glyph);
    return true;
}

// The glyph's advance (26.6).
int32_t AdvanceLocked(DeviceFace& d, uint32_t index) {
    if (index >= d.advances.size()) return 0;  // no such glyph
    int32_t& known = d.advances[index];
    if (known == kUnknown)
        known = LoadLocked(d, index) ? static_cast<int32_t>(d.face->ft->glyph->advance.x) : 0;
    return known;
}

int32_t KerningLocked(DeviceFace& d, uint32_t left, uint32_t right) {
    FT_Face ft = d.face->ft;
    if (!FT_HAS_KERNING(ft) || left == 0 || right == 0) return 0;
    const uint64_t pair = uint64_t{left} << 32 | right;
    auto it = d.kerning.find(pair);
    if (it != d.kerning.end()) return it->second;
    FT_Vector k = {0, 0};
    if (FT_Activate_Size(d.size) != 0 ||
        FT_Get_Kerning(ft, left, right, FT_KERNING_DEFAULT, &k) != 0)
        k.x = 0;
    if (d.kerning.size() >= kKeptPairs) d.kerning.clear();
    d.kerning.emplace(pair, static_cast<int32_t>(k.x));
    return static_cast<int32_t>(k.x);
}

// Rasterizes glyph `index` into `g` (position and coverage).
void ImageLocked(DeviceFace& d, uint32_t index, Glyph& g) {
    g.left = g.top = g.width = g.rows = 0;
    g.coverage.clear();
    if (!LoadLocked(d, index)) return;
    FT_GlyphSlot slot = d.face->ft->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, d.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
        return;
    const FT_Bitmap& b = slot->bitmap;
    if (b.width == 0 || b.rows == 0 || !b.buffer) return;
    const int32_t width = static_cast<int32_t>(b.width), rows = static_cast<int32_t>(b.rows);
    const int32_t pitch = b.pitch < 0 ? -b.pitch : b.pitch;
    g.coverage.assign(static_cast<size_t>(width) * static_cast<size_t>(rows), 0);
    for (int32_t y = 0; y < rows; ++y) {
        // A negative pitch stores the rows bottom-up.
        const uint8_t* src = b.buffer + static_cast<size_t>(b.pitch < 0 ? rows - 1 - y : y) * pitch;
        uint8_t* dst = g.coverage.data() + static_cast<size_t>(y) * width;
        switch (b.pixel_mode) {
            case FT_PIXEL_MODE_MONO:
                for (int32_t x = 0; x < width; ++x)
                    dst[x] = (src[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
                break;
            case FT_PIXEL_MODE_GRAY:
                if (b.num_grays == 256) {
                    std::memcpy(dst, src, static_cast<size_t>(width));
                } else {
                    const uint32_t top = b.num_grays > 1 ? b.num_grays - 1u : 1u;
                    for (int32_t x = 0; x < width; ++x)
                        dst[x] = static_cast<uint8_t>(src[x] * 255u / top);
                }
                break;
            case FT_PIXEL_MODE_BGRA:  // colour glyphs: their alpha
                for (int32_t x = 0; x < width; ++x)
                    dst[x] = src[4 * x + 3];
                break;
            default:
                break;
        }
    }
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = width;
    g.rows = rows;
}

void DropSize(DeviceFace* d) {
    if (d->size) FT_Done_Size(d->size);
    delete d;
}

// Drops the least recently used unused sizes beyond the kept number.
void TrimSizesLocked(Cache& c) {
    size_t unused = 0;
    for (DeviceFace* d : c.sizes)
        unused += d->refs == 0;
    while (unused > kKeptSizes) {
        size_t oldest = c.sizes.size();
        for (size_t i = 0; i < c.sizes.size(); ++i)
            if (c.sizes[i]->refs == 0 &&
                (oldest == c.sizes.size() || c.sizes[i]->lastUse < c.sizes[oldest]->lastUse))
                oldest = i;
        DropSize(c.sizes[oldest]);
        c.sizes.erase(c.sizes.begin() + static_cast<std::ptrdiff_t>(oldest));
        --unused;
    }
}

}  // namespace

bool DeviceFamilyInstalled(const char* family) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> hold(c.lock);
    return InstalledLocked(c, family);
}

DeviceFace* AcquireDeviceFace(const DeviceFontRequest& request) {
    if (request.emPixels < 1 || request.emPixels > kMaxDeviceEmPixels) return nullptr;
    Cache& c = TheCache();
    std::lock_guard<std::mutex> hold(c.lock);
    Face* face = MatchLocked(c, request);
    if (!face) return nullptr;
    const bool mono = !request.antiAlias;
    const bool embolden = request.bold && face->weight < FC_WEIGHT_DEMIBOLD;
    const bool oblique = request.italic && face->slant == FC_SLANT_ROMAN;
    for (DeviceFace* d : c.sizes) {
        if (d->face == face && d->em == request.emPixels && d->mono == mono &&
            d->embolden == embolden && d->oblique == oblique) {
            d->refs++;
            d->lastUse = ++c.clock;
            return d;
        }
    }
    DeviceFace* d = new DeviceFace;
    d->face = face;
    d->em = request.emPixels;
    d->mono = mono;
    d->embolden = embolden;
    d->oblique = oblique;
    for (uint32_t& g : d->asciiGlyph)
        g = kUnknownGlyph;
    d->advances.assign(face->ft->num_glyphs > 0 ? static_cast<size_t>(face->ft->num_glyphs) : 0,
                       kUnknown);
    if (FT_New_Size(face->ft, &d->size) != 0 || !PrepareSize(*d)) {
        if (d->size) FT_Done_Size(d->size);
        delete d;
        return nullptr;
    }
    d->refs = 1;
    d->lastUse = ++c.clock;
    c.sizes.push_back(d);
    TrimSizesLocked(c);
    return d;
}

void ReleaseDeviceFace(DeviceFace* face) {
    if (!face) return;
    Cache& c = TheCache();
    std::lock_guard<std::mutex> hold(c.lock);
    if (face->refs > 0) face->refs--;
    TrimSizesLocked(c);
}

DeviceFaceMetrics DeviceFaceMetricsOf(const DeviceFace& face) {
    return face.metrics;  // fixed when the size was made
}

void MeasureDeviceString(DeviceFace& face, const uint32_t* codePoints, int32_t count,
                         int32_t* extents) {
    if (count < 0) count = 0;
    extents[0] = 0;
    Cache& c = TheCache();
    std::lock_guard<std::mutex> hold(c.lock);
    int64_t pen = 0;
    uint32_t previous = 0;
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t index = GlyphIndexLocked(face, codePoints[k]);
        if (k > 0) pen += KerningLocked(face, previous, index);
        const int64_t end = pen + AdvanceLocked(face, index);
        extents[k + 1] = static_cast<int32_t>((end + 32) >> 6);
        pen = end;
        previous = index;
    }
}

void RenderDeviceString(DeviceFace& face, const uint32_t* codePoints, int32_t count, int32_t x0,
                        int32_t x1, DeviceGlyphSink sink, void* context) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> hold(c.lock);
    int64_t pen = 0;
    uint32_t previous = 0;
    Glyph scratch;
    const bool cacheImages = face.em <= kImageCacheMaxEm;
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t index = GlyphIndexLocked(face, codePoints[k]);
        if (k > 0) pen += KerningLocked(face, previous, index);
        previous = index;
        const int32_t advance = AdvanceLocked(face, index);
        const int64_t origin = (pen + 32) >> 6;
        pen += advance;
        // Ink rarely strays more than an em beyond the advance.
        if (origin + ((advance + 63) >> 6) + face.em < x0 || origin - face.em >= x1) continue;
        Glyph& g = face.glyphs[index];
        const Glyph* image = &g;
        if (!g.imaged) {
            if (cacheImages && face.imageBytes < kImageCacheBytes) {
                ImageLocked(face, index, g);
                g.imaged = true;
                face.imageBytes += g.coverage.size();
            } else {
                ImageLocked(face, index, scratch);
                image = &scratch;
            }
        }
        if (image->width == 0 || image->rows == 0) continue;
        DeviceGlyphImage out;
        out.left = static_cast<int32_t>(origin) + image->left;
        out.top = image->top;
        out.width = image->width;
        out.rows = image->rows;
        out.pitch = image->width;
        out.coverage = image->coverage.data();
        sink(context, out);
    }
}

}  // namespace vorla
