// Qt keys as movie key codes, modifiers, and typed text in the player's
// code page.
#include "host/keys.h"

#include <gtest/gtest.h>

namespace vorla::host {
namespace {

TEST(KeysTest, QtKeysMapToMovieKeyCodes) {
    const struct {
        int key;
        int32_t code;
    } cases[] = {
        {Qt::Key_Left, 1},      {Qt::Key_Right, 2},   {Qt::Key_Home, 3},
        {Qt::Key_End, 4},       {Qt::Key_Insert, 5},  {Qt::Key_Delete, 6},
        {Qt::Key_Backspace, 8}, {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},
        {Qt::Key_Up, 14},       {Qt::Key_Down, 15},   {Qt::Key_PageUp, 16},
        {Qt::Key_PageDown, 17}, {Qt::Key_Tab, 18},    {Qt::Key_Backtab, 18},
        {Qt::Key_Escape, 19},   {Qt::Key_A, 0},       {Qt::Key_Space, 0},
        {Qt::Key_F1, 0},        {Qt::Key_unknown, 0}, {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MovieKeyCode(c.key), c.code) << std::hex << c.key;
    EXPECT_EQ(MovieModifiers(Qt::NoModifier), 0u);
    EXPECT_EQ(MovieModifiers(Qt::ShiftModifier), 1u);
    EXPECT_EQ(MovieModifiers(Qt::ControlModifier | Qt::AltModifier), 2u);
    EXPECT_EQ(MovieModifiers(Qt::ShiftModifier | Qt::ControlModifier), 3u);
}

TEST(KeysTest, TypedTextBecomesCodePageBytesWithoutControlCharacters) {
    const struct {
        const char* utf8;
        uint32_t codePage;
        std::string bytes;
    } cases[] = {
        {"x", 1252, "x"},
        {"\xc3\xa9\xe2\x82\xac", 1252, "\xe9\x80"},  // é and the euro sign
        {"\xe3\x81\x82", 1252, "?"},                 // a kana 1252 lacks
        {"a\xe3\x81\x82", 932, "a\x82\xa0"},         // lead and trail, one byte each
        {"\xd0\x96", 1251, "\xc6"},                  // Cyrillic Zhe
        {"\xf0\x9f\x98\x80", 1252, "?"},             // outside the BMP: one "?"
        // Backspace, Tab, Enter, Escape, Delete and Control+C type nothing.
        {"\b\t\r\x1b\x7f\x03", 1252, ""},
        {"a\x01z", 1252, "az"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodePageBytes(QString::fromUtf8(c.utf8), c.codePage), c.bytes) << c.utf8;
}

TEST(KeysTest, ControlXCAndVAreTheEditCommands) {
    EXPECT_EQ(EditCommandKey(Qt::Key_X, Qt::ControlModifier), 9);
    EXPECT_EQ(EditCommandKey(Qt::Key_C, Qt::ControlModifier), 10);
    EXPECT_EQ(EditCommandKey(Qt::Key_V, Qt::ControlModifier | Qt::KeypadModifier), 11);
    EXPECT_EQ(EditCommandKey(Qt::Key_V, Qt::NoModifier), 0);
    EXPECT_EQ(EditCommandKey(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier), 0);
    EXPECT_EQ(EditCommandKey(Qt::Key_A, Qt::ControlModifier), 0);  // Show All stays the window's
}

}  // namespace
}  // namespace vorla::host
