// The action interpreter. RunActions drains the display's queue level by
// level: OpCallFrame suspends the running list (its queue entry stays at the
// head with its start moved past the call) and opens a new level whose queue
// holds the called frame's lists; when that level runs dry the caller
// resumes where it left off, with its target override intact.
//
// Lists are read in place. Every read is bounded by the tag body the list
// came from: a record whose header or length passes the body's end, an
// operand outside it and a jump out of it all end the list, as its 0 code
// would.
//
// Frame actions can remove the very timelines the run is using (a clip's
// action sends its parent to a frame without it). The display's queue
// learns of that through CancelActions; the call levels' own queues and
// the target overrides are checked against the registered timelines after
// every action that can remove objects, and before a suspended level goes
// on.
#include "script/interpreter.h"

#include <cstring>

#include "core/display.h"
#include "core/model_procs.h"
#include "core/movie.h"
#include "core/names.h"
#include "core/sprites.h"
#include "core/stage.h"
#include "core/tag_codes.h"
#include "core/tag_reader.h"
#include "core/timeline.h"
#include "platform/memory.h"
#include "script/properties.h"
#include "script/variables.h"

namespace vorla {

// ---------------------------------------------------------------------------
// The value stack.

namespace {

// Takes ownership of `text`; a stack that cannot grow drops it.
void PushOwned(ValueStack& stack, char* text) {
    if (!text) return;
    if (stack.count == stack.capacity) {
        const uint32_t capacity = stack.capacity ? stack.capacity * 2 : kValueStackInitial;
        char** entries = capacity > stack.capacity && capacity <= (1u << 28)
                             ? static_cast<char**>(MemAlloc(capacity * sizeof(char*)))
                             : nullptr;
        if (!entries) {
            MemFree(text);
            return;
        }
        if (stack.count) std::memcpy(entries, stack.entries, stack.count * sizeof(char*));
        MemFree(stack.entries);
        stack.entries = entries;
        stack.capacity = capacity;
    }
    stack.entries[stack.count++] = text;
}

}  // namespace

void PushString(ValueStack& stack, const char* text) {
    PushOwned(stack, CopyText(text ? text : ""));
}

void PushNumber(ValueStack& stack, double x) {
    PushOwned(stack, NumberToText(x));
}

char* PopString(ValueStack& stack) {
    if (stack.count == 0) return CopyText("");
    return stack.entries[--stack.count];
}

double PopNumber(ValueStack& stack) {
    char* text = PopString(stack);
    double x = 0;
    if (!text || !TextToNumber(text, x)) x = 0;
    MemFree(text);
    return x;
}

int32_t PopInteger(ValueStack& stack) {
    return TruncateToInteger(PopNumber(stack));
}

void ValueStackDestroy(ValueStack& stack) {
    for (uint32_t i = 0; i < stack.count; i++)
        MemFree(stack.entries[i]);
    MemFree(stack.entries);
    stack = ValueStack{};
}

void ScriptInit(ScriptState& script, Clock* clock) {
    script.stack = ValueStack{};
    script.halted = false;
    script.clock = clock;
    script.startTime = clock ? ClockNowMs(*clock) : 0;
    script.random = RandomState{};
    script.urlRequest = nullptr;
    for (CallLevel& level : script.levels)
        level = CallLevel{};
}

void ScriptDestroy(ScriptState& script) {
    ValueStackDestroy(script.stack);
}

// ---------------------------------------------------------------------------
// Frame references.

bool ResolveFrameReference(Stage& stage, Timeline* current, const char* reference,
                           Timeline*& timeline, int32_t& frame) {
    Timeline* t = current ? current : &stage;
    const char* part = reference;
    if (const char* colon = std::strchr(reference, ':')) {
        const size_t n = static_cast<size_t>(colon - reference);
        char* path = static_cast<char*>(MemAlloc(n + 1));
        if (!path) return false;
        std::memcpy(path, reference, n);
        path[n] = 0;
        t = ResolvePath(stage, current, path);
        MemFree(path);
        part = colon + 1;
    }
    if (!t) return false;
    int64_t index;
    int32_t number;
    if (TextToInteger(part, number))
        index = int64_t{number} - 1;
    else
        index = FindFrameLabel(*t, part);
    if (index < 0) return false;
    timeline = t;
    frame = static_cast<int32_t>(index);
    return true;
}

// ---------------------------------------------------------------------------
// The run.

namespace {

// The longest text OpJoin makes. Only joins make texts longer than the
// movie's own strings, and a list that joins a text to itself doubles it on
// every pass.
constexpr size_t kMaxJoinedText = size_t{1} << 20;

// An owned text that goes when the action is done with it.
struct Text {
    char* p;
    explicit Text(char* text) : p(text) {}
    ~Text() { MemFree(p); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    const char* c() const { return p ? p : ""; }
    char* Take() {
        char* t = p;
        p = nullptr;
        return t;
    }
};

struct Run {
    Stage& stage;
    ScriptState& script;
    ValueStack& stack;
    int32_t depth = 1;
    uint32_t actions = 0;
    UrlRequest requests[kMaxUrlRequests];
    uint32_t requestCount = 0;
    // Per level: where the running (or suspended) list began, which bounds
    // its jumps back. From level 2 on: the timeline whose frame was called
    // and what its lists lived in when the level was made.
    const uint8_t* origin[kMaxCallDepth + 1];
    Timeline* called[kMaxCallDepth + 1];
    Movie* calledOwner[kMaxCallDepth + 1];
    const uint8_t* calledBuffer[kMaxCallDepth + 1];

