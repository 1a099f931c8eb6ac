// The gallery pane: its title bar, the captions and selection of its cells, thumbnails drawn
// once made, the grid scrolling a highlight into view (and not a clicked cell), five columns in
// a narrow pane, the mouse, and G in the real window.
#include "Features/FileOperations/FileOperations.h"
#include "Features/Gallery/Gallery.h"
#include "Features/Gallery/GalleryThumbnails.h"
#include "SettledJobs.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Theme/ColorTheme.h"
#include "Views/FilerPaneHeader.h"
#include "Views/FilerRowRules.h"
#include "Views/Gallery/GalleryGridView.h"
#include "Views/Gallery/GalleryThumbCell.h"
#include "Views/Gallery/GalleryView.h"
#include "Views/RootView.h"
#include "app/AppTerminationGate.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"
#include "HangBound.h"

#include <QLayout>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QColor pictureColor(200, 30, 160);

// A folder with a picture, a text file, a folder and 60 more pictures (eleven rows or more).
class GalleryViewTest : public ::testing::Test {
protected:
    // The files and the startup directory must be in place before AppState is built and the panes
    // are refreshed, because the tests look up cells by these names. The gallery is opened last,
    // on a left pane that is already listed.
    void SetUp() override
    {
        // At 300 by 200 the source is larger than the 240 pixels a thumbnail may measure, so a
        // picture handed through unscaled would be noticed.
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(pictureColor);
        picture.save(dir("a-picture.png"), "PNG");
        dir.file("b-notes.txt", "text");
        dir.folder("c-folder");
        // The number is padded to two digits, p00 to p59, so that sorting by name also sorts by
        // number.
        for (int i = 0; i < 60; ++i)
            picture.save(dir(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'))), "PNG");
        settings.store().set("startupDirectory", dir.path());
        state = std::make_unique<AppState>();
        state->setAppLanguage(AppLanguage::english);
        state->refreshAllFilers(false);
        gallery().openGallery(PaneSide::left);
    }

    Gallery &gallery() { return state->gallery(); }
    // Gives the index of the cell in the left pane's current gallery list, or -1 when no item has
    // that name. Look it up again after the list changes.
    int cellOf(const QString &name)
    {
        const QList<GalleryItem> &items = gallery().galleryItems(PaneSide::left);
        for (int i = 0; i < items.size(); ++i)
            if (items[i].entry.name == name)
                return i;
        return -1;
    }
    // The name must be in the list, since the index from cellOf is used unchecked and would be -1
    // for an unknown one.
    const FileEntry &entryOf(const QString &name) { return gallery().galleryItems(PaneSide::left)[cellOf(name)].entry; }
    // Activating the layout and running the pending events gives the grid its final size before a
    // test asks for cell rectangles or sends clicks.
    std::unique_ptr<GalleryView> shownView(QSize size = QSize(800, 600))
    {
        auto view = std::make_unique<GalleryView>(*state, PaneSide::left);
        view->resize(size);
        view->show();
        view->layout()->activate();
        QCoreApplication::processEvents();
        return view;
    }
    // Adds up the differences of the three channels and allows less than 30, which leaves room for
    // scaling. For example (195, 35, 150) against (200, 30, 160) gives 5 + 5 + 10 = 20 and passes.
    static bool near(const QColor &a, const QColor &b)
    {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30;
    }

    // Members are destroyed from the last to the first, so the state goes before the settings and
    // the folder it was built on.
    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<AppState> state;
};

} // namespace

TEST_F(GalleryViewTest, CaptionsMarkTaggedFilesAndSelectionIncludesTheMouseSelection)
{
    // A file and a folder are both tagged, yet only the file's caption gets the star. The folder's
    // caption stays plain, and its color is checked against the row rules instead.
    state->setTags({AppState::tagKey(entryOf("b-notes.txt")), AppState::tagKey(entryOf("c-folder"))}, PaneSide::left);
    struct Row {
        const char *name;
        QString caption;
    };
    const Row rows[] = {{"b-notes.txt", "*b-notes.txt"}, {"c-folder", "c-folder"}, {"..", ".."}, {"a-picture.png", "a-picture.png"}};
    for (const Row &row : rows)
        EXPECT_EQ(GalleryThumbCell::caption(*state, PaneSide::left, entryOf(row.name)), row.caption) << row.name;
    EXPECT_EQ(GalleryThumbCell::captionColor(*state, entryOf("c-folder")),
              FilerRowRules::nameColor(entryOf("c-folder"), true, false));

    // The highlight is set first and the two clicks follow, so the checks cover both kinds of
    // selection. p06 lies between the clicked cells and must stay out, which shows that the second
    // click adds one cell and not a range.
    state->setSelection(cellOf("a-picture.png"), PaneSide::left, true);
    state->handleFilerMouseClick(cellOf("p05.png"), PaneSide::left, false, true);
    state->handleFilerMouseClick(cellOf("p07.png"), PaneSide::left, false, true);
    for (const char *name : {"p05.png", "p07.png"})
        EXPECT_TRUE(GalleryThumbCell::isSelected(*state, PaneSide::left, cellOf(name), entryOf(name))) << name;
    const auto highlighted = gallery().gallerySelection(PaneSide::left);
    ASSERT_TRUE(highlighted);
    EXPECT_TRUE(GalleryThumbCell::isSelected(*state, PaneSide::left, *highlighted, gallery().galleryItems(PaneSide::left)[*highlighted].entry));
    EXPECT_FALSE(GalleryThumbCell::isSelected(*state, PaneSide::left, cellOf("p06.png"), entryOf("p06.png")));
}

TEST_F(GalleryViewTest, ThePaneDrawsThumbnailsOnceMadeAndIconsAtOnce)
{
    auto view = shownView();
    GalleryGridView *grid = view->grid();
    QStringList titles;
    for (const FilerPaneHeader::PlacedPiece &piece : view->header()->layoutPieces())
        titles << piece.piece.text;
    EXPECT_EQ(titles.value(0), "GALLERY");
    // The header must show the number of items as a piece of its own: "..", the folder, the
    // picture, the text file and 60 more pictures make 64.
    EXPECT_TRUE(titles.contains(QString::number(gallery().galleryItems(PaneSide::left).size()))) << titles.join('|').toStdString();

    using Kind = GalleryThumbCell::Picture::Kind;
    EXPECT_EQ(grid->picture(cellOf("c-folder")).kind, Kind::icon) << "a folder needs no job";
    EXPECT_EQ(grid->wantedCells().mid(0, 5), (QList<int>{0, 1, 2, 3, 4})) << "the visible rows first";
    const int cell = cellOf("a-picture.png");
    // The image arrives some time after the view is shown, so the test polls for it with a time
    // limit. The folder's icon above is checked without waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->picture(cell).kind == Kind::image; }, HangBound::milliseconds));
    EXPECT_LE(std::max(grid->picture(cell).image.width(), grid->picture(cell).image.height()), 240);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->picture(cellOf("b-notes.txt")).kind == Kind::icon; }, HangBound::milliseconds));

    QCoreApplication::processEvents();
    const QImage drawn = grid->viewport()->grab().toImage();
    // The cell's rectangle is in viewport coordinates, the same as the grabbed image, so it can be
    // used to pick the pixel directly.
    const QRect box = grid->cellRect(cell);
    EXPECT_TRUE(near(drawn.pixelColor(box.center().x(), box.top() + 4 + 55), pictureColor)) << "the thumbnail is in its box";
    EXPECT_FALSE(grid->picture(cellOf("p59.png")).kind == Kind::image) << "a cell far below is not made";
}

