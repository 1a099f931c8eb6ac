// The archive queue worked through the state: members copied out byte for byte, the conflict
// answers, the rules by which a ZIP already holds an item, moves both ways, copies between two
// ZIPs, and what an Esc or a failure in the middle of a batch leaves.
#include "ArchiveOpsFixture.h"

#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "Models/PathDisplay.h"
#include "Platform/PrivateTempFolder.h"
#include "Platform/ProcessFacts.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "FuseMount.h"
#include "LeftByARun.h"
#include "OpenFileLimit.h"
#include "SshServer.h"
#include "SmallVolume.h"
#include "HangBound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <fcntl.h>
#include <set>

namespace {

class ArchiveTransferQueue : public ArchiveOpsFixture {
protected:
    // Everything in the folder, hidden names included, sorted.
    QStringList listing(const QString &folder) const
    {
        QStringList names = QDir(dir(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        names.sort();
        return names;
    }
    bool run(CopyMoveKind kind)
    {
        ops().beginCopyMove(kind);
        return title() == (kind == CopyMoveKind::copy ? "COPY" : "MOVE") && pressReturn() && runUntilQuiet();
    }
    // dst/a.zip, holding keep.txt.
    void zipHoldingKeep()
    {
        dir.file("pack/keep.txt", "keep");
        makeZip("dst/a.zip", {"keep.txt"});
    }
    // Three local files tagged in the left pane, a ZIP that holds keep.txt in the right one.
    void threeFilesForAZip()
    {
        zipHoldingKeep();
        dir.file("src/1.txt", "1");
        dir.file("src/2.txt", "2");
        dir.file("src/3.txt", "3");
        open();
        showArchive(PaneSide::right, "dst/a.zip");
        tag({"1.txt", "2.txt", "3.txt"});
    }
    // A ZIP whose member b.txt fails its CRC check.
    void makeDamagedZip(const QString &archive)
    {
        using namespace ZipFixture;
        CraftedMember bad = CraftedMember::stored("b.txt", "bbbb");
        bad.crc ^= 1;
        const QByteArray bytes = CraftedZip({CraftedMember::stored("a.txt", "aaaa"), bad, CraftedMember::stored("c.txt", "cccc")}).bytes();
        QFile file(dir(archive));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

QByteArray binary(int length)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(char((i * 131 + 7) % 256));
    return bytes;
}

} // namespace

TEST_F(ArchiveTransferQueue, MembersCopiedOutAnswerConflictsOnceOrForAll)
{
    dir.file("pack/a.bin", binary(300000));
    dir.file("pack/b.txt", "new b");
    dir.file("pack/c.txt", "new c");
    makeZip("src/a.zip", {"a.bin", "b.txt", "c.txt"});
    struct Row {
        const char *label;
        QList<std::pair<const char *, bool>> answers; // letter, Shift
        bool aNew, bNew, cCopied;
    } const rows[] = {
        {"overwrite once asks again", {{"o", false}, {"s", false}}, true, false, true},
        {"overwrite for all", {{"o", true}}, true, true, true},
        {"skip once asks again", {{"s", false}, {"o", false}}, false, true, true},
        {"skip for all", {{"s", true}}, false, false, true},
        {"abort", {{"a", false}}, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        dir.file("dst/a.bin", "old a");
        dir.file("dst/b.txt", "old b");
        QFile::remove(dir("dst/c.txt"));
        open();
        showArchive(PaneSide::left, "src/a.zip");
        tagMembers("src/a.zip", {"a.bin", "b.txt", "c.txt"});
        ops().beginCopyMove(CopyMoveKind::copy);
        ASSERT_TRUE(confirmAnswering(row.answers));
        EXPECT_EQ(title(), "<none>") << "asked no more than the answers given";
        EXPECT_EQ(dir.read("dst/a.bin"), row.aNew ? binary(300000) : QByteArray("old a"));
        EXPECT_EQ(dir.read("dst/b.txt"), row.bNew ? QByteArray("new b") : QByteArray("old b"));
        EXPECT_EQ(dir.exists("dst/c.txt"), row.cCopied);
        EXPECT_EQ(namesShown(PaneSide::right).contains("c.txt"), row.cCopied) << "the panes are shown afresh";
        EXPECT_EQ(listing("dst"), QStringList({"a.bin", "b.txt"}) + (row.cCopied ? QStringList{"c.txt"} : QStringList{}))
            << "nothing half-made left behind";
        EXPECT_FALSE(ops().pendingCopyMove->has_value());
        EXPECT_EQ(error(), "");
        EXPECT_EQ(state->tags(PaneSide::left).size(), 3) << "a copy keeps its tags";
    }
}

TEST_F(ArchiveTransferQueue, TheConflictDialogNamesTheMemberAndTheTarget)
{
    dir.file("pack/b.txt", "b");
    makeZip("src/a.zip", {"b.txt"});
    dir.file("dst/b.txt", "old");
    open();
    showArchive(PaneSide::left, "src/a.zip");
    putCursorOn("b.txt");
    ASSERT_TRUE(run(CopyMoveKind::copy));
    ASSERT_EQ(title(), "EXISTS");
    EXPECT_EQ(state->activeDosDialog()->message,
              "Copy:\nFrom: " + dir("src/a.zip") + "/b.txt\nTo: " + dir("dst") + "/b.txt\n\nalready exists");
}

// Whether a ZIP folder already holds an item: a file by its own path, a folder by its own entry
// or anything below it, with "\" read as "/".
TEST_F(ArchiveTransferQueue, WhatAZipAlreadyHolds)
{
    using namespace ZipFixture;
    struct Row {
        const char *label;
        QList<QByteArray> members;
        const char *inner;
        const char *item; // a local file, or a folder when it ends with "/"
        bool conflict;
    } const rows[] = {
        {"a file of that name", {"a.txt"}, "", "a.txt", true},
        {"another file", {"a.txt"}, "", "b.txt", false},
        {"a folder by a member below it", {"docs/readme.txt"}, "", "docs/", true},
        {"a folder by its own entry", {"docs/"}, "", "docs/", true},
        {"a folder of a longer name is another", {"docs2/x.txt"}, "", "docs/", false},
        {"a path written with backslashes", {"sub\\a.txt"}, "sub/", "a.txt", true},
        {"the same name in another folder", {"sub/a.txt"}, "", "a.txt", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        QList<CraftedMember> members;
        for (const QByteArray &name : row.members)
            members << CraftedMember::stored(name, name.endsWith('/') ? QByteArray() : QByteArray("old"));
        QFile file(dir("dst/t.zip"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(CraftedZip(members).bytes());
        file.close();
        QDir(dir("src")).removeRecursively();
        QString item = row.item;
        if (item.endsWith('/')) {
            item.chop(1);
            dir.file("src/" + item + "/inside.txt", "new");
        } else {
            dir.file("src/" + item, "new");
        }
        open();
        showArchive(PaneSide::right, "dst/t.zip", row.inner);
        putCursorOn(item);
        const QStringList before = zipListing("dst/t.zip");
        ASSERT_TRUE(run(CopyMoveKind::copy));
        EXPECT_EQ(title() == "EXISTS", row.conflict);
        if (row.conflict) {
            ASSERT_TRUE(answer("s"));
            ASSERT_TRUE(runUntilQuiet());
            EXPECT_EQ(zipListing("dst/t.zip"), before) << "skipped: the archive is as it was";
        } else {
            EXPECT_TRUE(zipListing("dst/t.zip").contains(QString(row.inner) + item + (QString(row.item).endsWith('/') ? "/inside.txt" : "")));
        }
        EXPECT_TRUE(zipIsSound("dst/t.zip"));
    }
}

TEST_F(ArchiveTransferQueue, MovesBothWaysTakeTheirTagsAlong)
{
    dir.file("pack/docs/keep.txt", "keep");
    makeZip("dst/a.zip", {"docs"});
    dir.file("src/x.txt", "x");
    dir.file("src/y.bin", binary(70000));
    open();
    showArchive(PaneSide::right, "dst/a.zip", "docs/");
    tag({"x.txt", "y.bin"});

    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(error(), "");
    EXPECT_EQ(zipListing("dst/a.zip"), QStringList({"docs/", "docs/keep.txt", "docs/x.txt", "docs/y.bin"}));
    EXPECT_TRUE(zipIsSound("dst/a.zip"));
    EXPECT_EQ(zipMember("dst/a.zip", "docs/y.bin"), binary(70000));
    EXPECT_FALSE(dir.exists("src/x.txt"));
    EXPECT_TRUE(trash.holds("x.txt"));
    EXPECT_TRUE(trash.holds("y.bin"));
    EXPECT_TRUE(state->tags(PaneSide::left).isEmpty());
    EXPECT_EQ(namesShown(PaneSide::right), QStringList({"keep.txt", "x.txt", "y.bin"}));

    // And back out: the members land in the local folder and leave the archive.
    state->setFocusedSide(PaneSide::right);
    tagMembers("dst/a.zip", {"docs/x.txt", "docs/y.bin"}, PaneSide::right);
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(error(), "");
    EXPECT_EQ(dir.read("src/x.txt"), "x");
    EXPECT_EQ(dir.read("src/y.bin"), binary(70000));
    EXPECT_EQ(zipListing("dst/a.zip"), QStringList({"docs/", "docs/keep.txt"}));
    EXPECT_TRUE(zipIsSound("dst/a.zip"));
    EXPECT_TRUE(state->tags(PaneSide::right).isEmpty());
}

// A member on its way from one archive into a ZIP rests in a folder of the private temporary
// folder, which is gone afterwards; a move takes the member out of its ZIP only after the add.
TEST_F(ArchiveTransferQueue, BetweenArchivesThroughTheTemporaryFolder)
{
    dir.file("pack/docs/readme.txt", "readme");
    dir.file("pack/docs/deep/b.bin", binary(5000));
    dir.file("pack/t.txt", "from tar");
    makeZip("src/a.zip", {"docs"});
    makeZip("dst/b.zip", {"t.txt"});
    ASSERT_TRUE(runTool(dir("pack"), "tar", {"-czf", dir("src/n.tar.gz"), "t.txt"}));
    open();
    showArchive(PaneSide::right, "dst/b.zip");
    state->setFocusedSide(PaneSide::left);
    showArchive(PaneSide::left, "src/a.zip");
    putCursorOn("docs");
    ASSERT_TRUE(run(CopyMoveKind::copy));
    EXPECT_EQ(error(), "");
    EXPECT_EQ(zipListing("dst/b.zip"), QStringList({"docs/", "docs/deep/", "docs/deep/b.bin", "docs/readme.txt", "t.txt"}));
    EXPECT_EQ(zipMember("dst/b.zip", "docs/deep/b.bin"), binary(5000));
    EXPECT_TRUE(zipIsSound("dst/b.zip"));
    const QString temporary = PrivateTempFolder::rootForTesting();
    EXPECT_TRUE(temporary.isEmpty() || QDir(temporary).entryList({"Quorin-archive-copy-*"}, QDir::AllEntries).isEmpty());

    // A tar member into a ZIP folder, over the ZIP's own member of that name.
    showArchive(PaneSide::right, "dst/b.zip");
    showArchive(PaneSide::left, "src/n.tar.gz");
    putCursorOn("t.txt");
    ASSERT_TRUE(run(CopyMoveKind::copy));
    ASSERT_EQ(title(), "EXISTS");
    ASSERT_TRUE(answer("o"));
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_EQ(zipMember("dst/b.zip", "t.txt"), "from tar");
    EXPECT_TRUE(zipIsSound("dst/b.zip"));

    // A move between two ZIPs and one inside a ZIP.
    showArchive(PaneSide::left, "src/a.zip", "docs/");
    putCursorOn("readme.txt");
    showArchive(PaneSide::right, "dst/b.zip", "docs/deep/");
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(zipListing("src/a.zip"), QStringList({"docs/", "docs/deep/", "docs/deep/b.bin"}));
    EXPECT_EQ(zipMember("dst/b.zip", "docs/deep/readme.txt"), "readme");
    showArchive(PaneSide::left, "src/a.zip", "docs/deep/");
    putCursorOn("b.bin");
    showArchive(PaneSide::right, "src/a.zip");
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(zipListing("src/a.zip"), QStringList({"b.bin", "docs/", "docs/deep/"}));
    EXPECT_TRUE(zipIsSound("src/a.zip"));
    EXPECT_EQ(error(), "");
}

// Esc while the batch looks at what the ZIP holds: nothing is written, every source stays.
TEST_F(ArchiveTransferQueue, EscBeforeTheRewriteLeavesEverything)
{
    threeFilesForAZip();
    const QByteArray before = dir.read("dst/a.zip");
    ops().beginCopyMove(CopyMoveKind::move);
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(state->isTransferring());
    // The look's work has ended; its result waits for the main thread.
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    state->cancelTransfer();
    ASSERT_TRUE(runUntilQuiet());

    EXPECT_EQ(dir.read("dst/a.zip"), before);
    for (const char *name : {"src/1.txt", "src/2.txt", "src/3.txt"})
        EXPECT_TRUE(dir.exists(name)) << name;
    EXPECT_FALSE(ops().pendingCopyMove->has_value());
    EXPECT_FALSE(state->isTransferring());
    EXPECT_EQ(error(), "") << "a cancel reports nothing";
    EXPECT_EQ(state->tags(PaneSide::left).size(), 3);
}

// A failure in the middle of a move out of a ZIP: the failing item is not copied, no item starts
// after it (one copied beside it is finished), and the archive stays as it was, which the message
// says of the items copied.
TEST_F(ArchiveTransferQueue, AFailureInTheMiddleLeavesEveryItemWhole)
{
    makeDamagedZip("src/bad.zip");
    const QByteArray before = dir.read("src/bad.zip");
    open();
    showArchive(PaneSide::left, "src/bad.zip");
    tagMembers("src/bad.zip", {"a.txt", "b.txt", "c.txt"});
    ASSERT_TRUE(run(CopyMoveKind::move));
    const QStringList copied = listing("dst");
    EXPECT_TRUE(error().startsWith("b.txt: ")) << error().toStdString();
    EXPECT_TRUE(error().endsWith("\n" + state->localized("zip.copied_not_moved") + "\n" + copied.join("\n")))
        << error().toStdString();
    EXPECT_EQ(dir.read("dst/a.txt"), "aaaa");
    EXPECT_FALSE(copied.contains("b.txt")) << "no part of b.txt";
    EXPECT_EQ(dir.read("src/bad.zip"), before);
    EXPECT_FALSE(ops().pendingCopyMove->has_value());

    // Into a ZIP: the second source went away after the confirmation; the others go in.
    threeFilesForAZip();
    ops().beginCopyMove(CopyMoveKind::move);
    QFile::remove(dir("src/2.txt"));
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_EQ(error(), "2.txt: No such file or directory");
    EXPECT_EQ(zipListing("dst/a.zip"), QStringList({"1.txt", "3.txt", "keep.txt"}));
    EXPECT_TRUE(trash.holds("1.txt"));
    EXPECT_TRUE(trash.holds("3.txt"));
}

// Many items into one ZIP: one rewrite for the batch, its checks once, and the sources of a move
// removed only after it. A cancel at any step, or a failure, leaves the archive as it was (every
// source kept) or as the whole batch made it, and says what stays in both places; a source gone
// midway is named and the others go in. The Trash records the sources that went and no other,
// whatever records were made ahead while the archive was written.
TEST_F(ArchiveTransferQueue, ManyItemsIntoAZipAreOneRewrite)
{
    const auto clearHooks = qScopeGuard([] {
        Archives::setBatchStepForTesting({});
        Archives::setBeforeSourceRemovalForTesting({});
        ZipArchiveService::setBeforeReplaceForTesting({});
    });
    using Step = Archives::BatchStep;
    const QString changed = "Cannot move into a.zip: a.zip was changed by another program while it was being rewritten; "
                            "nothing was changed";
    struct Row {
        const char *label;
        CopyMoveKind kind;
        std::optional<std::pair<Step, int>> cancelAt; // Esc at this step of that item
        bool cancelBeforeRemoval;                     // Esc once all is written
        bool goneAtTheSecond;                         // 2.txt removed once the first is ready
        bool otherProgramMeanwhile;                   // zip -u adds other.txt right before the replace
        QStringList added;                            // what the archive holds afterwards besides keep.txt
        QStringList sourcesLeft;
        int rewrites;
        QString error;
        bool notesCopiedNotMoved;
    } const rows[] = {
        {"copy", CopyMoveKind::copy, {}, false, false, false, {"1.txt", "2.txt", "3.txt"}, {"1.txt", "2.txt", "3.txt"}, 1, "", false},
        {"move", CopyMoveKind::move, {}, false, false, false, {"1.txt", "2.txt", "3.txt"}, {}, 1, "", false},
        {"Esc as the first is made ready", CopyMoveKind::move, std::pair(Step::prepared, 1), false, false, false, {},
         {"1.txt", "2.txt", "3.txt"}, 0, "", false},
        {"Esc as the second is written", CopyMoveKind::move, std::pair(Step::written, 2), false, false, false, {},
         {"1.txt", "2.txt", "3.txt"}, 0, "", false},
        {"Esc as the copy of the second is written", CopyMoveKind::copy, std::pair(Step::written, 2), false, false, false, {},
         {"1.txt", "2.txt", "3.txt"}, 0, "", false},
        {"Esc once all is written", CopyMoveKind::move, {}, true, false, false, {"1.txt", "2.txt", "3.txt"},
         {"1.txt", "2.txt", "3.txt"}, 1, "", true},
        {"a source gone midway", CopyMoveKind::move, {}, false, true, false, {"1.txt", "3.txt"}, {}, 1,
         "2.txt: No such file or directory", false},
        {"another program changes the archive meanwhile", CopyMoveKind::move, {}, false, false, true, {"other.txt"},
         {"1.txt", "2.txt", "3.txt"}, 0, changed, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        QFile::remove(dir("dst/a.zip"));
        QDir(dir("src")).removeRecursively();
        QDir(trash.home("share")).removeRecursively();
        threeFilesForAZip();
        const QByteArray before = dir.read("dst/a.zip");
        const int rewritesBefore = ZipArchiveService::rewritesForTesting();
        ops().beginCopyMove(row.kind);
        ASSERT_TRUE(pressReturn());
        const std::shared_ptr<TransferMeter> meter = state->transferMeter();
        ASSERT_NE(meter, nullptr);
        Archives::setBatchStepForTesting([&](Step step, int index) {
            if (row.cancelAt && row.cancelAt->first == step && row.cancelAt->second == index)
                meter->cancel();
            if (row.goneAtTheSecond && step == Step::prepared && index == 1)
                QFile::remove(dir("src/2.txt"));
        });
        Archives::setBeforeSourceRemovalForTesting([&] {
            if (row.cancelBeforeRemoval)
                meter->cancel();
        });
        ZipArchiveService::setBeforeReplaceForTesting([&](const QString &) {
            if (!row.otherProgramMeanwhile)
                return;
            dir.file("other/other.txt", "other");
            EXPECT_EQ(ZipFixture::runTool("zip", {"-qu", dir("dst/a.zip"), "other.txt"}, dir("other")).exitCode, 0);
        });
        ASSERT_TRUE(runUntilQuiet());
        EXPECT_EQ(ZipArchiveService::rewritesForTesting() - rewritesBefore, row.rewrites);
        QStringList members = row.added + QStringList{"keep.txt"};
        members.sort();
        EXPECT_EQ(zipListing("dst/a.zip"), members);
        EXPECT_TRUE(zipIsSound("dst/a.zip"));
        if (row.added.isEmpty()) {
            EXPECT_EQ(dir.read("dst/a.zip"), before) << "as it was, byte for byte";
        }
        for (const QString &name : row.added) {
            if (name != "other.txt") {
                EXPECT_EQ(zipMember("dst/a.zip", name), name.left(1).toUtf8());
            }
        }
        QList<QByteArray> records;
        for (const QString name : {"1.txt", "2.txt", "3.txt"}) {
            const bool left = row.sourcesLeft.contains(name);
            const bool gone = row.goneAtTheSecond && name == "2.txt";
            const bool trashed = !left && !gone && row.kind == CopyMoveKind::move;
            EXPECT_EQ(dir.exists("src/" + name), left) << name.toStdString();
            EXPECT_EQ(trash.holds(name.toUtf8()), trashed) << name.toStdString();
            EXPECT_EQ(state->tags(PaneSide::left).contains(dir("src/" + name)), left || gone) << name.toStdString();
            if (trashed)
                records << name.toUtf8() + ".trashinfo";
        }
        EXPECT_EQ(trash.home.rawNames("share/Trash/info"), records);
        EXPECT_EQ(error(), row.error);
        EXPECT_EQ(note(), row.notesCopiedNotMoved ? state->localized("zip.copied_not_moved") + "\n1.txt\n2.txt\n3.txt" : "");
        EXPECT_FALSE(ops().pendingCopyMove->has_value());
        EXPECT_FALSE(state->isTransferring());
        Archives::setBatchStepForTesting({});
    }
}

// The progress shows each item as it is written, in one display for the batch.
TEST_F(ArchiveTransferQueue, TheDisplayShowsEachItemAsItIsWritten)
{
    const auto clearHook = qScopeGuard([] { Archives::setBatchStepForTesting({}); });
    threeFilesForAZip();
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_TRUE(pressReturn());
    const std::shared_ptr<TransferMeter> meter = state->transferMeter();
    QList<std::pair<QString, int>> shown;
    Archives::setBatchStepForTesting([&](Archives::BatchStep step, int) {
        if (step == Archives::BatchStep::written)
            shown.append({meter->snapshot().name, meter->snapshot().index});
    });
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_EQ(shown, (QList<std::pair<QString, int>>{{"1.txt", 1}, {"2.txt", 2}, {"3.txt", 3}}));
    EXPECT_EQ(meter->snapshot().count, 3);
    EXPECT_EQ(state->transferMeter(), nullptr);
}

// The "EXISTS" questions of a batch into a ZIP come before its one rewrite, each in its turn,
// and an answer for all covers the rest; an Abort leaves the archive as it was.
TEST_F(ArchiveTransferQueue, ConflictsIntoAZipAreAskedBeforeTheRewrite)
{
    struct Row {
        const char *label;
        QList<std::pair<const char *, bool>> answers;
        const char *expected; // 1.txt, 2.txt, 3.txt afterwards: n new, o old
        bool fourAdded;
        int rewrites;
    } const rows[] = {
        {"one by one", {{"o", false}, {"s", false}, {"o", false}}, "non", true, 1},
        {"overwrite for all", {{"o", true}}, "nnn", true, 1},
        {"skip for all", {{"s", true}}, "ooo", true, 1},
        {"skip each, and nothing else to do", {{"s", false}, {"s", false}, {"s", false}}, "ooo", false, 0},
        {"abort", {{"o", false}, {"a", false}}, "ooo", false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        for (const char *name : {"1.txt", "2.txt", "3.txt"})
            dir.file(QString("pack/") + name, "old");
        QFile::remove(dir("dst/a.zip"));
        makeZip("dst/a.zip", {"1.txt", "2.txt", "3.txt"});
        QDir(dir("src")).removeRecursively();
        for (const char *name : {"1.txt", "2.txt", "3.txt", "4.txt"})
            dir.file(QString("src/") + name, "new");
        open();
        showArchive(PaneSide::right, "dst/a.zip");
        tag(row.fourAdded ? QStringList{"1.txt", "2.txt", "3.txt", "4.txt"} : QStringList{"1.txt", "2.txt", "3.txt"});
        const int rewritesBefore = ZipArchiveService::rewritesForTesting();
        ops().beginCopyMove(CopyMoveKind::copy);
        ASSERT_TRUE(pressReturn());
        for (const auto &[letter, all] : row.answers) {
            ASSERT_TRUE(runUntilQuiet());
            ASSERT_EQ(title(), "EXISTS");
            EXPECT_EQ(ZipArchiveService::rewritesForTesting(), rewritesBefore) << "asked before the rewrite";
            ASSERT_TRUE(answer(letter, all));
        }
        ASSERT_TRUE(runUntilQuiet());
        EXPECT_EQ(title(), "<none>");
        EXPECT_EQ(ZipArchiveService::rewritesForTesting() - rewritesBefore, row.rewrites);
        for (int i = 0; i < 3; ++i) {
            const QString name = QString::number(i + 1) + ".txt";
            EXPECT_EQ(zipMember("dst/a.zip", name), row.expected[i] == 'n' ? "new" : "old") << name.toStdString();
        }
        EXPECT_EQ(zipListing("dst/a.zip").contains("4.txt"), row.fourAdded);
        EXPECT_TRUE(zipIsSound("dst/a.zip"));
        EXPECT_EQ(error(), "");
    }
}

// Two items of one name from two folders (the search pane hands such items over): the first goes
// in, the second never replaces it; it is left out, stays where it is, and is named.
TEST_F(ArchiveTransferQueue, AnItemOfTheBatchIsNeverReplacedByAnotherOfItsName)
{
    zipHoldingKeep();
    dir.file("src/one/x.txt", "from one");
    dir.file("src/two/x.txt", "from two");
    open();
    showArchive(PaneSide::right, "dst/a.zip");
    archives().beginCopyIntoArchive(CopyMoveKind::move, {dir("src/one/x.txt"), dir("src/two/x.txt")},
                                    state->location(PaneSide::right));
    ASSERT_EQ(title(), "MOVE");
    const int rewritesBefore = ZipArchiveService::rewritesForTesting();
    ASSERT_TRUE(pressReturn() && runUntilQuiet());
    EXPECT_EQ(ZipArchiveService::rewritesForTesting() - rewritesBefore, 1);
    EXPECT_EQ(zipListing("dst/a.zip"), QStringList({"keep.txt", "x.txt"}));
    EXPECT_EQ(zipMember("dst/a.zip", "x.txt"), "from one");
    EXPECT_FALSE(dir.exists("src/one/x.txt"));
    EXPECT_EQ(dir.read("src/two/x.txt"), "from two");
    EXPECT_EQ(error(), "");
    EXPECT_EQ(note(), state->localized("zip.same_name_in_batch").arg("x.txt"));
}

// Members copied in from another archive rest in the temporary folder on their way, and are
// written each time what rests there passes its limit: the one place a batch takes more than one
// rewrite. A batch stopped after such a rewrite says what went in with it.
TEST_F(ArchiveTransferQueue, MembersFromAnotherArchiveAreWrittenEachTimeTheyPassTheLimit)
{
    const auto clearHooks = qScopeGuard([] {
        Archives::setBatchStepForTesting({});
        Archives::setStagedBytesPerRewriteForTesting(0);
    });
    Archives::setStagedBytesPerRewriteForTesting(150000);
    const QStringList members{"1.bin", "2.bin", "3.bin"};
    struct Row {
        const char *label;
        CopyMoveKind kind;
        bool cancelAtTheThird; // Esc as the third is made ready, once the first two went in
        QStringList inTarget;
        QStringList leftInSource;
        int rewrites; // of both archives
        QString note;
    } const rows[] = {
        {"copy", CopyMoveKind::copy, false, members, members, 2, ""},
        {"move", CopyMoveKind::move, false, members, {}, 4, ""},
        {"Esc as the third is made ready", CopyMoveKind::move, true, {"1.bin", "2.bin"}, {"3.bin"}, 2,
         "These went into b.zip before the batch stopped:\n1.bin\n2.bin"},
    };
    for (const QString &name : members)
        dir.file("pack/" + name, binary(100000) + name.toUtf8());
    dir.file("pack/keep.txt", "keep");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        QFile::remove(dir("src/a.zip"));
        QFile::remove(dir("dst/b.zip"));
        makeZip("src/a.zip", members);
        makeZip("dst/b.zip", {"keep.txt"});
        open();
        showArchive(PaneSide::right, "dst/b.zip");
        showArchive(PaneSide::left, "src/a.zip");
        tagMembers("src/a.zip", members);
        const int rewritesBefore = ZipArchiveService::rewritesForTesting();
        ops().beginCopyMove(row.kind);
        ASSERT_TRUE(pressReturn());
        const std::shared_ptr<TransferMeter> meter = state->transferMeter();
        Archives::setBatchStepForTesting([&](Archives::BatchStep step, int index) {
            if (row.cancelAtTheThird && step == Archives::BatchStep::prepared && index == 3)
                meter->cancel();
        });
        ASSERT_TRUE(runUntilQuiet());
        EXPECT_EQ(ZipArchiveService::rewritesForTesting() - rewritesBefore, row.rewrites);
        EXPECT_EQ(zipListing("dst/b.zip"), row.inTarget + QStringList{"keep.txt"});
        for (const QString &name : row.inTarget)
            EXPECT_EQ(zipMember("dst/b.zip", name), dir.read("pack/" + name));
        QStringList left = ZipFixture::memberPaths(dir("src/a.zip"));
        left.sort();
        EXPECT_EQ(left, row.leftInSource);
        EXPECT_TRUE(zipIsSound("dst/b.zip"));
        EXPECT_EQ(error(), "");
        EXPECT_EQ(note(), row.note);
        const QString temporary = PrivateTempFolder::rootForTesting();
        EXPECT_TRUE(temporary.isEmpty() || QDir(temporary).entryList({"Quorin-archive-copy-*"}, QDir::AllEntries).isEmpty());
        Archives::setBatchStepForTesting({});
    }
}

// Many members moved out of a ZIP: each copied, then all taken out in one rewrite. Esc midway
// takes nothing out and names what was copied (several members are copied at once: those under
// way when Esc came are finished).
TEST_F(ArchiveTransferQueue, ManyMembersMovedOutAreOneRewrite)
{
    const auto clearHook = qScopeGuard([] { Archives::setBatchStepForTesting({}); });
    const QStringList all{"1.txt", "2.txt", "3.txt", "4.bin", "keep.txt"};
    struct Row {
        const char *label;
        CopyMoveKind kind;
        int cancelAt; // Esc once that item is copied; 0 for none
        int rewrites;
    } const rows[] = {
        {"move", CopyMoveKind::move, 0, 1},
        {"copy", CopyMoveKind::copy, 0, 0},
        {"Esc once the second is copied", CopyMoveKind::move, 2, 0},
    };
    for (const char *name : {"1.txt", "2.txt", "3.txt"})
        dir.file(QString("pack/") + name, name);
    dir.file("pack/4.bin", binary(70000));
    dir.file("pack/keep.txt", "keep");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        QFile::remove(dir("src/a.zip"));
        makeZip("src/a.zip", all);
        const QByteArray before = dir.read("src/a.zip");
        QDir(dir("dst")).removeRecursively();
        dir.folder("dst");
        open();
        showArchive(PaneSide::left, "src/a.zip");
        tagMembers("src/a.zip", {"1.txt", "2.txt", "3.txt", "4.bin"});
        const int rewritesBefore = ZipArchiveService::rewritesForTesting();
        ops().beginCopyMove(row.kind);
        ASSERT_TRUE(pressReturn());
        const std::shared_ptr<TransferMeter> meter = state->transferMeter();
        Archives::setBatchStepForTesting([&](Archives::BatchStep step, int index) {
            if (step == Archives::BatchStep::prepared && index == row.cancelAt)
                meter->cancel();
        });
        ASSERT_TRUE(runUntilQuiet());
        EXPECT_EQ(ZipArchiveService::rewritesForTesting() - rewritesBefore, row.rewrites);
        const QStringList copied = listing("dst");
        if (row.cancelAt == 0) {
            EXPECT_EQ(copied, all.first(4));
        } else {
            EXPECT_TRUE(copied.contains("2.txt")) << copied.join(", ").toStdString();
        }
        for (const QString &name : copied)
            EXPECT_EQ(dir.read("dst/" + name), dir.read("pack/" + name)) << "whole, never a piece";
        const bool moved = row.kind == CopyMoveKind::move && row.cancelAt == 0;
        EXPECT_EQ(zipListing("src/a.zip"), moved ? QStringList{"keep.txt"} : all);
        if (!moved) {
            EXPECT_EQ(dir.read("src/a.zip"), before);
        }
        EXPECT_TRUE(zipIsSound("src/a.zip"));
        EXPECT_EQ(state->tags(PaneSide::left).isEmpty(), moved);
        EXPECT_EQ(error(), "");
        EXPECT_EQ(note(), row.cancelAt ? state->localized("zip.copied_not_moved") + "\n" + copied.join("\n") : QString());
        Archives::setBatchStepForTesting({});
    }
}

// A member a move took out of its ZIP goes from the viewer that shows it, as a deleted one does: the
// member itself, a member below a moved folder; a viewer that shows a member that stays keeps it.
TEST_F(ArchiveTransferQueue, AViewerShowingAMemberMovedOutLetsItGo)
{
    const struct {
        const char *label;
        const char *shown; // the member the viewer shows
        const char *moved; // the member moved, from the cursor
        bool goes;
    } rows[] = {
        {"the member moved", "b.txt", "b.txt", true},
        {"below a moved folder", "docs/readme.txt", "docs", true},
        {"another member", "c.txt", "b.txt", false},
    };
    dir.file("pack/b.txt", "b");
    dir.file("pack/c.txt", "c");
    dir.file("pack/docs/readme.txt", "readme");
    int made = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        const QString archive = QStringLiteral("src/m%1.zip").arg(++made);
        makeZip(archive, {"b.txt", "c.txt", "docs"});
        QDir(dir("dst")).removeRecursively();
        dir.folder("dst");
        open();
        const QString shown(row.shown);
        const QString name = shown.section('/', -1);
        Viewer &viewer = state->viewer();
        showArchive(PaneSide::right, archive, shown.contains('/') ? shown.section('/', 0, 0) : QString());
        state->setFocusedSide(PaneSide::right);
        putCursorOn(name, PaneSide::right);
        viewer.openViewer(this->row(name, PaneSide::right));
        ASSERT_TRUE(runUntilQuiet());
        const auto shows = [&] { return viewer.viewerFace(PaneSide::right).url == dir(archive) + "/" + shown; };
        ASSERT_TRUE(shows());

        // The other pane shows the viewer: the destination is typed.
        state->setFocusedSide(PaneSide::left);
        showArchive(PaneSide::left, archive);
        putCursorOn(row.moved);
        ops().beginCopyMove(CopyMoveKind::move);
        ASSERT_TRUE(ops().copyMovePathKind->has_value());
        ops().copyMovePathText = dir("dst");
        ops().confirmCopyMovePathPrompt();
        ASSERT_EQ(title(), "MOVE");
        ASSERT_TRUE(pressReturn() && runUntilQuiet());
        ASSERT_EQ(error(), "");
        ASSERT_TRUE(dir.exists(QStringLiteral("dst/") + row.moved));
        for (const QString &member : zipListing(archive))
            ASSERT_FALSE(member == row.moved || member.startsWith(QString(row.moved) + "/"));
        EXPECT_EQ(shows(), !row.goes);
    }
}

// On a stick, "README.txt" and "Readme.txt" of one ZIP are one name: what the batch put there from
// the one is never replaced by the other, whatever was answered (an Overwrite for all included).
// The later stays out and is named with the earlier; a move keeps it in the archive.
TEST_F(ArchiveTransferQueue, AMemberNeverReplacesWhatTheSameBatchPutOnAStick)
{
    const QString image = dir("stick.img");
    ASSERT_TRUE(FuseMount::makeFatImage(image, 16));
    const FuseMount mount("fusefat", {"-f", "-o", "rw+", image, dir.folder("stick")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    dir.file("pack/0.txt", "new 0");
    dir.file("pack/README.txt", "UPPER");
    dir.file("pack/Readme.txt", "lower");
    dir.file("pack/Docs/a.txt", "UPPER");
    dir.file("pack/docs/a.txt", "lower");
    dir.file("pack/Aaa/a.txt", "new a");
    const struct {
        const char *label;
        CopyMoveKind kind;
        QStringList tagged;
        bool overwriteAll; // "0.txt" and "Aaa" are there already, and the answer is Overwrite for all
    } rows[] = {
        {"copy, files, Overwrite all", CopyMoveKind::copy, {"0.txt", "README.txt", "Readme.txt"}, true},
        {"move, files, Overwrite all", CopyMoveKind::move, {"0.txt", "README.txt", "Readme.txt"}, true},
        {"move, files, no question", CopyMoveKind::move, {"README.txt", "Readme.txt"}, false},
        {"copy, folders, Overwrite all", CopyMoveKind::copy, {"Aaa/", "Docs/", "docs/"}, true},
    };
    int made = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        const QString archive = QStringLiteral("src/s%1.zip").arg(++made);
        makeZip(archive, {"0.txt", "README.txt", "Readme.txt", "Docs", "docs", "Aaa"});
        const QString target = QStringLiteral("stick/%1").arg(made);
        dir.folder(target);
        if (row.overwriteAll) {
            dir.file(target + "/0.txt", "old 0");
            dir.file(target + "/Aaa/a.txt", "old a");
        }
        open();
        showArchive(PaneSide::left, archive);
        state->navigate(FilerLocation::directory(dir(target)), PaneSide::right);
        // Folders go by the mouse's rows: tags take files only.
        QSet<QString> keys;
        for (const QString &path : row.tagged)
            keys << memberKey(archive, path);
        state->setMouseSelection(PaneSide::left, keys);
        ops().beginCopyMove(row.kind);
        if (row.overwriteAll)
            ASSERT_TRUE(confirmAnswering({{"o", true}}));
        else
            ASSERT_TRUE(pressReturn() && runUntilQuiet());
        EXPECT_EQ(error(), "");
        const bool folders = row.tagged.last() == "docs/";
        // One item of the name, whichever came first, is there whole; the other stayed out, named
        // with it.
        QStringList there = QDir(dir(target)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        there.removeAll("0.txt");
        there.removeAll("Aaa");
        ASSERT_EQ(there.size(), 1) << there.join(' ').toStdString();
        const QString upper = folders ? "Docs" : "README.txt", lower = folders ? "docs" : "Readme.txt";
        const QString first = there.first(), later = first == upper ? lower : upper;
        ASSERT_TRUE(first == upper || first == lower) << first.toStdString();
        // (fusefat keeps nothing inside a folder renamed on it: a folder's content is not looked at.)
        if (!folders) {
            EXPECT_EQ(dir.read(target + "/" + first), first == upper ? "UPPER" : "lower");
        }
        EXPECT_TRUE(note().contains(later + ": ") && note().contains("\"" + first + "\"")) << note().toStdString();
        if (row.overwriteAll) {
            EXPECT_EQ(dir.read(target + (folders ? "/Aaa/a.txt" : "/0.txt")), folders ? "new a" : "new 0");
        }
        if (row.kind == CopyMoveKind::move) {
            const QStringList left = zipListing(archive);
            EXPECT_TRUE(left.contains(later) && !left.contains(first)) << left.join(' ').toStdString();
            EXPECT_TRUE(zipIsSound(archive));
        }
        state->navigate(FilerLocation::directory(dir("dst")), PaneSide::right);
    }

    // An Overwrite for all answered after the batch put a folder there: a file whose name folds
    // into the folder's, in the run after the answer, stays out too.
    SCOPED_TRACE("a file after an Overwrite for all, over the batch's folder");
    dir.file("pack2/Readme.txt/a.txt", "in the folder");
    dir.file("pack2/Zzz/z.txt", "new z");
    dir.file("pack2/README.txt", "UPPER");
    makeZip("src/later.zip", {"Readme.txt", "Zzz", "README.txt"}, "pack2");
    dir.file("stick/later/Zzz/z.txt", "old z");
    open();
    showArchive(PaneSide::left, "src/later.zip");
    state->navigate(FilerLocation::directory(dir("stick/later")), PaneSide::right);
    state->setMouseSelection(PaneSide::left, {memberKey("src/later.zip", "Readme.txt/"), memberKey("src/later.zip", "Zzz/"),
                                              memberKey("src/later.zip", "README.txt")});
    ops().beginCopyMove(CopyMoveKind::move);
    ASSERT_TRUE(confirmAnswering({{"o", true}}));
    EXPECT_EQ(error(), "");
    EXPECT_TRUE(QFileInfo(dir("stick/later/Readme.txt")).isDir());
    EXPECT_EQ(dir.read("stick/later/Zzz/z.txt"), "new z");
    EXPECT_TRUE(note().contains("README.txt: ") && note().contains("\"Readme.txt\"")) << note().toStdString();
    EXPECT_EQ(zipListing("src/later.zip"), QStringList({"README.txt"}));
}

// A move out of a ZIP that meets a taken name takes what it copied before the question out of the
// archive first: an Abort keeps those moved, as it keeps the items before it of any move.
TEST_F(ArchiveTransferQueue, AMoveOutSettlesWhatItCopiedBeforeAQuestion)
{
    struct Row {
        const char *label;
        const char *answer;
        QStringList leftInZip;
        int rewrites;
    } const rows[] = {
        {"abort", "a", {"3.txt", "4.txt", "keep.txt"}, 1},
        {"overwrite", "o", {"keep.txt"}, 2},
        {"skip", "s", {"3.txt", "keep.txt"}, 2},
    };
    for (const char *name : {"1.txt", "2.txt", "3.txt", "4.txt", "keep.txt"})
        dir.file(QString("pack/") + name, name);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        QFile::remove(dir("src/a.zip"));
        makeZip("src/a.zip", {"1.txt", "2.txt", "3.txt", "4.txt", "keep.txt"});
        QDir(dir("dst")).removeRecursively();
        dir.file("dst/3.txt", "old");
        open();
        showArchive(PaneSide::left, "src/a.zip");
        tagMembers("src/a.zip", {"1.txt", "2.txt", "3.txt", "4.txt"});
        const int rewritesBefore = ZipArchiveService::rewritesForTesting();
        ops().beginCopyMove(CopyMoveKind::move);
        ASSERT_TRUE(confirmAnswering({{row.answer, false}}));
        EXPECT_EQ(ZipArchiveService::rewritesForTesting() - rewritesBefore, row.rewrites);
        EXPECT_EQ(zipListing("src/a.zip"), row.leftInZip);
        EXPECT_TRUE(zipIsSound("src/a.zip"));
        EXPECT_EQ(dir.read("dst/1.txt"), "1.txt");
        EXPECT_EQ(dir.read("dst/3.txt"), QString(row.answer) == "o" ? "3.txt" : "old");
        EXPECT_EQ(dir.exists("dst/4.txt"), QString(row.answer) != "a");
        EXPECT_FALSE(state->tags(PaneSide::left).contains(memberKey("src/a.zip", "1.txt")));
        EXPECT_EQ(error(), "");
    }
}

// A move out of a ZIP onto a folder that refuses renames, whose files cannot be put on disk (the
// sync fails): it fails in words, and every member stays in the archive.
TEST_F(ArchiveTransferQueue, AMoveOutWhoseFilesCannotBePutOnDiskKeepsEveryMember)
{
    for (const char *name : {"1.txt", "2.txt"})
        dir.file(QString("pack/") + name, name);
    makeZip("src/a.zip", {"1.txt", "2.txt"});
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), dir.folder("dst")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    UnfinishedItem::Seams::setSync([](int) {
        errno = EIO;
        return -1;
    });
    const auto restore = qScopeGuard([] { UnfinishedItem::Seams::setSync(nullptr); });
    open();
    showArchive(PaneSide::left, "src/a.zip");
    tagMembers("src/a.zip", {"1.txt", "2.txt"});
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_TRUE(error().contains(QString::fromLocal8Bit(std::strerror(EIO)))) << error().toStdString();
    EXPECT_EQ(zipListing("src/a.zip"), QStringList({"1.txt", "2.txt"}));
    EXPECT_TRUE(zipIsSound("src/a.zip"));
}

// A member over a local item: the old one stays whole until the new one is complete. A folder over
// a local folder merges into it, as a local copy does: files of the same path are replaced, the
// rest stay.
TEST_F(ArchiveTransferQueue, OverwriteKeepsTheOldItemUntilTheNewOneIsComplete)
{
    makeDamagedZip("src/bad.zip");
    dir.file("dst/b.txt", "old b");
    open();
    showArchive(PaneSide::left, "src/bad.zip");
    putCursorOn("b.txt");
    ASSERT_TRUE(run(CopyMoveKind::copy));
    ASSERT_EQ(title(), "EXISTS");
    ASSERT_TRUE(answer("o"));
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_TRUE(error().startsWith("b.txt: ")) << error().toStdString();
    EXPECT_EQ(dir.read("dst/b.txt"), "old b");
    EXPECT_EQ(listing("dst"), QStringList({"b.txt"}));

    dir.file("pack/docs/new.txt", "new");
    dir.file("pack/docs/same.txt", "same, new");
    makeZip("src/docs.zip", {"docs"});
    dir.file("dst/docs/only-local.txt", "only local");
    dir.file("dst/docs/same.txt", "same, old");
    open();
    showArchive(PaneSide::left, "src/docs.zip");
    putCursorOn("docs");
    ASSERT_TRUE(run(CopyMoveKind::copy));
    ASSERT_TRUE(answer("o"));
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_EQ(error(), "");
    EXPECT_EQ(listing("dst/docs"), QStringList({"new.txt", "only-local.txt", "same.txt"}));
    EXPECT_EQ(dir.read("dst/docs/only-local.txt"), "only local");
    EXPECT_EQ(dir.read("dst/docs/same.txt"), "same, new");
    EXPECT_EQ(listing("dst"), QStringList({"b.txt", "docs"}));
    EXPECT_FALSE(trash.holds("docs"));
}

// A full disk is said as a local copy says it: the item, the path inside it, the system's reason;
// never the hidden folder the item is built in nor the temporary a ZIP is rewritten under. A hard
// link whose file is not copied along states no size, so the check of the free space lets it by
// and the disk fills up while it is written. What was there stays as it was.
TEST_F(ArchiveTransferQueue, AFullDiskIsNamedByTheItem)
{
    const QByteArray big = binary(64 * 1024);
    dir.file("pack/src/big.bin", big);
    dir.folder("pack/docs");
    ASSERT_EQ(::link(QFile::encodeName(dir("pack/src/big.bin")).constData(), QFile::encodeName(dir("pack/docs/hard")).constData()), 0);
    ASSERT_TRUE(runTool(dir("pack"), "tar", {"-cf", dir("links.tar"), "src", "docs"}));
    // Bytes no deflate can shrink, so that the rewritten ZIP needs their room.
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(15);
    for (char &c : noise)
        c = char(generator.generate());
    dir.file("src/big.bin", noise);
    SmallVolume volume(dir("dst"));
    if (!volume.isMounted())
        GTEST_SKIP() << SmallVolume::skipReason();
    dir.file("dst/hard", "old hard");
    dir.file("dst/docs/hard", "old docs/hard");
    dir.file("pack/big.bin", "old member");
    makeZip("dst/a.zip", {"big.bin"});
    const QByteArray zipBefore = dir.read("dst/a.zip");
    ASSERT_TRUE(volume.fillLeaving(16 * 1024));
    // A second volume with room for no file at all: not even the hidden folder the item is built in.
    SmallVolume noFiles(dir.folder("dst/full"), "size=1m,nr_inodes=16");
    ASSERT_TRUE(noFiles.isMounted());
    dir.file("dst/full/hard", "old full/hard");
    ASSERT_TRUE(noFiles.useUpFiles());
    open();

    const struct {
        const char *label;
        std::function<void()> show;
        const char *item;
        QString expected;
    } rows[] = {
        {"a hard link out of a tar", [&] { showArchive(PaneSide::left, "links.tar", "docs"); }, "hard", "hard: No space left on device"},
        {"a folder out of a tar", [&] { showArchive(PaneSide::left, "links.tar"); }, "docs", "docs: hard: No space left on device"},
        {"a file into a ZIP",
         [&] {
             state->navigate(FilerLocation::directory(dir("src")), PaneSide::left);
             showArchive(PaneSide::right, "dst/a.zip");
         },
         "big.bin", "big.bin: Cannot write " + dir("dst/a.zip") + ": No space left on device"},
        {"onto a disk with no file left",
         [&] {
             showArchive(PaneSide::left, "links.tar", "docs");
             state->navigate(FilerLocation::directory(dir("dst/full")), PaneSide::right);
         },
         "hard", "hard: No space left on device"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        state->errorMessage = std::nullopt;
        row.show();
        putCursorOn(row.item);
        ASSERT_TRUE(run(CopyMoveKind::copy));
        ASSERT_EQ(title(), "EXISTS");
        ASSERT_TRUE(answer("o"));
        ASSERT_TRUE(runUntilQuiet());
        EXPECT_EQ(error(), row.expected);
    }
    EXPECT_EQ(dir.read("dst/hard"), "old hard");
    EXPECT_EQ(dir.read("dst/docs/hard"), "old docs/hard");
    EXPECT_EQ(dir.read("dst/a.zip"), zipBefore);
    EXPECT_EQ(dir.read("dst/full/hard"), "old full/hard");
    EXPECT_EQ(listing("dst"), QStringList({"a.zip", "docs", "filler", "full", "hard"}));
    EXPECT_EQ(listing("dst/full"), QStringList({"files", "hard"}));
    EXPECT_EQ(listing("dst/docs"), QStringList({"hard"}));
}

// Three members out of a tar archive in one progress display: the meter of the first item shows
// the last one too.
TEST_F(ArchiveTransferQueue, ATarBatchKeepsOneDisplay)
{
    dir.file("pack/1.txt", "1");
    dir.file("pack/2.txt", "2");
    dir.file("pack/3.txt", "3");
    ASSERT_TRUE(runTool(dir("pack"), "tar", {"-cf", dir("src/n.tar"), "1.txt", "2.txt", "3.txt"}));
    open();
    showArchive(PaneSide::left, "src/n.tar");
    tagMembers("src/n.tar", {"1.txt", "2.txt", "3.txt"});
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_TRUE(pressReturn());
    const std::shared_ptr<TransferMeter> first = state->transferMeter();
    ASSERT_NE(first, nullptr);
    // What the display shows as the batch starts. The meter itself is the worker's counter, which
    // may already have counted the first file's bytes; its values reach the display only through
    // the event loop, which has not run since Return.
    EXPECT_EQ(state->transferProgress.get(), (TransferProgress{"COPY", "1.txt", 0, 0, 1, 3}));
    std::set<TransferMeter *> meters;
    for (int item = 0; item < 3 && state->isTransferring(); ++item) {
        meters.insert(state->transferMeter().get());
        ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_EQ(meters, std::set<TransferMeter *>{first.get()});
    EXPECT_EQ(first->snapshot().index, 3);
    EXPECT_EQ(dir.read("dst/3.txt"), "3");
}

// A member bigger than what a member may take in memory is copied out all the same: it streams
// to disk. (The file is sparse and the tar keeps it so: the test costs the disk, not the archive.)
TEST_F(ArchiveTransferQueue, AMemberBeyondTheMemoryBudgetStreamsOut)
{
    const qint64 size = ArchiveService::memberMemoryBudget + 1024 * 1024;
    {
        QFile big(dir.file("pack/big.bin"));
        ASSERT_TRUE(big.open(QIODevice::ReadWrite));
        ASSERT_TRUE(big.seek(size - 3));
        big.write("end");
    }
    ASSERT_TRUE(runTool(dir("pack"), "tar", {"-cSf", dir("src/big.tar"), "big.bin"}));
    QFile::remove(dir("pack/big.bin"));
    open();
    showArchive(PaneSide::left, "src/big.tar");
    putCursorOn("big.bin");
    ASSERT_TRUE(run(CopyMoveKind::copy));
    EXPECT_EQ(error(), "");
    QFile copy(dir("dst/big.bin"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.size(), size);
    ASSERT_TRUE(copy.seek(size - 4));
    EXPECT_EQ(copy.read(4), QByteArray("\0end", 4));
}

// A member name that would break a line in a local name is refused before anything is written.
TEST_F(ArchiveTransferQueue, AMemberNameWithALineBreakIsRefused)
{
    using namespace ZipFixture;
    QFile file(dir("src/odd.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(CraftedZip({CraftedMember::stored("two\nlines.txt", "x"), CraftedMember::stored("fine.txt", "y")}).bytes());
    file.close();
    open();
    showArchive(PaneSide::left, "src/odd.zip");
    putCursorOn("two\nlines.txt");
    ASSERT_TRUE(run(CopyMoveKind::copy));
    const QString shown = VisibleText::line("two\nlines.txt");
    EXPECT_EQ(error(), shown + ": Unsafe path in archive: " + shown);
    EXPECT_EQ(listing("dst"), QStringList());
}

// A local item holding a name the ZIP would not give back as it is goes into the archive not at
// all: refused by that name before the archive is touched, and a move leaves the item in place.
TEST_F(ArchiveTransferQueue, ANameTheZipWouldNotGiveBackIsRefusedAndTheItemStays)
{
    zipHoldingKeep();
    const QByteArray before = dir.read("dst/a.zip");
    dir.file("src/back\\slash", "b");
    dir.file("src/notes/two\nlines", "t");
    struct Row {
        const char *item;
        const char *member;
        const char *reason;
    } const rows[] = {
        {"back\\slash", "back\\slash", "zip.name_backslash"},
        {"notes", "notes/two\nlines", "zip.name_not_extractable"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.item);
        open();
        showArchive(PaneSide::right, "dst/a.zip");
        putCursorOn(row.item);
        ASSERT_TRUE(run(CopyMoveKind::move));
        // The refusal names the member, which holds the item's name: it is said once.
        EXPECT_EQ(error(), "Cannot move into a.zip: " + state->localized(row.reason).arg(VisibleText::line(row.member)));
        EXPECT_TRUE(dir.exists(QString("src/") + row.member));
        EXPECT_EQ(dir.read("dst/a.zip"), before);
    }
}

// Members copied onto their own folder of the same ZIP meet themselves; overwriting a folder
// with itself keeps every member below it.
TEST_F(ArchiveTransferQueue, MembersCopiedOntoTheirOwnFolderMeetThemselves)
{
    dir.file("pack/docs/readme.txt", "readme");
    dir.file("pack/docs/deep/b.bin", binary(5000));
    dir.file("pack/a.txt", "a");
    makeZip("src/a.zip", {"docs", "a.txt"});
    open();
    showArchive(PaneSide::right, "src/a.zip");
    state->setFocusedSide(PaneSide::left);
    showArchive(PaneSide::left, "src/a.zip");
    state->setMouseSelection(PaneSide::left, {memberKey("src/a.zip", "docs/"), memberKey("src/a.zip", "a.txt")});
    const QStringList before = zipListing("src/a.zip");
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_TRUE(confirmAnswering({{"o", false}, {"o", false}}));
    EXPECT_EQ(error(), "");
    EXPECT_EQ(zipListing("src/a.zip"), before);
    EXPECT_EQ(zipMember("src/a.zip", "docs/deep/b.bin"), binary(5000));
    EXPECT_EQ(zipMember("src/a.zip", "a.txt"), "a");
    EXPECT_TRUE(zipIsSound("src/a.zip"));
}

// Pipes and devices of a tar folder copied out are left out, and the batch names them at its end.
TEST_F(ArchiveTransferQueue, PipesAndDevicesCopiedOutAreLeftOutAndNamed)
{
    ASSERT_FALSE(craftTypedTar(dir, "src/s.tar", {{"box/", '5', 0755}, {"box/a.txt", '0', 0644, "a"}, {"box/pipe", '6'}, {"tty", '3'}})
                     .isEmpty());
    open();
    showArchive(PaneSide::left, "src/s.tar");
    state->setMouseSelection(PaneSide::left, {memberKey("src/s.tar", "box/"), memberKey("src/s.tar", "tty")});
    ASSERT_TRUE(run(CopyMoveKind::copy));
    EXPECT_EQ(listing("dst"), QStringList({"box"}));
    EXPECT_EQ(listing("dst/box"), QStringList({"a.txt"}));
    EXPECT_EQ(error(), "");
    EXPECT_EQ(title(), "NOTE");
    EXPECT_EQ(note(), state->localized("copy.special_skipped").arg("box: pipe") + "\n" +
                          state->localized("copy.special_skipped").arg("tty"));
}

// A move with an archive at one end looks at its source right before it removes it: a local file
// that changed since the copy read it, and a member that changed or appeared in the source ZIP,
// stay where they are and are named; what is still as it was copied goes.
TEST_F(ArchiveTransferQueue, AMoveKeepsWhatChangedBeforeItsSourceWasRemoved)
{
    const auto addToZip = [&](const QString &archive, const QString &innerPath, const QString &file, const QByteArray &text) {
        dir.file("changes/" + file, text);
        ZipArchiveService::addItem(LocalPath::fromString(dir(archive)), innerPath,
                                   LocalPath::fromString(dir("changes/" + file)), true);
    };
    const auto changedText = [](const QStringList &names) {
        QStringList lines;
        for (const QString &name : names)
            lines << name + " changed while it was moved: it was copied and left in place";
        return lines.join('\n');
    };
    const auto clearHook = qScopeGuard([] { Archives::setBeforeSourceRemovalForTesting({}); });

    // Into a ZIP: a file appended to, and a file of a folder appended to, after the add read them.
    zipHoldingKeep();
    dir.file("src/app.log", "old lines\n");
    dir.file("src/logs/a.log", "a\n");
    dir.file("src/logs/sub/b.log", "b\n");
    open();
    showArchive(PaneSide::right, "dst/a.zip");
    Archives::setBeforeSourceRemovalForTesting([&] {
        QFile log(dir("src/app.log"));
        if (!log.exists())
            log.setFileName(dir("src/logs/sub/b.log"));
        ASSERT_TRUE(log.open(QIODevice::Append));
        log.write("a new line\n");
    });
    tag({"app.log"});
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(error(), changedText({"app.log"}));
    EXPECT_EQ(dir.read("src/app.log"), "old lines\na new line\n") << "kept, not in the Trash";
    EXPECT_FALSE(trash.holds("app.log"));
    EXPECT_EQ(zipMember("dst/a.zip", "app.log"), "old lines\n");
    EXPECT_TRUE(state->tags(PaneSide::left).contains(dir("src/app.log")));

    ASSERT_TRUE(QFile::remove(dir("src/app.log")));
    state->errorMessage = std::nullopt;
    state->setTags({}, PaneSide::left);
    state->refreshAllFilers(false);
    putCursorOn("logs");
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(error(), changedText({"logs/sub/b.log"}));
    EXPECT_EQ(dir.read("src/logs/sub/b.log"), "b\na new line\n");
    EXPECT_EQ(dir.read("src/logs/a.log"), "a\n") << "the Trash takes the folder whole or not at all";
    EXPECT_FALSE(trash.holds("logs"));
    EXPECT_EQ(zipMember("dst/a.zip", "logs/sub/b.log"), "b\n");

    // Out of a ZIP: the member replaced, and in a moved folder one member replaced and one added,
    // by another program after the copy.
    dir.file("pack/m.txt", "member");
    dir.file("pack/docs/a.txt", "a");
    dir.file("pack/docs/b.txt", "b");
    dir.file("pack/docs/sub/c.txt", "c");
    makeZip("src/z.zip", {"m.txt", "docs"});
    Archives::setBeforeSourceRemovalForTesting([&] {
        if (!dir.exists("dst/docs")) {
            addToZip("src/z.zip", "", "m.txt", "another member");
        } else {
            addToZip("src/z.zip", "docs/", "b.txt", "another b");
            addToZip("src/z.zip", "docs/sub/", "new.txt", "new");
        }
    });
    state->errorMessage = std::nullopt;
    state->navigate(FilerLocation::directory(dir("dst")), PaneSide::right);
    showArchive(PaneSide::left, "src/z.zip");
    putCursorOn("m.txt");
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(error(), changedText({"m.txt"}));
    EXPECT_EQ(dir.read("dst/m.txt"), "member");
    EXPECT_EQ(zipMember("src/z.zip", "m.txt"), "another member") << "the newer member stays";

    state->errorMessage = std::nullopt;
    showArchive(PaneSide::left, "src/z.zip");
    putCursorOn("docs");
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(error(), changedText({"docs/b.txt", "docs/sub/new.txt"}));
    EXPECT_EQ(dir.read("dst/docs/b.txt"), "b");
    EXPECT_EQ(dir.read("dst/docs/sub/c.txt"), "c");
    EXPECT_EQ(zipListing("src/z.zip"), QStringList({"docs/", "docs/b.txt", "docs/sub/", "docs/sub/new.txt", "m.txt"}))
        << "the unchanged members went; the folders holding what stays stayed";
    EXPECT_EQ(zipMember("src/z.zip", "docs/b.txt"), "another b");
    EXPECT_TRUE(zipIsSound("src/z.zip"));
}

// Another program that takes no lock (zip -u, run by a build script) rewrites the ZIP just before
// a move puts its own rewrite in place: the move's rewrite is dropped and refused by the archive's
// name, what the other program added stays, the item stays at its source (a local file out of the
// Trash, a member in the ZIP as well as copied, which the message says), and the panes show the
// archive as it stands now.
TEST_F(ArchiveTransferQueue, AZipAnotherProgramRewritesMeanwhileKeepsItsChangeAndTheSource)
{
    const QString refusal = "a.zip was changed by another program while it was being rewritten; nothing was changed";
    const auto clearHook = qScopeGuard([] { ZipArchiveService::setBeforeReplaceForTesting({}); });
    const auto otherProgramAdds = [&](const QString &name) {
        ZipArchiveService::setBeforeReplaceForTesting([this, name](const QString &) {
            dir.file("other/" + name, name.toUtf8());
            EXPECT_EQ(ZipFixture::runTool("zip", {"-qu", dir("dst/a.zip"), name}, dir("other")).exitCode, 0);
        });
    };
    zipHoldingKeep();
    dir.file("src/x.txt", "x");
    open();
    showArchive(PaneSide::right, "dst/a.zip");
    tag({"x.txt"});
    otherProgramAdds("other.txt");
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(error(), "x.txt: Cannot move into a.zip: " + refusal);
    EXPECT_EQ(dir.read("src/x.txt"), "x");
    EXPECT_FALSE(trash.holds("x.txt"));
    EXPECT_TRUE(state->tags(PaneSide::left).contains(dir("src/x.txt")));
    EXPECT_EQ(zipListing("dst/a.zip"), QStringList({"keep.txt", "other.txt"}));
    EXPECT_EQ(namesShown(PaneSide::right), QStringList({"keep.txt", "other.txt"}));

    state->errorMessage = std::nullopt;
    state->setTags({}, PaneSide::left);
    state->setFocusedSide(PaneSide::right);
    putCursorOn("keep.txt", PaneSide::right);
    otherProgramAdds("late.txt");
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(error(), "keep.txt was copied and stays in a.zip as well: " + refusal);
    EXPECT_EQ(dir.read("src/keep.txt"), "keep");
    EXPECT_EQ(zipListing("dst/a.zip"), QStringList({"keep.txt", "late.txt", "other.txt"}));
    EXPECT_EQ(namesShown(PaneSide::right), QStringList({"keep.txt", "late.txt", "other.txt"}));
    EXPECT_TRUE(zipIsSound("dst/a.zip"));
}

// A move into a ZIP sends its source to the Trash only once it finds the member in the archive that
// stands there then: another program may have put its own file there after the move's rewrite.
TEST_F(ArchiveTransferQueue, AMoveIntoAZipTrashesItsSourceOnlyOnceTheMemberIsThere)
{
    const auto clearHook = qScopeGuard([] { Archives::setBeforeSourceRemovalForTesting({}); });
    zipHoldingKeep();
    const QByteArray before = dir.read("dst/a.zip");
    dir.file("src/x.txt", "x");
    dir.file("src/y.txt", "y");
    open();
    showArchive(PaneSide::right, "dst/a.zip");
    // The other program's archive, made from what it read before the move's rewrite, renamed over it.
    Archives::setBeforeSourceRemovalForTesting([&] {
        dir.file("dst/.other", before);
        EXPECT_EQ(::rename(dir("dst/.other").toUtf8().constData(), dir("dst/a.zip").toUtf8().constData()), 0);
    });
    tag({"x.txt"});
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(error(), "x.txt: Cannot move into a.zip: a.zip was changed by another program while it was being rewritten; nothing was changed");
    EXPECT_EQ(dir.read("src/x.txt"), "x");
    EXPECT_FALSE(trash.holds("x.txt"));
    EXPECT_EQ(zipListing("dst/a.zip"), QStringList({"keep.txt"}));
    EXPECT_EQ(namesShown(PaneSide::right), QStringList({"keep.txt"}));

    // A change that keeps the member: the move ends as it should.
    Archives::setBeforeSourceRemovalForTesting([&] {
        dir.file("other/other.txt", "other");
        EXPECT_EQ(ZipFixture::runTool("zip", {"-qu", dir("dst/a.zip"), "other.txt"}, dir("other")).exitCode, 0);
    });
    state->errorMessage = std::nullopt;
    tag({"y.txt"});
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(error(), "");
    EXPECT_TRUE(trash.holds("y.txt"));
    EXPECT_EQ(zipListing("dst/a.zip"), QStringList({"keep.txt", "other.txt", "y.txt"}));
}

// Sources from many folders (a search's results) share one Trash, whose folders the move holds
// open once for all of them: under a low limit on open files every source still goes.
TEST_F(ArchiveTransferQueue, SourcesFromManyFoldersGoToOneTrashWithinTheOpenFileLimit)
{
    zipHoldingKeep();
    QStringList sources;
    for (int i = 0; i < 200; ++i) {
        const QString path = QString("src/%1/f%1.txt").arg(i);
        dir.file(path, QByteArray::number(i));
        sources << dir(path);
    }
    open();
    showArchive(PaneSide::right, "dst/a.zip");
    {
        OpenFileLimit limit(120);
        state->archives().beginCopyIntoArchive(CopyMoveKind::move, sources, FilerLocation::zip(dir("dst/a.zip"), QString()));
        ASSERT_EQ(title(), "MOVE");
        ASSERT_TRUE(pressReturn());
        ASSERT_TRUE(runUntilQuiet());
    }
    EXPECT_EQ(error(), "");
    EXPECT_EQ(zipListing("dst/a.zip").size(), 201);
    EXPECT_TRUE(zipIsSound("dst/a.zip"));
    for (int i = 0; i < 200; ++i) {
        const QString name = QString("f%1.txt").arg(i);
        EXPECT_TRUE(trash.holds(name.toUtf8())) << name.toStdString();
        EXPECT_FALSE(dir.exists(QString("src/%1/").arg(i) + name)) << name.toStdString();
    }
}

// Files on a FUSE mount moved into a ZIP there: the mount lacks the rename flag that never
// replaces, which the batch learns once; every member is in, every source is in the mount's Trash
// with its record, and nothing of the program's is left beside them.
TEST_F(ArchiveTransferQueue, AMoveIntoAZipOnAFuseMountSendsEverySourceToItsTrash)
{
    for (const bool sshfs : {false, true}) {
        SCOPED_TRACE(sshfs ? "sshfs" : "bindfs");
        const QString base = sshfs ? "s" : "b";
        std::optional<SshServer> server;
        std::optional<FuseMount> mount;
        if (sshfs) {
            server.emplace();
            if (!server->isRunning() || !server->mount(dir.folder(base + "-backing"), dir.folder(base)))
                continue; // no sshd here: the bindfs row stands alone
        } else {
            mount.emplace("bindfs", QStringList{"-f", dir.folder(base + "-backing"), dir.folder(base)});
            if (!mount->isMounted())
                GTEST_SKIP() << mount->why().toStdString();
        }
        dir.file(base + "/pack/keep.txt", "keep");
        ASSERT_EQ(ZipFixture::runTool("zip", {"-q", dir(base + "/a.zip"), "keep.txt"}, dir(base + "/pack")).exitCode, 0);
        QStringList sources;
        for (int i = 0; i < 40; ++i) {
            const QString path = base + QString("/src/f%1.txt").arg(i);
            dir.file(path, QByteArray::number(i));
            sources << dir(path);
        }
        open(base + "/src", base);
        state->archives().beginCopyIntoArchive(CopyMoveKind::move, sources, FilerLocation::zip(dir(base + "/a.zip"), QString()));
        ASSERT_EQ(title(), "MOVE");
        ASSERT_TRUE(pressReturn());
        ASSERT_TRUE(runUntilQuiet());
        EXPECT_EQ(error(), "");
        EXPECT_EQ(zipListing(base + "/a.zip").size(), 41);
        EXPECT_TRUE(zipIsSound(base + "/a.zip"));
        EXPECT_EQ(zipMember(base + "/a.zip", "f7.txt"), "7");
        EXPECT_EQ(listing(base + "/src"), QStringList());
        const QString can = base + "/.Trash-" + QString::number(::getuid());
        EXPECT_EQ(listing(can + "/files").size(), 40);
        EXPECT_EQ(listing(can + "/info").size(), 40);
        EXPECT_TRUE(dir.read(can + "/info/f7.txt.trashinfo").contains("Path=src/f7.txt\n"));
        EXPECT_EQ(listing(base).filter("quorin", Qt::CaseInsensitive), QStringList());
    }
}

// A copy or a move into a ZIP that fails says what was asked, by the archive's name, never
// "Cannot compress"; another program that replaces the archive at that instant (zip deletes it,
// then renames its own version in) is said so, in one wording. The item stays where it was.
TEST_F(ArchiveTransferQueue, ACopyOrMoveIntoAZipSaysWhatWasAsked)
{
    const auto clearHooks = qScopeGuard([] {
        ZipArchiveService::setBeforeReplaceForTesting({});
        ZipArchiveService::setWhileWaitingForTesting({});
    });
    const QString changed = "a.zip was changed by another program while it was being rewritten; nothing was changed";
    const QString replaced = "a.zip was being replaced by another program; nothing was changed";
    // The other program's version of the archive, made from what it read before.
    const auto otherVersion = [this] {
        dir.file("other/other.txt", "other");
        QFile::remove(dir("other/a.zip"));
        ASSERT_TRUE(QFile::copy(dir("dst/a.zip"), dir("other/a.zip")));
        EXPECT_EQ(ZipFixture::runTool("zip", {"-qu", dir("other/a.zip"), "other.txt"}, dir("other")).exitCode, 0);
    };
    const auto renameIn = [this] {
        ASSERT_EQ(::rename(dir("other/a.zip").toUtf8().constData(), dir("dst/a.zip").toUtf8().constData()), 0);
    };
    struct Row {
        CopyMoveKind kind;
        bool member; // a member of another ZIP, else a local file
        bool atThatInstant; // deleted before the rewrite takes its place, renamed in while it waits
        QString expected;
    } const rows[] = {
        {CopyMoveKind::copy, false, false, "x.txt: Cannot copy into a.zip: " + changed},
        {CopyMoveKind::move, false, false, "x.txt: Cannot move into a.zip: " + changed},
        {CopyMoveKind::copy, false, true, "x.txt: Cannot copy into a.zip: " + replaced},
        {CopyMoveKind::move, false, true, "x.txt: Cannot move into a.zip: " + replaced},
        {CopyMoveKind::copy, true, true, "m.txt: Cannot copy into a.zip: " + replaced},
        {CopyMoveKind::move, true, false, "m.txt: Cannot move into a.zip: " + changed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected.toStdString());
        QFile::remove(dir("dst/a.zip"));
        zipHoldingKeep();
        dir.file("src/x.txt", "x");
        dir.file("pack/m.txt", "m");
        QFile::remove(dir("src/b.zip"));
        makeZip("src/b.zip", {"m.txt"});
        open();
        showArchive(PaneSide::right, "dst/a.zip");
        if (row.member) {
            showArchive(PaneSide::left, "src/b.zip");
            putCursorOn("m.txt");
        } else {
            tag({"x.txt"});
        }
        ZipArchiveService::setBeforeReplaceForTesting([&](const QString &) {
            otherVersion();
            if (row.atThatInstant)
                ASSERT_EQ(::unlink(dir("dst/a.zip").toUtf8().constData()), 0);
            else
                renameIn();
        });
        ZipArchiveService::setWhileWaitingForTesting([&](const QString &) { renameIn(); });
        ASSERT_TRUE(run(row.kind));
        EXPECT_EQ(error(), row.expected);
        EXPECT_EQ(zipListing("dst/a.zip"), QStringList({"keep.txt", "other.txt"}));
        EXPECT_EQ(dir.read("src/x.txt"), "x");
        EXPECT_FALSE(trash.holds("x.txt"));
        EXPECT_EQ(zipListing("src/b.zip"), QStringList({"m.txt"}));
    }
}

// The check after each member reads the process table only where the lease says another program
// holds the archive: a move of three items into a ZIP that nothing else holds reads it not once.
TEST_F(ArchiveTransferQueue, AMoveIntoAZipNobodyHoldsReadsNoProcessTable)
{
    threeFilesForAZip();
    const int scansBefore = ProcessFacts::holderScansForTesting();
    ASSERT_TRUE(run(CopyMoveKind::move));
    EXPECT_EQ(error(), "");
    EXPECT_EQ(zipListing("dst/a.zip"), QStringList({"1.txt", "2.txt", "3.txt", "keep.txt"}));
    EXPECT_EQ(ProcessFacts::holderScansForTesting() - scansBefore, 0);
}

// What a copy out of a ZIP stopped at left at the target (on a folder that refuses renames: the
// item under its own name, marked) is completed by the same copy or move run again, not asked
// about: each file that holds the first bytes of its member is completed, one the user changed
// since stays and is named, and a move takes out of the archive only the members whose files are
// now whole at the target. A file item that holds anything else is asked about as any item.
TEST_F(ArchiveTransferQueue, WhatAStoppedCopyOutLeftIsCompletedOrAskedAbout)
{
    dir.file("pack/Photos/p1.jpg", binary(90000));
    dir.file("pack/Photos/p2.jpg", binary(80000));
    dir.file("pack/Photos/sub/notes.txt", "notes\n");
    dir.file("pack/a.bin", binary(50000));
    struct Row {
        const char *label;
        CopyMoveKind kind;
        bool edited; // the user changed the first bytes of p1.jpg since
    } const rows[] = {
        {"copy", CopyMoveKind::copy, false},
        {"move", CopyMoveKind::move, false},
        {"move, p1.jpg edited since", CopyMoveKind::move, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        QFile::remove(dir("src/a.zip"));
        makeZip("src/a.zip", {"Photos", "a.bin"});
        QDir(dir("dst")).removeRecursively();
        dir.folder("dst");
        // As a killed copy leaves it: marked, and the mark never finished.
        ASSERT_NO_FATAL_FAILURE(leaveMarked(dir("dst"), "Photos", [&](const QString &item) {
            QDir().mkpath(item);
            QByteArray p1 = binary(90000);
            if (row.edited)
                p1[10] = char(p1[10] ^ 0x5a);
            dir.file("dst/Photos/p1.jpg", p1);
            dir.file("dst/Photos/p2.jpg", binary(80000).left(30000));
        }));
        const QByteArray p1 = dir.read("dst/Photos/p1.jpg");
        open();
        showArchive(PaneSide::left, "src/a.zip");
        putCursorOn("Photos");
        ASSERT_TRUE(run(row.kind));
        EXPECT_NE(title(), "EXISTS") << "asked about what the copy completes";
        EXPECT_EQ(error(), "");
        EXPECT_TRUE(dir.read("dst/Photos/p1.jpg") == p1);
        EXPECT_TRUE(dir.read("dst/Photos/p2.jpg") == binary(80000)) << "p2.jpg is not whole";
        EXPECT_EQ(dir.read("dst/Photos/sub/notes.txt"), "notes\n");
        EXPECT_EQ(listing("dst"), QStringList({"Photos"}));
        EXPECT_TRUE(note().contains(UnfinishedItem::completedLine("Photos"))) << note().toStdString();
        EXPECT_EQ(note().contains(UnfinishedItem::keptLine("Photos/p1.jpg")), row.edited) << note().toStdString();
        QStringList left = {"Photos/", "Photos/p1.jpg", "Photos/p2.jpg", "Photos/sub/", "Photos/sub/notes.txt", "a.bin"};
        if (row.kind == CopyMoveKind::move)
            left = row.edited ? QStringList{"Photos/", "Photos/p1.jpg", "a.bin"} : QStringList{"a.bin"};
        EXPECT_EQ(zipListing("src/a.zip"), left);
        EXPECT_TRUE(zipIsSound("src/a.zip"));
    }

    {
        // The items after one completed come out in the same run.
        SCOPED_TRACE("a batch whose first file a stopped copy left");
        dir.file("pack/b.bin", binary(40000));
        QFile::remove(dir("src/a.zip"));
        makeZip("src/a.zip", {"a.bin", "b.bin"});
        QDir(dir("dst")).removeRecursively();
        dir.folder("dst");
        ASSERT_NO_FATAL_FAILURE(leaveMarked(dir("dst"), "a.bin", [&](const QString &) { dir.file("dst/a.bin", binary(50000).left(20000)); }));
        open();
        showArchive(PaneSide::left, "src/a.zip");
        tagMembers("src/a.zip", {"a.bin", "b.bin"});
        ASSERT_TRUE(run(CopyMoveKind::copy));
        EXPECT_EQ(error(), "");
        EXPECT_TRUE(dir.read("dst/a.bin") == binary(50000)) << "a.bin is not whole";
        EXPECT_TRUE(dir.read("dst/b.bin") == binary(40000)) << "the item after the completed one was left out";
        EXPECT_EQ(listing("dst"), QStringList({"a.bin", "b.bin"}));
        EXPECT_TRUE(note().contains(UnfinishedItem::completedLine("a.bin"))) << note().toStdString();
    }

    SCOPED_TRACE("a file the user put in the place of a stopped copy's");
    QDir(dir("dst")).removeRecursively();
    dir.folder("dst");
    ASSERT_NO_FATAL_FAILURE(leaveMarked(dir("dst"), "a.bin", [&](const QString &) { dir.file("dst/a.bin", "the user's own"); }));
    open();
    showArchive(PaneSide::left, "src/a.zip");
    putCursorOn("a.bin");
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_TRUE(confirmAnswering({{"s", false}}));
    EXPECT_EQ(dir.read("dst/a.bin"), "the user's own");
    EXPECT_EQ(listing("dst"), QStringList({"a.bin"}));
    EXPECT_EQ(error(), "");
    EXPECT_TRUE(note().contains(UnfinishedItem::keptLine("a.bin"))) << note().toStdString();
}
