// Z in a file pane: the name prompt's proposal, its checks in their order, the compression in the
// background with the cursor on the new archive, and U on that archive elsewhere giving back the
// files byte for byte.
#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"

#include "KeyBench.h"
#include "SettledJobs.h"
#include "HangBound.h"

#include <QTest>
#include <gtest/gtest.h>

// Runs the zip commands against a real temporary folder through a KeyBench, which takes key
// presses and holds the AppState under test. A test puts the cursor on an item or tags several,
// opens the name prompt by key or by a direct call, sets zipNameText and confirms. Confirming only
// starts the work, so settle() has to come before a check of the disk, the cursor or the final
// message. Prompt and progress flags are read straight after the call that changes them.
class ZipCompressCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.file("work/Photos/a.jpg", "jpeg");
        dir.file("work/one.txt", QByteArray("first file\n").repeated(1000));
        // The name starts with a dash, like a command-line option, and the bytes 00 01 and ff are
        // not plain text: both must survive the round trip.
        dir.file("work/-m", QByteArray::fromHex("0001") + "binary" + QByteArray::fromHex("ff"));
        // With this name and "Photos 2.zip" both taken, the first free proposal for Photos is
        // "Photos 3.zip".
        dir.file("work/Photos.zip", "taken");
        dir.file("work/Photos 2.zip", "taken");
        bench = std::make_unique<KeyBench>(dir("work"));
        state().setAppLanguage(AppLanguage::english);
        // Each reading is 10 more than the last (10, 20, 30), whatever time really passes.
        state().setTransferClock([now = 0.0]() mutable { return now += 10; });
        ASSERT_TRUE(settle());
    }
    AppState &state() { return *bench->state; }
    Archives &archives() { return state().archives(); }
    bool settle()
    {
        // The jobs are waited for again after the pane's reading ends, as that may have started
        // more. The first wait that fails makes the result false.
        return settleJobs() && QTest::qWaitFor([&] { return !state().isReading(PaneSide::left); }, HangBound::milliseconds) && settleJobs();
    }
    void tag(const QStringList &names)
    {
        QSet<QString> keys;
        // Tags are keyed by full path, not by bare name.
        for (const QString &name : names)
            keys.insert(dir("work/" + name));
        state().setTags(keys, PaneSide::left);
    }

    // Declared before bench, so it is destroyed after it: the folder outlives the state that works
    // in it.
    TestDir dir;
    std::unique_ptr<KeyBench> bench;
};

TEST_F(ZipCompressCommand, ProposalAndRefusals)
{
    bench->putCursorOn("..");
    bench->send(letter('z'));
    EXPECT_FALSE(archives().isZipNamePromptOpen);
    EXPECT_EQ(state().errorMessage->value_or(""), "No item to compress (select a file or folder)");

    state().errorMessage = std::nullopt;
    bench->putCursorOn("Photos");
    bench->send(letter('z'));
    ASSERT_TRUE(archives().isZipNamePromptOpen);
    EXPECT_EQ(archives().zipNameText.get(), "Photos 3.zip");
    bench->send(press(Qt::Key_Escape));
    EXPECT_FALSE(archives().isZipNamePromptOpen);
    // Escape must drop the sources too, not just close the prompt.
    EXPECT_TRUE(archives().pendingZipSources.isEmpty());

    // The cursor is still on Photos, yet with several items tagged the proposal is the general
    // name, not "Photos 3.zip".
    tag({"one.txt", "-m", "Photos"});
    archives().requestZipCompress();
    EXPECT_EQ(archives().zipNameText.get(), state().localized("zip.archive_name") + ".zip");
    archives().endZipNamePrompt();
}

TEST_F(ZipCompressCommand, NameChecksInTheirOrder)
{
    bench->putCursorOn("one.txt");
    archives().requestZipCompress();
    ASSERT_TRUE(archives().isZipNamePromptOpen);
    struct Case {
        QString typed;
        const char *warning; // key, or "" for none
        QString field;       // the field afterwards
    };
    // All rows share one open prompt. A refusal leaves it open for the next row, so the accepted
    // name has to come last. "Photos" gets its ending before the check for an existing file, hence
    // "Photos.zip" in the field.
    const QList<Case> cases = {
        {"  ", "zip.invalid", "  "},
        {"..", "zip.invalid", ".."},
        {"a/b", "zip.invalid", "a/b"},
        {"c:d", "zip.invalid", "c:d"},
        {"Photos", "zip.exists", "Photos.zip"},
        {"PHOTOS 2.zip", "", ""}, // only on a case-sensitive disk is this name free
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        archives().zipNameText = c.typed;
        archives().confirmZipName();
        if (*c.warning) {
            EXPECT_TRUE(archives().isZipNamePromptOpen);
            EXPECT_EQ(archives().zipNameWarning.get(), state().localized(c.warning));
            EXPECT_EQ(archives().zipNameText.get(), c.field);
        } else {
            EXPECT_FALSE(archives().isZipNamePromptOpen);
        }
    }
    // The last row started a real compression, which must end before its archive is looked for.
    ASSERT_TRUE(settle());
    EXPECT_FALSE(archives().isCompressingZip);
    EXPECT_TRUE(dir.exists("work/PHOTOS 2.zip"));
}

TEST_F(ZipCompressCommand, CompressThenExtractElsewhereGivesTheFilesBack)
{
    tag({"one.txt", "-m"});
    archives().requestZipCompress();
    archives().zipNameText = "-r";
    archives().confirmZipName();
    // Set by the time confirmZipName() returns, before the jobs are waited for.
    EXPECT_TRUE(archives().isCompressingZip);
    archives().requestZipCompress(); // ignored while the work runs
    EXPECT_FALSE(archives().isZipNamePromptOpen);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(archives().isCompressingZip);
    EXPECT_EQ(bench->cursorName(), "-r.zip");
    EXPECT_EQ(state().tags(PaneSide::left).size(), 2);

    // The originals stay in work, to be compared with what is extracted elsewhere.
    QFile::rename(dir("work/-r.zip"), dir.folder("elsewhere") + "/-r.zip");
    state().navigate(FilerLocation::directory(dir("elsewhere")), PaneSide::left);
    ASSERT_TRUE(settle());
    bench->putCursorOn("-r.zip");
    bench->send(letter('u'));
    ASSERT_TRUE(settle());
    EXPECT_EQ(state().errorMessage->value_or(""), "");
    // U extracts into a folder named after the archive without ".zip", and the cursor lands on it.
    EXPECT_EQ(bench->cursorName(), "-r");
    EXPECT_EQ(dir.read("elsewhere/-r/one.txt"), dir.read("work/one.txt"));
    EXPECT_EQ(dir.read("elsewhere/-r/-m"), dir.read("work/-m"));
}

// Z on an item whose name the archive would not give back as it is makes no archive and says
// which name it is.
TEST_F(ZipCompressCommand, ANameTheArchiveWouldNotGiveBackIsRefusedByName)
{
    dir.file("work/back\\slash", "b");
    // The file was made after the pane was read, so the cursor could not find it without a new
    // reading.
    state().refresh(PaneSide::left, false, false);
    ASSERT_TRUE(settle());
    bench->putCursorOn("back\\slash");
    archives().requestZipCompress();
    // The archive's own name passes the prompt; it is the source's name that stops the work
    // afterwards.
    archives().zipNameText = "b";
    archives().confirmZipName();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(archives().isCompressingZip);
    EXPECT_EQ(state().errorMessage->value_or(""),
              "Cannot compress: " + state().localized("zip.name_backslash").arg("back\\slash"));
    EXPECT_FALSE(dir.exists("work/b.zip"));
}
