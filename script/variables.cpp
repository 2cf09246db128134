// Variables, references and paths. A reference "path:name" names a variable
// of the timeline the path resolves to; a name with a "." suffix addresses
// the scroll position of the edit field bound to the part before it. Every
// assignment is followed by a walk of the whole display that hands the new
// value to the edit fields showing that variable.
#include "script/variables.h"

#include <cstring>

#include "core/character.h"
#include "core/display.h"
#include "core/names.h"
#include "core/placed_object.h"
#include "core/sprites.h"
#include "core/stage.h"
#include "core/timeline.h"
#include "platform/memory.h"
#include "script/values.h"

namespace vorla {

namespace {

// Paths up to this length are split off on the stack; longer ones take a
// heap copy.
constexpr size_t kPathOnStack = 256;

// AbsolutePath collects at most this many objects on the way up.
constexpr int32_t kMaxPathObjects = 256;

// The next object after `o` in a depth-first walk from `root`, each object
// before its children; null at the end.
PlacedObject* NextInWalk(PlacedObject* o, PlacedObject* root) {
    if (o->firstChild) return o->firstChild;
    while (o != root) {
        if (o->next) return o->next;
        o = o->parent;
        if (!o) return nullptr;
    }
    return nullptr;
}

// Whether the edit field `o` shows variable (timeline, name), the name being
// the first `length` bytes of `name`.
bool FieldShows(Stage& stage, PlacedObject& o, const Timeline& timeline, const char* name,
                size_t length) {
    if (!o.character || o.character->kind != KindEditText) return false;
    const char* reference = EditFields().variableOf(o);
    if (!reference) return false;
    const char* fieldName = nullptr;
    Timeline* t = SplitReference(stage, reference, o.timeline, &fieldName);
    return t == &timeline && NamesEqualN(name, length, fieldName);
}

// The first edit field bound to (timeline, name[0..length)), or null.
PlacedObject* FindBoundField(Stage& stage, const Timeline& timeline, const char* name,
                             size_t length) {
    PlacedObject* root = &stage.displayState.root;
    for (PlacedObject* o = root; o; o = NextInWalk(o, root))
        if (FieldShows(stage, *o, timeline, name, length)) return o;
    return nullptr;
}

void NotifyFields(Stage& stage, const Timeline& timeline, const char* name, const char* value,
                  bool fromScript) {
    const EditFieldHooks& hooks = EditFields();
    size_t length = std::strlen(name);
    PlacedObject* root = &stage.displayState.root;
    for (PlacedObject* o = root; o; o = NextInWalk(o, root)) {
        // Typing changed the focused field's variable: that field already
        // shows the value.
        if (!fromScript && o == stage.focusedField) continue;
        if (!FieldShows(stage, *o, timeline, name, length)) continue;
        if (hooks.textDiffers(*o, value)) hooks.setText(*o, value);
    }
}

// ".scroll" or ".maxscroll" read as the field's line + 1.
char* ReadScroll(Stage& stage, const Timeline& timeline, const char* name, const char* dot) {
    bool maxScroll = NamesEqual(dot, ".maxscroll");
    if (!maxScroll && !NamesEqual(dot, ".scroll")) return nullptr;
    PlacedObject* field = FindBoundField(stage, timeline, name, static_cast<size_t>(dot - name));
    if (!field) return nullptr;
    int32_t line = maxScroll ? EditFields().maxScroll(*field) : EditFields().scroll(*field);
    return IntegerToText(static_cast<int32_t>(static_cast<uint32_t>(line) + 1u));
}

void WriteScroll(Stage& stage, const Timeline& timeline, const char* name, const char* dot,
                 const char* value) {
    int32_t v;
    if (!NamesEqual(dot, ".scroll") || !TextToInteger(value, v)) return;
    PlacedObject* field = FindBoundField(stage, timeline, name, static_cast<size_t>(dot - name));
    if (!field) return;
    int64_t limit = EditFields().maxScroll(*field);
    int64_t line = int64_t{v} - 1;
    if (line > limit) line = limit;
    if (line < 0) line = 0;
    EditFields().setScroll(*field, static_cast<int32_t>(line));
}

bool Unreserved(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

size_t EncodedLength(const char* s) {
    size_t n = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(s); *p; p++)
        n += (Unreserved(*p) || *p == ' ') ? 1 : 3;
    return n;
}

char* Encode(char* out, const char* s) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(s); *p; p++) {
        if (Unreserved(*p)) {
            *out++ = static_cast<char>(*p);
        } else if (*p == ' ') {
            *out++ = '+';
        } else {
            *out++ = '%';
            *out++ = kHex[*p >> 4];
            *out++ = kHex[*p & 15];
        }
    }
    return out;
}

