// vorla's clipboard over Qt's (the offscreen platform keeps one in the
// process): field bytes go out as Unicode through the player's code page
// and come back as its bytes, with line ends left as they are.
#include "host/clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <string>

#include "platform/memory.h"
#include "player/host_api.h"
#include "player/player.h"

namespace vorla::host {
namespace {

// The clipboard's text as the player's bytes ("<none>" without text).
std::string Pasted(Player& player) {
    uint32_t length = 0;
    char* bytes = kQtClipboardProcs.getText(&player, &length);
    if (!bytes) return "<none>";
    std::string text(bytes, length);
    MemFree(bytes);
    return text;
}

TEST(QtClipboardTest, BytesCrossAsUnicodeThroughTheCodePageWithLineEndsUnchanged) {
    const struct {
        uint32_t codePage;
        std::string bytes;
        const char* utf8;  // what other programs see
    } cases[] = {
        {1252, "a\r\nb", "a\r\nb"},  // as the field copies a line break
        {1252, "caf\xe9 \x80", "caf\xc3\xa9 \xe2\x82\xac"},
        {1251, "\xc6", "\xd0\x96"},
        {932, "\x82\xa0x", "\xe3\x81\x82x"},  // a two-byte character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        Player player;
        ASSERT_TRUE(HostSetCodePage(player, c.codePage));
        ASSERT_TRUE(kQtClipboardProcs.setText(&player, c.bytes.data(),
                                              static_cast<uint32_t>(c.bytes.size())));
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.utf8);
        EXPECT_TRUE(kQtClipboardProcs.hasText(&player));
        EXPECT_EQ(Pasted(player), c.bytes);
    }
}

TEST(QtClipboardTest, TextFromOtherProgramsArrivesInTheCodePageOrIsMissing) {
    Player player;
    ASSERT_TRUE(HostSetCodePage(player, 1252));
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setText(QString::fromUtf8("x\ny \xe3\x81\x82"));
    EXPECT_EQ(Pasted(player), "x\ny ?");  // 10 as it stands; the field turns it into 13
    clipboard.clear();
    EXPECT_FALSE(kQtClipboardProcs.hasText(&player));
    EXPECT_EQ(Pasted(player), "<none>");
}

TEST(QtClipboardTest, OutOfMemoryCopiesAndPastesNothing) {
    Player player;
    QGuiApplication::clipboard()->setText("before");
    MemFailAt(1);
    EXPECT_FALSE(kQtClipboardProcs.setText(&player, "after", 5));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    MemFailAt(1);
    EXPECT_EQ(Pasted(player), "<none>");
    MemFailAt(0);
    EXPECT_EQ(Pasted(player), "before");
}

}  // namespace
}  // namespace vorla::host
