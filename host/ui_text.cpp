// The interface's texts: one row per text id, one column per language in
// the order of `Language`. Within each popup of the main menu, the menu bar
// and the text-field menu no two items of a language share an accelerator
// letter (apart from English's Control menu, whose two steps both take S);
// the context menu carries none, as in English. Shortcuts after the tab are
// written as Qt shows them and are the same in every language. Where a
// language sets a space before "%" or ":", it is a no-break space.
#include "host/ui_text.h"

#include <cstdlib>
#include <initializer_list>

namespace vorla::host {
namespace {

// The strings stand in the numeric order of Language, because TranslatedText uses the enum value
// as the index. A row with fewer strings than languages still compiles; the rest are null
// pointers, and Text falls back to English for them.
struct Row {
    UiText id;
    // German, English, French, Italian, Japanese, Swedish, Portuguese, Spanish.
    const char* text[kLanguageCount];
};

// The table is constexpr so that the checks after it run at compile time. A new text needs its row
// at the same position as its id in UiText. ItemText and ItemShortcutText split a menu text at its
// first tab, so a label must not hold a tab of its own. In the dialog filters ";;" separates one
// filter from the next, and "%1" in the about text is a placeholder that the lookups below return
// as it stands.
constexpr Row kRows[] = {
    // Main menu popups.
    {UiText::kMenuFile,
     {"&Datei", "&File", "&Fichier", "&File", "ファイル(&F)", "&Arkiv", "&Ficheiro", "&Archivo"}},
    {UiText::kMenuView,
     {"&Ansicht", "&View", "&Affichage", "&Visualizza", "表示(&V)", "&Visa", "&Ver", "&Ver"}},
    {UiText::kMenuControl,
     {"&Steuerung", "&Control", "&Contrôle", "&Controllo", "コントロール(&C)", "&Uppspelning",
      "&Controlo", "&Control"}},
    {UiText::kMenuHelp,
     {"&Hilfe", "&Help", "A&ide", "&Guida", "ヘルプ(&H)", "&Hjälp", "&Ajuda", "Ay&uda"}},

    // File.
    {UiText::kFileOpen,
     {"Ö&ffnen...\tCtrl+O", "&Open...\tCtrl+O", "&Ouvrir...\tCtrl+O", "&Apri...\tCtrl+O",
      "開く(&O)...\tCtrl+O", "&Öppna...\tCtrl+O", "&Abrir...\tCtrl+O", "&Abrir...\tCtrl+O"}},
    {UiText::kFileClose,
     {"&Schließen\tCtrl+W", "&Close\tCtrl+W", "&Fermer\tCtrl+W", "&Chiudi\tCtrl+W",
      "閉じる(&C)\tCtrl+W", "S&täng\tCtrl+W", "&Fechar\tCtrl+W", "&Cerrar\tCtrl+W"}},
    {UiText::kFileCreateProjector,
     {"&Projektor erstellen...", "C&reate Projector...", "&Créer un projecteur...",
      "C&rea proiettore...", "プロジェクターの作成(&R)...", "Skapa &projektor...",
      "C&riar projetor...", "Crear &proyector..."}},
    {UiText::kFileExit,
     {"&Beenden\tCtrl+Q", "E&xit\tCtrl+Q", "&Quitter\tCtrl+Q", "&Esci\tCtrl+Q", "終了(&X)\tCtrl+Q",
      "A&vsluta\tCtrl+Q", "Sa&ir\tCtrl+Q", "&Salir\tCtrl+Q"}},

    // View.
    {UiText::kView100,
     {"100\u00a0%", "100%", "100\u00a0%", "100%", "100%", "100\u00a0%", "100%", "100\u00a0%"}},
    {UiText::kViewShowAll,
     {"&Alles anzeigen\tCtrl+A", "Show &All\tCtrl+A", "&Tout afficher\tCtrl+A",
      "Mostra &tutto\tCtrl+A", "全体を表示(&A)\tCtrl+A", "Visa &allt\tCtrl+A",
      "Mostrar &tudo\tCtrl+A", "Mostrar &todo\tCtrl+A"}},
    {UiText::kViewZoomIn,
     {"Ver&größern", "Zoom &In", "Zoom a&vant", "&Ingrandisci", "拡大(&I)", "Zooma &in", "&Ampliar",
      "&Acercar"}},
    {UiText::kViewZoomOut,
     {"Ver&kleinern", "Zoom &Out", "Zoom a&rrière", "&Riduci", "縮小(&O)", "Zooma &ut", "&Reduzir",
      "A&lejar"}},
    {UiText::kViewFullScreen,
     {"&Vollbild\tCtrl+F", "Full &Screen\tCtrl+F", "&Plein écran\tCtrl+F",
      "&Schermo intero\tCtrl+F", "全画面表示(&S)\tCtrl+F", "&Helskärm\tCtrl+F",
      "&Ecrã inteiro\tCtrl+F", "&Pantalla completa\tCtrl+F"}},
    {UiText::kViewHighQuality,
     {"&Hohe Qualität\tCtrl+H", "&High Quality\tCtrl+H", "&Haute qualité\tCtrl+H",
      "&Alta qualità\tCtrl+H", "高画質(&H)\tCtrl+H", "Hög &kvalitet\tCtrl+H",
      "Alta &qualidade\tCtrl+H", "Alta &calidad\tCtrl+H"}},

    // Control.
    {UiText::kControlPlay,
     {"&Wiedergabe\tEnter", "&Play\tEnter", "&Lire\tEnter", "&Riproduci\tEnter", "再生(&P)\tEnter",
      "&Spela upp\tEnter", "Re&produzir\tEnter", "&Reproducir\tEnter"}},
    {UiText::kControlRewind,
     {"&Zurückspulen\tCtrl+R", "&Rewind\tCtrl+R", "&Rembobiner\tCtrl+R", "Riav&volgi\tCtrl+R",
      "巻き戻し(&R)\tCtrl+R", "Spola &tillbaka\tCtrl+R", "Re&bobinar\tCtrl+R",
      "Reb&obinar\tCtrl+R"}},
    {UiText::kControlStepForward,
     {"Schritt &vorwärts\t->", "&Step Forward\t->", "&Avancer d'une image\t->",
      "Fotogramma &successivo\t->", "コマ送り(&F)\t->", "Stega &framåt\t->",
      "&Avançar um fotograma\t->", "&Avanzar un fotograma\t->"}},
    {UiText::kControlStepBack,
     {"Schritt &rückwärts\t<-", "&Step Back\t<-", "Re&culer d'une image\t<-",
      "Fotogramma &precedente\t<-", "コマ戻し(&B)\t<-", "Stega &bakåt\t<-",
      "Re&cuar um fotograma\t<-", "Re&troceder un fotograma\t<-"}},
    {UiText::kControlLoop,
     {"&Endlosschleife", "&Loop", "&Boucle", "&Ciclo continuo", "ループ再生(&L)", "&Upprepa",
      "&Repetir", "&Bucle"}},

    // Help.
    {UiText::kHelpAbout,
     {"Über Vorla Player 4...", "About Vorla Player 4...", "À propos de Vorla Player 4...",
      "Informazioni su Vorla Player 4...", "Vorla Player 4 のバージョン情報...",
      "Om Vorla Player 4...", "Acerca do Vorla Player 4...", "Acerca de Vorla Player 4..."}},

    // Context menu.
    {UiText::kContextZoomIn,
     {"Vergrößern", "Zoom In", "Zoom avant", "Ingrandisci", "拡大", "Zooma in", "Ampliar",
      "Acercar"}},
    {UiText::kContextZoomOut,
     {"Verkleinern", "Zoom Out", "Zoom arrière", "Riduci", "縮小", "Zooma ut", "Reduzir",
      "Alejar"}},
    {UiText::kContext100,
     {"100\u00a0%", "100%", "100\u00a0%", "100%", "100%", "100\u00a0%", "100%", "100\u00a0%"}},
    {UiText::kContextShowAll,
     {"Alles anzeigen", "Show All", "Tout afficher", "Mostra tutto", "全体を表示", "Visa allt",
      "Mostrar tudo", "Mostrar todo"}},
    {UiText::kContextHighQuality,
     {"Hohe Qualität", "High Quality", "Haute qualité", "Alta qualità", "高画質", "Hög kvalitet",
      "Alta qualidade", "Alta calidad"}},
    {UiText::kContextPlay,
     {"Wiedergabe", "Play", "Lire", "Riproduci", "再生", "Spela upp", "Reproduzir", "Reproducir"}},
    {UiText::kContextLoop,
     {"Endlosschleife", "Loop", "Boucle", "Ciclo continuo", "ループ再生", "Upprepa", "Repetir",
      "Bucle"}},
    {UiText::kContextRewind,
     {"Zurückspulen", "Rewind", "Rembobiner", "Riavvolgi", "巻き戻し", "Spola tillbaka",
      "Rebobinar", "Rebobinar"}},
    {UiText::kContextForward,
     {"Vorwärts", "Forward", "Avancer", "Avanti", "コマ送り", "Framåt", "Avançar", "Adelante"}},
    {UiText::kContextBack,
     {"Rückwärts", "Back", "Reculer", "Indietro", "コマ戻し", "Bakåt", "Recuar", "Atrás"}},
    {UiText::kContextNotLoaded,
     {"Film nicht geladen...", "Movie not loaded...", "Film non chargé...",
      "Filmato non caricato...", "ムービーが読み込まれていません...", "Filmen är inte inläst...",
      "Filme não carregado...", "Película no cargada..."}},
    {UiText::kContextAbout,
     {"Über Vorla Player 4...", "About Vorla Player 4...", "À propos de Vorla Player 4...",
      "Informazioni su Vorla Player 4...", "Vorla Player 4 のバージョン情報...",
      "Om Vorla Player 4...", "Acerca do Vorla Player 4...", "Acerca de Vorla Player 4..."}},

    // Text-field context menu.
    {UiText::kEditUndo,
     {"&Rückgängig", "&Undo", "&Annuler", "&Annulla", "元に戻す(&U)", "&Ångra", "&Anular",
      "&Deshacer"}},
    {UiText::kEditCut,
     {"&Ausschneiden", "Cu&t", "&Couper", "&Taglia", "切り取り(&T)", "Klipp &ut", "Cor&tar",
      "Cor&tar"}},
    {UiText::kEditCopy,
     {"&Kopieren", "&Copy", "Co&pier", "&Copia", "コピー(&C)", "&Kopiera", "&Copiar", "&Copiar"}},
    {UiText::kEditPaste,
     {"&Einfügen", "&Paste", "C&oller", "&Incolla", "貼り付け(&P)", "Klistra &in", "Co&lar",
      "&Pegar"}},
    {UiText::kEditDelete,
     {"&Löschen", "&Delete", "&Supprimer", "&Elimina", "削除(&D)", "&Ta bort", "&Eliminar",
      "&Eliminar"}},
    {UiText::kEditSelectAll,
     {"Alles &markieren", "Select &All", "&Tout sélectionner", "Seleziona t&utto", "すべて選択(&A)",
      "Markera &allt", "Selecionar t&udo", "Seleccionar t&odo"}},

    // Open Location dialog.
    {UiText::kOpenTitle, {"Öffnen", "Open", "Ouvrir", "Apri", "開く", "Öppna", "Abrir", "Abrir"}},
    {UiText::kOpenPrompt,
     {"Geben Sie den Speicherort eines Films ein (eine Datei oder eine Internetadresse):",
      "Type the location of a movie (a file or an Internet address):",
      "Tapez l'emplacement d'un film (un fichier ou une adresse Internet)\u00a0:",
      "Digitare il percorso di un filmato (un file o un indirizzo Internet):",
      "ムービーの場所 (ファイルまたはインターネット アドレス) を入力してください:",
      "Ange platsen för en film (en fil eller en internetadress):",
      "Escreva a localização de um filme (um ficheiro ou um endereço da Internet):",
      "Escriba la ubicación de una película (un archivo o una dirección de Internet):"}},
    {UiText::kOpenBrowse,
     {"&Durchsuchen...", "&Browse...", "&Parcourir...", "&Sfoglia...", "参照(&B)...", "&Bläddra...",
      "&Procurar...", "E&xaminar..."}},
    {UiText::kOk, {"OK", "OK", "OK", "OK", "OK", "OK", "OK", "Aceptar"}},
    {UiText::kCancel,
     {"Abbrechen", "Cancel", "Annuler", "Annulla", "キャンセル", "Avbryt", "Cancelar", "Cancelar"}},

    // File dialogs. The patterns in parentheses are the same in every language.
    {UiText::kOpenFileTitle,
     {"Film öffnen", "Open Movie", "Ouvrir un film", "Apri filmato", "ムービーを開く", "Öppna film",
      "Abrir filme", "Abrir película"}},
    {UiText::kOpenFileFilter,
     {"Vorla-Filme (*.vxm *.pnd);;Alle Dateien (*)", "Vorla movies (*.vxm *.pnd);;All files (*)",
      "Films Vorla (*.vxm *.pnd);;Tous les fichiers (*)",
      "Filmati Vorla (*.vxm *.pnd);;Tutti i file (*)",
      "Vorla ムービー (*.vxm *.pnd);;すべてのファイル (*)",
      "Vorla-filmer (*.vxm *.pnd);;Alla filer (*)",
      "Filmes Vorla (*.vxm *.pnd);;Todos os ficheiros (*)",
      "Películas de Vorla (*.vxm *.pnd);;Todos los archivos (*)"}},
    {UiText::kProjectorTitle,
     {"Projektor erstellen", "Create Projector", "Créer un projecteur", "Crea proiettore",
      "プロジェクターの作成", "Skapa projektor", "Criar projetor", "Crear proyector"}},
    {UiText::kProjectorFilter,
     {"Vorla-Projektoren (*);;Alle Dateien (*)", "Vorla projectors (*);;All files (*)",
      "Projecteurs Vorla (*);;Tous les fichiers (*)", "Proiettori Vorla (*);;Tutti i file (*)",
      "Vorla プロジェクター (*);;すべてのファイル (*)", "Vorla-projektorer (*);;Alla filer (*)",
      "Projetores Vorla (*);;Todos os ficheiros (*)",
      "Proyectores de Vorla (*);;Todos los archivos (*)"}},

    // About box.
    {UiText::kAboutTitle,
     {"Über Vorla", "About Vorla", "À propos de Vorla", "Informazioni su Vorla", "Vorla について",
      "Om Vorla", "Acerca do Vorla", "Acerca de Vorla"}},
    {UiText::kAboutBody,
     {"Vorla Player %1\n\nVorla spielt VXM-Vektoranimationsfilme ab.",
      "Vorla Player %1\n\nVorla plays VXM vector-animation movies.",
      "Vorla Player %1\n\nVorla lit les films d'animation vectorielle VXM.",
      "Vorla Player %1\n\nVorla riproduce filmati di animazione vettoriale VXM.",
      "Vorla Player %1\n\nVorla は VXM ベクターアニメーション ムービーを再生します。",
      "Vorla Player %1\n\nVorla spelar upp VXM-filmer med vektoranimation.",
      "Vorla Player %1\n\nO Vorla reproduz filmes de animação vetorial VXM.",
      "Vorla Player %1\n\nVorla reproduce películas de animación vectorial VXM."}},
};

constexpr int kIdCount = static_cast<int>(UiText::kCount);
// Catches a text id added without a row, or a row without an id. A missing row would otherwise let
// an index below kIdCount read past the end of the table.
static_assert(sizeof kRows / sizeof kRows[0] == kIdCount, "one row for every text id");

// The count alone does not prove the order: two swapped rows, or one id given twice in place of
// another, keep the count right but put a wrong text under an id. If rows 3 and 4 changed places,
// the loop would stop at i = 3, where it finds id 4.
constexpr bool RowsInIdOrder() {
    for (int i = 0; i < kIdCount; i++)
        if (static_cast<int>(kRows[i].id) != i) return false;
    return true;
}
static_assert(RowsInIdOrder(), "row i holds text id i");

// Folds ASCII letters alone and leaves other bytes as they are. Unlike std::tolower, the result
// does not depend on the C locale, and a negative char may be passed. 'P' is 15 after 'A', so it
// becomes 'p', 15 after 'a'.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Looks up one cell without any fallback: null means that this language has no text for the id,
// which lets a caller tell a translation from the English that Text would put in its place. The
// pointer is to a string literal and is not to be freed.
const char* TranslatedText(Language language, UiText id) {
    const int row = static_cast<int>(id);
    const int column = static_cast<int>(language);
    // An enum class can hold a value without a name, and kCount itself gets here if a separator's
    // text is looked up, so both indexes are checked before the table is touched. For kCount the
    // row equals kIdCount and the answer is null.
    if (row < 0 || row >= kIdCount || column < 0 || column >= kLanguageCount) return nullptr;
    const char* text = kRows[row].text[column];
    // An empty string counts as missing, like a null pointer, so a cell can be left as "" and the
    // user sees English.
    return text && *text ? text : nullptr;
}

// Tries the wanted language, then English, then settles for an empty string, so the result is
// never null and the menu code can hand it straight to QString::fromUtf8. A language out of range
// ends up in English as well, because its first lookup gives null.
const char* Text(Language language, UiText id) {
    if (const char* text = TranslatedText(language, id)) return text;
    const char* english = TranslatedText(Language::kEnglish, id);
    return english ? english : "";
}

// Cuts the language code out of a locale name and compares it with the eight codes that have a
// column in the table. Whatever does not match ends in English, so the caller cannot tell "en"
// from a language without translations.
Language LanguageFromLocale(const char* locale) {
    if (!locale) return Language::kEnglish;
    // The language code is what precedes the territory, code set or
    // modifier: "pt" in "pt_BR.UTF-8@euro", "de" in "de:fr" (a LANGUAGE
    // list). "C" and "POSIX" name none.
    static const struct {
        const char* code;
        Language language;
    } kCodes[] = {
        {"de", Language::kGerman},     {"en", Language::kEnglish},  {"fr", Language::kFrench},
        {"it", Language::kItalian},    {"ja", Language::kJapanese}, {"sv", Language::kSwedish},
        {"pt", Language::kPortuguese}, {"es", Language::kSpanish},
    };
    // The scan stops at the terminator as well, so a bare "sv" works. For "pt_BR" it stops at the
    // underscore, 2 characters in; an empty string stops at once with length 0.
    const char* end = locale;
    while (*end && *end != '_' && *end != '-' && *end != '.' && *end != '@' && *end != ':')
        end++;
    // The table holds two-letter codes only, so another length cannot match: "C" gives 1, "POSIX"
    // 5 and "deu" 3. The test also makes sure that locale[0] and locale[1] both belong to the
    // code, rather than to a separator or the terminator.
    if (end - locale != 2) return Language::kEnglish;
    // "PT_br" matches as well as "pt_BR". Of a list such as "nl:de" the first entry alone is
    // compared, so the result is English and not German.
    for (const auto& entry : kCodes)
        if (Lower(locale[0]) == entry.code[0] && Lower(locale[1]) == entry.code[1])
            return entry.language;
    return Language::kEnglish;
}

// The first variable with a usable value decides, even when it names a language without
// translations: LANGUAGE=nl with LANG=de_DE gives English, not German. The environment is read
// afresh at each call and nothing is cached.
Language LanguageFromEnvironment() {
    // LANGUAGE is a colon-separated list of preferences; its first entry
    // decides (empty entries are skipped, as gettext skips them).
    if (const char* list = std::getenv("LANGUAGE")) {
        // ":fr:de" becomes "fr:de" and gives French. A value made of colons alone is used up here,
        // and the search goes on with the other variables.
        while (*list == ':')
            list++;
        if (*list) return LanguageFromLocale(list);
    }
    // The order follows POSIX: LC_ALL overrides the category's own variable, LC_MESSAGES, and LANG
    // is the default when neither is set.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty value counts as unset: with LC_ALL empty, LC_MESSAGES unset and
        // LANG=sv_SE.UTF-8 the answer is Swedish. LC_ALL=C is a value, though, and gives English
        // whatever LANG says.
        if (value && *value) return LanguageFromLocale(value);
    }
    return Language::kEnglish;
}

}  // namespace vorla::host
