// Helpers for bitmap tests: movies holding bitmap tags, played on a Player
// so that the tags define their characters, and reading pixels back.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/bitmaps.h"
#include "bitmap/bitmap.h"
#include "core/character.h"
#include "platform/memory.h"

namespace vorla::testing {

struct BitmapTag {
    uint32_t code;
    std::vector<uint8_t> body;
};

// A player that has shown frame 0 of a movie made of `tags`.
inline std::unique_ptr<Player> PlayBitmaps(const std::vector<BitmapTag>& tags) {
    MovieWriter w;
    for (const BitmapTag& t : tags)
        w.AddTag(t.code, t.body, TagForm::Long);
    w.ShowFrame();
    auto p = std::make_unique<Player>();
    Feed(*p, w.Finish());
    return p;
}

inline Character* BitmapCharacter(Player& p, uint16_t id) {
    Character* c = FindCharacter(p, id);
    return c && c->kind == KindBitmap ? c : nullptr;
}

// A format-5 pixel as 0xAARRGGBB.
inline uint32_t Pixel32(const BitmapPixels& s, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, s.pixels + y * s.stride + 4 * x, 4);
    return v;
}

// An image's pixel (x, y) as 0xAARRGGBB.
inline uint32_t SourceArgb(const RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.rgba.data() + (size_t{y} * image.width + x) * 4;
    return uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// Largest difference of any channel between two 0xAARRGGBB values.
inline int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        worst = d < 0 ? -d > worst ? -d : worst : d > worst ? d : worst;
    }
    return worst;
}

// A smooth colour image that JPEG reproduces closely.
inline RgbaImage Gradient(uint32_t width, uint32_t height) {
    RgbaImage image = RgbaImage::Filled(width, height, 0xFF000000);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint8_t* p = image.rgba.data() + (size_t{y} * width + x) * 4;
            p[0] = static_cast<uint8_t>(40 + 160 * x / width);
            p[1] = static_cast<uint8_t>(200 - 150 * y / height);
            p[2] = 120;
        }
    return image;
}

}  // namespace vorla::testing
