// Movie and variables loads for a host: what HostServices::loadUrl asks for
// is resolved against the base URL, fetched through the loader
// (platform/loader.h) and fed to the player (HostBeginLoad at the first
// bytes, HostAppendData per chunk, HostFinishLoad at the end).
//
// A host uses it like this:
//   - HostServices::loadUrl calls UrlLoadsRequest (it only records the load:
//     the player is in the middle of a call then);
//   - after every player call (timer tick, input, opening a movie) the host
//     calls UrlLoadsCarryOut, which starts what was recorded (a local file
//     is delivered there and then);
//   - every message the loader posted (through `post`, from a worker
//     thread) is handed back to UrlLoadsDispatch on the host's thread;
//   - at shut-down, UrlLoadsDestroy (before the player goes) stops and
//     joins every download.
// A stream whose movie went away meanwhile (its level unloaded, its clip
// removed) is dropped: its request is cancelled and nothing is appended.
#pragma once

#include <cstdint>

#include "platform/loader.h"
#include "player/host_api.h"

namespace vorla {

struct Player;
struct Movie;

struct UrlLoadHost {
    void* context = nullptr;
    // From any thread: deliver `message` to UrlLoadsDispatch on the host's
    // thread (a queued signal, or LoaderQueuePost).
    void (*post)(void* context, LoaderMessage* message) = nullptr;
    // A network load failed: `message` is the text for the user ("An error occurred
    // while attempting to open the URL ..."), `reason` a short cause.
    void (*reportError)(void* context, const char* message, const char* reason) = nullptr;
    // Optional: a local file that cannot be read (the user is not told:
    // this is for hosts that log it); `reason` in words.
    void (*fileUnreadable)(void* context, const char* url, const char* reason) = nullptr;
    // A download that is not a movie: open `url` in the browser.
    void (*openInBrowser)(void* context, const char* url, const char* postData) = nullptr;
    // Optional: bytes went into `stream` (finished: the load ended well), for
    // a host that sizes its window to the movie.
    void (*progress)(void* context, Movie& stream, bool finished) = nullptr;
};

struct UrlLoads;

// Loads for `player` (which outlives the result until UrlLoadsDestroy).
// Null when out of memory.
UrlLoads* UrlLoadsCreate(Player& player, const UrlLoadHost& host,
                         const LoaderOptions& options = {});
// Stops every download, forgets every load and frees `loads`.
void UrlLoadsDestroy(UrlLoads* loads);

// Records a load the movie asked for (from HostServices::loadUrl).
void UrlLoadsRequest(UrlLoads& loads, const UrlLoad& load);
// Starts every load recorded until now; returns how many.
uint32_t UrlLoadsCarryOut(UrlLoads& loads);
// A message the loader posted.
void UrlLoadsDispatch(UrlLoads& loads, LoaderMessage* message);
// The loader underneath (a host draining a LoaderQueue passes it to
// LoaderQueueDrain; that is the same as UrlLoadsDispatch per message).
Loader& UrlLoadsLoader(UrlLoads& loads);
// Loads started and not yet ended (recorded ones not counted).
uint32_t UrlLoadsActive(const UrlLoads& loads);
// Cancels every download (the window is closing); later messages are dropped.
void UrlLoadsStopAll(UrlLoads& loads);

}  // namespace vorla
