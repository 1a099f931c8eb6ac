// The search pane: what a row, the empty list and the footer show, the menu of a row, and the
// pane in the real window found, walked and opened with the keyboard.
#include "Features/FileOperations/FileOperations.h"
#include "Features/FileSearch/FileSearch.h"
#include "RunningQuorin.h"
#include "ScopedEnv.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"
#include "Views/FileSearch/FileSearchContextMenu.h"
#include "Views/FileSearch/FileSearchForm.h"
#include "Views/FileSearch/FileSearchPaneView.h"
#include "Views/FileSearch/FileSearchResultList.h"
#include "Views/FileSearch/FileSearchRows.h"
#include "Views/RootView.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs every test against a whole application started on a test folder. Three entries there match
// "match": the folder match-dir, match-a.txt and, one level down, sub/match-b.txt. Tests that
// count or index hits depend on these three, so a new entry with such a name would shift them.
class SearchPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.folder("match-dir");
        dir.file("match-a.txt", "a");
        dir.file("sub/match-b.txt", "bb");
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        app = startQuorin(settings, dir.path());
        // With no delay a search starts as soon as the query changes. The two hand-offs are
        // replaced so that opening a hit records its path in viewed instead of showing a viewer,
        // and an icon preview does nothing.
        search().searchDelay = std::chrono::milliseconds(0);
        search().handOff.openViewer = [this](const QString &url) { viewed << url; };
        search().handOff.presentIconPreview = [](const QString &) {};
    }
    void TearDown() override
    {
        // Ended here, while the members still exist: the openViewer callback holds this and writes
        // to viewed, which as the last member is destroyed first.
        endQuorin(app);
    }

    AppState &state() { return app->state(); }
    FileSearch &search() { return state().fileSearch(); }
    // Null when the left pane shows another kind of view, which is how a test tells that the
    // search has closed.
    FileSearchPaneView *pane() { return qobject_cast<FileSearchPaneView *>(app->window().rootView()->pane(PaneSide::left)); }
    // Delivers what the last change queued (the coalesced change signals and what they post).
    void settle()
    {
        // A handler can post further events, hence more than one round. The number is fixed, so
        // this does not wait for a search to finish; waitUntil does that.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(app->window().windowHandle(), k, modifiers);
        settle();
    }
    bool findAll()
    {
        search().beginFileSearch();
        search().setFileSearchQuery("match");
        return waitUntil([&] { return search().folderSearch().didCompleteSearch.get(); });
    }
    QStringList menuKeys(const FolderSearchHit &hit)
    {
        QStringList keys;
        for (const MenuEntry &e : FileSearchContextMenu::row(state(), hit))
            keys << (e.isSeparator() ? QStringLiteral("-") : e.key + (e.enabled ? "" : "(off)"));
        return keys;
    }

    // The order matters: members are destroyed from last to first, so app goes before the settings
    // and the folder it was started with.
    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<QuorinApp> app;
    QStringList viewed;
};

// Makes a hit by hand, with no file behind it. Its URL lies under /root/, so "b.txt" gets
// "/root/b.txt", the key a tag must use to mark it. An omitted size stays unset, which is not the
// same as 0.
FolderSearchHit hit(const QString &relative, bool folder, std::optional<qint64> size = std::nullopt)
{
    FolderSearchHit h;
    h.id = h.url = QStringLiteral("/root/") + relative;
    h.name = h.relativePath = relative;
    h.isDirectory = folder;
    h.size = size;
    return h;
}

} // namespace

