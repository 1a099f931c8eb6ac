// U in a file pane: the archive under the cursor unpacks beside it in the background, the pane is
// listed again with the cursor on the extracted folder, and the expected refusals and outcomes
// show their texts.
#include "Features/Archives/Archives.h"
#include "Services/Archives/ArchiveStreams.h"
#include "Services/Transfer/UnfinishedItem.h"

#include "ArchiveFixtures.h"
#include "FuseMount.h"
#include "KeyBench.h"
#include "LeftByARun.h"
#include "ReadOnlyJournal.h"
#include "SettledJobs.h"
#include "ZipFixture.h"
#include "HangBound.h"

#include <QDir>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

class ExtractCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArchiveStreams::clearIndexCache();
        dir.file("src/photos/a.jpg", "jpeg");
        dir.file("src/a.txt", "A");
        dir.file("src/b.txt", "B");
        dir.folder("work");
        ASSERT_TRUE(runTool(dir("src"), "zip", {"-qry", dir("work/photos.zip"), "photos"}));
        ASSERT_TRUE(runTool(dir("src"), "tar", {"-czf", dir("work/notes.tar.gz"), "a.txt", "b.txt"}));
        ASSERT_TRUE(runTool(dir("src"), "jlha", {"cq", dir("work/letters.lzh"), "a.txt"}));
        ASSERT_FALSE(craftTar(dir, "work/evil.tar", {{"ok.txt", "fine"}, {"../x", "escaped"}}).isEmpty());
        dir.file("work/plain.txt", "text");
        ASSERT_NO_FATAL_FAILURE(openBench(dir("work")));
    }
    // The window with its left pane on `folder`, in English.
    void openBench(const QString &folder)
    {
        bench.reset();
        bench = std::make_unique<KeyBench>(folder);
        state().setAppLanguage(AppLanguage::english);
        // Every reading of the clock is ten seconds on: the meter's display never lingers.
        state().setTransferClock([now = 0.0]() mutable { return now += 10; });
        ASSERT_TRUE(settle());
    }
    AppState &state() { return *bench->state; }
    bool settle()
    {
        return settleJobs() && QTest::qWaitFor([&] { return !state().isReading(PaneSide::left); }, HangBound::milliseconds) && settleJobs();
    }
    // U on the named row; returns the cursor's row name afterwards and the message shown.
    std::pair<QString, QString> extract(const QString &name)
    {
        state().errorMessage = std::nullopt;
        state().noteMessage = std::nullopt;
        bench->putCursorOn(name);
        bench->send(letter('u'));
        EXPECT_TRUE(settle());
        return {bench->cursorName(), state().errorMessage->value_or(QString())};
    }

    TestDir dir;
    std::unique_ptr<KeyBench> bench;
};

