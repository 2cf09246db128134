// A decoded 2 x 2 bitmap owned by a fuzz target (attached to a character of
// its own and detached again before the player goes), so that bitmap fills
// are finished and sampled under the body's matrices, hostile ones included.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"
#include "core/character.h"

namespace vorla::fuzz {

struct TinyBitmap {
    uint32_t pixels[4] = {0xFF102030u, 0x80402010u, 0xFFFFFFFFu, 0x00000000u};
    BitmapPixels store{};

    void AttachTo(Character& bitmap, bool hasAlpha) {
        store.pixels = reinterpret_cast<uint8_t*>(pixels);
        store.format = Bitmap32;
        store.width = 2;
        store.height = 2;
        store.stride = 8;
        store.hasAlpha = hasAlpha;
        bitmap.kind = KindBitmap;
        bitmap.u.bitmap.pixels = &store;
    }
};

}  // namespace vorla::fuzz
