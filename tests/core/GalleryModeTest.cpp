// The gallery of a pane: opening and closing it in each layout, its cells (the pane's rows,
// index for index), the arrow moves on the five-column grid, the pairing of its highlight with
// the list cursor, and Return and E on a cell, driven through the key routing.
#include "Features/Editor/Editor.h"
#include "Features/Gallery/Gallery.h"
#include "Features/Viewer/Viewer.h"
#include "KeyBench.h"
#include "State/AppState.h"
#include "HangBound.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

QByteArray pngBytes(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A folder of ten files f0.png … f9.png, so that with ".." the gallery has eleven cells in three
// rows; the cursor starts on "..".
class GalleryMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 10; ++i)
            dir.file(QStringLiteral("f%1.png").arg(i), pngBytes(8, 8, Qt::red));
        bench = std::make_unique<KeyBench>(dir.path());
    }
    AppState &state() { return *bench->state; }
    Gallery &gallery() { return state().gallery(); }
    const QList<GalleryItem> &cells(PaneSide side = PaneSide::left) { return gallery().galleryItems(side); }
    QStringList cellNames(PaneSide side = PaneSide::left)
    {
        QStringList names;
        for (const GalleryItem &item : cells(side))
            names << item.entry.name;
        return names;
    }
    QStringList rowNames(PaneSide side = PaneSide::left)
    {
        QStringList names;
        for (const FileEntry &entry : state().displayedEntries(side))
            names << entry.name;
        return names;
    }
    std::optional<int> highlight(PaneSide side = PaneSide::left) { return gallery().gallerySelection(side); }
    // G in the focused pane; the gallery must then show there.
    void openWithG()
    {
        ASSERT_TRUE(bench->send(letter('g')));
        ASSERT_TRUE(gallery().isGallery(state().focusedSide()));
    }

    TestDir dir;
    std::unique_ptr<KeyBench> bench;
};

} // namespace

TEST_F(GalleryMode, CellsAreThePaneRowsAndTheHighlightIsTheCursor)
{
    bench->putCursorOn("f3.png");
    openWithG();
    EXPECT_EQ(cellNames(), rowNames());
    EXPECT_EQ(cellNames().size(), 11);
    EXPECT_EQ(highlight(), bench->rowOf("f3.png"));
    EXPECT_FALSE(cells()[0].showsImageThumbnail) << "the \"..\" row shows its icon";
    EXPECT_TRUE(cells()[1].showsImageThumbnail);

    // The list cursor moved elsewhere moves the highlight ...
    state().setSelection(bench->rowOf("f7.png"), PaneSide::left, true);
    EXPECT_EQ(highlight(), bench->rowOf("f7.png"));
    // ... also when a new listing moves the rows: the highlight is on the cursor's entry.
    dir.file("a-new.png", pngBytes(4, 4, Qt::blue));
    state().refresh(PaneSide::left, true, false);
    EXPECT_EQ(cellNames(), rowNames());
    ASSERT_TRUE(highlight());
    EXPECT_EQ(cells()[*highlight()].entry.name, bench->cursorName());

    EXPECT_TRUE(bench->send(letter('g')));
    EXPECT_FALSE(gallery().isGallery(PaneSide::left));
    EXPECT_TRUE(cells().isEmpty()) << "a closed gallery keeps no cells";
    EXPECT_FALSE(highlight());
}

TEST_F(GalleryMode, ArrowsMoveOnTheGridWithOneWrapAndTakeTheCursorAlong)
{
    openWithG();
    struct Row {
        const char *what;
        std::optional<int> from;
        Qt::Key key;
        int to;
    };
    // Eleven cells: row 0 holds 0-4, row 1 holds 5-9, row 2 holds 10.
    const Row rows[] = {
        {"end of a row wraps to the next", 4, Qt::Key_Right, 5},
        {"start of a row wraps to the one before", 5, Qt::Key_Left, 4},
        {"first cell wraps to the end of row 0", 0, Qt::Key_Left, 4},
        {"down into the short last row stops at its last cell", 7, Qt::Key_Down, 10},
        {"right of the last cell stays there", 10, Qt::Key_Right, 10},
        {"up from the top row stays in it", 2, Qt::Key_Up, 2},
        {"up a row", 9, Qt::Key_Up, 4},
        {"wrap at the end of row 1 to the last cell", 9, Qt::Key_Right, 10},
        {"no highlight starts from the first cell", std::nullopt, Qt::Key_Right, 1},
    };
    for (const Row &row : rows) {
        gallery().setGallerySelection(row.from, PaneSide::left);
        EXPECT_TRUE(bench->send(press(row.key))) << row.what;
        EXPECT_EQ(highlight(), row.to) << row.what;
        EXPECT_EQ(state().selection(PaneSide::left), row.to) << row.what << ": the list cursor follows";
    }

    // Shift with up or down is no grid move: it goes on to the pane.
    gallery().setGallerySelection(2, PaneSide::left);
    bench->send(press(Qt::Key_Down, Shift));
    EXPECT_NE(highlight(), std::optional(7));
}