// Compares the cells of hand-made hits with fixed texts. The first character of the name cell is
// the tag mark, "*" or a space; a folder gets a trailing "/" and "<DIR>" for its size, while a
// package drops ".app" and shows its size like a file.
TEST_F(SearchPane, RowsShowTitleSizeDateAndTheTagMarkInTheirColour)
{
    ASSERT_TRUE(findAll());
    FolderSearchHit file = hit("a.txt", false);
    FolderSearchHit dated = hit("b.txt", false, 1536);
    dated.modificationDate = QDateTime(QDate(2024, 1, 2), QTime(3, 4));
    FolderSearchHit package = hit("Tool.app", true, 2048);
    package.isPackage = true;
    state().toggleTagKey("/root/b.txt", PaneSide::left);
    // Sizes go through formatSizePublic and colours through the theme, so the table checks which
    // value a cell takes, not how it is formatted. The date is spelt out in full.
    const struct Row {
        FolderSearchHit hit;
        QString text, size, date;
        QColor color;
    } rows[] = {
        {hit("docs", true), " docs/", "<DIR>", "", DOSTheme::accent()},
        {file, " a.txt", "", "", DOSTheme::foreground()},
        {dated, "*b.txt", FileEntry::formatSizePublic(1536), "24-01-02 03:04", DOSTheme::foreground()},
        {package, " Tool", FileEntry::formatSizePublic(2048), "", DOSTheme::foreground()},
    };
    for (const Row &row : rows) {
        const FileSearchRows::Cells c = FileSearchRows::cells(state(), row.hit, 7);
        EXPECT_EQ(c.text, row.text);
        EXPECT_EQ(c.size, row.size) << row.text.toStdString();
        EXPECT_EQ(c.date, row.date) << row.text.toStdString();
        EXPECT_EQ(c.color, row.color) << row.text.toStdString();
        EXPECT_FALSE(c.selected) << "the keyboard is in the form";
    }
}

// Compares whole key lists, so an extra, absent or misplaced entry fails. A zip has the file's
// menu without "menu.edit"; a folder has neither preview nor tag, and a delete key of its own.
TEST_F(SearchPane, TheMenuOfARowFitsWhatTheHitIs)
{
    ASSERT_TRUE(findAll());
    const QStringList tail{"-", "menu.copy", "menu.move"};
    const QStringList names{"-", "menu.copy_name", "menu.copy_full_path"};
    EXPECT_EQ(menuKeys(hit("a.txt", false)),
              QStringList({"menu.preview", "menu.exec", "menu.edit", "-", "menu.tag"}) + tail + QStringList{"menu.delete"} + names);
    EXPECT_EQ(menuKeys(hit("a.zip", false)),
              QStringList({"menu.preview", "menu.exec", "-", "menu.tag"}) + tail + QStringList{"menu.delete"} + names);
    EXPECT_EQ(menuKeys(hit("docs", true)), QStringList({"menu.open"}) + tail + QStringList{"menu.delete_folder"} + names);
    FolderSearchHit package = hit("Tool.app", true);
    package.isPackage = true;
    EXPECT_EQ(menuKeys(package).first(), "menu.preview(off)");

    state().toggleTagKey(dir("match-a.txt"), PaneSide::left);
    EXPECT_EQ(menuKeys(hit("docs", true)).mid(0, 3), (QStringList{"menu.open", "-", "menu.tag_clear"}));
    // Runs the action from the menu of a row that is not tagged itself. Were the entry absent, the
    // loop would do nothing and the tag would remain for the check below to catch.
    for (const MenuEntry &e : FileSearchContextMenu::row(state(), hit("docs", true)))
        if (e.key == "menu.tag_clear")
            e.action();
    EXPECT_TRUE(state().tags(PaneSide::left).isEmpty());
}

TEST_F(SearchPane, TheListAndTheFooterTellWhereTheSearchStands)
{
    search().beginFileSearch();
    settle();
    EXPECT_EQ(FileSearchRows::emptyText(state()), "");
    EXPECT_EQ(FileSearchRows::statusText(state()), "");
    // An hour's delay holds the search in its waiting state, so the "running" text can be checked
    // without a race. The delay returns to zero before the next query, whose different text starts
    // a search that does finish.
    search().searchDelay = std::chrono::hours(1);
    search().setFileSearchQuery("nothing-like-this");
    EXPECT_EQ(FileSearchRows::statusText(state()), state().localized("search.running"));
    search().searchDelay = std::chrono::milliseconds(0);
    search().setFileSearchQuery("nothing-like-this-either");
    ASSERT_TRUE(waitUntil([&] { return search().folderSearch().didCompleteSearch.get(); }));
    EXPECT_EQ(FileSearchRows::emptyText(state()), state().localized("search.none"));
    EXPECT_EQ(FileSearchRows::statusText(state()), state().localized("search.count").arg(0));
    search().setFileSearchScopePath("missing");
    ASSERT_TRUE(waitUntil([&] { return search().folderSearch().didCompleteSearch.get(); }));
    EXPECT_EQ(FileSearchRows::emptyText(state()), state().localized("search.no_place"));
}

