// The in-process clipboard: one text shared by every player of the process.
#include "platform/clipboard.h"

#include <cstring>
#include <mutex>

#include "platform/memory.h"

namespace vorla {

namespace {

// Held for every access to the two variables below, so text and length always change as a pair.
std::mutex clipboardLock;
// Null means no text; a zero-length text is still a non-null one-byte block, so HasText reports
// true for it.
char* clipboardText = nullptr;  // MemAlloc, NUL-terminated
uint32_t clipboardLength = 0;

bool SetText(void*, const char* bytes, uint32_t length) {
    char* copy = static_cast<char*>(MemAlloc(size_t{length} + 1));
    if (!copy) return false;
    if (length) std::memcpy(copy, bytes, length);
    copy[length] = 0;
    // Locking only after the copy is complete keeps the old text when allocation fails.
    std::lock_guard<std::mutex> hold(clipboardLock);
    MemFree(clipboardText);
    clipboardText = copy;
    clipboardLength = length;
    return true;
}

char* GetText(void*, uint32_t* length) {
    std::lock_guard<std::mutex> hold(clipboardLock);
    // Both null returns leave `*length` unwritten.
    if (!clipboardText) return nullptr;
    char* copy = static_cast<char*>(MemAlloc(size_t{clipboardLength} + 1));
    if (!copy) return nullptr;
    // Copied under the lock, as another thread's SetText could free the source; the extra byte
    // carries the NUL.
    std::memcpy(copy, clipboardText, size_t{clipboardLength} + 1);
    if (length) *length = clipboardLength;
    return copy;
}

bool HasText(void*) {
    std::lock_guard<std::mutex> hold(clipboardLock);
    return clipboardText != nullptr;
}

}  // namespace

const ClipboardProcs kInProcessClipboardProcs = {SetText, GetText, HasText};

void ClearInProcessClipboard() {
    std::lock_guard<std::mutex> hold(clipboardLock);
    MemFree(clipboardText);
    clipboardText = nullptr;
    clipboardLength = 0;
}

}  // namespace vorla