TEST_F(GalleryViewTest, AHighlightOutOfSightComesToTheMiddleAndAClickedCellStays)
{
    auto view = shownView();
    GalleryGridView *grid = view->grid();
    QScrollBar *bar = grid->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);

    const int far = cellOf("p50.png");
    state->setSelection(far, PaneSide::left, true);
    QCoreApplication::processEvents();
    // The rectangle is read only after the events have run, because it moves with the scroll
    // position. The tolerance of 2 absorbs rounding when the middle is computed.
    const QRect cell = grid->cellRect(far);
    EXPECT_NEAR(cell.center().y(), grid->viewport()->height() / 2, 2);

    const int scrolled = bar->value();
    gallery().setGallerySelection(std::nullopt, PaneSide::left);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), scrolled) << "no highlight, no scroll";

    // A cell cut at the bottom edge: a click highlights it where it is, so a double click hits it.
    const int rowPitch = grid->layout().cellHeight() + GalleryGridLayout::spacing;
    // Half a row further puts the rows out of step with the viewport, so that one of them is cut
    // by the bottom edge.
    bar->setValue(scrolled + rowPitch / 2);
    int cut = -1;
    // The cell must reach below the viewport and start more than 20 pixels above its bottom, so
    // the click at 10 pixels above the bottom is sure to hit it. With a height of 580, a cell from
    // 500 to 620 qualifies and is clicked at 570.
    for (int i = 0; i < gallery().galleryItems(PaneSide::left).size() && cut < 0; ++i)
        if (grid->cellRect(i).bottom() > grid->viewport()->height() && grid->cellRect(i).top() < grid->viewport()->height() - 20)
            cut = i;
    ASSERT_GE(cut, 0);
    const int before = bar->value();
    const QPoint inside(grid->cellRect(cut).center().x(), grid->viewport()->height() - 10);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, inside);
    QCoreApplication::processEvents();
    EXPECT_EQ(gallery().gallerySelection(PaneSide::left), cut);
    EXPECT_EQ(bar->value(), before);
}