// Past the list's 500 hits the footer says how many of how many it shows; where the walk stopped at
// its cap, that more match and that the sort ordered only those it gathered.
TEST_F(SearchPane, TheCountOfACappedSearchSaysWhatTheListHolds)
{
    // 600 lies above the 500 the list shows and below the 2,000 where the walk stops; 2,100 lies
    // above both. So the first total is exact and the second becomes "2,000+".
    for (int i = 0; i < 600; ++i)
        dir.file(QStringLiteral("few/hit-%1").arg(i), "");
    for (int i = 0; i < 2100; ++i)
        dir.file(QStringLiteral("many/hit-%1").arg(i), "");
    search().beginFileSearch();
    search().setFileSearchQuery("hit");
    const struct {
        const char *folder;
        QString english, german, japanese;
    } rows[] = {
        {"few", "500 of 600 shown", "500 von 600 angezeigt", "600 件中 500 件を表示"},
        {"many", "500 of 2,000+ shown, sorted among the first 2,000 found",
         "500 von 2.000+ angezeigt, sortiert unter den ersten 2.000 gefundenen",
         "2,000 件以上中 500 件を表示（最初に見つかった 2,000 件の中で並べ替え）"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.folder);
        // The round before ended in Japanese, and the wait below compares the English text.
        state().setAppLanguage(AppLanguage::english);
        search().setFileSearchScopePath(dir(row.folder));
        // Waits for the text and not for the completion flag: the two folders give different
        // totals, so the text of the round before cannot pass for this one.
        EXPECT_TRUE(waitUntil([&] { return FileSearchRows::statusText(state()) == row.english; }))
            << FileSearchRows::statusText(state()).toStdString();
        EXPECT_EQ(search().fileSearchResultCount(), 500);
        state().setAppLanguage(AppLanguage::german);
        EXPECT_EQ(FileSearchRows::statusText(state()), row.german);
        state().setAppLanguage(AppLanguage::japanese);
        EXPECT_EQ(FileSearchRows::statusText(state()), row.japanese);
    }
}

// The footer's status and hint share its width: a status too long to sit beside the hint (German,
// in a narrow pane) keeps its count whole and the hint keeps its first keys, each cut at its end.
TEST(SearchPaneFooter, TheStatusKeepsItsCountAndTheHintItsFirstKeys)
{
    const QFont font = DOSTheme::font(13);
    const int cell = DosText::width(font, QStringLiteral("M"));
    const QString hint = "Tab: Feld  ↑↓: Treffer  Leertaste: markieren  Return: öffnen  C/M/D: kopieren/verschieben/löschen";
    const QString capped = "500 von 2.000+ angezeigt, sortiert unter den ersten 2.000 gefundenen";
    // Worked out with one cell for each character: the hint takes 97 and the capped status 68,
    // together 165, which fits into 200 columns but not into 80 or 50. With "3 gefunden" it is 97
    // + 10 = 107 of 110, which leaves three cells for the gap of 8 pixels.
    const struct {
        const char *name;
        int columns;
        QString status;
        bool whole; // both texts drawn whole
    } rows[] = {
        {"wide window", 200, capped, true},
        {"short status", 110, "3 gefunden", true},
        {"half of a window", 80, capped, false},
        {"narrow pane", 50, capped, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const int width = row.columns * cell, gap = 8;
        const auto texts = FileSearchRows::footerTexts(font, width, gap, hint, row.status);
        EXPECT_LE(DosText::width(font, texts.hint) + gap + texts.statusWidth, width);
        // The width must be that of the status after the cut; the width of the full text would
        // take room from the hint that the drawn status does not use.
        EXPECT_EQ(texts.statusWidth, DosText::width(font, texts.status));
        if (row.whole) {
            EXPECT_EQ(texts.status, row.status);
            EXPECT_EQ(texts.hint, hint);
            continue;
        }
        // The space at the end of the prefix shows that the cut fell behind the count; a cut
        // inside "2.000+" would state a wrong total.
        EXPECT_TRUE(texts.status.startsWith("500 von 2.000+ ")) << texts.status.toStdString();
        EXPECT_TRUE(texts.hint.startsWith("Tab: Feld")) << texts.hint.toStdString();
    }
}

TEST_F(SearchPane, FoundWalkedAndOpenedFromTheKeyboard)
{
    search().beginFileSearch();
    settle();
    ASSERT_NE(pane(), nullptr) << "the search stands in the left pane";
    QLineEdit *query = pane()->form()->queryField();
    ASSERT_TRUE(waitUntil([&] { return query->hasFocus(); }));
    EXPECT_EQ(search().fileSearchFocusField.get(), FileSearchFocusField::name);

    for (char c : QByteArray("match"))
        QTest::keyClick(app->window().windowHandle(), c); // to whatever has the keyboard
    ASSERT_TRUE(waitUntil([&] { return search().folderSearch().didCompleteSearch.get(); }));
    EXPECT_EQ(search().fileSearchQuery.get(), "match");
    EXPECT_EQ(search().fileSearchResultCount(), 3);

    key(Qt::Key_Tab);
    EXPECT_EQ(search().fileSearchFocusField.get(), FileSearchFocusField::target);
    EXPECT_FALSE(query->hasFocus()) << "the chips take no typing";
    // From the chips, two steps down end on index 1, the second hit, which is match-a.txt. Return
    // then has to hand over that path and nothing else.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(search().fileSearchSelection.get(), 1);
    viewed.clear();
    key(Qt::Key_Return);
    EXPECT_EQ(viewed, QStringList{dir("match-a.txt")});

    // A click on a row moves the cursor there without scrolling.
    FileSearchResultList *list = pane()->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(2).center());
    EXPECT_EQ(search().fileSearchSelection.get(), 2);
    EXPECT_TRUE(waitUntil([&] { return !state().suppressSelectionAutoScroll; })) << "the list takes the one-shot flag";

    // Escape also replaces the view in the pane, so query and list must not be used after this.
    key(Qt::Key_Escape);
    EXPECT_FALSE(search().isFileSearchMode);
    EXPECT_EQ(qobject_cast<FileSearchPaneView *>(app->window().rootView()->pane(PaneSide::left)), nullptr);
}