int32_t HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes from `p` up to the first unescaped byte of `stops` or the end
// into `out` (NUL-terminated); returns where decoding stopped. An escape
// takes its following bytes whatever they are, stop bytes included, and is
// dropped when they are not hexadecimal; it never reads past the NUL.
const char* DecodePart(const char* p, const char* stops, char* out) {
    while (*p && !std::strchr(stops, *p)) {
        if (*p == '+') {
            *out++ = ' ';
            p++;
        } else if (*p == '%') {
            if (!p[1]) {
                p++;
                break;
            }
            int32_t high = HexValue(p[1]);
            if (high < 0) {
                p += 2;
                continue;
            }
            if (!p[2]) {
                p += 2;
                break;
            }
            int32_t low = HexValue(p[2]);
            if (low >= 0) *out++ = static_cast<char>(high * 16 + low);
            p += 3;
        } else {
            *out++ = *p++;
        }
    }
    *out = 0;
    return p;
}

}  // namespace

Timeline* ResolvePath(Stage& stage, Timeline* current, const char* path) {
    if (!*path) return current ? current : &stage;
    PlacedObject* start = current ? current->rootObject : stage.rootObject;
    if (!start) return nullptr;
    return FindTarget(*start, path);
}

Timeline* SplitReference(Stage& stage, const char* reference, Timeline* base, const char** name) {
    const char* colon = std::strchr(reference, ':');
    if (!colon) {
        *name = reference;
        return base ? base : &stage;
    }
    *name = colon + 1;
    size_t length = static_cast<size_t>(colon - reference);
    char onStack[kPathOnStack];
    char* path = onStack;
    if (length >= kPathOnStack) {
        path = static_cast<char*>(MemAlloc(length + 1));
        if (!path) return nullptr;
    }
    std::memcpy(path, reference, length);
    path[length] = 0;
    Timeline* t = ResolvePath(stage, base, path);
    if (path != onStack) MemFree(path);
    return t;
}

Variable* FindVariable(const Timeline& timeline, const char* name) {
    for (Variable* v = timeline.variablesHead; v; v = v->next)
        if (NamesEqual(v->name, name)) return v;
    return nullptr;
}

char* GetVariable(Stage& stage, Timeline* base, const char* reference) {
    const char* name = nullptr;
    Timeline* t = SplitReference(stage, reference, base, &name);
    if (!t) return nullptr;
    if (const char* dot = std::strchr(name, '.')) return ReadScroll(stage, *t, name, dot);
    Variable* v = FindVariable(*t, name);
    return v ? CopyText(v->value) : nullptr;
}

void SetVariable(Stage& stage, Timeline* base, const char* reference, const char* value,
                 bool fromScript) {
    const char* name = nullptr;
    Timeline* t = SplitReference(stage, reference, base, &name);
    if (!t) return;
    if (const char* dot = std::strchr(name, '.')) {
        WriteScroll(stage, *t, name, dot, value);
        return;
    }
    StoreVariable(stage, *t, name, value, fromScript);
}

