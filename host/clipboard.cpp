/*
 * These functions let a player's text fields use the desktop clipboard: bytes in the player's code
 * page become UTF-8 and then Qt's text on a copy, and go the other way on a paste. The table at
 * the end hands them out, with the Player as their context.
 */
#include "host/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

#include "platform/code_page_convert.h"
#include "platform/memory.h"
#include "player/host_api.h"

namespace vorla::host {

namespace {

QClipboard* SystemClipboard() {
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

// Asked again at each call, so a copy and a later paste each use the code page the player reports
// at that moment.
uint32_t CodePageOf(void* context) {
    return HostCodePage(*static_cast<const Player*>(context));
}

bool SetText(void* context, const char* bytes, uint32_t length) {
    QClipboard* clipboard = SystemClipboard();
    if (!clipboard) return false;
    char* utf8 = CodePageToUtf8(CodePageOf(context), bytes, length);
    if (!utf8) return false;
    clipboard->setText(QString::fromUtf8(utf8));
    MemFree(utf8);
    return true;
}

bool HasText(void*) {
    QClipboard* clipboard = SystemClipboard();
    if (!clipboard) return false;
    const QMimeData* data = clipboard->mimeData();
    return data && data->hasText();
}

char* GetText(void* context, uint32_t* length) {
    // This check also covers a missing Qt application, so SystemClipboard() can be used below
    // without another null test.
    if (!HasText(context)) return nullptr;
    const QByteArray utf8 = SystemClipboard()->text().toUtf8();
    uint32_t count = 0;
    char* bytes = Utf8ToCodePage(CodePageOf(context), utf8.constData(),
                                 static_cast<uint32_t>(utf8.size()), &count);
    if (bytes && length) *length = count;
    return bytes;
}

}  // namespace

const ClipboardProcs kQtClipboardProcs = {SetText, GetText, HasText};

}  // namespace vorla::host