TEST_F(ExtractCommand, OutcomesOfFirstAndSecondRun)
{
    struct Case {
        const char *archive;
        const char *cursor;
        const char *again; // the message of a second U
    };
    const QList<Case> cases = {
        {"photos.zip", "photos", "extract.skipped"},
        {"notes.tar.gz", "notes", "extract.exists"},
        {"letters.lzh", "letters", "extract.exists"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        EXPECT_EQ(extract(c.archive), std::make_pair(QString(c.cursor), QString()));
        EXPECT_FALSE(state().archives().isExtracting);
        EXPECT_EQ(extract(c.archive).second, state().localized(c.again));
    }
    EXPECT_EQ(dir.read("work/photos/a.jpg"), "jpeg");
    EXPECT_EQ(dir.read("work/notes/b.txt"), "B");
    EXPECT_EQ(dir.read("work/letters/a.txt"), "A");
}

TEST_F(ExtractCommand, RefusalsShowTheirTextAndWriteNothing)
{
    {
        using namespace ZipFixture;
        QFile odd(dir("work/odd.zip"));
        ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
        odd.write(CraftedZip({CraftedMember::stored("fine.txt", "y"), CraftedMember::stored("two\nlines.txt", "x")}).bytes());
    }
    state().refresh(PaneSide::left, false, false);
    ASSERT_TRUE(settle());
    const QStringList before = QDir(dir("work")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The refused member is named, a line break in it shown as a stand-in.
    for (const auto &[archive, shown] : {std::pair<QString, QString>{"evil.tar", "../x"},
                                         std::pair<QString, QString>{"odd.zip", QStringLiteral("two\uFFFDlines.txt")}}) {
        const QString message = extract(archive).second;
        EXPECT_EQ(message, state().localized("extract.unsafe").arg(shown));
        EXPECT_TRUE(message.contains(shown)) << message.toStdString();
    }
    EXPECT_EQ(extract("plain.txt").second, state().localized("extract.none"));
    EXPECT_EQ(extract("..").second, state().localized("extract.none"));
    EXPECT_EQ(QDir(dir("work")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    EXPECT_FALSE(dir.exists("x"));

    // Inside an archive folder the command refuses whatever the cursor is on.
    bench->putCursorOn("photos.zip");
    state().activate(PaneSide::left);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(state().location(PaneSide::left).isZip());
    EXPECT_EQ(extract("photos").second, state().localized("extract.inside"));
}

TEST_F(ExtractCommand, SecondRequestWhileRunningDoesNothing)
{
    bench->putCursorOn("notes.tar.gz");
    state().archives().requestExtract();
    EXPECT_TRUE(state().archives().isExtracting);
    bench->putCursorOn("photos.zip");
    state().archives().requestExtract();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(state().archives().isExtracting);
    EXPECT_TRUE(dir.exists("work/notes/a.txt"));
    EXPECT_FALSE(dir.exists("work/photos"));
}

// What U leaves out or refuses says so in the user's language: pipes and devices of a tar by
// name, an archive that cannot fit, and a pipe named like an archive (which is no archive).
TEST_F(ExtractCommand, WhatIsLeftOutOrCannotFitIsSaid)
{
    ASSERT_FALSE(craftTypedTar(dir, "work/special.tar", {{"special/", '5', 0755}, {"special/a.txt", '0', 0644, "a"}, {"special/pipe", '6'}})
                     .isEmpty());
    dir.file("work/bomb.zip", ZipFixture::claimingZip("bomb", 3000, 0xFFFFFF00));
    dir.fifo("work/pipe.tar");
    state().refresh(PaneSide::left, false, false);
    ASSERT_TRUE(settle());

    // An extraction that completed notes what it left out; that is no error.
    EXPECT_EQ(extract("special.tar"), std::make_pair(QString("special"), QString()));
    EXPECT_EQ(state().activeDosDialog().value_or(DosDialog{}).title, "NOTE");
    EXPECT_EQ(state().noteMessage->value_or(""), state().localized("extract.special_skipped").arg("special/pipe"));
    EXPECT_EQ(dir.read("work/special/a.txt"), "a");
    EXPECT_FALSE(dir.exists("work/special/pipe"));
    const QString noSpace = extract("bomb.zip").second;
    EXPECT_TRUE(noSpace.startsWith(state().localized("extract.no_space").section("%1", 0, 0))) << noSpace.toStdString();
    EXPECT_FALSE(dir.exists("work/bomb"));
    EXPECT_EQ(extract("pipe.tar").second, state().localized("extract.none"));
}

// U in a folder on a mount that refuses renames (bindfs --rename-deny): each archive unpacks
// there as on any disk, with nothing of the program's left beside what it wrote.
TEST_F(ExtractCommand, UOnAMountThatRefusesRenames)
{
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), dir.folder("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    for (const char *archive : {"photos.zip", "notes.tar.gz", "letters.lzh"})
        dir.file(QString("mnt/") + archive, dir.read(QString("work/") + archive));
    ASSERT_NO_FATAL_FAILURE(openBench(dir("mnt")));
    EXPECT_EQ(extract("photos.zip"), std::make_pair(QString("photos"), QString()));
    EXPECT_EQ(extract("notes.tar.gz"), std::make_pair(QString("notes"), QString()));
    EXPECT_EQ(extract("letters.lzh"), std::make_pair(QString("letters"), QString()));
    EXPECT_EQ(dir.read("mnt/photos/a.jpg"), "jpeg");
    EXPECT_EQ(dir.read("mnt/notes/a.txt"), "A");
    EXPECT_EQ(dir.read("mnt/notes/b.txt"), "B");
    EXPECT_EQ(dir.read("mnt/letters/a.txt"), "A");
    for (const char *folder : {"mnt", "mnt/photos", "mnt/notes", "mnt/letters"})
        EXPECT_EQ(QDir(dir(folder)).entryList(QDir::Hidden | QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot)
                      .filter("quorin", Qt::CaseInsensitive),
                  QStringList())
            << folder;
    // The panes let go of the mount before it goes.
    bench.reset();
}

// U after a U of the same archive that was stopped goes on into the folder it made, and says what
// it completed and what it kept as the user changed it.
TEST_F(ExtractCommand, UAfterAStoppedUCompletesItAndSaysSo)
{
    // As a stopped run leaves it: marked, the mark never finished.
    ASSERT_NO_FATAL_FAILURE(leaveMarked(dir("work"), "notes", [&](const QString &) {
        dir.file("work/notes/a.txt", "X");
        dir.file("work/notes/b.txt", "");
    }));
    EXPECT_EQ(extract("notes.tar.gz"), std::make_pair(QString("notes"), QString()));
    EXPECT_EQ(dir.read("work/notes/a.txt"), "X");
    EXPECT_EQ(dir.read("work/notes/b.txt"), "B");
    EXPECT_EQ(state().noteMessage->value_or(""),
              UnfinishedItem::completedButKeptLine("notes") + "\n" + UnfinishedItem::keptLine("notes/a.txt"));
}

// Where the journal cannot record (its folder on a read-only mount), U onto a mount that refuses
// renames writes all the same and the window says once why its writes go unrecorded, naming the
// folder and the reason; and what a stopped run that could not record left is named in the
// window when the next U meets it, kept as it is.
TEST_F(ExtractCommand, WhereTheJournalCannotRecordTheWindowSaysSoAndNamesWhatAStopLeft)
{
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), dir.folder("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    const ReadOnlyJournal journal(dir);
    if (!journal.isMounted())
        GTEST_SKIP() << journal.why().toStdString();
    for (const char *archive : {"photos.zip", "notes.tar.gz"})
        dir.file(QString("mnt/") + archive, dir.read(QString("work/") + archive));
    ASSERT_NO_FATAL_FAILURE(openBench(dir("mnt")));

    EXPECT_EQ(extract("photos.zip"), std::make_pair(QString("photos"), QString()));
    EXPECT_EQ(dir.read("mnt/photos/a.jpg"), "jpeg");
    EXPECT_EQ(state().activeDosDialog().value_or(DosDialog{}).title, "NOTE");
    EXPECT_EQ(state().noteMessage->value_or(""), state().localized("unfinished.unrecorded_error")
                                                     .arg(journal.folder(), QString::fromLocal8Bit(std::strerror(EROFS))));

    // As a stopped U that could not record leaves it: the folder marked, a.txt cut short, b.txt
    // never begun.
    ASSERT_NO_FATAL_FAILURE(leaveMarked(dir("mnt"), "notes", [&](const QString &) { dir.file("mnt/notes/a.txt", ""); }));
    state().refresh(PaneSide::left, false, false);
    ASSERT_TRUE(settle());
    const QString message = extract("notes.tar.gz").second;
    EXPECT_EQ(message, UnfinishedItem::unprovenLine("notes/a.txt") + "\n" + state().localized("extract.exists"));
    EXPECT_EQ(dir.read("mnt/notes/a.txt"), "") << "what stands is kept as it is";
    bench.reset();
}
