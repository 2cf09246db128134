// Fuzzes the lifetimes of placed objects and characters. The input is read
// as a sequence of operations on a player whose level 0 is streamed while
// they run: tags appended to the movie (definitions of shapes, bitmaps,
// sprites and morphs, place, move, remove, free, show frame) and what
// scripts and the host do (duplicate, remove, empty and load into clips,
// go to a frame, stop and play, load and unload a level, draw), and a
// failure of one of the next allocations. After every
// operation the display is checked (lifetime_checks.h); at the end every
// block must be back.
//
// Each operation is one selector byte followed by the argument bytes it
// reads; a missing argument byte reads as 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/bitmaps.h"
#include "authoring/display_tags.h"
#include "authoring/morph_shapes.h"
#include "authoring/movie_writer.h"
#include "authoring/shapes.h"
#include "core/display_list.h"
#include "core/sprites.h"
#include "core/tag_codes.h"
#include "lifetime_checks.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "player/host_api.h"
#include "player/player.h"
#include "player/redraw.h"

using namespace vorla;

namespace {

// Room the streamed movie declares; operations stop appending tags there.
constexpr uint32_t kMovieCapacity = 1 << 16;
constexpr size_t kMaxOperations = 400;

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Id() {
        // Mostly a few small ids, so that definitions, places and frees meet;
        // now and then the player's own ids.
        uint8_t b = Byte();
        if (b >= 0xFC) return static_cast<uint16_t>(0xFF00 | b);
        return static_cast<uint16_t>(1 + b % 12);
    }
    uint16_t Depth() {
        uint8_t b = Byte();
        return b & 0x80 ? static_cast<uint16_t>(kScriptDepthBase + (b & 3))
                        : static_cast<uint16_t>(1 + b % 6);
    }
    Matrix Placement() {
        uint8_t b = Byte();
        Matrix m = Translate((b & 15) * 600, (b >> 4) * 400);
        if (b & 0x80) m.a = m.d = 0x8000;
        return m;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A movie shown in clips and levels: a shape, a sprite that moves it.
const std::vector<uint8_t>& LoadedMovie() {
    static const std::vector<uint8_t> bytes = [] {
        MovieWriter w;
        w.frameRect = {0, 2000, 0, 2000};
        const Rect r{0, 600, 0, 600};
        w.AddTag(TagShape, ShapeBody(1, r, RectangleShape(r, SolidFill(0xFF2080F0))));
        TagStream inner;
        inner.AddTag(TagPlace2, Place2Body(Place2{.depth = 1, .characterId = 1}));
        inner.ShowFrame();
        inner.AddTag(TagPlace2,
                     Place2Body(Place2{.depth = 1, .move = true, .matrix = Translate(300, 0)}));
        inner.ShowFrame();
        w.AddTag(TagSprite, SpriteBody(2, inner));
        w.AddTag(TagPlace2,
                 Place2Body(Place2{.depth = 1, .characterId = 2, .name = std::string("in")}));
        w.ShowFrame();
        w.AddTag(TagRemove2, Remove2Body(1));
        w.ShowFrame();
        return w.Finish();
    }();
    return bytes;
}

class Session {
  public:
    explicit Session(Input& in) : in_(in), player_(PlatformServices{&clock_}) {
        HostSetQuality(player_, (in_.Byte() & 1) != 0, false);
        HostSetWindowSize(player_, 40, 30);
        // The direct colour formats: palettes cost a colour cube per run and
        // meet no lifetime the others do not.
        EnsureFrameBuffer(player_, static_cast<PixelFormat>(4 + in_.Byte() % 4));
        MovieWriter header;
        header.frameRect = {0, 8000, 0, 6000};
        header.frameCount = 100;
        std::vector<uint8_t> bytes =
            header.Finish({.appendEnd = false, .declaredLength = kMovieCapacity});
        Append(bytes);
    }

    void Run() {
        for (size_t i = 0; i < kMaxOperations && in_.More(); i++) {
            Step(in_.Byte());
            fuzz::CheckLifetimes(player_);
        }
        MemFailAt(0);
        UpdateScreen(player_);
        fuzz::CheckLifetimes(player_);
    }

  private:
    void Append(const std::vector<uint8_t>& bytes) {
        if (sent_ + bytes.size() > kMovieCapacity) return;
        sent_ += static_cast<uint32_t>(bytes.size());
        AppendData(player_, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    void AddTag(uint32_t code, const std::vector<uint8_t>& body) {
        TagStream t;
        t.AddTag(code, body);
        Append(t.Bytes());
    }

    // A sprite's own stream: a few places, moves, removes and frames.
    TagStream SpriteStream() {
        TagStream t;
        uint8_t count = in_.Byte() % 8;
        for (uint8_t i = 0; i < count; i++) {
            uint8_t op = in_.Byte();
            uint16_t depth = static_cast<uint16_t>(1 + op % 3);
            switch ((op >> 2) % 4) {
                case 0:
                    t.AddTag(TagPlace2, Place2Body(Place2{.depth = depth,
                                                          .characterId = in_.Id(),
                                                          .matrix = in_.Placement()}));
                    break;
                case 1:
                    t.AddTag(TagPlace2,
                             Place2Body(
                                 Place2{.depth = depth, .move = true, .matrix = in_.Placement()}));
                    break;
                case 2:
                    t.AddTag(TagRemove2, Remove2Body(depth));
                    break;
                default:
                    t.ShowFrame();
                    break;
            }
        }
        t.ShowFrame();
        return t;
    }

    // The k-th object with a timeline of its own (sprites, loaded movies,
    // level roots), in drawing order; level 0 when there are fewer.
    Timeline& Target() {
        std::vector<Timeline*> found;
        Collect(player_.displayState.root, found);
        uint8_t k = in_.Byte();
        if (found.empty()) return player_;
        return *found[k % found.size()];
    }
    static void Collect(PlacedObject& o, std::vector<Timeline*>& found) {
        for (PlacedObject* c = o.firstChild; c; c = c->next) {
            if (c->timeline && c->timeline->rootObject == c) found.push_back(c->timeline);
            Collect(*c, found);
        }
    }

    void Step(uint8_t op) {
        switch (op % 21) {
            case 0: {  // a shape, filled solid or with a bitmap
                uint16_t id = in_.Id();
                uint8_t b = in_.Byte();
                const Rect r{0, 200 + (b & 7) * 400, 0, 200 + (b >> 3 & 7) * 300};
                FillStyle fill = b & 0x40 ? BitmapFill(in_.Id(), {0x140000, 0, 0, 0x140000, 0, 0})
                                          : SolidFill(0xFF000000u | b * 0x10101u);
                AddTag(TagShape3, ShapeBody(id, r, RectangleShape(r, fill, true)));
                break;
            }
            case 1: {
                uint16_t id = in_.Id();
                AddTag(TagSprite, SpriteBody(id, SpriteStream()));
                break;
            }
            case 2: {
                uint16_t id = in_.Id();
                RgbaImage image = RgbaImage::Filled(5, 3, 0x80FF4020u | in_.Byte());
                AddTag(TagBitsLossless2, BitsLosslessBody(id, image, 5, true));
                break;
            }
            case 3: {
                uint16_t id = in_.Id();
                const Rect a{0, 800, 0, 800};
                const Rect b{400, 2400, 0, 1600};
                AddTag(TagMorphShape,
                       MorphShapeBody(
                           id, a, b,
                           MorphRectangles(a, b, MorphSolidFill(0xFF0000FF, 0x800000FF),
                                           MorphLineStyle{20, 60, 0xFF000000, 0xFF00FF00})));
                break;
            }
            case 4:
            case 5: {
                Place2 place{
                    .depth = in_.Depth(), .characterId = in_.Id(), .matrix = in_.Placement()};
                uint8_t b = in_.Byte();
                if (b & 1) place.ratio = static_cast<uint16_t>(b << 8);
                if (b & 2) place.name = "n" + std::to_string(b >> 5);
                if (b & 4) place.clipDepth = static_cast<uint16_t>(place.depth + (b >> 3) % 4);
                AddTag(TagPlace2, Place2Body(place));
                break;
            }
            case 6: {
                Place2 move{.depth = in_.Depth(), .move = true, .matrix = in_.Placement()};
                uint8_t b = in_.Byte();
                if (b & 1) move.characterId = in_.Id();
                if (b & 2) move.ratio = static_cast<uint16_t>(b << 8);
                AddTag(TagPlace2, Place2Body(move));
                break;
            }
            case 7:
                AddTag(TagRemove2, Remove2Body(in_.Depth()));
                break;
            case 8:
                AddTag(TagFreeCharacter, FreeCharacterBody(in_.Id()));
                break;
            case 9:
            case 10:
                AddTag(TagShowFrame, {});
                Tick(player_, false);
                break;
            case 11: {
                Timeline& t = Target();
                uint8_t b = in_.Byte();
                uint16_t depth = b & 0x80 ? static_cast<uint16_t>(kScriptDepthBase + (b & 3))
                                          : static_cast<uint16_t>(b % 6);
                DuplicateClip(t, "copy", depth);
                break;
            }
            case 12:
                RemoveClip(Target());
                break;
            case 13:
                EmptyTarget(Target());
                break;
            case 14: {
                Movie* loaded = LoadIntoTarget(Target());
                if (!loaded) break;
                const std::vector<uint8_t>& movie = LoadedMovie();
                size_t n = in_.Byte() & 1 ? movie.size() : movie.size() / 2;
                AppendData(*loaded, movie.data(), static_cast<uint32_t>(n));
                break;
            }
            case 15: {
                Timeline& t = Target();
                GotoFrame(t, in_.Byte() % 6);
                break;
            }
            case 16: {
                Timeline& t = Target();
                if (in_.Byte() & 1)
                    Play(t);
                else
                    Stop(t);
                break;
            }
            case 17: {
                int32_t level = 1 + in_.Byte() % 2;
                if (in_.Byte() & 1) {
                    UnloadLevel(player_, level);
                } else if (Movie* m = GetLevel(player_, level, false)) {
                    const std::vector<uint8_t>& movie = LoadedMovie();
                    AppendData(*m, movie.data(), static_cast<uint32_t>(movie.size()));
                }
                break;
            }
            case 18:
                UpdateScreen(player_);
                break;
            case 19:
                MemFailAt(1 + in_.Byte() % 32);
                break;
            default:
                Tick(player_, false);
                break;
        }
    }

    Input& in_;
    Clock clock_ = VirtualClock(0);
    Player player_;
    uint32_t sent_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    LoadedMovie();  // made once, outside the leak count
    const int64_t live = MemLiveBlocks();
    {
        Input in(data, size);
        Session session(in);
        session.Run();
    }
    fuzz::Require(MemLiveBlocks() == live);
    return 0;
}
