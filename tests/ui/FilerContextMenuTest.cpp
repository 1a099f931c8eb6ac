/*
 * Checks the context menu of the file panes: which entries a row or the empty space gets, which of
 * them are enabled, and what their actions do. The first two tests describe a row by hand through
 * RowFacts; the later ones set up real panes and let the menu work out the facts from the pane's
 * location, selection and tags. Where the selection matters, prepareFilerContextMenu has to run
 * before the menu is built, as it settles which rows the actions work on. The last test covers the
 * popup itself, when the view it was opened from is deleted.
 */
#include "PaneFixture.h"
#include "Views/FilerContextMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QTimer>
#include <QGuiApplication>
#include <gtest/gtest.h>

using FilerContextMenu::RowFacts;

namespace {

QStringList keys(const QList<MenuEntry> &menu)
{
    QStringList out;
    for (const MenuEntry &e : menu)
        out << (e.isSeparator() ? QStringLiteral("-") : e.key);
    return out;
}

QStringList disabled(const QList<MenuEntry> &menu)
{
    QStringList out;
    for (const MenuEntry &e : menu)
        if (!e.isSeparator() && !e.enabled)
            out << e.key;
    return out;
}

// Returns a reference into the list, so the list must live as long as the result is used. A key
// that is not there gives a static empty entry, which keeps the reference valid without adding to
// the menu.
const MenuEntry &item(const QList<MenuEntry> &menu, const QString &key)
{
    for (const MenuEntry &e : menu)
        if (e.key == key)
            return e;
    static const MenuEntry none;
    return none;
}

RowFacts localFile()
{
    RowFacts f;
    f.local = true;
    return f;
}

} // namespace

TEST(FilerContextMenu, ItemsOfParentFolderAndFileRows)
{
    PaneFixture f;
    AppState &s = *f.state;

    RowFacts parent = localFile();
    parent.parent = true;
    EXPECT_EQ(keys(FilerContextMenu::row(s, parent)),
              (QStringList{"menu.open", "-", "menu.copy_name", "menu.copy_full_path", "-", "menu.mkdir", "menu.new_file"}));
    // With both facts set the tag entries follow "menu.open" directly, with no separator between
    // them.
    parent.canTagMouseSelection = true;
    parent.paneHasTags = true;
    EXPECT_EQ(keys(FilerContextMenu::row(s, parent)).mid(0, 3), (QStringList{"menu.open", "menu.tag_apply", "menu.tag_clear"}));

    RowFacts folder = localFile();
    folder.folder = true;
    EXPECT_EQ(keys(FilerContextMenu::row(s, folder)),
              (QStringList{"menu.open", "menu.exec", "-", "menu.rename", "menu.attr", "-", "menu.copy", "menu.move",
                           "menu.delete_folder", "menu.zip", "-", "menu.copy_name", "menu.copy_full_path", "-",
                           "menu.mkdir", "menu.new_file"}));

    RowFacts file = localFile();
    EXPECT_EQ(keys(FilerContextMenu::row(s, file)),
              (QStringList{"menu.preview", "menu.exec", "menu.edit", "-", "menu.rename", "menu.attr", "menu.tag", "-",
                           "menu.copy", "menu.move", "menu.delete", "menu.zip", "-", "menu.copy_name",
                           "menu.copy_full_path", "-", "menu.mkdir", "menu.new_file"}));
    EXPECT_TRUE(disabled(FilerContextMenu::row(s, file)).isEmpty());
    file.canTagMouseSelection = true;
    const QStringList tagged = keys(FilerContextMenu::row(s, file));
    EXPECT_TRUE(tagged.contains("menu.tag_apply"));
    EXPECT_FALSE(tagged.contains("menu.tag")) << "tagging the selection replaces tagging the row";

    RowFacts archive = localFile();
    archive.archiveEntry = true;
    const QStringList archiveKeys = keys(FilerContextMenu::row(s, archive));
    EXPECT_EQ(archiveKeys.first(), "menu.open");
    EXPECT_TRUE(archiveKeys.contains("menu.extract"));
    EXPECT_FALSE(archiveKeys.contains("menu.edit"));
}

TEST(FilerContextMenu, OpenOrPreviewForPackagesImagesAndApplications)
{
    PaneFixture f;
    struct Row {
        const char *label;
        RowFacts facts;
        QString first;
        bool enabled;
    };
    // Starts from a local package and lets each case change what differs, so a case for a plain
    // file has to switch package off again. With no change at all the result is a disabled
    // "menu.preview".
    const auto facts = [](auto change) {
        RowFacts r = localFile();
        r.package = true;
        change(r);
        return r;
    };
    const Row rows[] = {
        {"plain package, extensions hidden", facts([](RowFacts &) {}), "menu.preview", false},
        {"document package, extensions hidden", facts([](RowFacts &r) { r.documentPackage = true; }), "menu.preview", true},
        {"application, extensions hidden", facts([](RowFacts &r) { r.applicationBundle = true; }), "menu.open", true},
        {"package, extensions shown", facts([](RowFacts &r) { r.extensionsShown = true; }), "menu.open", true},
        {"disk image file", facts([](RowFacts &r) { r.package = false; r.diskImage = true; }), "menu.open", true},
        {"plain file", facts([](RowFacts &r) { r.package = false; }), "menu.preview", true},
    };
    for (const Row &r : rows) {
        const auto menu = FilerContextMenu::row(*f.state, r.facts);
        EXPECT_EQ(menu.first().key, r.first) << r.label;
        EXPECT_EQ(menu.first().enabled, r.enabled) << r.label;
    }
}

