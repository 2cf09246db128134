// The interface's texts: complete in every language, accelerators that Qt
// reads as one distinct letter per item of each menu, the English menus
// word for word, and the language chosen from the locale environment.
#include "host/ui_text.h"

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace vorla::host {
namespace {

// The loops in these tests run over this list, so a language added to the enum but not here would
// go through them unchecked. Their order here doesn't matter to the loops.
constexpr Language kLanguages[] = {
    Language::kGerman,   Language::kEnglish, Language::kFrench,     Language::kItalian,
    Language::kJapanese, Language::kSwedish, Language::kPortuguese, Language::kSpanish,
};

const char* LanguageName(Language language) {
    // Indexed by the enum's numeric value, so the names have to stand in the order of the Language
    // enumerators. Nothing checks the index; a value past the last name would read beyond the
    // array, so pass only real languages, not kLanguageCount.
    static const char* const kNames[] = {"German",   "English", "French",     "Italian",
                                         "Japanese", "Swedish", "Portuguese", "Spanish"};
    return kNames[static_cast<int>(language)];
}

// A group of items whose accelerator letters must not clash with one another. The name only serves
// to say in a failure message which group is meant.
struct Menu {
    const char* name;
    std::vector<UiText> items;
};

// The menus as the window builds them, separators left out.
const std::vector<Menu>& Menus() {
    // Built on the first call and shared from then on. An item left out of its group is not looked
    // at by the accelerator test, so a new menu entry has to be added here as well. The order
    // within a group matters for the Control menu, where the exception for the two step items
    // relies on it.
    static const std::vector<Menu> kMenus = {
        {"menu bar",
         {UiText::kMenuFile, UiText::kMenuView, UiText::kMenuControl, UiText::kMenuHelp}},
        {"File",
         {UiText::kFileOpen, UiText::kFileClose, UiText::kFileCreateProjector, UiText::kFileExit}},
        {"View",
         {UiText::kView100, UiText::kViewShowAll, UiText::kViewZoomIn, UiText::kViewZoomOut,
          UiText::kViewFullScreen, UiText::kViewHighQuality}},
        {"Control",
         {UiText::kControlPlay, UiText::kControlRewind, UiText::kControlStepForward,
          UiText::kControlStepBack, UiText::kControlLoop}},
        {"Help", {UiText::kHelpAbout}},
        {"context menu",
         {UiText::kContextZoomIn, UiText::kContextZoomOut, UiText::kContext100,
          UiText::kContextShowAll, UiText::kContextHighQuality, UiText::kContextPlay,
          UiText::kContextLoop, UiText::kContextRewind, UiText::kContextForward,
          UiText::kContextBack, UiText::kContextNotLoaded, UiText::kContextAbout}},
        {"text-field menu",
         {UiText::kEditUndo, UiText::kEditCut, UiText::kEditCopy, UiText::kEditPaste,
          UiText::kEditDelete, UiText::kEditSelectAll}},
        {"Open Location dialog",
         {UiText::kOpenPrompt, UiText::kOpenBrowse, UiText::kOk, UiText::kCancel}},
    };
    return kMenus;
}

// The part before the first tab, still with its "&": "&Open...\tCtrl+O" gives "&Open...". A text
// without a tab comes back whole.
QString Label(Language language, UiText id) {
    return QString::fromUtf8(Text(language, id)).section(QLatin1Char('\t'), 0, 0);
}

// Everything after the first tab, so "&Open...\tCtrl+O" gives "Ctrl+O". Without a tab the result
// is empty, which lets texts with no shortcut be compared like the rest.
QString Shortcut(Language language, UiText id) {
    return QString::fromUtf8(Text(language, id)).section(QLatin1Char('\t'), 1);
}

// The single "&" marks of a label ("&&" is a literal ampersand), as
// positions of the character each one marks; -1 for a mark with nothing
// after it.
std::vector<int> Marks(const QString& label) {
    // For "A && &B" the pair at 2 and 3 is passed over and the "&" at 5 marks the B, so the result
    // is {6}.
    std::vector<int> marks;
    for (int i = 0; i < label.size(); i++) {
        if (label[i] != QLatin1Char('&')) continue;
        if (i + 1 < label.size() && label[i + 1] == QLatin1Char('&')) {
            // Steps over the second "&" of the pair; otherwise the next round would take it for a
            // mark of its own.
            i++;
            continue;
        }
        marks.push_back(i + 1 < label.size() ? i + 1 : -1);
    }
    return marks;
}

// Walks the ids by number from 0 up to kCount, which therefore has to stay the last enumerator,
// with no gaps before it.
TEST(UiTextTest, EveryTextExistsInEveryLanguage) {
    for (Language language : kLanguages)
        for (int i = 0; i < static_cast<int>(UiText::kCount); i++) {
            const UiText id = static_cast<UiText>(i);
            // TranslatedText answers null where it has no text, whereas Text can put English in
            // its place. Asking the former first keeps such a substitute from hiding a gap.
            const char* own = TranslatedText(language, id);
            ASSERT_NE(own, nullptr) << "missing: " << LanguageName(language) << " " << i;
            EXPECT_STREQ(Text(language, id), own);
            // Decoding replaces malformed bytes with U+FFFD, which encodes to other bytes, so only
            // valid UTF-8 survives the round trip unchanged.
            EXPECT_TRUE(QString::fromUtf8(own).toUtf8() == QByteArray(own))
                << "not UTF-8: " << LanguageName(language) << " " << i;
        }
    // Out of range: English, or an empty text, never a read past the table.
    EXPECT_EQ(TranslatedText(static_cast<Language>(kLanguageCount), UiText::kFileOpen), nullptr);
    EXPECT_STREQ(Text(static_cast<Language>(kLanguageCount), UiText::kFileOpen),
                 Text(Language::kEnglish, UiText::kFileOpen));
    // An id out of range has no English text to fall back on, so here Text gives an empty string
    // rather than null.
    EXPECT_EQ(TranslatedText(Language::kGerman, UiText::kCount), nullptr);
    EXPECT_STREQ(Text(Language::kGerman, UiText::kCount), "");
}

// Compares the whole text, with the accelerator mark and the tab before the shortcut. Only the ids
// in the table are held to their wording; the Open Location dialog's items, for instance, are not
// among them.
TEST(UiTextTest, EnglishMenusReadAsGiven) {
    const struct {
        UiText id;
        const char* text;
    } cases[] = {
        {UiText::kMenuFile, "&File"},
        {UiText::kMenuView, "&View"},
        {UiText::kMenuControl, "&Control"},
        {UiText::kMenuHelp, "&Help"},
        {UiText::kFileOpen, "&Open...\tCtrl+O"},
        {UiText::kFileClose, "&Close\tCtrl+W"},
        {UiText::kFileCreateProjector, "C&reate Projector..."},
        {UiText::kFileExit, "E&xit\tCtrl+Q"},
        {UiText::kView100, "100%"},
        {UiText::kViewShowAll, "Show &All\tCtrl+A"},
        {UiText::kViewZoomIn, "Zoom &In"},
        {UiText::kViewZoomOut, "Zoom &Out"},
        {UiText::kViewFullScreen, "Full &Screen\tCtrl+F"},
        {UiText::kViewHighQuality, "&High Quality\tCtrl+H"},
        {UiText::kControlPlay, "&Play\tEnter"},
        {UiText::kControlRewind, "&Rewind\tCtrl+R"},
        {UiText::kControlStepForward, "&Step Forward\t->"},
        {UiText::kControlStepBack, "&Step Back\t<-"},
        {UiText::kControlLoop, "&Loop"},
        {UiText::kHelpAbout, "About Vorla Player 4..."},
        {UiText::kContextZoomIn, "Zoom In"},
        {UiText::kContextZoomOut, "Zoom Out"},
        {UiText::kContext100, "100%"},
        {UiText::kContextShowAll, "Show All"},
        {UiText::kContextHighQuality, "High Quality"},
        {UiText::kContextPlay, "Play"},
        {UiText::kContextLoop, "Loop"},
        {UiText::kContextRewind, "Rewind"},
        {UiText::kContextForward, "Forward"},
        {UiText::kContextBack, "Back"},
        {UiText::kContextNotLoaded, "Movie not loaded..."},
        {UiText::kContextAbout, "About Vorla Player 4..."},
        {UiText::kEditUndo, "&Undo"},
        {UiText::kEditCut, "Cu&t"},
        {UiText::kEditCopy, "&Copy"},
        {UiText::kEditPaste, "&Paste"},
        {UiText::kEditDelete, "&Delete"},
        {UiText::kEditSelectAll, "Select &All"},
        {UiText::kOpenTitle, "Open"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Text(Language::kEnglish, c.id), c.text) << static_cast<int>(c.id);
}

// Every language marks the items English marks, with one letter each that
// no other item of the same menu uses, and leaves unmarked what English
// leaves unmarked (the context menu, "100%", the About item).
TEST(UiTextTest, AcceleratorsAreUniqueWithinEachMenu) {
    for (Language language : kLanguages)
        for (const Menu& menu : Menus()) {
            // Starts afresh for each language and menu, since a letter may serve again elsewhere:
            // "&Open..." in File and "Zoom &Out" in View both use O.
            std::vector<std::pair<QKeySequence, UiText>> seen;
            for (UiText id : menu.items) {
                const QString label = Label(language, id);
                const std::string where = std::string(LanguageName(language)) + " " + menu.name +
                                          ": " + label.toStdString();
                const std::vector<int> marks = Marks(label);
                // English sets the pattern for every language. It is also compared with itself, so
                // an English label with two marks fails too: 2 is not 1.
                const bool englishMarked = !Marks(Label(Language::kEnglish, id)).empty();
                ASSERT_EQ(marks.size(), englishMarked ? 1u : 0u) << where;
                if (marks.empty()) continue;
                // Has to end the test here, because the next check uses the position as an index
                // into the label.
                ASSERT_NE(marks[0], -1) << "a stray & at the end: " << where;
                EXPECT_TRUE(label[marks[0]].isLetterOrNumber()) << where;
                if (language == Language::kJapanese) {
                    EXPECT_TRUE(label.contains(QRegularExpression("\\(&[A-Z]\\)")))
                        << "Japanese accelerators are \"(&X)\": " << where;
                }

                // Qt turns the mark into an Alt key sequence without regard to case, so "C&reate"
                // and "&Rewind" would both be Alt+R. Comparing sequences instead of characters
                // catches such clashes.
                const QKeySequence key = QKeySequence::mnemonic(label);
                ASSERT_FALSE(key.isEmpty()) << where;
                for (const auto& [other, otherId] : seen) {
                    // English's own Control menu gives both steps the S.
                    const bool knownEnglishPair = language == Language::kEnglish &&
                                                  otherId == UiText::kControlStepForward &&
                                                  id == UiText::kControlStepBack;
                    // The exception holds only in this order: Step Forward has already been seen
                    // when Step Back comes up. Swapping the two in Menus() would make the test
                    // fail.
                    if (!knownEnglishPair) {
                        EXPECT_NE(other, key) << where << " repeats the accelerator of "
                                              << Label(language, otherId).toStdString();
                    }
                }
                seen.emplace_back(key, id);
            }
        }
}

// Shortcuts after the tab are what Qt shows and are the same in every
// language; the file dialogs' patterns are the same too.
TEST(UiTextTest, ShortcutsAndFilePatternsMatchEnglish) {
    // Keeps what follows the first "(" of each filter, so "Name (*.vxm *.pnd)" becomes "*.vxm
    // *.pnd)" with its closing parenthesis. A translated description must not contain a "(" of its
    // own, or the cut would come too early.
    const auto patterns = [](Language language, UiText id) {
        QStringList result;
        for (const QString& filter :
             QString::fromUtf8(Text(language, id)).split(QStringLiteral(";;")))
            result << filter.section(QLatin1Char('('), 1);
        return result;
    };
    for (Language language : kLanguages) {
        // Includes the texts that have no shortcut in English: there both sides are empty, and a
        // tab that slipped into a translation would show up.
        for (int i = 0; i < static_cast<int>(UiText::kCount); i++) {
            const UiText id = static_cast<UiText>(i);
            EXPECT_EQ(Shortcut(language, id), Shortcut(Language::kEnglish, id))
                << LanguageName(language) << " " << Text(language, id);
        }
        for (UiText id : {UiText::kOpenFileFilter, UiText::kProjectorFilter})
            EXPECT_EQ(patterns(language, id), patterns(Language::kEnglish, id))
                << LanguageName(language) << " " << Text(language, id);
    }
    // The loop above only compares languages with English, so this pins down the English patterns
    // themselves.
    EXPECT_EQ(patterns(Language::kEnglish, UiText::kOpenFileFilter),
              (QStringList{"*.vxm *.pnd)", "*)"}));
    // Qt shows a control shortcut exactly as the menu texts write it.
    for (int i = 0; i < static_cast<int>(UiText::kCount); i++) {
        const QString shortcut = Shortcut(Language::kEnglish, static_cast<UiText>(i));
        // Leaves out "Enter", "->" and "<-", which are written for the reader and not in Qt's form
        // for a Ctrl shortcut.
        if (shortcut.startsWith(QStringLiteral("Ctrl+"))) {
            EXPECT_EQ(QKeySequence(shortcut).toString(QKeySequence::NativeText), shortcut);
        }
    }
}

// The placeholder must occur exactly once and directly after "Vorla Player " in every language, as
// the second check looks for the name and the version side by side.
TEST(UiTextTest, AboutBodyNamesThePlayerAndTakesTheVersion) {
    for (Language language : kLanguages) {
        const QString body = QString::fromUtf8(Text(language, UiText::kAboutBody));
        EXPECT_EQ(body.count(QStringLiteral("%1")), 1) << LanguageName(language);
        EXPECT_TRUE(
            body.arg(QStringLiteral("0.1.0")).contains(QStringLiteral("Vorla Player 0.1.0")))
            << LanguageName(language);
        EXPECT_TRUE(body.contains(QStringLiteral("VXM"))) << LanguageName(language);
    }
}

// Only the language code decides, whatever its case; territory, encoding and modifier are ignored.
// The code must match as a whole: "d" and "deu" are not "de". Null, empty and unknown names give
// English.
TEST(UiTextTest, LocaleNamesItsLanguage) {
    const struct {
        const char* locale;
        Language language;
    } cases[] = {
        {"de", Language::kGerman},
        {"de_DE.UTF-8", Language::kGerman},
        {"de_AT@euro", Language::kGerman},
        {"en_US", Language::kEnglish},
        {"fr_CA", Language::kFrench},
        {"it", Language::kItalian},
        {"ja_JP.eucJP", Language::kJapanese},
        {"sv_SE", Language::kSwedish},
        {"pt_BR", Language::kPortuguese},
        {"pt_PT", Language::kPortuguese},
        {"es_MX", Language::kSpanish},
        {"ES-es", Language::kSpanish},
        {"C", Language::kEnglish},
        {"C.UTF-8", Language::kEnglish},
        {"POSIX", Language::kEnglish},
        {"", Language::kEnglish},
        {"nl_NL", Language::kEnglish},
        {"d", Language::kEnglish},
        {"deu", Language::kEnglish},
        {"ses_ML", Language::kEnglish},  // not "es"
        {nullptr, Language::kEnglish},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageFromLocale(c.locale), c.language) << (c.locale ? c.locale : "null");
}

// Sets the four locale variables for one case and puts them back after.
class LocaleEnvironment : public ::testing::Test {
  protected:
    // Listed in order of precedence, as the cases below expect it. SetUp and TearDown pair each
    // name with the entry of saved_ at the same index.
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // Copies the value, since the pointer from getenv may not outlast a later setenv. An
            // unset variable is kept apart from an empty one, so that each is restored as it was.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); i++)
            Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    // Null removes the variable, while "" sets it to an empty value; the cases need both.
    static void Set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

  private:
    // One entry per name in kNames. GoogleTest creates a new fixture object for each test, so it
    // is empty when SetUp begins.
    std::vector<std::optional<std::string>> saved_;
};

// LANGUAGE is a colon-separated list of which the first non-empty entry counts: "::pt_BR:de" gives
// Portuguese. With ":" no entry is left, so LC_ALL decides and "fr_CA" gives French. "nl" gives
// English although LANG names German, because the search ends at the first value found.
TEST_F(LocaleEnvironment, FirstSetVariableDecides) {
    const struct {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        Language expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, Language::kEnglish},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", Language::kGerman},
        {nullptr, nullptr, "fr_FR", "de_DE", Language::kFrench},
        {nullptr, "it_IT", "fr_FR", "de_DE", Language::kItalian},
        {"ja_JP:fr", "it_IT", "fr_FR", "de_DE", Language::kJapanese},
        {"sv:de", nullptr, nullptr, nullptr, Language::kSwedish},
        // Empty counts as unset, also for the list's leading entries.
        {"", "", "", "pt_PT", Language::kPortuguese},
        {"", "", "es_ES", "de_DE", Language::kSpanish},
        {"::pt_BR:de", nullptr, nullptr, "es_ES", Language::kPortuguese},
        {":", "fr_CA", nullptr, nullptr, Language::kFrench},
        // A locale naming none of the eight is English, not the next variable.
        {nullptr, "C", nullptr, "de_DE", Language::kEnglish},
        {"nl", nullptr, nullptr, "de_DE", Language::kEnglish},
    };
    for (const auto& c : cases) {
        // All four are set or removed for every case, so neither the previous case nor the real
        // environment can affect the result.
        Set("LANGUAGE", c.language);
        Set("LC_ALL", c.all);
        Set("LC_MESSAGES", c.messages);
        Set("LANG", c.lang);
        EXPECT_EQ(LanguageFromEnvironment(), c.expected)
            << (c.language ? c.language : "-") << " " << (c.all ? c.all : "-") << " "
            << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

}  // namespace
}  // namespace vorla::host
