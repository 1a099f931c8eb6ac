// C and M with an archive at one end: which members a command takes, every refusal with its
// text (nothing else changes), and the record the confirmation shows.
#include "ArchiveOpsFixture.h"

#include "Features/Viewer/Viewer.h"
#include "Models/Paths.h"

namespace {

// Gives each test a source folder with a ZIP and local items, and a destination folder with
// another ZIP and a tar.gz. After open() the left pane shows src and the right one dst; tests that
// arrange just one side rely on this.
class ArchiveCopyMoveRequest : public ArchiveOpsFixture {
protected:
    void SetUp() override
    {
        ArchiveOpsFixture::SetUp();
        dir.file("pack/docs/readme.txt", "readme");
        dir.file("pack/docs/sub/deep.txt", "deep");
        dir.file("pack/a.txt", "a");
        dir.file("pack/b.txt", "b");
        dir.file("pack/c.txt", "c");
        dir.file("pack/d.txt", "d");
        // The members come from the pack tree written above, so that has to exist first. Naming
        // "docs" brings in everything below it.
        makeZip("src/a.zip", {"docs", "a.txt", "b.txt", "c.txt", "d.txt"});
        makeZip("dst/other.zip", {"a.txt"});
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without the tar.
        ASSERT_TRUE(runTool(dir("pack"), "tar", {"-czf", dir("dst/notes.tar.gz"), "a.txt", "docs"}));
        dir.file("src/local.txt", "local");
        // The holder folder contains a ZIP of its own, for the case where a folder would be moved
        // into an archive inside itself.
        dir.folder("src/holder");
        makeZip("src/holder/inner.zip", {"a.txt"});
        // Opened last, so that the panes list all the files made above.
        open();
    }
    // Reduces the operands to their paths inside the archive and keeps their order, so tests can
    // check both. A folder's path ends in "/".
    QStringList operandNames(PaneSide side = PaneSide::left)
    {
        QStringList names;
        for (const ArchiveOperand &o : archives().copyMoveArchiveOperands(side))
            names << o.entryPath;
        return names;
    }
    // Keys are built for src/a.zip and set on the left pane only. An empty list clears the
    // selection.
    void mouseSelect(const QStringList &entryPaths)
    {
        QSet<QString> keys;
        for (const QString &path : entryPaths)
            keys << memberKey("src/a.zip", path);
        state->setMouseSelection(PaneSide::left, keys);
    }
};

} // namespace

