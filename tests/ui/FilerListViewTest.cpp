/*
 * Sends synthetic mouse, drag and key events to a real pane and checks both what the list draws
 * and what the shared AppState holds afterwards. Each test builds its own ListFixture, which lists
 * both panes and shows the left one in a window. The tests then change the state or send an event,
 * call settle() where the view has to catch up, and read back the state, the scroll position or
 * the painted rows. Row positions depend on the current scroll offset and window size, so they are
 * asked for again after either changes.
 */
#include "PaneFixture.h"
#include "Theme/ColorTheme.h"
#include "Views/FilerFilterBar.h"
#include "Views/FilerListView.h"
#include "Views/FilerPaneView.h"
#include "Views/FilerRowRules.h"
#include "Features/FileOperations/FileOperations.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

struct ListFixture : PaneFixture {
    ListFixture()
    {
        listBothPanes();
        // The window is the pane's parent and deletes it. As a member of the derived struct, the
        // window goes before the base's state does, so the view never outlives the state it refers
        // to.
        pane = new FilerPaneView(*state, PaneSide::left, &window);
        window.setFont(DOSTheme::font());
        window.resize(600, 400);
        pane->setGeometry(window.rect());
        window.show();
        settle();
    }
    FilerListView *list() const { return pane->list(); }
    QWidget *viewport() const { return pane->list()->viewport(); }
    // The point is in viewport coordinates, which is why the tests send their mouse events to
    // viewport() and not to the list itself.
    QPoint rowPoint(const QString &name) const { return list()->rowRect(rowOf(name)).center(); }
    void settle() { processPendingEvents(); }
    // Both ends count, so rows 10 to 12 give 3. A negative first row means nothing was painted and
    // gives 0.
    int painted() const
    {
        const auto [first, last] = list()->lastPaintedRows();
        return first < 0 ? 0 : last - first + 1;
    }
    // The grabbed picture is thrown away. What matters is that grab() paints at once, so
    // lastPaintedRows() then describes the present scroll position.
    void paint() { list()->viewport()->grab(); }

    QWidget window;
    FilerPaneView *pane;
};

QList<FileEntry> manyEntries(const QString &folder, int count)
{
    QList<FileEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        FileEntry e;
        // Six digits with leading zeros make the name order equal to the index order: entry 42 is
        // file000042.txt.
        e.name = e.localizedName = QString("file%1.txt").arg(i, 6, 10, QChar('0'));
        e.url = e.id = folder + "/" + e.name;
        e.size = i;
        entries.append(e);
    }
    return entries;
}

} // namespace

TEST(FilerListView, AHundredThousandRowsPaintOnlyWhatIsOnScreen)
{
    ListFixture f;
    AppState &s = *f.state;
    s.installEntries(manyEntries(f.dir.path(), 100000), PaneSide::left, 0);
    f.settle();
    // The division drops a partial row, and a scrolled list can cut a row at each edge, hence the
    // 2. A height of 395 with rows of 20 gives 19 + 2 = 21.
    const int onScreen = f.viewport()->height() / f.list()->rowHeight() + 2;
    f.paint();
    EXPECT_LE(f.painted(), onScreen);
    // The upper bound alone would also pass if nothing were painted at all.
    EXPECT_GT(f.painted(), 5);

    s.moveSelectionToEnd();
    f.settle();
    QScrollBar *bar = f.list()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    f.paint();
    // Rows count from 0, and the installed list has no parent row, so the last of 100000 is row
    // 99999.
    EXPECT_EQ(f.list()->lastPaintedRows().second, 99999);
    EXPECT_LE(f.painted(), onScreen);

    // A row already in view does not scroll; one far away comes to the centre.
    const int end = bar->value();
    // More than five rows fit, so three up from the last is still on screen and the offset must
    // stay exactly as it was.
    s.moveSelection(-3);
    f.settle();
    EXPECT_EQ(bar->value(), end);
    s.setSelection(50000, PaneSide::left, true);
    f.settle();
    const QRect row = f.list()->rowRect(50000);
    EXPECT_NEAR(row.center().y(), f.viewport()->height() / 2, f.list()->rowHeight());
    f.paint();
    EXPECT_LE(f.painted(), onScreen);

    s.moveSelectionToStart();
    f.settle();
    EXPECT_LE(f.list()->rowRect(0).top(), 0) << "the first row at the top edge";
    // The row may overshoot the top edge by up to two pixels, but no gap may show above it.
    EXPECT_GE(f.list()->rowRect(0).top(), -2);
}

