// Loads between the player and the loader. A load is recorded while the
// player is busy and started by UrlLoadsCarryOut; from its first bytes on
// it has a stream, the Movie HostBeginLoad chose (so a download that fails
// before any byte leaves no level behind).
//
// A stream's movie belongs to the player, which may drop it at any time (an
// action unloads the level or removes the clip, another load replaces it).
// Before every chunk the stream checks that its movie is still one the
// player shows (level 0, a level in the list, or a loaded movie in the
// display tree) and still the same load (it keeps the URL text
// HostBeginLoad gave it, and a movie reset for a new file has lost its
// header); a stream whose movie went away is cancelled. A new stream on
// the same movie ends older ones. Variables sinks belong to their stream
// until HostFinishLoad hands them over.
#include "player/url_load.h"

#include <cstring>

#include "core/character.h"
#include "core/sprites.h"
#include "platform/memory.h"
#include "platform/url.h"
#include "player/player.h"

namespace vorla {

namespace {

// A load as the movie asked for it (owned texts).
struct Recorded {
    Recorded* next = nullptr;
    char* url = nullptr;
    int32_t level = -1;
    char* target = nullptr;
    char* postData = nullptr;
    bool loadVariables = false;
};

struct Stream {
    Stream* next = nullptr;
    UrlLoads* loads = nullptr;
    LoadId id = 0;
    Recorded load;  // url resolved
    Movie* movie = nullptr;
    bool sink = false;               // the movie is a variables sink, ours until finished
    const char* movieUrl = nullptr;  // the movie's url field when the stream began
    uint64_t appended = 0;
};

void FreeRecorded(Recorded& r) {
    MemFree(r.url);
    MemFree(r.target);
    MemFree(r.postData);
}

}  // namespace

struct UrlLoads {
    Player* player = nullptr;
    UrlLoadHost host;
    Loader* loader = nullptr;
    Recorded* recordedHead = nullptr;
    Recorded* recordedTail = nullptr;
    Stream* streams = nullptr;
};

namespace {

bool InTree(const PlacedObject& o, const Movie* movie) {
    for (const PlacedObject* c = o.firstChild; c; c = c->next) {
        const Character* ch = c->character;
        if (ch && ch->kind == KindLoadedMovie && ch->u.loaded.movie == movie) return true;
        if (InTree(*c, movie)) return true;
    }
    return false;
}

bool Shown(const Player& player, const Movie* movie) {
    if (movie == &player) return true;
    for (const Movie* m = player.nextLevel; m; m = m->nextLevel)
        if (m == movie) return true;
    return InTree(player.displayState.root, movie);
}

// Still the movie this stream began, as far as the player's state shows.
bool StreamAlive(const Stream& s) {
    const Movie* m = s.movie;
    if (s.sink) return true;
    // Only compared until it is known to be shown: it may have been freed.
    if (!Shown(*s.loads->player, m)) return false;
    if (m->url != s.movieUrl) return false;  // another load took the movie over
    // A movie reset for a new file waits for a header it already had.
    const uint64_t headerBytes = s.appended < kFileHeaderSize ? s.appended : kFileHeaderSize;
    return m->headerCount >= headerBytes;
}

void Unlink(UrlLoads& loads, Stream* stream) {
    for (Stream** at = &loads.streams; *at; at = &(*at)->next) {
        if (*at != stream) continue;
        *at = stream->next;
        return;
    }
}

bool Linked(const UrlLoads& loads, const Stream* stream) {
    for (const Stream* s = loads.streams; s; s = s->next)
        if (s == stream) return true;
    return false;
}

// Frees a stream that is unlinked; an unfinished variables sink goes with it.
void FreeStream(Stream* s) {
    if (s->movie && s->sink) MemDelete(s->movie);
    FreeRecorded(s->load);
    MemDelete(s);
}

void Drop(UrlLoads& loads, Stream* s) {
    Unlink(loads, s);
    LoaderCancel(*loads.loader, s->id);
    FreeStream(s);
}

UrlLoad AsUrlLoad(const Recorded& r) {
    return {r.url, r.level, r.target, r.postData, r.loadVariables};
}

void OnData(void* context, LoadId id, void* user, const uint8_t* bytes, uint32_t count) {
    UrlLoads& loads = *static_cast<UrlLoads*>(context);
    Stream* s = static_cast<Stream*>(user);
    s->id = id;
    Player& player = *loads.player;
    if (!s->movie) {
        Movie* movie = HostBeginLoad(player, AsUrlLoad(s->load), s->load.url);
        if (!movie) {  // the target clip has gone, or no memory
            Drop(loads, s);
            return;
        }
        // An older load into the same movie has lost it to this one.
        for (Stream* o = loads.streams; o;) {
            Stream* next = o->next;
            if (o != s && o->movie == movie) Drop(loads, o);
            o = next;
        }
        s->movie = movie;
        s->sink = movie->variablesSink;
        s->movieUrl = movie->url;
    } else if (!StreamAlive(*s)) {
        Drop(loads, s);
        return;
    }
    Movie& movie = *s->movie;
    HostAppendData(movie, bytes, count);
    s->appended += count;
    // The append may have run actions that dropped the movie: look again
    // before telling the host about it.
    if (loads.host.progress && Linked(loads, s) && StreamAlive(*s))
        loads.host.progress(loads.host.context, *s->movie, false);
}

void OnDone(void* context, LoadId, void* user, const LoadResult& result) {
    UrlLoads& loads = *static_cast<UrlLoads*>(context);
    Stream* s = static_cast<Stream*>(user);
    Unlink(loads, s);
    const UrlLoadHost& host = loads.host;
    if (result.outcome == LoadOutcome::kSuccess) {
        if (s->movie && StreamAlive(*s)) {
            Movie* movie = s->movie;
            s->movie = nullptr;  // a sink is the player's from here
            if (host.progress && !s->sink) host.progress(host.context, *movie, true);
            HostFinishLoad(*loads.player, movie);
        }
    } else if (result.outcome == LoadOutcome::kOpenInBrowser) {
        if (host.openInBrowser) host.openInBrowser(host.context, s->load.url, s->load.postData);
    } else {
        char reason[320];
        LoadFailureReason(result, reason, sizeof reason);
        if (result.failure == LoadFailure::kFileOpen) {
            if (host.fileUnreadable) host.fileUnreadable(host.context, s->load.url, result.detail);
        } else if (host.reportError) {
            char message[2048];
            LoadErrorMessage(s->load.url, message, sizeof message);
            host.reportError(host.context, message, reason);
        }
        // A movie that received bytes stays as far as it came.
    }
    FreeStream(s);
}

void Post(void* context, LoaderMessage* message) {
    const UrlLoadHost& host = static_cast<UrlLoads*>(context)->host;
    host.post(host.context, message);
}

void Start(UrlLoads& loads, Recorded& recorded) {
    Player& player = *loads.player;
    Stream* s = MemNew<Stream>();
    char* url = CopyText(ResolveUrl(recorded.url, HostBaseUrl(player)).c_str());
    if (!s || !url) {
        MemDelete(s);
        MemFree(url);
        FreeRecorded(recorded);
        return;
    }
    s->loads = &loads;
    s->load = recorded;
    MemFree(s->load.url);
    s->load.url = url;
    s->next = loads.streams;
    loads.streams = s;
    LoadRequest request;
    request.url = url;
    request.postData = s->load.postData;
    request.loadVariables = s->load.loadVariables;
    request.referer = HostBaseUrl(player);
    request.user = s;
    // A local file is delivered (and its stream freed) before this returns.
    const LoadId id = LoaderStart(*loads.loader, request);
    if (!Linked(loads, s)) return;
    if (id == 0) {
        Unlink(loads, s);
        FreeStream(s);
        return;
    }
    s->id = id;
}

}  // namespace

UrlLoads* UrlLoadsCreate(Player& player, const UrlLoadHost& host, const LoaderOptions& options) {
    UrlLoads* loads = MemNew<UrlLoads>();
    if (!loads) return nullptr;
    loads->player = &player;
    loads->host = host;
    LoaderClient client;
    client.context = loads;
    client.post = Post;
    client.data = OnData;
    client.done = OnDone;
    loads->loader = LoaderCreate(client, options);
    if (!loads->loader) {
        MemDelete(loads);
        return nullptr;
    }
    return loads;
}

void UrlLoadsDestroy(UrlLoads* loads) {
    if (!loads) return;
    UrlLoadsStopAll(*loads);
    LoaderDestroy(loads->loader);
    MemDelete(loads);
}

void UrlLoadsRequest(UrlLoads& loads, const UrlLoad& load) {
    Recorded* r = MemNew<Recorded>();
    if (!r) return;
    r->url = CopyText(load.url ? load.url : "");
    r->level = load.level;
    r->target = CopyText(load.target);
    r->postData = CopyText(load.postData);
    r->loadVariables = load.loadVariables;
    if (!r->url || (load.target && !r->target) || (load.postData && !r->postData)) {
        FreeRecorded(*r);
        MemDelete(r);
        return;
    }
    if (loads.recordedTail)
        loads.recordedTail->next = r;
    else
        loads.recordedHead = r;
    loads.recordedTail = r;
}

uint32_t UrlLoadsCarryOut(UrlLoads& loads) {
    // Only what was recorded until now: loads that these loads' own data
    // asks for wait for the next call.
    Recorded* list = loads.recordedHead;
    loads.recordedHead = loads.recordedTail = nullptr;
    uint32_t n = 0;
    while (list) {
        Recorded* next = list->next;
        Recorded r = *list;
        r.next = nullptr;
        MemDelete(list);
        Start(loads, r);
        list = next;
        n++;
    }
    return n;
}

void UrlLoadsDispatch(UrlLoads& loads, LoaderMessage* message) {
    LoaderDispatch(*loads.loader, message);
}

Loader& UrlLoadsLoader(UrlLoads& loads) {
    return *loads.loader;
}

uint32_t UrlLoadsActive(const UrlLoads& loads) {
    uint32_t n = 0;
    for (const Stream* s = loads.streams; s; s = s->next)
        n++;
    return n;
}

void UrlLoadsStopAll(UrlLoads& loads) {
    LoaderStopAll(*loads.loader);
    while (Stream* s = loads.streams) {
        loads.streams = s->next;
        FreeStream(s);
    }
    while (Recorded* r = loads.recordedHead) {
        loads.recordedHead = r->next;
        FreeRecorded(*r);
        MemDelete(r);
    }
    loads.recordedTail = nullptr;
}

}  // namespace vorla
