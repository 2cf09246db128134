// Fuzz target for morph shape bodies: the input is a morph body (what
// follows the two bounds rectangles of a TagMorphShape: end offset, morph
// style arrays, start and end records). It is copied into a movie buffer of
// exactly its size, so any read past it is caught, and built into edges at
// several ratios, as a clipping layer and not, with and without far mode;
// every edge must be well formed. One build is also rasterized into a small
// frame buffer.
#include <cstdint>
#include <cstring>

#include "bitmap/bitmap.h"
#include "core/character.h"
#include "edge_checks.h"
#include "platform/memory.h"
#include "player/draw.h"
#include "player/player.h"
#include "render/edge.h"
#include "render/morph.h"
#include "render/rasterizer.h"
#include "render/render_target.h"
#include "render/screen.h"
#include "render/shape.h"
#include "tiny_bitmap.h"

using namespace vorla;

namespace {

using fuzz::Check;
using fuzz::CheckEdges;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Player player;
    player.buffer = static_cast<uint8_t*>(MemAlloc(size ? size : 1));
    if (!player.buffer) return 0;
    if (size) std::memcpy(player.buffer, data, size);
    player.available = static_cast<uint32_t>(size);
    player.bufferSize = static_cast<uint32_t>(size);
    Character* morph = AddCharacter(player, 1);
    Character* bitmap = AddCharacter(player, 2);
    if (!morph || !bitmap) return 0;
    morph->kind = KindMorphShape;
    morph->data = player.buffer;
    fuzz::TinyBitmap tiny;
    tiny.AttachTo(*bitmap, size > 0 && (data[size - 1] & 1) != 0);

    PlacedObject object = {};
    object.display = &player.displayState;
    object.character = morph;
    const Matrix matrices[] = {{0x40000 / 20, 0, 0, 0x40000 / 20, 160, 320},
                               {0xB505, 0xB505, -0xB505, 0xB505, -60000, 800}};
    const Rect bounds[] = {{0, 1000, 0, 1000}, {-40000, 1000, 0, 50000}};
    ColorTransform ct = kIdentityColorTransform;
    ct.alphaMult = 128;
    ct.redAdd = -40;
    ColorTransformUpdateFlags(ct);
    RenderTarget target;
    int pass = 0;
    for (uint16_t ratio : {uint16_t{0}, uint16_t{1}, uint16_t{32768}, uint16_t{65535}}) {
        for (int i = 0; i < 2; i++) {
            object.ratio = ratio;
            object.clipDepth = static_cast<uint16_t>((pass & 1) ? 7 : 0);
            BuildMorphEdges(object, matrices[i], (pass & 2) ? ct : kIdentityColorTransform,
                            bounds[i], (pass & 4) ? &target : nullptr);
            CheckEdges(object.edges);
            ReleaseRenderCache(object);
            pass++;
        }
    }

    Rasterizer* r = EnsureRasterizer(player.displayState);
    FrameBuffer fb{};
    if (r && CreateFrameBuffer(fb, 48, 40, kFormatArgb32, false)) {
        BeginRender(*r, &fb, Rect{0, 48, 0, 40}, true);
        object.ratio = 21845;
        object.clipDepth = 0;
        BuildMorphEdges(object, matrices[0], kIdentityColorTransform, bounds[0], &r->target);
        AddObjectEdges(*r, object.edges, object.paints, nullptr);
        Rasterize(*r);
        ReleaseRenderCache(object);
        ReleaseFrameBuffer(fb);
    }
    bitmap->u.bitmap.pixels = nullptr;
    return 0;
}