TEST(FilerListView, ClicksSelectRowsDoubleClickOpensAndTheEmptyAreaDismisses)
{
    ListFixture f;
    AppState &s = *f.state;
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.rowPoint("a.txt"));
    EXPECT_EQ(s.selection(PaneSide::left), f.rowOf("a.txt"));
    // The cursor is a row number, while the mouse selection is a set of full paths, so the two are
    // checked separately.
    EXPECT_EQ(s.mouseSelection(PaneSide::left), QSet<QString>{f.dir("a.txt")});
    // Control adds to the set that the plain click before it left behind; the steps of this test
    // build on each other.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, Qt::ControlModifier, f.rowPoint("c.txt"));
    EXPECT_EQ(s.mouseSelection(PaneSide::left), (QSet<QString>{f.dir("a.txt"), f.dir("c.txt")}));

    // Five pixels above the bottom is empty only because the few rows of the test folder do not
    // fill the window.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, QPoint(50, f.viewport()->height() - 5));
    EXPECT_TRUE(s.mouseSelection(PaneSide::left).isEmpty());
    EXPECT_TRUE(s.isFilerCursorHidden(PaneSide::left));

    QTest::mouseDClick(f.viewport(), Qt::LeftButton, {}, f.rowPoint("alpha"));
    EXPECT_EQ(s.location(PaneSide::left).url, f.dir("alpha"));
}

TEST(FilerListView, RightClickPreparesTheRowThenShowsItsMenu)
{
    ListFixture f;
    AppState &s = *f.state;
    QStringList titles;
    // The menu runs its own loop: read and close it as soon as it is up.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    titles << a->text();
            // The right click below does not return until the menu is gone, so without this the
            // test would hang.
            menu->close();
        }
    });
    // Has to run before the click, which blocks this function while the menu is up.
    poll.start(5);
    QTest::mouseClick(f.viewport(), Qt::RightButton, {}, f.rowPoint("beta"));
    poll.stop();
    EXPECT_EQ(s.selection(PaneSide::left), f.rowOf("beta"));
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.first(), s.localized("menu.open"));
    // A folder entry in the menu shows that it was built for the clicked row, after the cursor had
    // moved there.
    EXPECT_TRUE(titles.contains(s.localized("menu.delete_folder")));
}

TEST(FilerListView, DropsAreTakenAsCopiesAndFolderRowsShowTheHover)
{
    ListFixture f;
    AppState &s = *f.state;
    TestDir elsewhere;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(elsewhere.file("x.txt", "x"))});
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;

    QDragEnterEvent enter(f.rowPoint("alpha"), both, &mime, Qt::LeftButton, Qt::ShiftModifier);
    // The event starts out as a move, so a copy read back afterwards can only have been set by the
    // view.
    enter.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(f.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    // A folder row under the drag is recorded as the target path and the pane stays unlit; over a
    // file row it is the other way round.
    EXPECT_EQ(s.fileOperations().filerDropTargetPath.get(), f.dir("alpha"));
    EXPECT_FALSE(f.pane->isDropTargeted());

    QDragMoveEvent overFile(f.rowPoint("b.txt"), both, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(f.viewport(), &overFile);
    EXPECT_EQ(s.fileOperations().filerDropTargetPath.get(), std::nullopt) << "a file row takes no drop";
    EXPECT_TRUE(f.pane->isDropTargeted()) << "the pane itself does";

    // Back over the folder, with a move proposed again, so that the drop itself has to choose the
    // copy.
    QDropEvent drop(f.rowPoint("alpha"), both, &mime, Qt::LeftButton, Qt::ShiftModifier);
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(f.viewport(), &drop);
    // Until copying is built the drop is refused with a message; a taken drop is a copy.
    if (drop.isAccepted())
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << "the source is never told to move (and delete) its files";
    else
        EXPECT_TRUE(s.errorMessage->has_value()) << "a refused drop says why";
    // Both highlights must end with the drop, whether it was taken or refused.
    EXPECT_EQ(s.fileOperations().filerDropTargetPath.get(), std::nullopt);
    EXPECT_FALSE(f.pane->isDropTargeted());
    EXPECT_TRUE(elsewhere.exists("x.txt"));

    QDragEnterEvent moveOnly(f.rowPoint("alpha"), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(f.viewport(), &moveOnly);
    EXPECT_FALSE(moveOnly.isAccepted()) << "a drag that can only be moved is refused";
    QMimeData web;
    web.setUrls({QUrl("https://example.org/x.txt")});
    // Copying is on offer here, so the refusal can only come from the web address.
    QDragEnterEvent remote(f.rowPoint("alpha"), both, &web, Qt::LeftButton, {});
    QApplication::sendEvent(f.viewport(), &remote);
    EXPECT_FALSE(remote.isAccepted()) << "only local files";
}

TEST(FilerListView, DraggingOutStartsPastFourPointsOnceAndLeavesTheFilesAlone)
{
    ListFixture f;
    AppState &s = *f.state;
    const QPoint start = f.rowPoint("a.txt");
    QStringList payloadDuringDrag;
    bool sawDrag = false;
    // The drag runs its own loop; end it the way a receiver answering "move" would.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Only the first payload seen is kept, because the timer may fire again before the drag is
        // over.
        if (!s.fileOperations().dragPayload.isEmpty() && !sawDrag) {
            sawDrag = true;
            payloadDuringDrag = s.fileOperations().dragPayload;
        }
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, start + QPoint(40, 0));
    });
    QTest::mousePress(f.viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(f.viewport(), start + QPoint(4, 0));
    EXPECT_TRUE(s.fileOperations().dragPayload.isEmpty()) << "four points are not a drag yet";
    // Started only after the four-point check: a release sent earlier would end the press before
    // the drag could begin.
    watcher.start(50);
    QTest::mouseMove(f.viewport(), start + QPoint(5, 0));
    watcher.stop();
    // Without a display server the drag may end at once; its payload lasts until the next turn.
    if (!sawDrag)
        payloadDuringDrag = s.fileOperations().dragPayload;
    EXPECT_EQ(payloadDuringDrag, QStringList{f.dir("a.txt")});
    waitUntil([&] { return s.fileOperations().dragPayload.isEmpty(); });
    EXPECT_TRUE(s.fileOperations().dragPayload.isEmpty()) << "the drag's end clears the payload";
    EXPECT_TRUE(f.dir.exists("a.txt"));
}