TEST_F(GalleryViewTest, DoubleClickOnAFolderEntersIt)
{
    // The folder is entered only later, so the new file is in its listing. With ".." that makes
    // the two items expected at the end.
    dir.file("c-folder/inside.png", "x");
    auto view = shownView();
    GalleryGridView *grid = view->grid();
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(cellOf("c-folder")).center());
    EXPECT_EQ(state->location(PaneSide::left).url, dir("c-folder"));
    EXPECT_TRUE(gallery().isGallery(PaneSide::left));
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
    EXPECT_EQ(gallery().galleryItems(PaneSide::left).size(), 2);
}

TEST_F(GalleryViewTest, DraggingACellCarriesThatCellsFile)
{
    auto view = shownView();
    GalleryGridView *grid = view->grid();
    const QPoint start = grid->cellRect(cellOf("p03.png")).center();
    QStringList payloadDuringDrag;
    // The drag runs its own loop; a timer notes its payload and ends it.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // The timer may fire more than once before the drag ends, so only the first payload seen
        // is kept.
        if (payloadDuringDrag.isEmpty())
            payloadDuringDrag = state->fileOperations().dragPayload;
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, start + QPoint(40, 0));
    });
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, start);
    // The timer has to run before the move, because the move may not return until the drag is
    // over. The move of 20 pixels is what starts the drag.
    watcher.start(50);
    QTest::mouseMove(grid->viewport(), start + QPoint(20, 0));
    watcher.stop();
    // Without a display server the drag may end at once; its payload lasts until the next turn.
    if (payloadDuringDrag.isEmpty())
        payloadDuringDrag = state->fileOperations().dragPayload;
    EXPECT_EQ(payloadDuringDrag, QStringList{dir("p03.png")});
    // The payload is cleared on a later turn of the event loop, so this waits rather than checking
    // at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->fileOperations().dragPayload.isEmpty(); }, HangBound::milliseconds));
}

TEST_F(GalleryViewTest, FiveColumnsFitANarrowPane)
{
    auto view = shownView(QSize(380, 500));
    GalleryGridView *grid = view->grid();
    const int width = grid->viewport()->width();
    // Makes sure the pane really is too narrow for five cells of 100 pixels; otherwise the checks
    // below would prove nothing about shrinking.
    EXPECT_LT(width, 5 * 100) << "narrower than five columns of 100";
    EXPECT_GE(grid->cellRect(0).left(), 0);
    EXPECT_LE(grid->cellRect(4).right(), width);
    EXPECT_EQ(grid->cellRect(5).left(), grid->cellRect(0).left()) << "the sixth cell starts the second row";
    EXPECT_EQ(grid->cellAt(grid->cellRect(3).center()), 3);
    // Five pixels right of cell 3 lies in the gap, which belongs to no cell, so a click there must
    // not count for a neighbor.
    EXPECT_EQ(grid->cellAt(QPoint(grid->cellRect(3).right() + 5, grid->cellRect(3).center().y())), -1) << "between cells";
}

TEST_F(GalleryViewTest, GInTheWindowShowsTheGallery)
{
    // The fixture's own state is dropped first, and the application then builds another one from
    // the same settings, with the test folder as its startup directory.
    gallery().closeGallery(PaneSide::left);
    state.reset();
    DOSTheme::setCurrentFontSize(13);
    auto app = std::make_unique<QuorinApp>();
    app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window().windowHandle(), HangBound::milliseconds));
    RootView *root = app->window().rootView();
    QTest::keyClick(app->window().windowHandle(), Qt::Key_G, {}, 'g');
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<GalleryView *>(root->pane(PaneSide::left)) != nullptr; }, HangBound::milliseconds));
    auto *view = qobject_cast<GalleryView *>(root->pane(PaneSide::left));
    const int cell = 2; // ".." and the folder come first
    ASSERT_EQ(app->state().gallery().galleryItems(PaneSide::left).value(cell).entry.name, "a-picture.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->grid()->picture(cell).kind == GalleryThumbCell::Picture::Kind::image; }, HangBound::milliseconds));
    QTest::keyClick(app->window().windowHandle(), Qt::Key_Right);
    EXPECT_EQ(app->state().gallery().gallerySelection(PaneSide::left), 1);
    QTest::keyClick(app->window().windowHandle(), Qt::Key_G, {}, 'g');
    // The pane is asked for again on each try, since the gallery view may be gone once G has
    // closed it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return qobject_cast<GalleryView *>(root->pane(PaneSide::left)) == nullptr; }, HangBound::milliseconds));
    // The handler is static and would outlive the application, so it is emptied for the tests that
    // follow.
    app.reset();
    AppTerminationGate::setHandler({});
}