// Guards against a cursor key taking the keyboard away from the query. The "d" typed next would
// then ask for a deletion and the later Return could confirm it, so dialog, file and trash are
// checked as well.
TEST_F(SearchPane, KeysThatMoveInTheQueryKeepTheTypingThere)
{
    ScopedTrashHome trash; // where a wrongly answered delete would put the hit
    const QString needle = dir.file("report_needle.txt", "keep me");
    search().beginFileSearch();
    settle();
    ASSERT_NE(pane(), nullptr);
    QLineEdit *query = pane()->form()->queryField();
    ASSERT_TRUE(waitUntil([&] { return query->hasFocus(); }));

    // Each key, then "dec" (delete, edit, copy in the hit list): the letters are text, the one
    // hit stays where it is, and Return then goes to the hit list as ever.
    const struct {
        const char *label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // What the field holds after "dec": Home puts the cursor in front, giving "decneedle"; the
        // other four keys leave it at the end.
        QString text;
    } rows[] = {
        {"Home", Qt::Key_Home, Qt::NoModifier, "decneedle"},
        {"End", Qt::Key_End, Qt::NoModifier, "needledec"},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, "needledec"},
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier, "needledec"},
        {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, "needledec"},
    };
    for (const auto &row : rows) {
        query->selectAll();
        for (char c : QByteArray("needle"))
            QTest::keyClick(app->window().windowHandle(), c);
        // The flag alone could still stem from an earlier text. "decneedle" and "needledec" match
        // no file, so a count of one shows that the new text was searched.
        ASSERT_TRUE(waitUntil([&] { return search().folderSearch().didCompleteSearch.get() && search().fileSearchResultCount() == 1; }))
            << row.label;
        key(row.key, row.modifiers);
        for (char c : QByteArray("dec"))
            QTest::keyClick(app->window().windowHandle(), c);
        settle();
        EXPECT_EQ(query->text(), row.text) << row.label;
        EXPECT_EQ(search().fileSearchQuery.get(), row.text) << row.label;
        EXPECT_TRUE(query->hasFocus()) << row.label;
        EXPECT_EQ(search().fileSearchFocusField.get(), FileSearchFocusField::name) << row.label;
        EXPECT_EQ(state().focusedSide(), PaneSide::left) << row.label;
        EXPECT_FALSE(state().hasActiveDosDialog()) << row.label;
        EXPECT_NE(state().rightMode.get(), RightPaneMode::editor) << row.label;

        // The query now matches nothing, yet Return moves on to the hit list all the same. Had a
        // letter opened a question, this Return would answer it, hence the file check below.
        key(Qt::Key_Return);
        EXPECT_EQ(search().fileSearchFocusField.get(), FileSearchFocusField::results) << row.label;
        EXPECT_FALSE(state().hasActiveDosDialog()) << row.label;
        EXPECT_EQ(dir.read("report_needle.txt"), "keep me") << row.label;
        key(Qt::Key_Up); // back to the query
        ASSERT_TRUE(waitUntil([&] { return query->hasFocus(); })) << row.label;
    }
    EXPECT_TRUE(QFileInfo::exists(needle));
    EXPECT_FALSE(trash.holds("report_needle.txt"));
}