TEST_F(GalleryMode, ReturnOpensTheCellLikeTheListAndEEditsOnlyALocalFile)
{
    dir.file("sub/inner.png", pngBytes(4, 4, Qt::green));
    state().refresh(PaneSide::left, true, false);
    openWithG();

    // A file opens in the viewer beside the pane.
    gallery().setGallerySelection(bench->rowOf("f2.png"), PaneSide::left);
    EXPECT_TRUE(bench->send(press(Qt::Key_Return, {}, "\r")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().editor().editorURL.get() == dir("f2.png"); }, HangBound::milliseconds));
    EXPECT_EQ(bench->cursorName(), "f2.png");

    // What E would open: only a file of a local folder.
    struct Row {
        const char *name;
        std::optional<QString> target;
    };
    const Row rows[] = {{"f4.png", dir("f4.png")}, {"sub", std::nullopt}, {"..", std::nullopt}};
    for (const Row &row : rows) {
        gallery().setGallerySelection(bench->rowOf(row.name), PaneSide::left);
        EXPECT_EQ(gallery().galleryEditTarget(PaneSide::left), row.target) << row.name;
    }
    gallery().setGallerySelection(std::nullopt, PaneSide::left);
    EXPECT_FALSE(gallery().galleryEditTarget(PaneSide::left));
    gallery().setGallerySelection(bench->rowOf("sub"), PaneSide::left);
    EXPECT_TRUE(bench->send(letter('e')));
    EXPECT_EQ(state().errorMessage.get(), "No file to edit");
    state().errorMessage = std::nullopt;

    // Return on a folder enters it; the gallery stays and shows the new folder.
    EXPECT_TRUE(bench->send(press(Qt::Key_Return, {}, "\r")));
    EXPECT_EQ(state().location(PaneSide::left).url, dir("sub"));
    EXPECT_TRUE(gallery().isGallery(PaneSide::left));
    EXPECT_EQ(cellNames(), (QStringList{"..", "inner.png"}));
    EXPECT_EQ(gallery().galleryLocationID(PaneSide::left), "dir:" + dir("sub"));
}

TEST_F(GalleryMode, APaneWithNoRowsTakesKeysWithoutActing)
{
    openWithG();
    state().installEntries({}, PaneSide::left, 0);
    EXPECT_TRUE(cells().isEmpty());
    const QString before = bench->summary();
    for (const KeyInput &key : {press(Qt::Key_Right), press(Qt::Key_Down), press(Qt::Key_Return, {}, "\r")})
        EXPECT_TRUE(bench->send(key));
    EXPECT_EQ(bench->summary(), before);
    EXPECT_FALSE(highlight());
    EXPECT_TRUE(bench->send(letter('e')));
    EXPECT_EQ(state().errorMessage.get(), "No file to edit");
}