    Run(Stage& s, ScriptState& sc) : stage(s), script(sc), stack(sc.stack) {}
};

bool Registered(const Display& display, const Timeline* t) {
    for (const Timeline* r = display.timelines; r; r = r->nextTimeline)
        if (r == t) return true;
    return false;
}

// Whether the lists of level d (2 and up) still belong to a live timeline.
bool CalledAlive(const Run& run, int32_t d) {
    const Timeline* t = run.called[d];
    return Registered(run.stage.displayState, t) && t->owner == run.calledOwner[d] &&
           run.calledOwner[d] && run.calledOwner[d]->buffer == run.calledBuffer[d];
}

bool ListAlive(const Run& run, int32_t d) {
    if (d > 1) return CalledAlive(run, d);
    const ActionQueue& q = *run.script.levels[1].queue;
    return q.head != q.tail && q.blocks[q.head & q.mask] != nullptr;
}

void CheckOverride(Run& run, int32_t d) {
    CallLevel& level = run.script.levels[d];
    if (level.targetOverride && !Registered(run.stage.displayState, level.targetOverride))
        level.targetOverride = nullptr;
}

// Operands of one record: from after its length field up to the end of the
// tag body (an action may read past its own length, never past the body).
struct Operands {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;

    bool Have(size_t n) {
        if (ok && static_cast<size_t>(end - p) >= n) return true;
        ok = false;
        return false;
    }
    uint8_t U8() { return Have(1) ? *p++ : 0; }
    uint16_t U16() {
        if (!Have(2)) return 0;
        const uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    float F32() {
        if (!Have(4)) return 0;
        const uint32_t bits =
            uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        p += 4;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // A string whose NUL lies inside the body; otherwise the list ends.
    const char* String() {
        if (!ok) return "";
        const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
        if (!nul) {
            ok = false;
            return "";
        }
        const char* s = reinterpret_cast<const char*>(p);
        p = static_cast<const uint8_t*>(nul) + 1;
        return s;
    }
};

enum class Step {
    kNext,    // go on with the next record
    kCut,     // an operand lies outside the body: the list ends here, as at a 0
    kGone,    // the action took the list's own timeline away
    kCalled,  // a new level was entered
};

enum class ListEnd { kDone, kCalled, kHalted };

// What the list at level d is running: where, for whom.
struct ListState {
    int32_t d;
    Timeline* owner;
    const uint8_t* base;  // the list's first byte (bounds jumps)
    int64_t size;         // bytes from base to the body's end
    int64_t next;         // where the next record starts; jumps move it
    uint32_t skip;        // records a wait still passes over
};

Timeline* CurrentTarget(const Run& run, const ListState& list) {
    const CallLevel& level = run.script.levels[list.d];
    return level.overrideSet ? level.targetOverride : list.owner;
}

void SetTarget(Run& run, const ListState& list, const char* path) {
    CallLevel& level = run.script.levels[list.d];
    if (!*path) {
        level.overrideSet = false;
        level.targetOverride = nullptr;
        return;
    }
    level.overrideSet = true;
    // Relative to the list's own timeline, never to an earlier override.
    level.targetOverride = ResolvePath(run.stage, list.owner, path);
}

int32_t LoadedFrames(const Timeline& t) {
    return t.owner ? t.owner->lastLoadedFrame : -1;
}

// After an action that can remove objects: whether the list may go on.
Step AfterChange(Run& run, const ListState& list) {
    CheckOverride(run, list.d);
    return ListAlive(run, list.d) ? Step::kNext : Step::kGone;
}

// ---- URL requests.

// "_level3" or "_vorla" with nothing after its first "/".
bool NamesLevelOnly(const char* s) {
    if (ParseLevelName(s) < 0) return false;
    const char* slash = std::strchr(s, '/');
    return !slash || slash[1] == 0;
}

// "scheme://host" with no "/" after the host.
bool EndsAtHost(const char* url) {
    const char* sep = std::strstr(url, "://");
    if (!sep || sep == url) return false;
    for (const char* p = url; p < sep; p++)
        if (*p == '/') return false;
    return std::strchr(sep + 3, '/') == nullptr;
}

char* Concat(const char* a, const char* b, const char* c, const char* d) {
    const size_t na = std::strlen(a), nb = std::strlen(b), nc = std::strlen(c), nd = std::strlen(d);
    char* s = static_cast<char*>(MemAlloc(na + nb + nc + nd + 1));
    if (!s) return nullptr;
    std::memcpy(s, a, na);
    std::memcpy(s + na, b, nb);
    std::memcpy(s + na + nb, c, nc);
    std::memcpy(s + na + nb + nc, d, nd);
    s[na + nb + nc + nd] = 0;
    return s;
}

// Takes ownership of the texts; records them while there is room.
void AddRequest(Run& run, char* url, char* target, char* postData, uint8_t flags, bool wantPost) {
    if (run.requestCount >= kMaxUrlRequests || !url || !target || (wantPost && !postData)) {
        MemFree(url);
        MemFree(target);
        MemFree(postData);
        return;
    }
    run.requests[run.requestCount++] = UrlRequest{url, target, postData, flags};
}

void FetchUrlExpr(Run& run, const ListState& list, uint8_t flags) {
    Text target(PopString(run.stack));
    Text url(PopString(run.stack));
    if (run.requestCount >= kMaxUrlRequests) return;
    Stage& stage = run.stage;
    Timeline* current = CurrentTarget(run, list);
    const char* t = target.c();
    char* where = nullptr;
    if (flags & kUrlSpriteTarget) {
        if (NamesLevelOnly(t)) {
            flags &= static_cast<uint8_t>(~kUrlSpriteTarget);
            where = CopyText(t);
        } else if (std::strcmp(t, "/") == 0) {
            flags &= static_cast<uint8_t>(~kUrlSpriteTarget);
            Timeline* root = ResolvePath(stage, current, "/");
            if (root && root->rootObject && IsMovie(*root) && root->levelNumber > 0)
                where = AbsolutePath(*root->rootObject);
            else
                where = CopyText("_level0");
        } else {
            Timeline* resolved = ResolvePath(stage, current, t);
            if (!resolved || !resolved->rootObject) return;
            where = AbsolutePath(*resolved->rootObject);
            if (where && std::strcmp(where, "/") == 0) {
                MemFree(where);
                where = CopyText("_level0");
                flags &= static_cast<uint8_t>(~kUrlSpriteTarget);
            } else if (where && NamesLevelOnly(where)) {
                flags &= static_cast<uint8_t>(~kUrlSpriteTarget);
            }
        }
    } else {
        where = CopyText(t);
    }
    const bool hasVariables = current && current->variablesHead;
    switch (flags & kUrlMethodMask) {
        case 1:
            if (hasVariables) {
                Text encoded(EncodeVariables(*current));
                if (!encoded.p) {
                    MemFree(where);
                    return;
                }
                AddRequest(run, Concat(url.c(), EndsAtHost(url.c()) ? "/" : "", "?", encoded.c()),
                           where, nullptr, flags, false);
                return;
            }
            break;
        case 2:
            AddRequest(run, url.Take(), where,
                       hasVariables ? EncodeVariables(*current) : CopyText(""), flags, true);
            return;
        default:
            break;
    }
    AddRequest(run, url.p ? url.Take() : CopyText(""), where, nullptr, flags, false);
}

// ---- OpCallFrame.

Step CallFrame(Run& run, ListState& list) {
    Text reference(PopString(run.stack));
    if (list.d >= kMaxCallDepth) return Step::kNext;
    Timeline* t;
    int32_t f;
    if (!ResolveFrameReference(run.stage, CurrentTarget(run, list), reference.c(), t, f))
        return Step::kNext;
    // Taken up again, the entry resumes after this record.
    ActionQueue& caller = *run.script.levels[list.d].queue;
    caller.blocks[caller.head & caller.mask] = list.base + list.next;
    ActionQueue* queue = MemNew<ActionQueue>();
    if (!queue || !ActionQueueInit(*queue)) {
        // No room for the level: it is as if the frame had no actions.
        MemDelete(queue);
        return Step::kNext;
    }
    QueueFrameActions(*queue, *t, f);
    const int32_t d = list.d + 1;
    run.script.levels[d] = CallLevel{queue, nullptr, false};
    run.called[d] = t;
    run.calledOwner[d] = t->owner;
    run.calledBuffer[d] = t->owner ? t->owner->buffer : nullptr;
    run.depth = d;
    return Step::kCalled;
}

// ---- One action.

void PushTruth(ValueStack& stack, bool value) {
    PushString(stack, value ? "1" : "0");
}

Timeline* PopPath(Run& run, const ListState& list) {
    Text path(PopString(run.stack));
    return ResolvePath(run.stage, CurrentTarget(run, list), path.c());
}

Step Execute(Run& run, ListState& list, uint8_t code, Operands& ops) {
    Stage& stage = run.stage;
    ValueStack& stack = run.stack;
    const uint32_t codePage = stage.codePage;
    Timeline* target = CurrentTarget(run, list);
    switch (code) {
        case OpStepForward:
        case OpStepBack:
            if (!target) return Step::kNext;
            GotoFrame(*target, target->currentFrame + (code == OpStepForward ? 1 : -1));
            return AfterChange(run, list);
        case OpPlay:
            if (!target) return Step::kNext;
            Play(*target);
            return AfterChange(run, list);
        case OpStop:
            if (target) Stop(*target);
            return Step::kNext;
        case OpToggleQuality:
            stage.highQuality = !stage.highQuality;
            UpdateView(stage, Refresh::kInvalidate);
            return Step::kNext;
        case OpSilence:
            Model().stopAllSounds(stage);
            return Step::kNext;
        case OpAdd:
        case OpSubtract:
        case OpMultiply:
        case OpDivide: {
            const double a = PopNumber(stack);
            const double b = PopNumber(stack);
            if (code == OpAdd)
                PushNumber(stack, b + a);
            else if (code == OpSubtract)
                PushNumber(stack, b - a);
            else if (code == OpMultiply)
                PushNumber(stack, b * a);
            else if (a == 0)
                PushString(stack, "#ERROR#");
            else
                PushNumber(stack, b / a);
            return Step::kNext;
        }
        case OpNumEqual:
        case OpNumLess: {
            const double a = PopNumber(stack);
            const double b = PopNumber(stack);
            PushTruth(stack, code == OpNumEqual ? b == a : b < a);
            return Step::kNext;
        }
        case OpAnd:
        case OpOr: {
            const int32_t a = PopInteger(stack);
            const int32_t b = PopInteger(stack);
            PushTruth(stack, code == OpAnd ? (a != 0 && b != 0) : (a != 0 || b != 0));
            return Step::kNext;
        }
        case OpNot:
            PushTruth(stack, PopNumber(stack) == 0);
            return Step::kNext;
        case OpTextEqual:
        case OpTextLess: {
            Text a(PopString(stack));
            Text b(PopString(stack));
            const int c = std::strcmp(b.c(), a.c());  // unsigned bytes
            PushTruth(stack, code == OpTextEqual ? c == 0 : c < 0);
            return Step::kNext;
        }
        case OpTextLength:
        case OpTextLengthMb: {
            Text a(PopString(stack));
            PushNumber(stack, TextLength(a.c(), code == OpTextLengthMb, codePage));
            return Step::kNext;
        }
        case OpTextSlice:
        case OpTextSliceMb: {
            const int32_t count = PopInteger(stack);
            const int32_t index = PopInteger(stack);
            Text text(PopString(stack));
            const int64_t start = int64_t{index} - 1;
            PushOwned(stack, TextSlice(text.c(), start < 0 ? -1 : static_cast<int32_t>(start),
                                       count, code == OpTextSliceMb, codePage));
            return Step::kNext;
        }
        case OpDiscard:
        case OpDiscardAlt:
            MemFree(PopString(stack));
            return Step::kNext;
        case OpTruncate:
            PushNumber(stack, PopInteger(stack));
            return Step::kNext;
        case OpGetVar: {
            Text name(PopString(stack));
            char* value = GetVariable(stage, target, name.c());
            if (value)
                PushOwned(stack, value);
            else
                PushString(stack, "");
            return Step::kNext;
        }
        case OpSetVar: {
            Text value(PopString(stack));
            Text name(PopString(stack));
            SetVariable(stage, target, name.c(), value.c(), true);
            return Step::kNext;
        }
        case OpTargetFromStack: {
            Text path(PopString(stack));
            SetTarget(run, list, path.c());
            return Step::kNext;
        }
        case OpJoin: {
            Text a(PopString(stack));
            Text b(PopString(stack));
            // Joining a text to itself in a loop doubles it each time; past
            // the limit the result is treated as one that could not be
            // allocated.
            if (std::strlen(a.c()) + std::strlen(b.c()) > kMaxJoinedText)
                PushString(stack, "");
            else
                PushOwned(stack, JoinText(b.c(), a.c()));
            return Step::kNext;
        }
        case OpGetProp: {
            const int32_t index = PopInteger(stack);
            Timeline* t = PopPath(run, list);
            char* value = GetProperty(stage, t, index);
            if (value)
                PushOwned(stack, value);
            else
                PushString(stack, "");
            return Step::kNext;
        }
        case OpSetProp: {
            Text value(PopString(stack));
            const int32_t index = PopInteger(stack);
            Timeline* t = PopPath(run, list);
            SetProperty(stage, t, index, value.c());
            return Step::kNext;
        }
        case OpDuplicateClip: {
            const int32_t depth = PopInteger(stack);
            Text name(PopString(stack));
            Timeline* source = PopPath(run, list);
            if (depth < 0 || !source) return Step::kNext;
            DuplicateClipAction(source, name.c(), depth);
            return AfterChange(run, list);
        }
        case OpRemoveClip: {
            Timeline* clip = PopPath(run, list);
            if (!clip) return Step::kNext;
            RemoveClipAction(clip);
            return AfterChange(run, list);
        }
        case OpDragStart: {
            Timeline* t = PopPath(run, list);
            const int32_t lock = PopInteger(stack);
            const int32_t constrain = PopInteger(stack);
            int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            if (constrain == 1) {
                y2 = PopInteger(stack);
                x2 = PopInteger(stack);
                y1 = PopInteger(stack);
                x1 = PopInteger(stack);
            }
            if (t) StartDrag(stage, t, lock == 1, constrain == 1, x1, y1, x2, y2);
            return Step::kNext;
        }
        case OpDragStop:
            StopDrag(stage);
            return Step::kNext;
        case OpRandom: {
            const int32_t n = PopInteger(stack);
            const uint32_t now = run.script.clock ? ClockNowMs(*run.script.clock) : 0;
            PushNumber(stack, RandomBelow(run.script.random, n, now));
            return Step::kNext;
        }
        case OpCharCode:
        case OpCharCodeMb: {
            Text a(PopString(stack));
            PushNumber(stack, CharCode(a.c(), code == OpCharCodeMb, codePage));
            return Step::kNext;
        }
        case OpCodeChar:
        case OpCodeCharMb:
            PushOwned(stack, CodeToText(PopInteger(stack), code == OpCodeCharMb));
            return Step::kNext;
        case OpElapsed: {
            const uint32_t now = run.script.clock ? ClockNowMs(*run.script.clock) : 0;
            PushNumber(stack, (now - run.script.startTime) & 0x7FFFFFFFu);
            return Step::kNext;
        }
        case OpGotoFrame: {
            const uint16_t frame = ops.U16();
            if (!ops.ok) return Step::kCut;
            if (!target) return Step::kNext;
            GotoFrame(*target, frame);
            return AfterChange(run, list);
        }
        case OpFetchUrl: {
            const char* url = ops.String();
            const char* where = ops.String();
            if (!ops.ok) return Step::kCut;
            if (run.requestCount < kMaxUrlRequests)
                AddRequest(run, CopyText(url), CopyText(where), nullptr, 0, false);
            return Step::kNext;
        }
        case OpWaitFrame: {
            const uint16_t frame = ops.U16();
            const uint8_t skip = ops.U8();
            if (!ops.ok) return Step::kCut;
            if (target && LoadedFrames(*target) < frame) list.skip = skip;
            return Step::kNext;
        }
        case OpTarget: {
            const char* path = ops.String();
            if (!ops.ok) return Step::kCut;
            SetTarget(run, list, path);
            return Step::kNext;
        }
        case OpGotoLabel: {
            const char* label = ops.String();
            if (!ops.ok) return Step::kCut;
            if (!target) return Step::kNext;
            const int32_t frame = FindFrameLabel(*target, label);
            if (frame < 0) return Step::kNext;
            GotoFrame(*target, frame);
            return AfterChange(run, list);
        }
        case OpWaitFrameExpr: {
            const uint8_t skip = ops.U8();
            if (!ops.ok) return Step::kCut;
            Text reference(PopString(stack));
            Timeline* t;
            int32_t frame;
            // The reference may name another movie's frame; what has arrived
            // is asked of the current target's movie all the same.
            if (ResolveFrameReference(stage, target, reference.c(), t, frame) &&
                LoadedFrames(target ? *target : *t) < frame)
                list.skip = skip;
            return Step::kNext;
        }
        case OpPush: {
            const uint8_t type = ops.U8();
            if (type == 0) {
                const char* text = ops.String();
                if (!ops.ok) return Step::kCut;
                PushString(stack, text);
            } else if (type == 1) {
                const float x = ops.F32();
                if (!ops.ok) return Step::kCut;
                PushNumber(stack, x);
            } else if (!ops.ok) {
                return Step::kCut;
            }
            return Step::kNext;
        }
        case OpJump:
        case OpJumpIf: {
            const int16_t offset = static_cast<int16_t>(ops.U16());
            if (!ops.ok) return Step::kCut;
            if (code == OpJump || PopNumber(stack) != 0) list.next += offset;
            return Step::kNext;
        }
        case OpFetchUrlExpr: {
            const uint8_t flags = ops.U8();
            if (!ops.ok) return Step::kCut;
            FetchUrlExpr(run, list, flags);
            return Step::kNext;
        }
        case OpCallFrame:
            return CallFrame(run, list);
        case OpGotoExpr: {
            const uint8_t play = ops.U8();
            if (!ops.ok) return Step::kCut;
            Text reference(PopString(stack));
            Timeline* t;
            int32_t frame;
            if (!ResolveFrameReference(stage, target, reference.c(), t, frame)) return Step::kNext;
            GotoFrame(*t, frame);
            // The jump may have taken the named timeline itself away.
            if (play && Registered(stage.displayState, t)) Play(*t);
            return AfterChange(run, list);
        }
        default:
            return Step::kNext;  // not an action we know: passed over by its length
    }
}

// Runs one list from `start` until its end, a call or the halt.
ListEnd RunList(Run& run, int32_t d, const uint8_t* start, const uint8_t* end, Timeline* owner) {
    ListState list{d, owner, run.origin[d], end - run.origin[d], start - run.origin[d], 0};
    int64_t at = list.next;
    for (;;) {
        // The record header and its length must lie inside the body.
        if (at < 0 || at >= list.size) return ListEnd::kDone;
        const uint8_t* record = list.base + at;
        const uint8_t code = record[0];
        if (code == OpEnd) return ListEnd::kDone;
        Operands ops{record + 1, list.base + list.size};
        if (code >= 0x80) {
            if (at + 3 > list.size) return ListEnd::kDone;
            const uint16_t length = static_cast<uint16_t>(record[1] | record[2] << 8);
            list.next = at + 3 + length;
            if (list.next > list.size) return ListEnd::kDone;
            ops.p = record + 3;
        } else {
            list.next = at + 1;
        }
        Step step = Step::kNext;
        if (list.skip > 0)
            list.skip--;
        else
            step = Execute(run, list, code, ops);
        if (step == Step::kCut) return ListEnd::kDone;
        if (++run.actions > kMaxActionsPerRun) run.script.halted = true;
        if (step == Step::kCalled) return ListEnd::kCalled;
        if (run.script.halted) return ListEnd::kHalted;
        if (step == Step::kGone) return ListEnd::kDone;
        at = list.next;
    }
}

void CloseLevel(ScriptState& script, int32_t d) {
    CallLevel& level = script.levels[d];
    if (d > 1 && level.queue) {
        ActionQueueDestroy(*level.queue);
        MemDelete(level.queue);
    }
    level = CallLevel{};
}

}  // namespace

void RunActions(Stage& stage, ScriptState& script, int32_t& busy) {
    if (!stage.started) return;
    ActionQueue& main = stage.displayState.actionQueue;
    if (script.halted) {
        main.head = main.tail = 0;
        return;
    }
    if (busy > 0) return;
    busy++;
    Run run(stage, script);
    script.levels[1] = CallLevel{&main, nullptr, false};
    bool resume = false;
    while (run.depth > 0) {
        const int32_t d = run.depth;
        CallLevel& level = script.levels[d];
        ActionQueue& q = *level.queue;
        if (q.head == q.tail) {
            CloseLevel(script, d);
            run.depth--;
            resume = run.depth > 0;
            continue;
        }
        const uint32_t slot = q.head & q.mask;
        const uint8_t* block = q.blocks[slot];
        if (d > 1 && !CalledAlive(run, d)) {
            q.head = q.tail;  // every list of this level belonged to that timeline
            resume = false;
            continue;
        }
        if (!block) {
            q.head++;
            resume = false;
            continue;
        }
        if (resume) {
            resume = false;
            CheckOverride(run, d);
        } else {
            level.targetOverride = nullptr;
            level.overrideSet = false;
            run.origin[d] = block;
        }
        const ListEnd end = RunList(run, d, block, q.ends[slot], q.timelines[slot]);
        if (end == ListEnd::kCalled) continue;
        if (end == ListEnd::kHalted) {
            for (int32_t open = run.depth; open > 0; open--)
                CloseLevel(script, open);
            break;
        }
        q.head++;
    }
    busy--;
    for (uint32_t i = 0; i < run.requestCount; i++) {
        UrlRequest& r = run.requests[i];
        if (script.urlRequest) script.urlRequest(stage, r);
        MemFree(r.url);
        MemFree(r.target);
        MemFree(r.postData);
    }
}

void QueueFrameActions(ActionQueue& queue, Timeline& t, int32_t f) {
    if (!t.reader.data) return;
    TagReader r;
    TagReaderInit(r, t.reader.data, t.firstTagOffset);
    int32_t frames = 0;
    while (ReadTagHeader(r, t.available) >= 0) {
        if (r.tagCode == TagEnd) break;
        if (r.tagCode == TagShowFrame) {
            if (frames == f) break;
            frames++;
        } else if (r.tagCode == TagActions && frames == f) {
            EnqueueActions(queue, r.data + r.pos, r.data + r.tagEnd, &t);
        }
        r.pos = r.tagEnd;
    }
}

}  // namespace vorla