TEST(FilerListView, TheFilterBarShowsWhileTheFilterRunsInThisPaneAndEditsItsText)
{
    ListFixture f;
    AppState &s = *f.state;
    FilerFilterBar *bar = f.pane->filterBar();
    EXPECT_TRUE(bar->isHidden());
    s.beginSearch();
    f.settle();
    EXPECT_FALSE(bar->isHidden());
    // Focus may arrive some turns of the event loop later, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return bar->field()->hasFocus(); })) << "the field takes the keyboard";

    QTest::keyClicks(bar->field(), "b");
    f.settle();
    EXPECT_EQ(s.searchQuery.get(), "b");
    QStringList shown;
    for (const FileEntry &e : s.displayedEntries(PaneSide::left))
        shown << e.name;
    // The parent row stays whatever the filter says, while "alpha" has no b and drops out.
    EXPECT_EQ(shown, (QStringList{"..", "beta", "b.txt"}));

    s.endSearch(true);
    f.settle();
    EXPECT_TRUE(bar->isHidden());
    // Read after the search has ended, so the checks below hold whether or not ending it keeps the
    // text.
    const QString after = s.searchQuery;
    bar->field()->setFocus();
    QTest::keyClicks(bar->field(), "x");
    EXPECT_EQ(s.searchQuery.get(), after) << "typing while the filter is off changes nothing";
    EXPECT_EQ(bar->field()->text(), after);
}

TEST(FilerListView, ThePaneOfANarrowWindowStillShowsTheNames)
{
    // A window 480 pixels wide gives each pane about 240: the folder "alpha" (drawn in its
    // own cyan, the columns in the plain text colour) must show there in full.
    ListFixture f;
    f.window.resize(240, 300);
    f.pane->setGeometry(f.window.rect());
    f.settle();
    const QImage image = f.viewport()->grab().toImage();
    const QRect row = f.list()->rowRect(f.rowOf("alpha"));
    const QColor cyan = FilerRowRules::nameColor(f.entry("alpha"), false, false);
    // Start values that any match replaces. If no pixel matches, right stays at -1 and the
    // assertion below stops the test.
    int left = image.width(), right = -1;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A margin of 40 per channel also lets in glyph edges that are slightly blended with
            // the background.
            if (std::abs(c.red() - cyan.red()) < 40 && std::abs(c.green() - cyan.green()) < 40 && std::abs(c.blue() - cyan.blue()) < 40) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    ASSERT_GE(right, 0) << "no part of the name is drawn";
    // The ink of the first and last letters need not fill their cells, so five letters are only
    // asked to span four cells.
    EXPECT_GE(right - left, 4 * DOSTheme::monoCharacterWidth()) << "five letters, not an ellipsis";
    EXPECT_LE(left, FilerRowRules::horizontalPadding + 2 * DOSTheme::monoCharacterWidth());
}