TEST_F(ArchiveCopyMoveRequest, OperandsFollowMouseThenTagsThenOneMouseRowThenCursor)
{
    showArchive(PaneSide::left, "src/a.zip");
    // `expected` is ordered, but the mouse selection is a set and has no order: the first row
    // selects a.txt and docs/ and gets docs/ first.
    struct Row {
        const char *label;
        QStringList mouse, tags;
        const char *cursor;
        QStringList expected;
    } const rows[] = {
        {"two mouse rows win over tags", {"a.txt", "docs/"}, {"b.txt", "c.txt", "d.txt"}, "d.txt", {"docs/", "a.txt"}},
        {"tags win over one mouse row", {"a.txt"}, {"b.txt", "c.txt"}, "d.txt", {"b.txt", "c.txt"}},
        {"one mouse row without tags", {"a.txt"}, {}, "d.txt", {"a.txt"}},
        {"a tagged folder is no operand: the cursor is", {}, {"docs/"}, "b.txt", {"b.txt"}},
        {"the cursor on a folder", {}, {}, "docs", {"docs/"}},
        {"the parent row is nothing", {}, {}, "..", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        putCursorOn(row.cursor);
        // Each row replaces the tags of the one before. The third row's empty list has to drop
        // b.txt and c.txt, or they would win over its single mouse row.
        tagMembers("src/a.zip", row.tags);
        mouseSelect(row.mouse); // after the cursor: a keyboard move empties the mouse selection
        EXPECT_EQ(operandNames(), row.expected);
    }
}

// Each refusal shows its text on the dialog's first button and starts nothing.
TEST_F(ArchiveCopyMoveRequest, RefusalsAndTheirTexts)
{
    using Kind = CopyMoveKind;
    // One refusal: `arrange` puts the panes into the refused situation, `kind` is the command
    // given, and `expected` is the message.
    struct Row {
        const char *label;
        std::function<void()> arrange;
        Kind kind;
        QString expected;
    };
    // Builds an arrangement that runs later, inside the loop. The cursor name is captured by value
    // because this helper's parameter is gone by then; the right pane is left on dst.
    const auto zipToLocal = [&](const char *cursor) {
        return [&, cursor] {
            showArchive(PaneSide::left, "src/a.zip");
            putCursorOn(cursor);
        };
    };
    // The archive and inner path are copied into the inner lambda. They are references to
    // temporaries made from the literals in the table, which no longer exist when the arrangement
    // runs.
    const auto zipTo = [&](const QString &archive, const QString &inner, const char *cursor = "a.txt") {
        return [&, archive, inner, cursor] {
            showArchive(PaneSide::right, archive, inner);
            showArchive(PaneSide::left, "src/a.zip");
            putCursorOn(cursor);
        };
    };
    // Leaves the left pane on src, so `item` is an ordinary file or folder there and only the
    // destination is an archive.
    const auto localTo = [&](const QString &archive, const char *item) {
        return [&, archive, item] {
            showArchive(PaneSide::right, archive);
            putCursorOn(item);
        };
    };
    const QList<Row> rows = {
        {"move out of a tar.gz, nothing chosen",
         [&] {
             // The parent row gives no operand, yet the message is about the archive, so for a
             // move the archive's format is checked before the operands.
             showArchive(PaneSide::left, "dst/notes.tar.gz");
             putCursorOn("..");
         },
         Kind::move, "Cannot move inside this archive"},
        {"no operand to copy", zipToLocal(".."), Kind::copy, "No item to copy (Space to tag, or select an item)"},
        {"no operand to move", zipToLocal(".."), Kind::move, "No item to move (Space to tag, or select an item)"},
        // The superuser may write any file, so the archive that cannot be written is one that
        // went away after it was listed.
        {"move out of a ZIP that cannot be written",
         [&] {
             zipToLocal("a.txt")();
             QFile::remove(dir("src/a.zip"));
         },
         Kind::move, "Not writable: a.zip"},
        {"members to an FTP folder",
         [&] {
             // Runs the shared arrangement at once and then replaces the right pane's location.
             // Only the kind of destination matters to this refusal.
             zipToLocal("a.txt")();
             FTPDirectoryLocation site;
             site.profileID = QUuid::createUuid();
             site.host = "127.0.0.1";
             state->setLocation(FilerLocation::ftp(site), PaneSide::right);
         },
         Kind::copy, QString()},
        {"members into a tar folder", zipTo("dst/notes.tar.gz", ""), Kind::copy, "Cannot copy into this archive"},
        {"members moved into a tar folder", zipTo("dst/notes.tar.gz", ""), Kind::move, "Cannot copy into this archive"},
        {"members into a ZIP that cannot be written",
         [&] {
             zipTo("dst/other.zip", "")();
             // Removed after it was listed, so the pane still shows an archive that can no longer
             // be written. The loop builds it again for the next row.
             QFile::remove(dir("dst/other.zip"));
         },
         Kind::copy, "Not writable: other.zip"},
        {"members moved onto their own folder", zipTo("src/a.zip", ""), Kind::move,
         "Source and destination are the same directory"},
        {"a folder member moved into itself", zipTo("src/a.zip", "docs/", "docs"), Kind::move,
         "Cannot move an item into itself"},
        {"a folder member moved below itself", zipTo("src/a.zip", "docs/sub/", "docs"), Kind::move,
         "Cannot move an item into itself"},
        {"a folder member moved below itself through a link to its archive",
         [&] {
             // The two archive paths differ as text but lead to the same file, so comparing the
             // paths alone would miss that docs is going below itself.
             QFile::link(dir("src/a.zip"), dir("src/link.zip"));
             zipTo("src/link.zip", "docs/sub/", "docs")();
         },
         Kind::move, "Cannot move an item into itself"},
        {"local items copied into a tar folder", localTo("dst/notes.tar.gz", "local.txt"), Kind::copy,
         "Cannot copy into this archive"},
        {"local items moved into a tar folder", localTo("dst/notes.tar.gz", "local.txt"), Kind::move,
         "Cannot move into this archive"},
        {"the archive moved into itself",
         [&] {
             // The right pane is inside a.zip while the cursor in src is on a.zip itself.
             showArchive(PaneSide::right, "src/a.zip", "docs/");
             putCursorOn("a.zip");
         },
         Kind::move, "Cannot move an item into itself"},
        {"a folder moved into the archive it holds", localTo("src/holder/inner.zip", "holder"), Kind::move,
         "Cannot move an item into itself"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Earlier rows delete these archives, so both are rebuilt before the panes are opened
        // again.
        makeZip("src/a.zip", {"docs", "a.txt", "b.txt", "c.txt", "d.txt"});
        makeZip("dst/other.zip", {"a.txt"});
        open();
        row.arrange();
        // Starts at 1 so that the 0 checked below proves the refusal moved it to the first button.
        state->dosDialogActionIndex = 1;
        // Cleared so that the previous row's message cannot pass for this one's; several rows
        // expect the same text.
        state->errorMessage = std::nullopt;
        ops().beginCopyMove(row.kind);
        // The FTP row leaves its text empty and is compared with the localized read-only message
        // instead.
        EXPECT_EQ(error(), row.expected.isEmpty() ? state->localized("ftp.readonly") : row.expected);
        EXPECT_EQ(state->dosDialogActionIndex, 0);
        // Neither the confirmation nor the prompt for a typed path may be waiting after a refusal.
        EXPECT_FALSE(ops().pendingCopyMove->has_value());
        EXPECT_FALSE(ops().copyMovePathKind->has_value());
    }
}

// What the refusals above refuse for a move, a copy does: the archive into itself, members onto
// their own folder, a folder below itself, anything out of a ZIP it cannot write or a tar.
TEST_F(ArchiveCopyMoveRequest, CopiesGoWhereMovesCannot)
{
    const std::function<void()> arrangements[] = {
        [&] {
            showArchive(PaneSide::right, "src/a.zip");
            putCursorOn("a.zip");
        },
        [&] {
            showArchive(PaneSide::right, "src/a.zip");
            showArchive(PaneSide::left, "src/a.zip");
            putCursorOn("a.txt");
        },
        [&] {
            showArchive(PaneSide::right, "src/a.zip", "docs/sub/");
            showArchive(PaneSide::left, "src/a.zip");
            putCursorOn("docs");
        },
        [&] {
            showArchive(PaneSide::left, "src/a.zip");
            putCursorOn("a.txt");
            // The source is gone by the time the command is given, and the confirmation still
            // opens: starting a copy does not require a writable archive, as a move does.
            QFile::remove(dir("src/a.zip"));
        },
        [&] {
            showArchive(PaneSide::left, "dst/notes.tar.gz");
            putCursorOn("a.txt");
        },
    };
    int at = 0;
    for (const auto &arrange : arrangements) {
        // The arrangements have no labels, so a failure is traced by its index, counted from 0.
        SCOPED_TRACE(at++);
        makeZip("src/a.zip", {"docs", "a.txt", "b.txt", "c.txt", "d.txt"});
        open();
        arrange();
        ops().beginCopyMove(CopyMoveKind::copy);
        // No error and a COPY title mean the confirmation is showing. The copy itself is not run.
        EXPECT_EQ(error(), "");
        EXPECT_EQ(title(), "COPY");
        // Drops the waiting request so that it cannot carry over into the next arrangement.
        ops().cancelPendingCopyMove();
    }
}

TEST_F(ArchiveCopyMoveRequest, TheConfirmationNamesTheMembersAndBothPlaces)
{
    showArchive(PaneSide::left, "src/a.zip", "docs/");
    tagMembers("src/a.zip", {"docs/readme.txt"});
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_EQ(title(), "COPY");
    // With one member the name comes first and the places follow. It is the bare name, without the
    // docs/ that already stands in the From line.
    EXPECT_EQ(state->activeDosDialog()->message, "readme.txt\n\nFrom: " + dir("src/a.zip") + "/docs/\nTo: " + dir("dst"));
    const PendingCopyMove batch = *ops().pendingCopyMove.get();
    // The operand keeps the full inner path beside the bare name: the first finds the member, the
    // second is what the dialog shows.
    EXPECT_EQ(batch.archiveSources, (QList<ArchiveOperand>{{dir("src/a.zip"), "docs/readme.txt", "readme.txt", false}}));
    // Nothing has been processed before the user confirms, so all sources still remain.
    EXPECT_EQ(batch.remaining, batch.sources);
    EXPECT_EQ(Paths::lastComponent(batch.sources.value(0)), "readme.txt");
    // The destination is a plain folder, so no target archive is recorded.
    EXPECT_FALSE(batch.zipArchive.has_value());
    ops().cancelPendingCopyMove();

    // Into another ZIP's folder: the target is the archive with the pane's inner path.
    showArchive(PaneSide::right, "dst/other.zip");
    // Focus is set explicitly so that a.zip is the source and other.zip, on the right, the
    // destination.
    state->setFocusedSide(PaneSide::left);
    showArchive(PaneSide::left, "src/a.zip");
    tagMembers("src/a.zip", {"b.txt", "c.txt"});
    ops().beginCopyMove(CopyMoveKind::move);
    ASSERT_EQ(title(), "MOVE");
    // With several members the order is turned round: both places first, then one name per line.
    EXPECT_EQ(state->activeDosDialog()->message,
              "From: " + dir("src/a.zip") + "/\nTo: " + dir("dst/other.zip") + "/\n\nb.txt\nc.txt");
    // The record holds the archive's own path; the "/" after it in the message stands for the
    // archive's top folder.
    EXPECT_EQ(ops().pendingCopyMove.get()->zipArchive, dir("dst/other.zip"));
}

TEST_F(ArchiveCopyMoveRequest, WithoutTwoFilePanesTheDestinationIsTyped)
{
    showArchive(PaneSide::left, "src/a.zip");
    putCursorOn("b.txt");
    // With a viewer on the right there is no second folder to copy to, so the command has to ask
    // for one.
    state->setDualContent(DualPaneContent::viewer, PaneSide::right);
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_EQ(ops().copyMovePathKind.get(), CopyMoveKind::copy);
    // The base is the folder that holds the archive, not a place inside it.
    EXPECT_EQ(ops().copyMovePathBaseURL.get(), dir("src"));
    // The members are recorded when the prompt opens, so confirming it works on the file chosen at
    // that time.
    EXPECT_EQ(ops().copyMovePathArchiveSources, (QList<ArchiveOperand>{{dir("src/a.zip"), "b.txt", "b.txt", false}}));

    // Relative to the base src, "../dst" leads to the sibling folder dst.
    ops().copyMovePathText = "../dst";
    // Accepting the path does not copy yet: it leads to the usual confirmation, which Return then
    // accepts.
    ops().confirmCopyMovePathPrompt();
    ASSERT_EQ(title(), "COPY");
    ASSERT_TRUE(pressReturn());
    // The copy has to finish before the file is read.
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_EQ(dir.read("dst/b.txt"), "b");
}
