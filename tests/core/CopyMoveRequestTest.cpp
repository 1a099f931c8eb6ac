// Where a copy or move request goes and what it refuses; the destination prompt; drops onto a
// pane and onto a folder row.
#include "CopyMoveFixture.h"

#include "Models/Paths.h"
#include "Services/Listing/FileSystemService.h"

namespace {
// The tests lay out real files under a temporary root, point the two panes at them with open(),
// and drive ops() as the keys or a drop would. The outcome is read from the dialog title, the
// error message or the pending request. Many checks stop at the confirmation; only the drop test
// confirms and lets transfers run, and it waits with runUntilQuiet() before looking at the disk.
// Files are made before open().
class CopyMoveRequest : public CopyMoveFixture {};
} // namespace

TEST_F(CopyMoveRequest, RefusalsOfTheRequest)
{
    dir.file("src/a.txt", "a");
    dir.file("src/b/inner.txt", "i");
    // "src/bc" begins with the text of "src/b" but lies outside it, so a plain prefix comparison
    // would wrongly refuse copying b there.
    dir.folder("src/bc");
    dir.symlink("link-to-src", "src");
    // The target is relative to the link's own folder, so this leads to src/b/inner-folder. A link
    // may be made before its target exists.
    dir.symlink("src/b-alias", "b/inner-folder");
    dir.folder("src/b/inner-folder");
    struct Row {
        const char *label;
        CopyMoveKind kind;
        const char *cursor; // in the left pane (src)
        const char *right;  // what the right pane shows
        const char *expected; // the message, or the dialog's title
    } const rows[] = {
        {"nothing to copy", CopyMoveKind::copy, "..", "dst", "No item to copy (Space to tag, or select an item)"},
        {"nothing to move", CopyMoveKind::move, "..", "dst", "No item to move (Space to tag, or select an item)"},
        {"a folder into itself", CopyMoveKind::copy, "b", "src/b", "Cannot copy a folder into itself"},
        {"a folder below itself", CopyMoveKind::move, "b", "src/b/inner-folder", "Cannot move an item into itself"},
        {"through a link into itself", CopyMoveKind::copy, "b", "src/b-alias", "Cannot copy a folder into itself"},
        {"a sibling that begins alike", CopyMoveKind::copy, "b", "src/bc", "COPY"},
        {"a move to its own folder by a link", CopyMoveKind::move, "a.txt", "link-to-src",
         "Source and destination are the same directory"},
        {"a copy to its own folder is asked for", CopyMoveKind::copy, "a.txt", "link-to-src", "COPY"},
    };
    // Nothing here dismisses what a row leaves behind, so open() has to start clean: the last row
    // expects COPY straight after a row that ended in an error.
    for (const Row &row : rows) {
        open(QStringLiteral("src"), QString(row.right));
        putCursorOn(row.cursor);
        ops().beginCopyMove(row.kind);
        // The message is looked at first because an error is shown in a dialog with a title of its
        // own.
        const QString shown = state->errorMessage->has_value() ? error() : title();
        EXPECT_EQ(shown, row.expected) << row.label;
    }

    // Nothing starts while another request or prompt is open.
    open();
    putCursorOn("a.txt");
    // Setting the flag alone stands in for an open prompt.
    ops().isRenamePromptOpen = true;
    ops().beginCopyMove(CopyMoveKind::copy);
    EXPECT_EQ(title(), "<none>");
    EXPECT_FALSE(ops().pendingCopyMove->has_value());
}

TEST_F(CopyMoveRequest, TheItemsAreTheMouseSelectionTheTagsOrTheCursor)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        dir.file(QStringLiteral("src/") + name, "x");
    open();
    putCursorOn("c.txt");
    EXPECT_EQ(ops().copyMoveTargetURLs(PaneSide::left), QStringList{dir("src/c.txt")});
    tag({"b.txt"});
    EXPECT_EQ(ops().copyMoveTargetURLs(PaneSide::left), QStringList{dir("src/b.txt")});
    state->setMouseSelection(PaneSide::left, {dir("src/a.txt")});
    EXPECT_EQ(ops().copyMoveTargetURLs(PaneSide::left), QStringList{dir("src/b.txt")}) << "one selected row yields to tags";
    // b.txt is still tagged and the cursor was put on c.txt, so this shows that two selected rows
    // win over both.
    state->setMouseSelection(PaneSide::left, {dir("src/a.txt"), dir("src/c.txt")});
    EXPECT_EQ(ops().copyMoveTargetURLs(PaneSide::left), (QStringList{dir("src/a.txt"), dir("src/c.txt")}));
}