void StoreVariable(Stage& stage, Timeline& timeline, const char* name, const char* value,
                   bool fromScript) {
    Variable* v = FindVariable(timeline, name);
    char* copy = CopyText(value);
    if (!copy) return;
    if (v) {
        MemFree(v->value);
        v->value = copy;
    } else {
        v = static_cast<Variable*>(MemAlloc(sizeof(Variable)));
        char* nameCopy = CopyText(name);
        if (!v || !nameCopy) {
            MemFree(v);
            MemFree(nameCopy);
            MemFree(copy);
            return;
        }
        v->next = nullptr;
        v->name = nameCopy;
        v->value = copy;
        if (timeline.variablesTail)
            timeline.variablesTail->next = v;
        else
            timeline.variablesHead = v;
        timeline.variablesTail = v;
    }
    NotifyFields(stage, timeline, v->name, v->value, fromScript);
}

char* AbsolutePath(const PlacedObject& object) {
    const PlacedObject* chain[kMaxPathObjects];
    int32_t count = 0;
    const PlacedObject* o = &object;
    // The display root (no parent) belongs to no level and names nothing.
    while (o && o->parent && count < kMaxPathObjects &&
           !(o->character && o->character->kind == KindLevelRoot)) {
        chain[count++] = o;
        o = o->parent;
    }
    uint32_t level = 0;
    if (o && o->character && o->character->kind == KindLevelRoot) {
        if (o->timeline)
            level = o->timeline->levelNumber;
        else if (o->character->owner)
            level = static_cast<const Timeline*>(o->character->owner)->levelNumber;
    }
    char digits[12];
    int32_t digitCount = 0;
    for (uint32_t n = level; n; n /= 10)
        digits[digitCount++] = static_cast<char>('0' + n % 10);
    size_t length = level ? 6 + static_cast<size_t>(digitCount) : 0;
    for (int32_t i = 0; i < count; i++)
        length += 1 + (chain[i]->name ? std::strlen(chain[i]->name) : 1);
    if (length == 0) length = 1;
    char* text = static_cast<char*>(MemAlloc(length + 1));
    if (!text) return nullptr;
    char* out = text;
    if (level) {
        std::memcpy(out, "_level", 6);
        out += 6;
        while (digitCount > 0)
            *out++ = digits[--digitCount];
    }
    for (int32_t i = count - 1; i >= 0; i--) {
        *out++ = '/';
        const char* name = chain[i]->name ? chain[i]->name : "?";
        size_t n = std::strlen(name);
        std::memcpy(out, name, n);
        out += n;
    }
    if (out == text) *out++ = '/';
    *out = 0;
    return text;
}

char* EncodeVariables(const Timeline& timeline) {
    size_t length = 0;
    for (const Variable* v = timeline.variablesHead; v; v = v->next) {
        if (!v->name || !v->value) continue;
        if (v != timeline.variablesHead) length++;
        length += EncodedLength(v->name) + 1 + EncodedLength(v->value);
    }
    char* text = static_cast<char*>(MemAlloc(length + 1));
    if (!text) return nullptr;
    char* out = text;
    for (const Variable* v = timeline.variablesHead; v; v = v->next) {
        if (!v->name || !v->value) continue;
        if (v != timeline.variablesHead) *out++ = '&';
        out = Encode(out, v->name);
        *out++ = '=';
        out = Encode(out, v->value);
    }
    *out = 0;
    return text;
}

void DecodeVariables(Stage& stage, Timeline& timeline, const char* text) {
    // Decoding never lengthens text, so one buffer holds a name and its value.
    size_t length = std::strlen(text);
    char* buffer = static_cast<char*>(MemAlloc(length + 2));
    if (!buffer) return;
    const char* p = text;
    while (*p) {
        char* name = buffer;
        p = DecodePart(p, "=&", name);
        if (*p == '=') p++;
        char* value = name + std::strlen(name) + 1;
        p = DecodePart(p, "&", value);
        if (*p == '&') p++;
        if (*name) StoreVariable(stage, timeline, name, value, true);
    }
    MemFree(buffer);
}

}  // namespace vorla
