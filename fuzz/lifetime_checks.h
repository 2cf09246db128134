// Checks the fuzz targets that play movies run between steps: every placed
// object points at a live character of the right kind, every character's use
// count is the number of objects showing it, and every registered timeline
// belongs to an object still in the tree. Character and object blocks come
// from pools, so a block freed too early and handed out again is invisible
// to the address sanitizer; these checks see it.
#pragma once

#include <cstdlib>
#include <map>
#include <set>

#include "core/character.h"
#include "core/movie.h"
#include "player/player.h"

namespace vorla::fuzz {

inline void Require(bool ok) {
    if (!ok) std::abort();
}

struct TreeCensus {
    std::map<const Character*, uint32_t> shown;
    std::set<const PlacedObject*> objects;
};

inline void CensusOf(const PlacedObject& o, TreeCensus& census) {
    for (const PlacedObject* c = o.firstChild; c; c = c->next) {
        Require(c->parent == &o);
        Require(c->next == nullptr || c->next->depth >= c->depth);
        census.objects.insert(c);
        if (const Character* ch = c->character) {
            census.shown[ch]++;
            // A level root shows the level root character, nothing else.
            if (o.parent == nullptr) Require(ch->kind == KindLevelRoot);
            if (ch->kind == KindLoadedMovie) {
                Require(ch->u.loaded.movie == c->timeline);
            } else if (!ch->detached) {
                // A character still in its dictionary is the one found there.
                Require(FindCharacter(*ch->owner, ch->id) == ch);
            }
        }
        CensusOf(*c, census);
    }
}

// The whole display of `player`, outside a rebuild (which holds objects
// aside).
inline void CheckLifetimes(Player& player) {
    const Display& display = player.displayState;
    if (display.rebuildList) return;
    TreeCensus census;
    CensusOf(display.root, census);
    for (const auto& [character, count] : census.shown)
        Require(character->uses == count);
    std::set<const Timeline*> registered;
    for (const Timeline* t = display.timelines; t; t = t->nextTimeline) {
        registered.insert(t);
        if (!t->rootObject) continue;
        Require(census.objects.count(t->rootObject) == 1);
        Require(t->rootObject->timeline == t);
    }
    // Every object acts for a timeline that is still playing.
    for (const PlacedObject* o : census.objects)
        Require(registered.count(o->timeline) == 1);
}

}  // namespace vorla::fuzz
