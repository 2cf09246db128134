// Fuzzes variables as loads and scripts reach them: URL-encoded text decoded
// into level 0 and level 2 of a small player (named sprites, edit fields
// bound through a stand-in hook table), then variable and property reads
// and writes with fuzzed references, paths and values. Whatever a timeline
// holds must survive an encode and decode, and once the player is gone
// every block must be back.
//
// Input: a flags byte (bit 0: the stand-in edit fields are installed; bit 1:
// writes come from scripts; bits 2-7: which allocation from the decoding on
// fails, 0 for none), the text to decode up to the first NUL, then
// operations: a selector byte (bits 0-1: get or set a variable, get or set
// a property; bits 2-4: the base timeline), a property index byte for the
// property operations, a NUL-terminated reference or path and, for the
// writes, a NUL-terminated value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "core/display_list.h"
#include "core/sprites.h"
#include "core/tag_codes.h"
#include "lifetime_checks.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "player/host_api.h"
#include "player/player.h"
#include "script/properties.h"
#include "script/variables.h"

using namespace vorla;

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr int kMaxOperations = 256;

Place2 Named(uint16_t depth, uint16_t id, const char* name) {
    Place2 p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = Translate(depth * 100, 0);
    if (name) p.name = name;
    return p;
}

// Sprite 11 holds a sprite "b" and fields showing "/:v" and its own "v";
// the level places it as "a", a field "v" and an unnamed sprite 11.
std::vector<uint8_t> LevelMovie() {
    MovieWriter w;
    TagStream empty;
    empty.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(10, empty));
    w.AddTag(TagEditText, ShapeBody(20, Rect{0, 400, 0, 400}));
    TagStream outer;
    outer.AddTag(TagPlace2, Place2Body(Named(1, 10, "b")));
    outer.AddTag(TagPlace2, Place2Body(Named(2, 20, "/:v")));
    outer.AddTag(TagPlace2, Place2Body(Named(3, 20, "v")));
    outer.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(11, outer));
    w.AddTag(TagPlace2, Place2Body(Named(1, 11, "a")));
    w.AddTag(TagPlace2, Place2Body(Named(2, 20, "v")));
    w.AddTag(TagPlace2, Place2Body(Named(3, 11, nullptr)));
    w.ShowFrame();
    return w.Finish();
}

// Stand-in edit fields: the reference is the object's name; every field
// differs from every text.
const EditFieldHooks kFields = {
    [](PlacedObject& o) -> const char* { return o.name; },
    [](PlacedObject&, const char*) { return true; },
    [](PlacedObject& o, const char*) { InvalidateObject(o); },
    [](PlacedObject& o) { return static_cast<int32_t>(o.depth); },
    [](PlacedObject&) { return int32_t{3}; },
    [](PlacedObject& o, int32_t line) {
        fuzz::Require(line >= 0 && line <= 3);
        InvalidateObject(o);
    },
};

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Up to the next NUL or the end.
    std::string Text() {
        std::string s;
        while (at_ < size_ && data_[at_] != 0)
            s += static_cast<char>(data_[at_++]);
        if (at_ < size_) at_++;
        return s;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Decoding what a timeline encodes gives back every variable with a name.
void CheckRoundTrip(Player& player, const Timeline& t) {
    char* encoded = EncodeVariables(t);
    if (!encoded) return;
    Timeline copy;
    DecodeVariables(player, copy, encoded);
    for (const Variable* v = t.variablesHead; v; v = v->next) {
        if (!*v->name) continue;
        const Variable* c = FindVariable(copy, v->name);
        // A copy can only be missing when an allocation failed, and none is
        // made to fail here.
        fuzz::Require(c && std::strcmp(c->value, v->value) == 0);
    }
    FreeVariables(copy);
    MemFree(encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const std::vector<uint8_t> movie = LevelMovie();
    Input in(data, size);
    const uint8_t flags = in.Byte();
    const bool fromScript = (flags & 2) != 0;
    const EditFieldHooks previous = EditFields();
    if (flags & 1) InstallEditFieldHooks(kFields);

    const int64_t live = MemLiveBlocks();
    {
        Clock clock = VirtualClock(0);
        Player player(PlatformServices{&clock});
        HostSetWindowSize(player, 40, 30);
        HostAppendData(player, movie.data(), static_cast<uint32_t>(movie.size()));
        Movie* level2 = GetLevel(player, 2, false);
        if (level2) HostAppendData(*level2, movie.data(), static_cast<uint32_t>(movie.size()));
        Tick(player, false);
        Movie* level3 = GetLevel(player, 3, false);  // no root object

        const std::string text = in.Text();
        MemFailAt(flags >> 2);
        DecodeVariables(player, player, text.c_str());
        if (level2) DecodeVariables(player, *level2, text.c_str());

        for (int n = 0; n < kMaxOperations && in.More(); n++) {
            const uint8_t selector = in.Byte();
            Timeline* bases[] = {nullptr,
                                 &player,
                                 ResolvePath(player, nullptr, "a"),
                                 ResolvePath(player, nullptr, "a/b"),
                                 level2,
                                 ResolvePath(player, nullptr, "_level2/a/b"),
                                 level3,
                                 ResolvePath(player, nullptr, "_level2/missing")};
            Timeline* base = bases[(selector >> 2) & 7];
            switch (selector & 3) {
                case 0:
                    MemFree(GetVariable(player, base, in.Text().c_str()));
                    break;
                case 1: {
                    std::string reference = in.Text();
                    std::string value = in.Text();
                    SetVariable(player, base, reference.c_str(), value.c_str(), fromScript);
                    break;
                }
                case 2: {
                    int32_t index = in.Byte() % 21 - 1;
                    Timeline* t = ResolvePath(player, base, in.Text().c_str());
                    MemFree(GetProperty(player, t, index));
                    break;
                }
                default: {
                    int32_t index = in.Byte() % 21 - 1;
                    Timeline* t = ResolvePath(player, base, in.Text().c_str());
                    std::string value = in.Text();
                    SetProperty(player, t, index, value.c_str());
                    break;
                }
            }
            fuzz::CheckLifetimes(player);
        }
        MemFailAt(0);
        for (Timeline* t = player.displayState.timelines; t; t = t->nextTimeline) {
            CheckRoundTrip(player, *t);
            if (t->rootObject) MemFree(AbsolutePath(*t->rootObject));
        }
    }
    InstallEditFieldHooks(previous);
    fuzz::Require(MemLiveBlocks() == live);
    return 0;
}
