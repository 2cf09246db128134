// Characters: the definitions a movie's tags add to its dictionary. A
// character only records where its definition lies in the movie buffer (and
// the few values its tag header carries); bodies are decoded when first used.
#pragma once

#include <cstdint>

#include "core/block_pool.h"
#include "core/geometry.h"
#include "core/sound_descriptor.h"

namespace vorla {

struct Movie;
struct BitmapPixels;

enum CharacterKind : uint8_t {
    KindShape = 0,
    KindBitmap = 1,
    KindButton = 2,
    KindFont = 3,
    KindText = 4,
    KindSound = 5,
    KindSprite = 6,
    KindMorphShape = 7,
    KindEditText = 9,
    KindLoadedMovie = 97,
    KindLevelRoot = 98,
    KindUnset = 255,
};

// Reserved ids of characters the player makes itself.
constexpr uint16_t kEmptyClipId = 0xFFFC;
constexpr uint16_t kLoadedMovieId = 0xFFFD;
constexpr uint16_t kLevelRootId = 0xFFFE;

struct Character {
    Character* next;  // in its dictionary chain
    Movie* owner;
    uint16_t id;
    uint8_t kind;     // CharacterKind
    uint8_t tagCode;  // the defining tag (TagShape3 and TagShape differ)
    // Out of the dictionary: freed while objects still showed it, or made by
    // the player for its objects alone. It goes with the last of them.
    uint8_t detached;
    uint32_t uses;           // placed objects showing it
    const uint8_t* data;     // where the rest of the definition starts
    const uint8_t* dataEnd;  // the end of the defining tag's body
    Rect bounds;             // empty until set
    union {
        struct {
            Rect endBounds;
        } morph;
        struct {
            const uint8_t* soundBody;  // TagButtonSound body after the id, or null
            const uint8_t* soundEnd;
            const uint8_t* colorBody;  // TagButtonColor body after the id, or null
            const uint8_t* colorEnd;
            uint8_t trackAsMenu;
        } button;
        struct {
            const uint8_t* fontInfo;  // TagFontInfo body after the id, or null
            const uint8_t* fontInfoEnd;
            uint16_t glyphCount;    // TagFont2 only
            uint16_t fontFlags;     // TagFont2 only
            uint16_t headerLength;  // TagFont2: name-length byte up to the glyph table
        } font;
        // The samples lie inside the tag body (`data` is where they start).
        SoundDescriptor sound;
        struct {
            uint16_t frameCount;
            uint32_t streamLength;  // the embedded tag stream at `data`
        } sprite;
        struct {
            BitmapPixels* pixels;  // decoded on first use
            uint32_t bodyLength;   // bytes from `data` (the tag header) to the tag end
        } bitmap;
        struct {
            Movie* movie;  // the movie a loaded-movie character shows
        } loaded;
    } u;
};

// 128 chains indexed by id & 127; each Movie has one.
constexpr uint32_t kDictionaryBuckets = 128;
constexpr uint32_t kCharactersPerChunk = 32;

struct CharacterDictionary {
    Character* buckets[kDictionaryBuckets];
};

// A new character for `id` with kind unset, no data and empty bounds; null
// when the id is already defined (the first definition wins) or the pool has
// no block.
Character* AddCharacter(Movie& movie, uint16_t id);
Character* FindCharacter(const Movie& movie, uint16_t id);
// Removes every entry with `id` from the dictionary and frees it, or, while
// objects still show it, leaves it to the last of them. The level root is
// the player's own: a file cannot free it.
void FreeCharacter(Movie& movie, uint16_t id);
// Frees every character of the movie (ResetMovie).
void FreeAllCharacters(Movie& movie);

// A placed object starts or stops showing the character; a detached
// character is freed when its last object lets go.
void RetainCharacter(Character& character);
void ReleaseCharacter(Character& character);

// Releases what a character holds beyond its block (decoded bitmap pixels,
// a sound withdrawn from the mixer). The block itself stays with the caller.
void ReleaseCharacterResources(Character& character);

}  // namespace vorla