// Sends five command letters from four places, 20 rounds in all. On the chips a letter must
// neither act nor reach the query; in the hit list it must ask for something, and no round may
// change a file.
TEST_F(SearchPane, CommandLettersActOnlyWhileTheHitListHasTheKeyboard)
{
    ScopedTrashHome trash; // where a wrongly answered delete would put a hit
    const QStringList names{"needle1.md", "needle2.md", "needle3.md"};
    for (const QString &name : names)
        dir.file(name, "keep me");
    // The editor and the open-with picker are asked for through these; the copy, move and
    // delete questions show as themselves.
    QStringList edited, openedWith;
    search().handOff.openEditor = [&](const QString &url) { edited << url; };
    search().handOff.beginOpenWith = [&](const QString &url, const QString &) { openedWith << url; };
    auto asked = [&] {
        return state().hasActiveDosDialog() || state().fileOperations().copyMovePathKind.get().has_value() ||
               !edited.isEmpty() || !openedWith.isEmpty();
    };

    search().beginFileSearch();
    settle();
    ASSERT_NE(pane(), nullptr);
    QLineEdit *query = pane()->form()->queryField();
    ASSERT_TRUE(waitUntil([&] { return query->hasFocus(); }));
    for (char c : QByteArray("needle"))
        QTest::keyClick(app->window().windowHandle(), c);
    ASSERT_TRUE(waitUntil([&] { return search().folderSearch().didCompleteSearch.get() && search().fileSearchResultCount() == 3; }));

    // The third row enters the hits and comes back before going to the chips, so a command state
    // left over from the visit would show.
    const struct {
        const char *label;
        std::vector<Qt::Key> keys; // from the query field
        bool inHitList;
    } rows[] = {
        {"Match row", {Qt::Key_Tab}, false},
        {"Sort row", {Qt::Key_Tab, Qt::Key_Tab}, false},
        {"Match row after a visit to the hits", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Tab}, false},
        {"hit list", {Qt::Key_Down}, true},
    };
    for (const auto &row : rows) {
        for (char letter : QByteArray("decmx")) {
            const QString what = QStringLiteral("%1, \"%2\"").arg(row.label).arg(letter);
            // Set directly, so that each round starts from the query wherever the last one ended;
            // the keys of a row count from there.
            search().fileSearchFocusField = FileSearchFocusField::name;
            ASSERT_TRUE(waitUntil([&] { return query->hasFocus(); })) << qPrintable(what);
            for (Qt::Key k : row.keys)
                key(k);
            ASSERT_EQ(search().fileSearchFocusField.get() == FileSearchFocusField::results, row.inHitList) << qPrintable(what);
            // Emptied in each round, or an "e" or "x" answered earlier would make asked() true for
            // a later letter.
            edited.clear();
            openedWith.clear();
            QTest::keyClick(app->window().windowHandle(), letter);
            settle();
            EXPECT_EQ(query->text(), "needle") << qPrintable(what);
            if (row.inHitList) {
                EXPECT_TRUE(asked()) << qPrintable(what);
                // The recorded editor and picker calls leave nothing on screen to close, and an
                // Escape without a question would end the search, so it is sent for a question
                // alone.
                if (state().hasActiveDosDialog() || state().fileOperations().copyMovePathKind.get())
                    key(Qt::Key_Escape);
            } else {
                EXPECT_FALSE(asked()) << qPrintable(what);
                key(Qt::Key_Return); // what a question with OK preselected would take
            }
            EXPECT_FALSE(state().hasActiveDosDialog()) << qPrintable(what);
            for (const QString &name : names)
                EXPECT_EQ(dir.read(name), "keep me") << qPrintable(what + ": " + name);
        }
    }
    for (const QString &name : names)
        EXPECT_FALSE(trash.holds(name.toUtf8())) << qPrintable(name);
}