TEST_F(GalleryMode, WhereTheGalleryKeyActs)
{
    // The file-and-viewer layout: G with the viewer focused opens it on the left pane.
    state().setFocusedSide(PaneSide::right);
    EXPECT_TRUE(state().gallery().canToggleGallery());
    gallery().toggleGallery();
    EXPECT_TRUE(gallery().isGallery(PaneSide::left));
    EXPECT_FALSE(gallery().isGallery(PaneSide::right));
    EXPECT_EQ(state().focusedSide(), PaneSide::left);

    // ... not while the right half shows the editor.
    gallery().toggleGallery();
    state().setFocusedSide(PaneSide::right);
    state().rightMode = RightPaneMode::editor;
    gallery().toggleGallery();
    EXPECT_FALSE(gallery().isGallery(PaneSide::left));
    state().rightMode = RightPaneMode::viewer;

    // A layout switch closes every gallery.
    state().setFocusedSide(PaneSide::left);
    gallery().toggleGallery();
    state().applyLayoutMode(LayoutMode::dualFiler);
    EXPECT_FALSE(gallery().isGallery(PaneSide::left));
    EXPECT_TRUE(cells().isEmpty());

    // The two-pane layout: each pane has its own; the quick filter ends first, keeping the cursor.
    state().setFocusedSide(PaneSide::right);
    state().setSelection(bench->rowOf("f5.png", PaneSide::right), PaneSide::right, true);
    state().beginSearch();
    state().setSearchQuery("f5");
    gallery().toggleGallery();
    EXPECT_FALSE(state().isSearching);
    EXPECT_TRUE(gallery().isGallery(PaneSide::right));
    EXPECT_FALSE(gallery().isGallery(PaneSide::left));
    EXPECT_EQ(state().dualContent(PaneSide::right), DualPaneContent::gallery);
    EXPECT_EQ(cellNames(PaneSide::right).size(), 11);
    ASSERT_TRUE(highlight(PaneSide::right));
    EXPECT_EQ(cells(PaneSide::right)[*highlight(PaneSide::right)].entry.name, "f5.png");

    // A prompt open: G does nothing.
    state().fileOperations().isWildcardPromptOpen = true;
    gallery().toggleGallery();
    EXPECT_TRUE(gallery().isGallery(PaneSide::right));
    state().fileOperations().isWildcardPromptOpen = false;

    // An FTP folder: the pane stays a list and the user is told.
    FTPDirectoryLocation site;
    site.profileID = QUuid::createUuid();
    site.path = QStringLiteral("/pub");
    state().setFocusedSide(PaneSide::left);
    state().setLocation(FilerLocation::ftp(site), PaneSide::left);
    EXPECT_FALSE(gallery().canToggleGallery());
    gallery().toggleGallery();
    EXPECT_FALSE(gallery().isGallery(PaneSide::left));
    EXPECT_EQ(state().errorMessage.get(), state().localized("ftp.readonly"));
    EXPECT_EQ(gallery().galleryLocationID(PaneSide::left),
              "ftp:" + site.profileID.toString(QUuid::WithoutBraces).toUpper() + "!/pub");
}

// Every listing of a gallery pane rebuilds its cells, the right pane's too, and the quick filter
// narrows them like the rows: a cell index is always a row index, so Return opens what it shows.
TEST_F(GalleryMode, CellsFollowEveryListingAndTheFilterOfEitherPane)
{
    state().applyLayoutMode(LayoutMode::dualFiler);
    state().setFocusedSide(PaneSide::right);
    openWithG();
    dir.file("a-first.png", pngBytes(4, 4, Qt::blue));
    state().refresh(PaneSide::right, true, false);
    EXPECT_EQ(cellNames(PaneSide::right), rowNames(PaneSide::right));
    EXPECT_EQ(cellNames(PaneSide::right).value(1), "a-first.png");

    state().setSelection(bench->rowOf("f8.png", PaneSide::right), PaneSide::right, true);
    state().beginSearch();
    state().setSearchQuery("f8");
    EXPECT_EQ(cellNames(PaneSide::right), (QStringList{"..", "f8.png"}));
    EXPECT_EQ(highlight(PaneSide::right), 1);
    EXPECT_EQ(bench->cursorName(PaneSide::right), "f8.png");
    state().endSearch(true);
    EXPECT_EQ(cellNames(PaneSide::right), rowNames(PaneSide::right));
    EXPECT_EQ(cells(PaneSide::right)[*highlight(PaneSide::right)].entry.name, "f8.png");
}

TEST_F(GalleryMode, WhichCellsLoadAThumbnail)
{
    dir.file("notes.txt", "text");
    dir.file("no-extension", "whatever it holds");
    dir.folder("pictures.png");
    state().refresh(PaneSide::left, true, false);
    openWithG();
    const auto loads = [&](const QString &name) { return cells()[bench->rowOf(name)].showsImageThumbnail; };
    EXPECT_TRUE(loads("f0.png"));
    EXPECT_FALSE(loads("notes.txt")) << "the name says what it is";
    EXPECT_TRUE(loads("no-extension")) << "its first bytes decide, on the thumbnail's worker";
    EXPECT_FALSE(loads("pictures.png")) << "a folder shows its icon";

    // In an archive the name alone decides: its members are not read to find out.
    FileEntry member;
    member.id = member.name = QStringLiteral("photo");
    member.url = dir("pack.zip") + "/photo";
    member.setZipArchiveURL(dir("pack.zip"));
    member.setZipEntryPath(QStringLiteral("photo"));
    FileEntry picture = member;
    picture.id = picture.name = QStringLiteral("photo.jpg");
    picture.setZipEntryPath(QStringLiteral("photo.jpg"));
    state().setLocation(FilerLocation::zip(dir("pack.zip"), {}), PaneSide::left);
    state().installEntries({member, picture}, PaneSide::left, 0);
    EXPECT_FALSE(cells()[0].showsImageThumbnail);
    EXPECT_TRUE(cells()[1].showsImageThumbnail);
    EXPECT_EQ(gallery().galleryLocationID(PaneSide::left), "zip:" + dir("pack.zip") + "!");
}
