// Copy and move through the state: the confirmation, the queue with its conflict dialog, the
// copy-as-name prompt, and what a failure, an Esc or an abort leaves.
#include "LeftByARun.h"
#include "Platform/ProcessOwner.h"
#include "BlockedLane.h"
#include "FuseMount.h"
#include "CopyMoveFixture.h"
#include "FileSizeLimit.h"
#include "KeyBench.h"

#include "Features/Editor/Editor.h"
#include "Models/Paths.h"
#include "Services/Transfer/ItemAttributesCopy.h"
#include "Services/Transfer/LocalTransfer.h"

#include <QScopeGuard>
#include "Services/Transfer/TransferSupport.h"
#include "HangBound.h"

namespace {
class CopyMoveQueue : public CopyMoveFixture {};
} // namespace

TEST_F(CopyMoveQueue, ConfirmedCopyOfTaggedFilesShowsInTheOtherPane)
{
    dir.file("src/a.txt", "a");
    dir.file("src/b.txt", "b");
    dir.file("src/c.txt", "c");
    dir.fifo("src/pipe");
    open();
    tag({"a.txt", "c.txt", "pipe"});

    ops().beginCopyMove(CopyMoveKind::copy);
    EXPECT_EQ(title(), "COPY");
    EXPECT_EQ(state->activeDosDialog()->message, "From: " + dir("src") + "\nTo: " + dir("dst") + "\n\na.txt\nc.txt\npipe");
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(runUntilQuiet());

    EXPECT_EQ(dir.read("dst/a.txt"), "a");
    EXPECT_EQ(dir.read("dst/c.txt"), "c");
    EXPECT_FALSE(dir.exists("dst/b.txt"));
    EXPECT_EQ(namesShown(PaneSide::right), (QStringList{"a.txt", "c.txt"}));
    EXPECT_FALSE(ops().pendingCopyMove->has_value());
    EXPECT_FALSE(state->isTransferring());
    // Told as a note of a copy that completed, never as an error; never opened.
    EXPECT_EQ(error(), "");
    EXPECT_EQ(title(), "NOTE");
    EXPECT_EQ(note(), "pipe: not copied (a pipe, socket or device file)");
}

// What an interrupted move left inside a copied folder is named when the batch ends.
TEST_F(CopyMoveQueue, WhatAnInterruptedMoveLeftIsNamedAtTheEnd)
{
    const QByteArray setAside = TransferNames::temporary(TransferNames::Kind::moved, "a.jpg");
    dir.file("src/photos/a.jpg", "a");
    dir.rawFile("src/photos/" + setAside, "a");
    recordAsLeftBy(ProcessOwner::self(), dir("src/photos"), setAside);
    open();
    putCursorOn("photos");

    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(runUntilQuiet());

    EXPECT_EQ(dir.rawNames("dst/photos"), QList<QByteArray>{"a.jpg"});
    EXPECT_EQ(error(), "");
    EXPECT_EQ(title(), "NOTE");
    EXPECT_EQ(note(), "photos/" + QString(setAside) + ": not copied: what an interrupted move of \"a.jpg\" left behind");
}

