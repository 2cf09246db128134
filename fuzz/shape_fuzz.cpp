// Fuzz target for shape bodies: the input is a 14-byte prefix choosing the
// build, then a shape body (what follows the bounds of a shape tag). The
// body is copied into a movie buffer of exactly its size, so any read past
// it is caught, and built into edges with and without far mode.
//
// Prefix: byte 0 flags (bits 0-1: 0 TagShape, 1 TagShape2, else TagShape3;
// bit 2: clipping layer; bit 3: finish paints for a render target);
// bytes 1-8: a, b, c, d as little-endian s16 shifted left 4 (16.16, +-8.0);
// bytes 9-12: tx, ty as s16 times 16; byte 13: a colour transform (0 none).
#include <cstdint>
#include <cstring>

#include "bitmap/bitmap.h"
#include "core/character.h"
#include "core/tag_codes.h"
#include "edge_checks.h"
#include "platform/memory.h"
#include "player/draw.h"
#include "player/player.h"
#include "render/edge.h"
#include "render/rasterizer.h"
#include "render/render_target.h"
#include "render/screen.h"
#include "render/shape.h"
#include "tiny_bitmap.h"

using namespace vorla;

namespace {

constexpr size_t kPrefix = 14;

int32_t S16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

using fuzz::Check;
using fuzz::CheckEdges;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPrefix || size - kPrefix > (1u << 16)) return 0;
    const uint8_t flags = data[0];
    const Matrix m = {S16(data + 1) * 16, S16(data + 3) * 16, S16(data + 5) * 16,
                      S16(data + 7) * 16, S16(data + 9) * 16, S16(data + 11) * 16};
    ColorTransform ct = kIdentityColorTransform;
    if (data[13]) {
        ct.alphaMult = data[13];
        ct.redAdd = static_cast<int16_t>(data[13] - 128);
        ct.blueMult = static_cast<int16_t>(512 - data[13]);
        ColorTransformUpdateFlags(ct);
    }
    const size_t length = size - kPrefix;

    Player player;
    player.buffer = static_cast<uint8_t*>(MemAlloc(length ? length : 1));
    if (!player.buffer) return 0;
    if (length) std::memcpy(player.buffer, data + kPrefix, length);
    player.available = static_cast<uint32_t>(length);
    player.bufferSize = static_cast<uint32_t>(length);
    Character* shape = AddCharacter(player, 1);
    Character* bitmap = AddCharacter(player, 2);
    if (!shape || !bitmap) return 0;
    const uint8_t tags[] = {TagShape, TagShape2, TagShape3, TagShape3};
    shape->kind = KindShape;
    shape->tagCode = tags[flags & 3];
    shape->data = player.buffer;
    fuzz::TinyBitmap tiny;
    tiny.AttachTo(*bitmap, (data[0] & 1) != 0);

    PlacedObject object = {};
    object.display = &player.displayState;
    object.character = shape;
    object.clipDepth = (flags & 4) ? 7 : 0;
    RenderTarget target;
    const Rect bounds[] = {{0, 1000, 0, 1000}, {-40000, 1000, 0, 50000}};
    for (const Rect& b : bounds) {
        BuildObjectEdges(object, m, ct, b, (flags & 8) ? &target : nullptr);
        CheckEdges(object.edges);
        ReleaseRenderCache(object);
    }

    // Then rasterize the shape into a small frame buffer of the pixel format
    // bits 4 to 6 choose, anti-aliased when bit 7 is set.
    Rasterizer* r = EnsureRasterizer(player.displayState);
    FrameBuffer fb{};
    if (r && CreateFrameBuffer(fb, 48, 40, static_cast<PixelFormat>((flags >> 4) & 7), false)) {
        const bool antiAlias = (flags & 0x80) != 0;
        r->target.mappingMethod = (flags & 1) ? 2 : 1;
        BeginRender(*r, &fb, Rect{0, 48, 0, 40}, antiAlias);
        BuildObjectEdges(object, m, ct, bounds[0], &r->target);
        AddObjectEdges(*r, object.edges, object.paints, nullptr);
        Rasterize(*r);
        Point probe = {static_cast<int32_t>(data[1] % 48), static_cast<int32_t>(data[2] % 40)};
        object.bounds = Rect{0, 48 * 4, 0, 40 * 4};
        PointInObject(*r, object, m, probe);
        ReleaseRenderCache(object);
        ReleaseFrameBuffer(fb);
    }
    bitmap->u.bitmap.pixels = nullptr;
    return 0;
}
