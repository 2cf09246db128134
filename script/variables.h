// Variables, targets and paths of the action language. Every timeline keeps
// its variables in creation order (names compare ASCII case-insensitively,
// values byte for byte). Scripts name timelines with slash paths
// ("/menu/button", "../ball", "_level2/clip") and variables with references
// ("counter", "/scores:best"); edit fields that show a variable follow every
// assignment.
#pragma once

#include <cstdint>

namespace vorla {

struct PlacedObject;
struct Stage;
struct Timeline;
struct Variable;

// The timeline `path` names for an action whose current target is `current`
// (null: level 0): FindTarget from current's root object (level 0's root
// when current is null); an empty path is current itself (level 0 for
// null). Null when nothing resolves.
Timeline* ResolvePath(Stage& stage, Timeline* current, const char* path);

// Splits "path:name" into the timeline the path names from `base` (null:
// level 0) and the name after the first ":"; without ":" the timeline is
// base (or level 0) and the name the whole text. The name points into
// `reference`. Returns null when the path does not resolve.
Timeline* SplitReference(Stage& stage, const char* reference, Timeline* base, const char** name);

// The value of a variable reference relative to `base` (an owned copy), or
// null when there is none. "name.scroll" and "name.maxscroll" read the
// scroll position of the edit field that shows `name`.
char* GetVariable(Stage& stage, Timeline* base, const char* reference);
// Assigns a variable relative to `base` and updates the edit fields that
// show it (all of them when `fromScript`; otherwise not the focused one,
// whose typing made the change). "name.scroll" scrolls the field instead.
void SetVariable(Stage& stage, Timeline* base, const char* reference, const char* value,
                 bool fromScript);
// Stores name = value in the timeline's own list, the name taken literally,
// and updates the edit fields that show it.
void StoreVariable(Stage& stage, Timeline& timeline, const char* name, const char* value,
                   bool fromScript);
// The variable of that name (ASCII case ignored), or null.
Variable* FindVariable(const Timeline& timeline, const char* name);

// The path of an object as scripts write it: "/game/ball" in level 0,
// "_level2/game/ball" in level 2, "/" and "_level2" for the level roots,
// "?" for an unnamed object on the way. Owned; null when out of memory.
char* AbsolutePath(const PlacedObject& object);

// "name=value&name=value" of the timeline's variables, URL-encoded. Owned.
char* EncodeVariables(const Timeline& timeline);
// Stores every pair of URL-encoded text in the timeline (names literally)
// and updates the edit fields that show them.
void DecodeVariables(Stage& stage, Timeline& timeline, const char* text);

// What scripts need of edit fields, filled by the text subsystem; until it
// installs its table no object counts as an edit field bound to a variable.
struct EditFieldHooks {
    // The variable reference an edit field shows, or null (the field's
    // object is of kind KindEditText).
    const char* (*variableOf)(PlacedObject& field);
    // Whether the field's text differs from `text`.
    bool (*textDiffers)(PlacedObject& field, const char* text);
    // The field shows `text` now (and is marked for redraw).
    void (*setText)(PlacedObject& field, const char* text);
    // First visible line (0-based) and the largest it may be.
    int32_t (*scroll)(PlacedObject& field);
    int32_t (*maxScroll)(PlacedObject& field);
    // Sets the first visible line (already clamped) and marks for redraw.
    void (*setScroll)(PlacedObject& field, int32_t line);
};
void InstallEditFieldHooks(const EditFieldHooks& hooks);
const EditFieldHooks& EditFields();

}  // namespace vorla