TEST_F(CopyMoveQueue, ConflictAnswersOnceAndForAll)
{
    struct Row {
        const char *label;
        QList<std::pair<const char *, bool>> answers; // letter, Shift
        QByteArray a, b;
        bool cCopied;
    } const rows[] = {
        {"overwrite once asks again", {{"o", false}, {"s", false}}, "new a", "old b", true},
        {"overwrite for all", {{"o", true}}, "new a", "new b", true},
        {"skip once asks again", {{"s", false}, {"o", false}}, "old a", "new b", true},
        {"skip for all", {{"s", true}}, "old a", "old b", true},
        {"abort", {{"a", false}}, "old a", "old b", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        dir.file("src/a.txt", "new a");
        dir.file("src/b.txt", "new b");
        dir.file("src/c.txt", "new c");
        dir.file("dst/a.txt", "old a");
        dir.file("dst/b.txt", "old b");
        QFile::remove(dir("dst/c.txt"));
        open();
        tag({"a.txt", "b.txt", "c.txt"});
        ops().beginCopyMove(CopyMoveKind::copy);
        ASSERT_TRUE(confirmAnswering(row.answers));
        EXPECT_EQ(title(), "<none>") << "asked no more than the answers given";
        EXPECT_EQ(dir.read("dst/a.txt"), row.a);
        EXPECT_EQ(dir.read("dst/b.txt"), row.b);
        EXPECT_EQ(dir.exists("dst/c.txt"), row.cCopied);
        EXPECT_EQ(namesShown(PaneSide::right).contains("c.txt"), row.cCopied) << "the panes are refreshed";
        EXPECT_FALSE(ops().pendingCopyMove->has_value());
        EXPECT_EQ(error(), "");
    }
}

TEST_F(CopyMoveQueue, ACopyIntoItsOwnFolderAsksForANameForEachItem)
{
    dir.file("src/a.txt", "a");
    dir.file("src/b.txt", "b");
    open(QStringLiteral("src"), QStringLiteral("src"));
    tag({"a.txt", "b.txt"});
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(runUntilQuiet());
    ASSERT_TRUE(ops().isCopyAsNamePromptOpen);
    EXPECT_EQ(state->topOverlay(), OverlaySlot::copyAsNamePrompt);
    EXPECT_EQ(ops().copyAsNameText.get(), "a.txt");

    struct Refusal {
        const char *name;
        const char *warning;
    } const refusals[] = {
        {"a.txt", "An item with this name already exists"}, {" b.txt ", "An item with this name already exists"},
        {"x/y", "This name cannot be used"},                {"x:y", "This name cannot be used"},
        {"..", "This name cannot be used"},                 {"  ", "This name cannot be used"},
    };
    for (const Refusal &r : refusals) {
        ops().copyAsNameText = QString(r.name);
        ops().confirmCopyAsName();
        EXPECT_EQ(ops().copyAsNameWarning.get(), r.warning) << r.name;
        EXPECT_TRUE(ops().isCopyAsNamePromptOpen) << r.name;
    }

    ops().copyAsNameText = QStringLiteral("a copy.txt");
    ops().confirmCopyAsName();
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_EQ(dir.read("src/a copy.txt"), "a");
    ASSERT_TRUE(ops().isCopyAsNamePromptOpen) << "the next item asks in turn";
    EXPECT_EQ(ops().copyAsNameText.get(), "b.txt");
    EXPECT_EQ(ops().copyAsNameWarning.get(), "");

    // Esc abandons the rest; what was copied shows.
    ops().dismissOverlay(OverlaySlot::copyAsNamePrompt);
    EXPECT_FALSE(ops().pendingCopyMove->has_value());
    EXPECT_FALSE(ops().isCopyAsNamePromptOpen);
    EXPECT_TRUE(namesShown(PaneSide::left).contains("a copy.txt"));
    EXPECT_EQ(dir.read("src/b.txt"), "b");
    EXPECT_EQ(error(), "");
}

TEST_F(CopyMoveQueue, EscJustAfterAnItemEndedNeverLetsTheNextOneTouchItsTarget)
{
    dir.file("src/a.txt", "new a");
    dir.file("src/b.txt", "new b");
    dir.file("dst/b.txt", "old b");
    open();
    tag({"a.txt", "b.txt"});
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_TRUE(pressReturn());
    // The first item ends; Esc comes before its completion reaches the queue.
    using namespace std::chrono_literals;
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    ASSERT_TRUE(state->isTransferring());
    state->cancelTransfer();
    ASSERT_TRUE(runUntilQuiet());

    EXPECT_EQ(dir.read("dst/a.txt"), "new a") << "the finished item stays";
    EXPECT_EQ(dir.read("dst/b.txt"), "old b");
    EXPECT_EQ(title(), "<none>") << "no question, no message for a cancel";
    EXPECT_FALSE(ops().pendingCopyMove->has_value());
}

// Esc while the worker is held (a mount that has stopped answering holds it in a write for as
// long as it hangs): the panel says at once that the copy is being cancelled, and keeps saying it
// until the worker returns and the batch ends without a message.
TEST_F(CopyMoveQueue, EscShowsAtOnceThatTheCopyIsBeingCancelledWhileTheWorkerIsHeld)
{
    dir.file("src/a.txt", "a");
    open();
    tag({"a.txt"});
    auto held = std::make_unique<BlockedLane>(JobLane::io, Jobs::detail::ioThreadCount());
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(state->isTransferring());
    EXPECT_FALSE(state->transferProgress.get()->cancelling);

    EXPECT_TRUE(state->handleKeyEvent(press(Qt::Key_Escape)));
    EXPECT_TRUE(state->isTransferring()) << "the worker has not returned";
    EXPECT_TRUE(state->transferProgress.get()->cancelling);
    state->transferMeter()->setBytes(0, 1); // a late report of the held worker
    processPendingEvents();
    EXPECT_TRUE(state->transferProgress.get()->cancelling);

    held.reset();
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_FALSE(state->isTransferring());
    EXPECT_FALSE(dir.exists("dst/a.txt"));
    EXPECT_EQ(title(), "<none>");
}

TEST_F(CopyMoveQueue, AFailureNamesTheItemAndTheReasonAndStopsTheBatch)
{
    dir.file("src/a.txt", "a");
    dir.file("src/big.bin", QByteArray(3 << 20, 'b'));
    dir.file("src/c.txt", "c");
    dir.file("dst/big.bin", "old");
    open();
    tag({"a.txt", "big.bin", "c.txt"});
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_TRUE(pressReturn());
    {
        const FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(runUntilQuiet());
        ASSERT_EQ(title(), "EXISTS");
        ASSERT_TRUE(answer("o"));
        ASSERT_TRUE(runUntilQuiet());
    }
    EXPECT_EQ(title(), "ERROR");
    EXPECT_EQ(error(), "big.bin: File too large");
    EXPECT_EQ(dir.read("dst/a.txt"), "a");
    EXPECT_EQ(dir.read("dst/big.bin"), "old") << "the old target, byte for byte";
    EXPECT_FALSE(dir.exists("dst/c.txt")) << "the rest of the batch stops";
    EXPECT_EQ(QDir(dir("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2)
        << "no partial file under any name";
    EXPECT_EQ(dir.read("src/big.bin").size(), 3 << 20);
}

TEST_F(CopyMoveQueue, AMoveTakesTagsAndTheEditorAlongAndOverwriteNeverRemovesItsOwnSource)
{
    dir.file("src/a.txt", "a");
    dir.file("src/x/x/keep.txt", "keep");
    dir.file("src/x/other.txt", "other");
    open();
    tag({"a.txt"});
    state->editor().editorURL = dir("src/a.txt");
    ops().beginCopyMove(CopyMoveKind::move);
    EXPECT_EQ(title(), "MOVE");
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_EQ(dir.read("dst/a.txt"), "a");
    EXPECT_FALSE(dir.exists("src/a.txt"));
    EXPECT_TRUE(state->tags(PaneSide::left).isEmpty());
    EXPECT_EQ(state->editor().editorURL.get(), dir("dst/a.txt"));

    // Moving src/x/x into src, where src/x is: overwriting src/x would delete the source.
    state->navigate(FilerLocation::directory(dir("src/x")), PaneSide::left);
    state->navigate(FilerLocation::directory(dir("src")), PaneSide::right);
    putCursorOn("x");
    ops().beginCopyMove(CopyMoveKind::move);
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(runUntilQuiet());
    ASSERT_EQ(title(), "EXISTS");
    ASSERT_TRUE(answer("o"));
    ASSERT_TRUE(runUntilQuiet());
    EXPECT_EQ(error(), "x: Cannot overwrite \"x\": it holds the item itself");
    EXPECT_EQ(dir.read("src/x/x/keep.txt"), "keep");
    EXPECT_EQ(dir.read("src/x/other.txt"), "other");
}

TEST_F(CopyMoveQueue, WhatTheTargetCouldNotKeepIsToldOnceAtTheEndAndTheMoveCompletes)
{
    dir.file("src/a.txt", "a");
    dir.file("src/b.txt", "b");
    dir.file("src/c.txt", "c");
    for (const char *item : {"src/a.txt", "src/b.txt", "src/c.txt"})
        dir.setMode(item, 0644);
    open();
    tag({"a.txt", "b.txt", "c.txt"});
    // A USB stick's mask: modes other than the mount's are refused; the move goes across volumes.
    ItemAttributesCopy::Seams::setRefusal(
        [](ItemAttributesCopy::Aspect aspect) { return aspect == ItemAttributesCopy::permissions ? EPERM : 0; });
    LocalTransfer::Seams::setSameVolumeRename([](const char *, const char *, unsigned) {
        errno = EXDEV;
        return -1;
    });
    const auto restore = qScopeGuard([] {
        ItemAttributesCopy::Seams::setRefusal({});
        LocalTransfer::Seams::setSameVolumeRename(nullptr);
    });
    ops().beginCopyMove(CopyMoveKind::move);
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(runUntilQuiet());

    EXPECT_EQ(error(), "");
    EXPECT_EQ(title(), "NOTE");
    EXPECT_EQ(note(), "Not kept by the target's file system (the data is complete): permissions of 3 items");
    EXPECT_EQ(dir.read("dst/a.txt"), "a");
    EXPECT_EQ(dir.read("dst/b.txt"), "b");
    EXPECT_EQ(dir.read("dst/c.txt"), "c");
    EXPECT_EQ(QDir(dir("src")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "each source goes once its copy is complete";
}

// On a stick, "README.txt" and "Readme.txt" are one name: an item held under another name is a
// different item, and "Overwrite" for all given at a question about an item of the very name
// never answers for it. Given at a question about such an item, it covers the later ones.
TEST_F(CopyMoveQueue, AnOverwriteForAllCoversOnlyTheKindOfTakenNameItsQuestionShowed)
{
    struct Row {
        const char *label;
        QList<std::pair<const char *, QByteArray>> onStick, moved; // name, text
        QList<std::pair<const char *, bool>> answers;              // letter, Shift
        int askedUnderOtherName;                                   // questions naming another item
        bool allReplaced;                                          // everything moved replaced what was there
    } const rows[] = {
        {"given for the very name",
         {{"0.txt", "old 0"}, {"readme.txt", "old readme"}},
         {{"0.txt", "new 0"}, {"README.txt", "UPPER"}},
         {{"o", true}, {"s", false}},
         1,
         false},
        {"given for another name",
         {{"Readme.txt", "old readme"}, {"Notes.txt", "old notes"}},
         {{"README.txt", "new readme"}, {"NOTES.txt", "new notes"}},
         {{"o", true}},
         1,
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        TestDir here;
        here.folder("src");
        here.folder("dst");
        ASSERT_TRUE(FuseMount::makeFatImage(here("stick.img"), 16));
        const FuseMount mount("fusefat", {"-f", "-o", "rw+", here("stick.img"), here("dst")});
        if (!mount.isMounted())
            GTEST_SKIP() << mount.why().toStdString();
        for (const auto &[name, text] : row.onStick)
            here.file(QString("dst/") + name, text);
        QStringList names;
        for (const auto &[name, text] : row.moved) {
            here.file(QString("src/") + name, text);
            names << name;
        }
        settings.store().set("startupDirectory", here("src"));
        state = std::make_unique<AppState>();
        state->setAppLanguage(AppLanguage::english);
        state->setTransferClock([now = 0.0]() mutable { return now += 10; });
        state->applyLayoutMode(LayoutMode::dualFiler);
        state->navigate(FilerLocation::directory(here("dst")), PaneSide::right);
        state->navigate(FilerLocation::directory(here("src")), PaneSide::left);
        state->setFocusedSide(PaneSide::left);
        QSet<QString> keys;
        for (const QString &name : names)
            keys << here("src/" + name);
        state->setTags(keys, PaneSide::left);

        ops().beginCopyMove(CopyMoveKind::move);
        ASSERT_TRUE(pressReturn());
        int askedUnderOtherName = 0;
        for (const auto &[letter, all] : row.answers) {
            ASSERT_TRUE(runUntilQuiet());
            ASSERT_EQ(title(), "EXISTS");
            const auto conflict = ops().pendingCopyMove->value().conflict();
            ASSERT_TRUE(conflict);
            // The question names the item that is there, by its own name.
            const QString there = Paths::lastComponent(conflict->destinationItem);
            EXPECT_TRUE(here.exists("dst/" + there));
            if (there != Paths::lastComponent(conflict->source)) {
                ++askedUnderOtherName;
                EXPECT_TRUE(state->activeDosDialog()->message.contains("To: " + here("dst/" + there)));
            }
            ASSERT_TRUE(answer(letter, all));
        }
        ASSERT_TRUE(runUntilQuiet());
        EXPECT_NE(title(), "EXISTS") << "asked no more than the answers given";
        EXPECT_EQ(askedUnderOtherName, row.askedUnderOtherName);

        // Every text the user had is somewhere: on the stick, or still in the source.
        QList<QByteArray> texts;
        for (const QString &folder : {here("dst"), here("src")})
            for (const QString &name : QDir(folder).entryList(QDir::Files))
                texts << here.read(folder.mid(here.path().size() + 1) + "/" + name);
        for (const auto &[name, text] : row.moved)
            EXPECT_TRUE(texts.contains(text)) << text.toStdString();
        if (row.allReplaced) { // as answered
            EXPECT_EQ(QDir(here("src")).entryList(QDir::Files), QStringList());
        }
        state.reset(); // nothing of the state holds the stick when it goes
    }
}

// Items of one name from two places (search hits, a drop) copied or moved into one folder: the
// second lands on what the first put there, by its very name, or on a stick by a name the stick
// folds into it. Nothing the first put there is replaced, whatever was answered before or at
// the question. A file stays out unasked, and so does a folder that a move on one volume would
// put in place of the first; both are named at the end with the first, and a move keeps them.
// A folder that merges is asked about, naming both of the user's folders, and the merge leaves
// what the first put inside as it is, naming each item that stayed out.
TEST_F(CopyMoveQueue, EqualNamesFromTwoFoldersNeverReplaceWhatTheBatchPutThere)
{
    enum class Kind { copy, moveAcrossVolumes, moveOnOneVolume };
    struct Row {
        const char *label;
        bool docsThere;                                 // the destination held a "docs" before
        QList<std::pair<const char *, bool>> second;    // the answers to the question about the second folder
        bool merged;                                    // the second folder went in
        bool skipForAllFirst = false;                   // "Skip" for all at the first question, not "Overwrite"
        bool onOneVolume = false;                       // run for a move on one volume, which never asks
    } const rows[] = {
        {"overwrite once", false, {{"o", false}}, true},
        {"overwrite for all", false, {{"o", true}}, true, false, true},
        {"skip once", false, {{"s", false}}, false},
        {"skip for all", false, {{"s", true}}, false},
        {"abort", false, {{"a", false}}, false},
        {"into a folder that was there: no question", true, {}, true},
        {"skip for all given before: left out and named", false, {}, false, true, true},
    };
    for (const bool stick : {false, true}) {
        // On the stick the second items' names differ in case only.
        const QString secondName = stick ? "DOCS" : "docs";
        const QString secondFile = stick ? "README.txt" : "readme.txt";
        for (const Kind kind : {Kind::copy, Kind::moveAcrossVolumes, Kind::moveOnOneVolume}) {
            for (const Row &row : rows) {
                // A stick is always another volume.
                if (kind == Kind::moveOnOneVolume && (stick || !row.onOneVolume))
                    continue;
                const bool copy = kind == Kind::copy;
                SCOPED_TRACE(std::string(stick ? "onto a stick, " : "") +
                             (copy ? "copy, " : kind == Kind::moveOnOneVolume ? "move on one volume, " : "move across volumes, ") +
                             row.label);
                const QString base = QStringLiteral("%1-%2-%3").arg(int(stick)).arg(int(kind)).arg(int(&row - rows));
                dir.file(base + "/src/c.txt", "new c");
                dir.file(base + "/src/one/readme.txt", "first readme");
                dir.file(base + "/src/two/" + secondFile, "second readme");
                dir.file(base + "/src/one/docs/notes.txt", "first notes");
                dir.file(base + "/src/one/docs/first.txt", "first");
                dir.file(base + "/src/two/" + secondName + "/notes.txt", "second notes");
                dir.file(base + "/src/two/" + secondName + "/second.txt", "second");
                dir.folder(base + "/dst");
                std::unique_ptr<FuseMount> mount;
                if (stick) {
                    ASSERT_TRUE(FuseMount::makeFatImage(dir(base + "/stick.img"), 16));
                    mount = std::make_unique<FuseMount>(
                        "fusefat", QStringList{"-f", "-o", "rw+", dir(base + "/stick.img"), dir(base + "/dst")});
                    if (!mount->isMounted())
                        GTEST_SKIP() << mount->why().toStdString();
                }
                dir.file(base + "/dst/c.txt", "old c");
                if (row.docsThere)
                    dir.file(base + "/dst/docs/notes.txt", "old notes");
                open(base + "/src", base + "/dst");
                // A move to another volume merges as a copy does.
                if (kind == Kind::moveAcrossVolumes)
                    LocalTransfer::Seams::setSameVolumeRename([](const char *, const char *, unsigned) {
                        errno = EXDEV;
                        return -1;
                    });
                const auto restore = qScopeGuard([] { LocalTransfer::Seams::setSameVolumeRename(nullptr); });
                const QString first = dir(base + "/src/one/docs");
                const QString second = dir(base + "/src/two/" + secondName);
                const QString firstReadme = dir(base + "/src/one/readme.txt");
                const QString secondReadme = dir(base + "/src/two/" + secondFile);
                ops().presentCopyMoveConfirm(copy ? CopyMoveKind::copy : CopyMoveKind::move,
                                             {dir(base + "/src/c.txt"), firstReadme, secondReadme, first, second},
                                             dir(base + "/dst"));
                ASSERT_TRUE(pressReturn());
                ASSERT_TRUE(runUntilQuiet());
                ASSERT_EQ(title(), "EXISTS");
                ASSERT_TRUE(answer(row.skipForAllFirst ? "s" : "o", true));
                // The second readme is never asked about. The stick's own folder under another name
                // is asked about as such (an answer for all given at a question about the very name
                // does not cover it), without naming an item of the batch. A move on one volume
                // asks nothing more.
                const bool stickOwn = stick && row.docsThere;
                const bool merges = kind != Kind::moveOnOneVolume;
                const auto answers = !merges   ? QList<std::pair<const char *, bool>>{}
                                     : stickOwn ? QList<std::pair<const char *, bool>>{{"o", false}}
                                                : row.second;
                for (const auto &[letter, all] : answers) {
                    ASSERT_TRUE(runUntilQuiet());
                    ASSERT_EQ(title(), "EXISTS") << "the folder the batch put there is asked about, whatever was given for all";
                    const QString verb = copy ? "copy" : "move";
                    EXPECT_EQ(state->activeDosDialog()->message,
                              (copy ? "Copy" : "Move") + QString(":\nFrom: ") + second + "\nTo: " + dir(base + "/dst/docs") +
                                  "\n\nalready exists" + (stickOwn ? QString() : ": this " + verb + " put it there from " + first));
                    ASSERT_TRUE(answer(letter, all));
                }
                ASSERT_TRUE(runUntilQuiet());
                EXPECT_NE(title(), "EXISTS") << "asked no more than the answers given";
                const bool merged = merges && row.merged;
                // An aborted batch names nothing.
                const bool aborted = std::any_of(answers.begin(), answers.end(), [](const auto &a) { return qstrcmp(a.first, "a") == 0; });

                EXPECT_EQ(dir.read(base + "/dst/c.txt"), row.skipForAllFirst ? "old c" : "new c");
                // Every text of the user's is kept: the first's at the target, the second's where it was.
                EXPECT_EQ(dir.read(base + "/dst/readme.txt"), "first readme") << "never replaced by the second";
                EXPECT_EQ(dir.read(base + "/src/two/" + secondFile), "second readme");
                EXPECT_EQ(dir.exists(base + "/src/one/readme.txt"), copy);
                EXPECT_EQ(dir.read(base + "/dst/docs/notes.txt"), "first notes") << "never replaced by the second";
                EXPECT_EQ(dir.read(base + "/dst/docs/first.txt"), "first");
                EXPECT_EQ(dir.exists(base + "/dst/docs/second.txt"), merged);
                EXPECT_EQ(dir.read(base + "/src/two/" + secondName + "/notes.txt"), "second notes");
                EXPECT_EQ(dir.exists(base + "/src/two/" + secondName + "/second.txt"), copy || !merged);
                const QStringList notes = note().split('\n');
                const QString readmeLeftOut = secondFile + ": not copied: it would replace \"readme.txt\", which this "
                                                           "batch put there from \"" + firstReadme + "\"";
                EXPECT_EQ(notes.contains(readmeLeftOut), !aborted) << note().toStdString();
                const QString leftOut = secondName + "/notes.txt: not copied: it would replace \"docs/notes.txt\", which this "
                                                     "batch put there from \"" + first + "/notes.txt\"";
                EXPECT_EQ(notes.contains(leftOut), merged) << note().toStdString();
                const QString skipped = secondName + ": not copied: it would replace \"docs\", which this batch put there "
                                                     "from \"" + first + "\"";
                EXPECT_EQ(notes.contains(skipped), row.skipForAllFirst || !merges) << note().toStdString();
                EXPECT_EQ(error(), "");
                EXPECT_FALSE(ops().pendingCopyMove->has_value());
                state.reset(); // nothing of the state holds the stick when it goes
            }
        }
    }
}
