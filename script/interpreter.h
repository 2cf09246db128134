// The action interpreter: a stack machine over texts that runs the action
// lists frames and buttons queue. Lists are executed in place in the movie
// buffer; no read of a list leaves the tag body that holds it (a record, an
// operand or a jump that would pass its end ends the list).
//
// RunActions drains the display's queue and everything the drained lists
// call (OpCallFrame opens a further level with a queue of its own, up to
// kMaxCallDepth). A run that executes more than kMaxActionsPerRun actions
// halts scripting for good. URL requests the actions make are collected and
// handed over only once the run is over.
#pragma once

#include <cstdint>

#include "core/action_queue.h"
#include "platform/clock.h"
#include "script/values.h"

namespace vorla {

struct Stage;
struct Timeline;

constexpr uint32_t kMaxActionsPerRun = 200000;
constexpr int32_t kMaxCallDepth = 256;
constexpr uint32_t kMaxUrlRequests = 32;
constexpr uint32_t kValueStackInitial = 128;

enum ActionCode : uint8_t {
    OpEnd = 0x00,
    OpStepForward = 0x04,
    OpStepBack = 0x05,
    OpPlay = 0x06,
    OpStop = 0x07,
    OpToggleQuality = 0x08,
    OpSilence = 0x09,
    OpAdd = 0x0A,
    OpSubtract = 0x0B,
    OpMultiply = 0x0C,
    OpDivide = 0x0D,
    OpNumEqual = 0x0E,
    OpNumLess = 0x0F,
    OpAnd = 0x10,
    OpOr = 0x11,
    OpNot = 0x12,
    OpTextEqual = 0x13,
    OpTextLength = 0x14,
    OpTextSlice = 0x15,
    OpDiscard = 0x17,
    OpTruncate = 0x18,
    OpGetVar = 0x1C,
    OpSetVar = 0x1D,
    OpTargetFromStack = 0x20,
    OpJoin = 0x21,
    OpGetProp = 0x22,
    OpSetProp = 0x23,
    OpDuplicateClip = 0x24,
    OpRemoveClip = 0x25,
    OpDiscardAlt = 0x26,
    OpDragStart = 0x27,
    OpDragStop = 0x28,
    OpTextLess = 0x29,
    OpRandom = 0x30,
    OpTextLengthMb = 0x31,
    OpCharCode = 0x32,
    OpCodeChar = 0x33,
    OpElapsed = 0x34,
    OpTextSliceMb = 0x35,
    OpCharCodeMb = 0x36,
    OpCodeCharMb = 0x37,
    OpGotoFrame = 0x81,
    OpFetchUrl = 0x83,
    OpWaitFrame = 0x8A,
    OpTarget = 0x8B,
    OpGotoLabel = 0x8C,
    OpWaitFrameExpr = 0x8D,
    OpPush = 0x96,
    OpJump = 0x99,
    OpFetchUrlExpr = 0x9A,
    OpJumpIf = 0x9D,
    OpCallFrame = 0x9E,
    OpGotoExpr = 0x9F,
};

// The values: owned texts, kept between runs.
struct ValueStack {
    char** entries = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;  // 0 until the first push, then 128, doubling
};
void PushString(ValueStack& stack, const char* text);
void PushNumber(ValueStack& stack, double x);
// The top entry, now the caller's (MemFree it); an empty stack gives a new
// empty text. Null only when out of memory.
char* PopString(ValueStack& stack);
// The top entry read as a number (0 when it is not one).
double PopNumber(ValueStack& stack);
// PopNumber truncated to a signed 32-bit integer.
int32_t PopInteger(ValueStack& stack);
void ValueStackDestroy(ValueStack& stack);

// URL request flags.
constexpr uint8_t kUrlLoadVariables = 0x80;
constexpr uint8_t kUrlSpriteTarget = 0x40;
constexpr uint8_t kUrlMethodMask = 0x3F;  // 0 none, 1 GET, 2 POST

struct UrlRequest {
    char* url;
    char* target;
    char* postData;  // null: none
    uint8_t flags;
};

struct CallLevel {
    ActionQueue* queue;
    Timeline* targetOverride;
    bool overrideSet;
};

// The interpreter's state in a player: created with it, kept for its life.
struct ScriptState {
    ValueStack stack;
    bool halted = false;     // a run passed kMaxActionsPerRun: no action runs again
    uint32_t startTime = 0;  // the clock when the player was made (OpElapsed)
    Clock* clock = nullptr;
    RandomState random;
    // Called for each URL request once a run is over, in the order made.
    void (*urlRequest)(Stage& stage, const UrlRequest& request) = nullptr;
    // During a run only.
    CallLevel levels[kMaxCallDepth + 1] = {};  // 1..kMaxCallDepth
};

void ScriptInit(ScriptState& script, Clock* clock);
void ScriptDestroy(ScriptState& script);

// Runs everything queued on the stage's display, unless the stage has not
// started or a run is already under way (`busy` counts runs).
void RunActions(Stage& stage, ScriptState& script, int32_t& busy);

// "path:frame", "frame" or "label": the timeline (relative to `current`, or
// level 0) and its 0-based frame index. False when the path does not
// resolve, the number is below 1 or the label is not found.
bool ResolveFrameReference(Stage& stage, Timeline* current, const char* reference,
                           Timeline*& timeline, int32_t& frame);

// Queues every TagActions body of frame f of t (walking the tags received
// so far; nothing when they end first) with t as their owner.
void QueueFrameActions(ActionQueue& queue, Timeline& t, int32_t f);

}  // namespace vorla