TEST_F(CopyMoveRequest, TheDestinationPromptResolvesTheTypedFolder)
{
    dir.file("src/a.txt", "a");
    dir.folder("other");
    open();
    state->applyLayoutMode(LayoutMode::filerViewer); // no pane to aim at
    putCursorOn("a.txt");

    struct Row {
        QString typed;
        QString expected; // the message, or the dialog's title
    } const rows[] = {
        {"missing", "Destination is not an existing folder"},
        {"a.txt", "Not a directory: " + dir("src/a.txt")},
        {"  ../other  ", "COPY"},
    };
    // One state serves all rows. The last one is trimmed and resolved against the base: "
    // ../other  " from src gives the folder "other" beside it.
    for (const Row &row : rows) {
        ops().beginCopyMove(CopyMoveKind::copy);
        ASSERT_EQ(state->topOverlay(), OverlaySlot::copyMovePathPrompt) << row.typed.toStdString();
        EXPECT_EQ(ops().copyMovePathBaseURL.get(), dir("src"));
        // Typed only after the request began, since opening the prompt fills in a text of its own.
        ops().copyMovePathText = row.typed;
        ops().confirmCopyMovePathPrompt();
        EXPECT_FALSE(ops().copyMovePathKind->has_value()) << "the prompt closes before anything follows";
        EXPECT_EQ(state->errorMessage->has_value() ? error() : title(), row.expected) << row.typed.toStdString();
        // Cleared by hand, or the next row would read this message instead of its own result.
        state->errorMessage = std::nullopt;
    }
    EXPECT_EQ(ops().pendingCopyMove.get()->destination, dir("other"));
    // The last row's confirmation is still pending, and a new request does not start while another
    // is open.
    ops().cancelPendingCopyMove();

    // The next prompt offers the last good destination; an empty text is the items' own
    // folder, where a copy asks for names at once.
    ops().beginCopyMove(CopyMoveKind::copy);
    EXPECT_EQ(ops().copyMovePathText.get(), dir("other"));
    ops().copyMovePathText = QString();
    // Unlike a copy to its own folder requested from the panes, this one skips the COPY
    // confirmation, hence no dialog title below.
    ops().confirmCopyMovePathPrompt();
    EXPECT_TRUE(ops().isCopyAsNamePromptOpen);
    EXPECT_EQ(title(), "<none>");
}

TEST_F(CopyMoveRequest, ARelativeDestinationWithoutABaseStartsAtHome)
{
    dir.folder("home/downloads");
    // HOME belongs to the whole process, so it is put back for later tests. The checks in between
    // are EXPECT, which carry on after a failure and so still reach the restore.
    const QByteArray previous = qgetenv("HOME");
    qputenv("HOME", Paths::toNative(dir("home")));
    EXPECT_EQ(FileSystemService::resolveExistingDirectory("downloads", std::nullopt), dir("home/downloads"));
    EXPECT_EQ(FileSystemService::resolveExistingDirectory("~/downloads", std::nullopt), dir("home/downloads"));
    qputenv("HOME", previous);
}

TEST_F(CopyMoveRequest, DropsOntoAPaneAndOntoAFolderRow)
{
    dir.file("src/a.txt", "a");
    dir.folder("src/alpha");
    dir.folder("dst/sub");
    dir.file("elsewhere/e.txt", "e");
    open();

    // From another application onto the right pane, then onto its folder row.
    EXPECT_TRUE(ops().acceptFilerDrop({dir("elsewhere/e.txt")}, PaneSide::right, std::nullopt));
    EXPECT_EQ(title(), "COPY / MOVE");
    EXPECT_EQ(ops().pendingDragChoice.get()->destination, dir("dst"));
    EXPECT_FALSE(ops().acceptFilerDrop({dir("src/a.txt")}, PaneSide::right, std::nullopt)) << "one choice at a time";
    // The choice only picks the kind; the usual confirmation still follows and needs Return.
    ASSERT_TRUE(answer("c"));
    EXPECT_EQ(title(), "COPY");
    EXPECT_EQ(ops().pendingCopyMove.get()->sources, QStringList{dir("elsewhere/e.txt")});
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_EQ(dir.read("dst/e.txt"), "e");
    EXPECT_EQ(dir.read("elsewhere/e.txt"), "e");

    // The copy above left e.txt in place, so the same file can now be moved.
    EXPECT_TRUE(ops().acceptFilerDrop({dir("elsewhere/e.txt")}, PaneSide::right, row("sub", PaneSide::right)));
    EXPECT_EQ(ops().pendingDragChoice.get()->destination, dir("dst/sub"));
    ASSERT_TRUE(answer("m"));
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_EQ(dir.read("dst/sub/e.txt"), "e");
    EXPECT_FALSE(dir.exists("elsewhere/e.txt"));

    // From the program's own pane: back onto its own background nothing; onto its own folder
    // row a choice; a folder onto itself a refusal.
    const auto dragFromLeft = [&](const QString &name) {
        return ops().prepareFilerDrag(PaneSide::left, state->displayedEntries(PaneSide::left).indexOf(row(name, PaneSide::left)));
    };
    EXPECT_EQ(dragFromLeft("a.txt"), QStringList{dir("src/a.txt")});
    // The list is empty for the program's own drag: the items are those prepareFilerDrag recorded.
    // The drop counts as accepted although nothing starts.
    EXPECT_TRUE(ops().acceptFilerDrop({}, PaneSide::left, std::nullopt));
    EXPECT_EQ(title(), "<none>");
    dragFromLeft("a.txt");
    ops().acceptFilerDrop({}, PaneSide::left, row("alpha", PaneSide::left));
    EXPECT_EQ(ops().pendingDragChoice.get()->destination, dir("src/alpha"));
    // Declining closes the choice, which would otherwise block the next drop.
    ASSERT_TRUE(answer("n"));
    EXPECT_EQ(title(), "<none>");
    dragFromLeft("alpha");
    ops().acceptFilerDrop({}, PaneSide::left, row("alpha", PaneSide::left));
    EXPECT_EQ(error(), "Cannot move an item into itself");
    // The refusal ends the drag too, so no payload naming alpha outlives it.
    EXPECT_TRUE(ops().dragPayload.isEmpty());
}
