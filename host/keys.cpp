/*
 * Translates Qt keys and typed text into the numbers and bytes a movie takes. The functions share
 * no state, and the edit commands' 9 to 11 fall in gaps of the key table, so the two key lookups
 * never return the same nonzero code.
 */
#include "host/keys.h"

#include "platform/code_page_convert.h"
#include "platform/memory.h"

namespace vorla::host {

int32_t MovieKeyCode(int qtKey) {
    // Searched in order; the code is the position plus one. Codes 7 and 9
    // to 12 are edit commands with no key.
    static const int kKeys[] = {
        Qt::Key_Left,
        Qt::Key_Right,
        Qt::Key_Home,
        Qt::Key_End,
        Qt::Key_Insert,
        Qt::Key_Delete,
        0,
        Qt::Key_Backspace,
        0,
        0,
        0,
        0,
        Qt::Key_Return,
        Qt::Key_Up,
        Qt::Key_Down,
        Qt::Key_PageUp,
        Qt::Key_PageDown,
        Qt::Key_Tab,
        Qt::Key_Escape,
    };
    // The table's gaps hold 0, so without this test a zero key would match the seventh entry and
    // return 7.
    if (qtKey == 0) return 0;
    if (qtKey == Qt::Key_Enter) qtKey = Qt::Key_Return;  // the keypad's
    if (qtKey == Qt::Key_Backtab) qtKey = Qt::Key_Tab;   // Shift+Tab
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; i++)
        if (kKeys[i] == qtKey) return static_cast<int32_t>(i + 1);
    return 0;
}

uint32_t MovieModifiers(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? 1u : 0u) | (modifiers & Qt::ControlModifier ? 2u : 0u);
}

std::string CodePageBytes(const QString& text, uint32_t codePage) {
    QString printable;
    // Works on UTF-16 units; surrogates are above 127, so pairs pass whole.
    for (QChar c : text)
        if (c.unicode() >= 32 && c.unicode() != 127) printable += c;
    const QByteArray utf8 = printable.toUtf8();
    uint32_t length = 0;
    char* bytes =
        Utf8ToCodePage(codePage, utf8.constData(), static_cast<uint32_t>(utf8.size()), &length);
    if (!bytes) return {};
    // Copied by length before MemFree releases the converted buffer.
    std::string result(bytes, length);
    MemFree(bytes);
    return result;
}

int32_t EditCommandKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    // Control must be the only one of these three held: Control+Shift+C gives 0, while other
    // modifiers, such as the keypad's, are ignored.
    if ((modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) !=
        Qt::ControlModifier)
        return 0;
    switch (qtKey) {
        case Qt::Key_X:
            return 9;
        case Qt::Key_C:
            return 10;
        case Qt::Key_V:
            return 11;
        default:
            return 0;
    }
}

}  // namespace vorla::host