TEST(FilerContextMenu, EnabledItemsByPaneKind)
{
    PaneFixture f;
    f.listBothPanes();
    AppState &s = *f.state;
    // Taken once, before the location changes, and used for each row of the table: the differences
    // then come from the kind of pane and not from the entry.
    FileEntry member = f.entry("a.txt");
    FTPDirectoryLocation site;
    site.host = "h";
    struct Row {
        const char *label;
        FilerLocation location;
        QStringList disabled;
    };
    // The disabled keys are listed in menu order, as the comparison depends on it. All three
    // archive kinds block running, renaming, attributes, zipping and creating; ZIP alone among
    // them still allows move and delete. An FTP folder allows renaming, deleting and creating, but
    // not moving.
    const Row rows[] = {
        {"local folder", FilerLocation::directory(f.dir.path()), {}},
        {"tar archive", FilerLocation::zip(f.dir("x.tar"), ""),
         {"menu.exec", "menu.rename", "menu.attr", "menu.move", "menu.delete", "menu.zip", "menu.mkdir", "menu.new_file"}},
        {"LHA archive", FilerLocation::zip(f.dir("x.lzh"), "sub/"),
         {"menu.exec", "menu.rename", "menu.attr", "menu.move", "menu.delete", "menu.zip", "menu.mkdir", "menu.new_file"}},
        {"ZIP archive", FilerLocation::zip(f.dir("x.zip"), ""),
         {"menu.exec", "menu.rename", "menu.attr", "menu.zip", "menu.mkdir", "menu.new_file"}},
        {"FTP folder", FilerLocation::ftp(site), {"menu.exec", "menu.attr", "menu.move", "menu.zip"}},
    };
    for (const Row &r : rows) {
        s.setLocation(r.location, PaneSide::left);
        EXPECT_EQ(disabled(FilerContextMenu::row(s, PaneSide::left, member)), r.disabled) << r.label;
    }

    // An FTP folder in the other plain file pane blocks moving out of this one.
    s.setLocation(FilerLocation::directory(f.dir.path()), PaneSide::left);
    s.setLocation(FilerLocation::ftp(site), PaneSide::right);
    EXPECT_EQ(disabled(FilerContextMenu::row(s, PaneSide::left, member)), QStringList{"menu.move"});

    // The menu of the empty space has the two create entries in the reverse order of a row's menu,
    // and an archive disables them rather than dropping them.
    s.setLocation(FilerLocation::zip(f.dir("x.tgz"), ""), PaneSide::left);
    EXPECT_EQ(disabled(FilerContextMenu::empty(s, PaneSide::left)), (QStringList{"menu.new_file", "menu.mkdir"}));
    s.setLocation(FilerLocation::directory(f.dir.path()), PaneSide::left);
    EXPECT_EQ(keys(FilerContextMenu::empty(s, PaneSide::left)), (QStringList{"menu.new_file", "menu.mkdir"}));
    EXPECT_TRUE(disabled(FilerContextMenu::empty(s, PaneSide::left)).isEmpty());
}

TEST(FilerContextMenu, ActionsWorkOnTheFocusedPaneAndItsSelection)
{
    PaneFixture f;
    f.listBothPanes();
    AppState &s = *f.state;
    const int a = f.rowOf("a.txt"), b = f.rowOf("b.txt");
    s.handleFilerMouseClick(a, PaneSide::left, false, false);
    s.handleFilerMouseClick(b, PaneSide::left, false, true);
    // The right click falls on a row that is already selected, so the selection of two stays. The
    // menu is built for b.txt, yet its actions cover both files.
    s.prepareFilerContextMenu(b, PaneSide::left);
    const auto menu = FilerContextMenu::row(s, PaneSide::left, f.entry("b.txt"));
    item(menu, "menu.copy_name").action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a.txt\nb.txt");
    item(menu, "menu.tag_apply").action();
    EXPECT_EQ(s.tags(PaneSide::left), (QSet<QString>{f.dir("a.txt"), f.dir("b.txt")}));

    // A right click on a row outside the selection selects that row alone.
    const int c = f.rowOf("c.txt");
    s.prepareFilerContextMenu(c, PaneSide::right);
    const auto right = FilerContextMenu::row(s, PaneSide::right, f.entry("c.txt", PaneSide::right));
    item(right, "menu.tag").action();
    EXPECT_EQ(s.tags(PaneSide::right), QSet<QString>{f.dir("c.txt")});
    // The menu is built anew because the clear entry depends on the pane having tags, and right
    // was made before there were any. The temporary list lives until the end of the statement, so
    // the reference from item holds during the call.
    item(FilerContextMenu::row(s, PaneSide::right, f.entry("c.txt", PaneSide::right)), "menu.tag_clear").action();
    EXPECT_TRUE(s.tags(PaneSide::right).isEmpty());
    EXPECT_EQ(s.tags(PaneSide::left).size(), 2) << "the other pane keeps its tags";
}

TEST(CallbackMenu, TheViewItWasOpenedFromMayGoAwayWhileItIsOpen)
{
    // A pane view is rebuilt when its identity changes (a new tree revision, another layout);
    // that can happen while its context menu is open.
    auto *view = new QWidget;
    view->show();
    QPointer<QWidget> watched(view);
    int ran = 0;
    // Set up before popUp, which has to keep running events until the menu closes: the timer fires
    // inside that call, deletes the view and then closes the popup if one is still open. Without
    // the close the call would not return.
    QTimer::singleShot(20, [&] {
        delete view;
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    // Closing the menu without a choice must not run the action, so ran stays 0.
    CallbackMenu::popUp({{"menu.copy_name", "Copy name", true, [&] { ++ran; }}}, QPoint(10, 10), view);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(ran, 0);
}
