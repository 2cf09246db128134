// Typing and the clipboard in a movie's input field, in the main window:
// Qt's keys and the input method's text reach the field, Control+X, C and
// V cut, copy and paste through the desktop clipboard, the input method is
// told where the caret is, and the caret timer makes it blink.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>

#include "authoring/actions.h"
#include "authoring/display_tags.h"
#include "authoring/edit_text.h"
#include "authoring/fonts.h"
#include "authoring/movie_writer.h"
#include "core/tag_codes.h"
#include "field_movie.h"
#include "host_fixture.h"

namespace vorla::host {
namespace {

using namespace vorla::host::testing;

TEST(WindowFieldTest, KeysTheInputMethodAndTheClipboardEditTheField) {
    TempDir dir;
    WindowFixture f;
    f.Open(dir.Write("field.vxm", FieldMovie()));
    f.window->setFocus();
    EXPECT_FALSE(f.window->inputMethodQuery(Qt::ImEnabled).toBool());
    f.Press(100, 22);
    f.Release(100, 22);
    f.window->FireCaretTimer();
    // The field has the focus and its caret shows: the input method is
    // asked in, at the caret.
    EXPECT_TRUE(f.window->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_TRUE(f.window->testAttribute(Qt::WA_InputMethodEnabled));
    const QRect empty = f.window->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(QRect(10, 10, 180, 24).contains(empty)) << empty.x() << "," << empty.y();

    f.Key(Qt::Key_A, "a");
    f.Key(Qt::Key_B, "b");
    QInputMethodEvent composed;
    composed.setCommitString(QString::fromUtf8("\xc3\xa9"));  // é, code page 1252's 0xE9
    QApplication::sendEvent(f.window.get(), &composed);
    EXPECT_EQ(Variables(f.player())["/:name"], "ab\xe9");
    const QRect after = f.window->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_GT(after.x(), empty.x());  // it followed the caret
    EXPECT_EQ(after.y(), empty.y());

    // Select it all, copy it out, and paste text of another program over it.
    f.Key(Qt::Key_Home, {}, Qt::ShiftModifier);
    f.Key(Qt::Key_C, "\x03", Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("ab\xc3\xa9"));
    EXPECT_EQ(Variables(f.player())["/:name"], "ab\xe9");
    QGuiApplication::clipboard()->setText(QString::fromUtf8("Zo\xc3\xab"));
    f.Key(Qt::Key_V, "\x16", Qt::ControlModifier);
    EXPECT_EQ(Variables(f.player())["/:name"], "Zo\xeb");
    f.Key(Qt::Key_Home, {}, Qt::ShiftModifier);
    f.Key(Qt::Key_X, "\x18", Qt::ControlModifier);
    EXPECT_EQ(Variables(f.player())["/:name"], "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Zo\xc3\xab"));

    // A click beside the field takes its focus, and with the redraw that
    // follows (at the next timer tick), the input method's.
    f.Press(195, 55);
    f.Release(195, 55);
    f.TickFrame();
    EXPECT_FALSE(f.window->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_FALSE(f.window->testAttribute(Qt::WA_InputMethodEnabled));
}

TEST(WindowFieldTest, TheCaretTimerBlinksTheCaretTheFieldDraws) {
    TempDir dir;
    WindowFixture f;
    f.Open(dir.Write("field.vxm", FieldMovie()));
    f.Press(100, 22);
    f.Release(100, 22);
    f.window->FireCaretTimer();
    EXPECT_TRUE(f.window->caretTimer().isActive());
    EXPECT_EQ(f.window->caretTimer().interval(), 400);
    const QRect caret = f.window->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    ASSERT_FALSE(caret.isEmpty());
    const QPoint middle(caret.x(), caret.y() + caret.height() / 2);
    // On the white of the bordered field the caret is the text's black,
    // then gone, then back.
    std::vector<uint32_t> seen;
    for (int i = 0; i < 3; i++) {
        seen.push_back(f.ShownPixel(middle.x(), middle.y()));
        f.window->FireCaretTimer();
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_TRUE(seen[0] == 0xFFFFFF || seen[1] == 0xFFFFFF);
}

}  // namespace
}  // namespace vorla::host
