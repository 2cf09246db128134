#include "core/character.h"

#include "core/model_procs.h"
#include "core/movie.h"

namespace vorla {

Character* AddCharacter(Movie& movie, uint16_t id) {
    if (FindCharacter(movie, id)) return nullptr;
    Character* c = static_cast<Character*>(PoolAlloc(movie.characterPool));
    if (!c) return nullptr;
    *c = Character{};
    c->owner = &movie;
    c->id = id;
    c->kind = KindUnset;
    c->bounds = kEmptyRect;
    Character*& head = movie.dictionary.buckets[id & (kDictionaryBuckets - 1)];
    c->next = head;
    head = c;
    return c;
}

Character* FindCharacter(const Movie& movie, uint16_t id) {
    for (Character* c = movie.dictionary.buckets[id & (kDictionaryBuckets - 1)]; c; c = c->next)
        if (c->id == id) return c;
    return nullptr;
}

void ReleaseCharacterResources(Character& character) {
    // A character read from a tag holds nothing else of its own: its data
    // lives in the movie buffer. A sound that is playing stops, since its
    // channels read that buffer.
    if (character.kind == KindBitmap) Model().releaseBitmapPixels(character);
    if (character.kind == KindSound) Model().releaseSound(character);
}

namespace {

// A character just taken out of the dictionary: objects that still show it
// keep it until the last of them goes, so none ever points at a block that
// a later definition reuses.
void Discard(Movie& movie, Character* c) {
    c->next = nullptr;
    if (c->uses > 0) {
        c->detached = 1;
        return;
    }
    ReleaseCharacterResources(*c);
    PoolFree(movie.characterPool, c);
}

}  // namespace

void FreeCharacter(Movie& movie, uint16_t id) {
    if (id == kLevelRootId) return;
    Character** link = &movie.dictionary.buckets[id & (kDictionaryBuckets - 1)];
    while (*link) {
        Character* c = *link;
        if (c->id == id) {
            *link = c->next;
            Discard(movie, c);
        } else {
            link = &c->next;
        }
    }
}

void FreeAllCharacters(Movie& movie) {
    for (Character*& head : movie.dictionary.buckets) {
        while (head) {
            Character* c = head;
            head = c->next;
            Discard(movie, c);
        }
    }
}

void RetainCharacter(Character& character) {
    character.uses++;
}

void ReleaseCharacter(Character& character) {
    if (--character.uses > 0 || !character.detached) return;
    ReleaseCharacterResources(character);
    PoolFree(character.owner->characterPool, &character);
}

}  // namespace vorla
