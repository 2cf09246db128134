/*
 * Turns Qt's keyboard input into the numbers the player takes. The window looks up a pressed key's
 * code first and sends its typed text afterwards as code page characters, so one press can give
 * both. The functions share no state, and input with no equivalent yields 0 or is left out.
 */
#include "host/keys.h"

#include <iconv.h>

#include <string>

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
    // The table's unused places hold 0, so key 0 would otherwise be found at index 6 and give code
    // 7.
    if (qtKey == 0) return 0;
    if (qtKey == Qt::Key_Enter) qtKey = Qt::Key_Return;  // the keypad's
    if (qtKey == Qt::Key_Backtab) qtKey = Qt::Key_Tab;   // Shift+Tab
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; i++)
        if (kKeys[i] == qtKey) return static_cast<int32_t>(i + 1);
    return 0;
}

uint32_t MovieModifiers(Qt::KeyboardModifiers modifiers) {
    // Shift with Control gives 3; Alt and the other modifiers are ignored.
    return (modifiers & Qt::ShiftModifier ? 1u : 0u) | (modifiers & Qt::ControlModifier ? 2u : 0u);
}

std::vector<uint16_t> CodePageCharacters(const QString& text, uint32_t codePage) {
    std::vector<uint16_t> codes;
    const std::string name = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open(name.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return codes;
    for (const QChar *c = text.constData(), *end = c + text.size(); c < end; c++) {
        // One character at a time (a surrogate pair together), so that one
        // the code page lacks drops alone.
        const qsizetype n = c->isHighSurrogate() && c + 1 < end ? 2 : 1;
        QByteArray utf8 = QString(c, n).toUtf8();
        // Steps over the second half of a pair, even when the conversion below fails.
        c += n - 1;
        char* in = utf8.data();
        size_t inLeft = static_cast<size_t>(utf8.size());
        char out[8];
        char* o = out;
        size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) continue;
        const size_t bytes = sizeof out - outLeft;
        const auto* u = reinterpret_cast<const unsigned char*>(out);
        // In code page 932, U+3042 becomes the bytes 0x82 0xA0 and so 0x82A0; a result longer than
        // two bytes is dropped.
        if (bytes == 1)
            codes.push_back(u[0]);
        else if (bytes == 2)
            codes.push_back(static_cast<uint16_t>(u[0] << 8 | u[1]));
    }
    iconv_close(cd);
    return codes;
}

}  // namespace vorla::host
