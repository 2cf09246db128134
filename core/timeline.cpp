// Frame advance. A timeline steps through its tags one at a time; each tag is
// dispatched by code to a definition handler, to the display list, or to the
// action queue, and TagShowFrame completes a frame. Going back in time
// replays the tags from the first one quietly (definitions and display-list
// changes only) up to the frame before the target, plays the target frame
// normally, and merges the rebuilt objects with the old ones.
#include "core/timeline.h"

#include "core/character.h"
#include "core/display.h"
#include "core/display_list.h"
#include "core/model_procs.h"
#include "core/movie.h"
#include "core/names.h"
#include "core/sprites.h"
#include "core/tag_codes.h"
#include "platform/memory.h"

namespace vorla {

namespace {

// A timeline holding a stream channel that something else has stopped (the
// stop-all-sounds action) has no feeder reading its sound tags any more.
bool StreamPlays(const Timeline& t) {
    return t.streamChannel && Model().streamActive && Model().streamActive(t);
}

// A new character for the id at the reader, of `kind`, or null when the id
// is taken or the pool is exhausted.
Character* Define(Timeline& t, TagReader& r, uint8_t kind) {
    uint16_t id = ReadU16(r);
    Character* c = AddCharacter(*t.owner, id);
    if (!c) return nullptr;
    c->kind = kind;
    c->tagCode = static_cast<uint8_t>(r.tagCode);
    c->dataEnd = r.data + r.tagEnd;
    return c;
}

const uint8_t* Here(const TagReader& r) {
    return r.data + r.pos;
}

// Shapes, static and edit text: the rectangle record after the id, the rest
// decoded when first drawn.
void DefineWithBounds(Timeline& t, TagReader& r, uint8_t kind) {
    Character* c = Define(t, r, kind);
    if (!c) return;
    c->bounds = ReadRect(r);
    c->data = Here(r);
}

// An edit field drawn with device fonts (its flags word, after the bounds,
// without the outlines bit) makes the display's redraws draw through the
// font service too.
void DefineEditText(Timeline& t, TagReader& r) {
    constexpr uint16_t kEditTextOutlines = 0x0100;
    Character* c = Define(t, r, KindEditText);
    if (!c) return;
    c->bounds = ReadRect(r);
    c->data = Here(r);
    if (t.display && !(ReadU16(r) & kEditTextOutlines)) t.display->deviceText = true;
}

void DefineMorphShape(Timeline& t, TagReader& r) {
    Character* c = Define(t, r, KindMorphShape);
    if (!c) return;
    c->bounds = ReadRect(r);
    c->u.morph.endBounds = ReadRect(r);
    c->data = Here(r);
}

void DefineBitmap(Timeline& t, TagReader& r) {
    Character* c = Define(t, r, KindBitmap);
    if (!c) return;
    // The decoder reads the tag again from its header, so the character
    // points there, whichever header form the tag used.
    c->data = r.data + r.tagStart;
    c->u.bitmap.bodyLength = r.tagEnd - r.tagStart;
}

void DefineButton(Timeline& t, TagReader& r) {
    Character* c = Define(t, r, KindButton);
    if (!c) return;
    if (r.tagCode == TagButton2) c->u.button.trackAsMenu = ReadU8(r);
    c->data = Here(r);
}

void DefineFont(Timeline& t, TagReader& r) {
    Character* c = Define(t, r, KindFont);
    if (!c) return;
    c->data = Here(r);  // the glyph offset table
}

void DefineFont2(Timeline& t, TagReader& r) {
    Character* c = Define(t, r, KindFont);
    if (!c) return;
    c->u.font.fontFlags = ReadU16(r);
    uint32_t nameStart = r.pos;
    uint8_t nameLength = ReadU8(r);
    for (uint32_t i = 0; i < nameLength; i++)
        ReadU8(r);
    c->u.font.glyphCount = ReadU16(r);
    c->u.font.headerLength = static_cast<uint16_t>(r.pos - nameStart);
    c->data = Here(r);
}

void DefineSprite(Timeline& t, TagReader& r) {
    Character* c = Define(t, r, KindSprite);
    if (!c) return;
    c->u.sprite.frameCount = ReadU16(r);
    c->data = Here(r);
    c->u.sprite.streamLength = r.tagEnd > r.pos ? r.tagEnd - r.pos : 0;
}

// TagFontInfo, TagButtonSound, TagButtonColor: the first body for a matching
// character is kept, later ones are ignored.
void Attach(Timeline& t, TagReader& r, uint8_t kind) {
    uint16_t id = ReadU16(r);
    Character* c = FindCharacter(*t.owner, id);
    if (!c || c->kind != kind) return;
    const uint8_t** slot = nullptr;
    const uint8_t** end = nullptr;
    switch (r.tagCode) {
        case TagFontInfo:
            slot = &c->u.font.fontInfo;
            end = &c->u.font.fontInfoEnd;
            break;
        case TagButtonSound:
            slot = &c->u.button.soundBody;
            end = &c->u.button.soundEnd;
            break;
        case TagButtonColor:
            slot = &c->u.button.colorBody;
            end = &c->u.button.colorEnd;
            break;
        default:
            return;
    }
    if (!*slot) {
        *slot = Here(r);
        *end = r.data + r.tagEnd;
    }
}

void Dispatch(Timeline& t, TagReader& r) {
    switch (r.tagCode) {
        case TagEnd:
            t.atEnd = true;
            break;
        case TagShowFrame:
            t.currentFrame++;
            break;
        case TagShape:
        case TagShape2:
        case TagShape3:
            DefineWithBounds(t, r, KindShape);
            break;
        case TagFreeCharacter:
            FreeCharacter(*t.owner, ReadU16(r));
            break;
        case TagPlace:
            HandlePlace(t, r);
            break;
        case TagPlace2:
            HandlePlace2(t, r);
            break;
        case TagRemove:
            HandleRemove(t, r, true);
            break;
        case TagRemove2:
            HandleRemove(t, r, false);
            break;
        case TagBitsJpeg:
        case TagBitsLossless:
        case TagBitsJpeg2:
        case TagBitsJpeg3:
        case TagBitsLossless2:
            DefineBitmap(t, r);
            break;
        case TagButton:
        case TagButton2:
            DefineButton(t, r);
            break;
        case TagJpegTables:
            if (!t.owner->jpegTables) {
                t.owner->jpegTables = Here(r);
                t.owner->jpegTablesLength = r.tagEnd - r.pos;
            }
            break;
        case TagBackground:
            if (t.display) SetBackground(*t.display, ReadRGB(r), 1);
            break;
        case TagFont:
            DefineFont(t, r);
            break;
        case TagFont2:
            DefineFont2(t, r);
            break;
        case TagText:
        case TagText2:
            DefineWithBounds(t, r, KindText);
            break;
        case TagEditText:
            DefineEditText(t, r);
            break;
        case TagActions:
            if (!t.seeking && t.display)
                EnqueueActions(t.display->actionQueue, Here(r), r.data + r.tagEnd, &t);
            break;
        case TagFontInfo:
            Attach(t, r, KindFont);
            break;
        case TagButtonSound:
        case TagButtonColor:
            Attach(t, r, KindButton);
            break;
        case TagSound:
            DefineSoundTag(t, r);
            break;
        case TagSprite:
            DefineSprite(t, r);
            break;
        case TagMorphShape:
            DefineMorphShape(t, r);
            break;
        case TagFrameLabel:
            t.frameLabel = ReadString(r);
            break;
        case TagStartSound:
            // While a stream plays, its feeder has started the frame's
            // sounds already, reading ahead of the picture.
            if (!t.seeking && !StreamPlays(t)) StartSoundTag(t, r);
            break;
        case TagStreamHead:
        case TagStreamHead2:
            ReadStreamHead(t, r);
            break;
        case TagStreamBlock:
            // A stopped stream the timeline still holds stays silent until
            // the timeline stops, jumps or loops.
            if (!t.seeking && !t.streamChannel) Model().startStreamSound(t, r.tagStart);
            break;
        default:
            break;  // codes without a handler are skipped
    }
}

}  // namespace

void DefineSoundTag(Timeline& t, TagReader& r) {
    const uint16_t id = ReadU16(r);
    SoundDescriptor sound{};
    sound.format = ReadU8(r);
    sound.sampleCount = ReadU32(r);
    // A format the mixer cannot play defines nothing, so later references
    // to the id find nothing.
    if (!SoundPlayable(sound.format)) return;
    sound.discard = SoundCompressionOf(sound.format) == kSoundMpeg ? ReadU16(r) : 0;
    sound.data = Here(r);
    sound.length = r.tagEnd > r.pos ? r.tagEnd - r.pos : 0;
    Character* c = AddCharacter(*t.owner, id);
    if (!c) return;
    c->kind = KindSound;
    c->tagCode = static_cast<uint8_t>(r.tagCode);
    c->data = sound.data;
    c->dataEnd = r.data + r.tagEnd;
    c->u.sound = sound;
}

void StartSoundTag(Timeline& t, TagReader& r) {
    Character* sound = FindCharacter(*t.owner, ReadU16(r));
    if (!sound || sound->kind != KindSound || !t.display) return;
    Model().startEventSound(*t.display, &t, *sound, Here(r), r.data + r.tagEnd);
}

void ReadStreamHead(Timeline& t, TagReader& r) {
    (void)ReadU8(r);  // the preferred playback format; the mixer's output decides
    SoundDescriptor& d = t.streamDescriptor;
    d = SoundDescriptor{};
    d.format = ReadU8(r);
    d.sampleCount = ReadU16(r);
    if (SoundCompressionOf(d.format) == kSoundMpeg) d.discard = ReadU16(r);
}

void ResetTimeline(Timeline& t) {
    t.currentFrame = -1;
    t.frameLabel = nullptr;
    t.atEnd = false;
    t.seeking = false;
    TagReaderInit(t.reader, nullptr, 0);
    t.available = 0;
    StopStreamSound(t);
    t.frameCount = 0;
    t.result = Result::kOk;
    t.playing = true;
    t.looping = true;
}

void StopStreamSound(Timeline& t) {
    if (!t.streamChannel) return;
    Model().stopStreamSound(t);
    t.streamChannel = nullptr;
    t.streamFinished = false;
    // A movie buffers again before its stream restarts (its data may still
    // be arriving); a sprite's stream lies in data that is all there.
    t.streamStarved = IsMovie(t);
}

void FreeVariables(Timeline& t) {
    for (Variable* v = t.variablesHead; v;) {
        Variable* next = v->next;
        MemFree(v->name);
        MemFree(v->value);
        MemFree(v);
        v = next;
    }
    t.variablesHead = nullptr;
    t.variablesTail = nullptr;
}

Result StepTag(Timeline& t) {
    if (t.atEnd) return Result::kEnd;
    TagReader& r = t.reader;
    if (ReadTagHeader(r, t.available) < 0) return Result::kIncomplete;
    Dispatch(t, r);
    r.pos = r.tagEnd;
    return t.result;
}

Result AdvanceToFrame(Timeline& t, int32_t n) {
    Result last = Result::kOk;
    while (t.currentFrame < n && last == Result::kOk)
        last = StepTag(t);
    return last;
}

namespace {

Result SeekFromRoot(Timeline& t, int32_t n, bool rebuild) {
    if (!rebuild) return AdvanceToFrame(t, n);

    t.streamRestart = true;
    if (n < t.currentFrame) {
        Display& display = *t.display;
        // Keep any rebuild already under way (a sprite seeking inside one).
        PlacedObject* outerList = display.rebuildList;
        PlacedObject* outerParent = display.rebuiltParent;
        t.reader.pos = t.firstTagOffset;
        t.currentFrame = -1;
        t.frameLabel = nullptr;
        t.atEnd = false;
        BeginRebuild(*t.rootObject);
        t.seeking = true;
        // The quiet replay stops where the data does; the visible step
        // below then meets the same end and reports it.
        (void)AdvanceToFrame(t, n - 1);
        t.seeking = false;
        const Result r = AdvanceToFrame(t, n);
        EndRebuild(display);
        display.rebuildList = outerList;
        display.rebuiltParent = outerParent;
        return r;
    }
    t.seeking = true;
    (void)AdvanceToFrame(t, n - 1);  // as above
    t.seeking = false;
    return AdvanceToFrame(t, n);
}

}  // namespace

Result Seek(Timeline& t, int32_t n, bool rebuild) {
    if (t.result != Result::kOk) return t.result;
    if (!t.owner->headerParsed) return Result::kIncomplete;
    if (!t.rootObject) {
        if (!IsMovie(t) || !PlaceLevelRoot(static_cast<Movie&>(t))) return Result::kOutOfMemory;
    }
    // The focused field is remembered over the seek: one that the seek
    // removes and places again takes the focus back when it is bound.
    const ModelProcs& model = Model();
    if (model.seekBegins) model.seekBegins(t);
    const Result r = SeekFromRoot(t, n, rebuild);
    if (model.seekEnds) model.seekEnds(t);
    return r;
}

void AdvanceFrames(Timeline& t, int32_t k) {
    if (!t.playing) return;
    int32_t target = t.currentFrame + k;
    if (IsMovie(t)) {
        const Movie& m = static_cast<const Movie&>(t);
        if (target > m.lastLoadedFrame) target = m.lastLoadedFrame;
    }
    const Result r = Seek(t, target, false);
    if (r == Result::kIncomplete) return;
    if (IsError(r)) {
        StopStreamSound(t);
        t.playing = false;
    } else if (r == Result::kEnd) {
        StopStreamSound(t);
        // Frame 0 has arrived, so going back cannot wait for data.
        if (t.looping && t.currentFrame != 0)
            (void)Seek(t, 0, true);
        else
            t.playing = false;
    }
}

void Play(Timeline& t) {
    // Only a timeline that starts playing starts its stream afresh: the
    // feeder of a stream that plays on would reset its decoder and trim the
    // next block as if playing started there.
    if (!t.playing) t.streamRestart = true;
    if (!t.looping && t.currentFrame >= static_cast<int32_t>(t.frameCount) - 1) GotoFrame(t, 0);
    t.playing = true;
}

void Stop(Timeline& t) {
    t.playing = false;
    StopStreamSound(t);
}

void GotoFrame(Timeline& t, int32_t n) {
    Stop(t);
    // Short of data the timeline stays at the last frame that has arrived;
    // nothing more is to be done here.
    (void)Seek(t, n < 0 ? 0 : n, true);
}

int32_t FindFrameLabel(const Timeline& t, const char* name) {
    TagReader r;
    TagReaderInit(r, t.reader.data, t.firstTagOffset);
    int32_t frames = 0;
    while (ReadTagHeader(r, t.available) >= 0) {
        if (r.tagCode == TagShowFrame) frames++;
        if (r.tagCode == TagFrameLabel && NamesEqual(ReadString(r), name)) return frames;
        if (r.tagCode == TagEnd) break;  // nothing after the end is ever shown
        r.pos = r.tagEnd;
    }
    return -1;
}

}  // namespace vorla
