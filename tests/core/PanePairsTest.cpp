// Pane pairs: remembering the two panes, the pair dialog, and opening a pair in the two-pane
// layout, through the editor's question when the editor is shown.
#include "NavigationFixture.h"

#include "Features/Ftp/Ftp.h"
#include "HangBound.h"

#include <QSignalSpy>

namespace {
const QUuid profileId = QUuid::fromString(QStringLiteral("{0F8C2D3E-1A2B-4C5D-8E9F-0123456789AB}"));

// Gives each test two real folders to pair, and a way to read the pairs back from the settings, so
// that the list in memory and the stored one can be compared.
class PanePairs : public NavigationTest {
protected:
    void SetUp() override
    {
        NavigationTest::SetUp();
        src = dir.folder("src");
        dst = dir.folder("dst");
    }
    QList<PanePair> storedPairs() const
    {
        // A missing setting counts as an empty array, so nothing stored and an emptied list both
        // read as no pairs.
        QList<PanePair> pairs;
        for (const QJsonValue &v : SettingsStore::shared().array("panePairs").value_or(QJsonArray()))
            pairs.append({v.toObject().value("left").toString(), v.toObject().value("right").toString()});
        return pairs;
    }
    QString src, dst;
};
} // namespace

TEST_F(PanePairs, PlusNeedsTwoPlainPanesOutsideArchivesAndAsksBeforeStoring)
{
    send(letter('j', Shift));
    EXPECT_TRUE(nav().isPairDialogOpen) << "the pair dialog opens in any layout";
    send(press(Qt::Key_Plus, Qt::NoModifier, "+"));
    EXPECT_EQ(error(), "A pair needs two file panes side by side.");
    send(press(Qt::Key_Return, Qt::NoModifier, "\r"));

    twoPanes();
    // The empty inner path is the archive's top level, which counts as inside it too.
    state().setLocation(FilerLocation::zip(dir.file("a.zip"), ""), PaneSide::right);
    nav().bookmarkCurrentPanePair();
    EXPECT_EQ(error(), "A pane pair cannot point inside an archive.");
    state().errorMessage = std::nullopt;

    // The trailing slash is given on purpose: the question, the stored pair and its identity below
    // all have the folder without it.
    goTo(src + "/", PaneSide::left);
    goTo(dst, PaneSide::right);
    nav().bookmarkCurrentPanePair();
    EXPECT_EQ(dialogTitle(), "PAIR");
    EXPECT_EQ(dialogMessage(), "Remember this pair of folders?\n" + src + "\n" + dst);
    send(letter('y'));
    EXPECT_EQ(nav().panePairs.get(), (QList<PanePair>{{src, dst}}));
    EXPECT_EQ(nav().pairSelectedIdentity.get(), src + "\n" + dst) << "selected at the top of the open dialog";
    EXPECT_EQ(storedPairs(), nav().panePairs.get());
}

TEST_F(PanePairs, RememberingMovesARepeatToTheTopAndKeepsFifty)
{
    // Pairs go in newest first, so after /l/0 to /l/50 the list runs from /l/50 down to /l/1, and
    // /l/0 is the one past the limit.
    for (int i = 0; i < 51; ++i)
        nav().rememberPanePair(QStringLiteral("/l/%1").arg(i), "/r");
    ASSERT_EQ(nav().panePairs->size(), 50);
    EXPECT_EQ(nav().panePairs->last().left, "/l/1") << "the oldest fell off";
    // Both sides are cleaned before they are compared, so this is the /l/9 pair already listed: it
    // moves to the front under its clean spelling.
    nav().rememberPanePair("/l/9/", "/r/");
    EXPECT_EQ(nav().panePairs->size(), 50);
    EXPECT_EQ(nav().panePairs->first(), (PanePair{"/l/9", "/r"}));
    EXPECT_EQ(storedPairs(), nav().panePairs.get());
}

TEST_F(PanePairs, DialogFiltersByEitherSideAndOpensThePairInBothPanes)
{
    const QString other = dir.folder("usb/photos");
    // The order matters for the digit below: the pair remembered last is row 1, which makes this
    // one row 2.
    nav().rememberPanePair(other, dir.path());
    nav().rememberPanePair(src, dst);
    nav().beginPairDialog();
    nav().updatePairFilter("/photos");
    ASSERT_EQ(nav().filteredPanePairs(), (QList<PanePair>{{other, dir.path()}})) << "pairs are not limited to a volume";
    // Upper case finds the lower-case folder, so the filter ignores case.
    nav().updatePairFilter("/DST");
    ASSERT_EQ(nav().filteredPanePairs(), (QList<PanePair>{{src, dst}})) << "the right side's name";

    EXPECT_EQ(state().layoutMode.get(), LayoutMode::filerViewer);
    // The filter still leaves one row, the src and dst pair, and Return opens that one.
    send(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_FALSE(nav().isPairDialogOpen);
    EXPECT_EQ(state().layoutMode.get(), LayoutMode::dualFiler) << "the layout switches first";
    EXPECT_EQ(state().location(PaneSide::left).url, src);
    EXPECT_EQ(state().location(PaneSide::right).url, dst);

    // Digits pick rows, also with the focus in the filter.
    send(letter('j', Shift));
    // Row 2 exists only if the reopened dialog starts without the earlier filter, which matched a
    // single pair.
    send(press(Qt::Key_2, Qt::NoModifier, "2"));
    EXPECT_EQ(state().location(PaneSide::left).url, other);
    EXPECT_EQ(state().location(PaneSide::right).url, dir.path());
}

TEST_F(PanePairs, APairWithAVanishedSideIsDroppedAndNothingMoves)
{
    const PanePair pair{src, dst};
    nav().rememberPanePair(src, dst);
    // The pair is remembered while both folders exist, and the right one goes before it is opened.
    // The left folder is still there, so the checks below show that both sides are looked at
    // before either pane moves.
    QDir(dst).removeRecursively();
    nav().openPanePair(pair);
    EXPECT_EQ(error(), "This folder of the pair is gone:\n" + dst);
    EXPECT_TRUE(nav().panePairs->isEmpty());
    EXPECT_TRUE(storedPairs().isEmpty());
    EXPECT_EQ(state().location(PaneSide::left).url, dir.path()) << "the left pane does not move";
    EXPECT_EQ(state().layoutMode.get(), LayoutMode::filerViewer);
    state().errorMessage = std::nullopt;

    // An FTP side whose profile was deleted names the bare remote path.
    const QString ftpSide = Navigation::ftpBookmarkString(ftpProfile(profileId, "h").location("/pub"));
    // The list was emptied above, so this pair is its one entry, and the empty list below shows
    // that opening it dropped it.
    nav().rememberPanePair(src, ftpSide);
    nav().openPanePair({src, ftpSide});
    EXPECT_EQ(error(), "This folder of the pair is gone:\n/pub");
    EXPECT_TRUE(nav().panePairs->isEmpty());
}

TEST_F(PanePairs, OpeningOverTheEditorAsksAndNeverDropsUnsavedText)
{
    // The editor shows a file with unsaved text in the right half.
    state().rightMode = RightPaneMode::editor;
    state().pane(PaneSide::right).editorSnapshot = PaneEditorSnapshot{DualEditorFace{dir("notes.txt"), "draft", true, {}}};
    const PanePair pair{src, dst};

    // Cancelling comes first because confirming changes the layout for good. The second pass also
    // shows that a cancelled request leaves the state as it was, and that the question is asked
    // afresh.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        nav().openPanePair(pair);
        EXPECT_EQ(dialogTitle(), "LEAVE EDITOR");
        EXPECT_EQ(dialogMessage(), "EDITOR has unsaved changes.\nSwitch layout anyway?");
        EXPECT_EQ(state().layoutMode.get(), LayoutMode::filerViewer);
        EXPECT_EQ(state().location(PaneSide::left).url, dir.path()) << "nothing moves before the answer";
        // QSignalSpy's wait counts signals that arrive during the wait, not earlier ones, so the
        // notification has to come through the event loop after send has returned.
        QSignalSpy settled(&state(), &AppState::changed);
        send(confirm ? letter('y') : press(Qt::Key_Escape));
        // The pair waits for the state's next change notification, which follows the answer.
        ASSERT_TRUE(settled.wait(HangBound::milliseconds));
        // The notification comes after a cancelled question too, so this is where a pair still
        // waiting would wrongly open.
        if (!confirm) {
            EXPECT_EQ(state().layoutMode.get(), LayoutMode::filerViewer);
            EXPECT_EQ(state().location(PaneSide::left).url, dir.path());
            EXPECT_TRUE(state().editor().editorSessionIsDirty()) << "the text is still there";
        }
    }
    // These hold for the confirmed pass, the last one of the loop.
    EXPECT_EQ(state().layoutMode.get(), LayoutMode::dualFiler);
    EXPECT_EQ(state().location(PaneSide::left).url, src);
    EXPECT_EQ(state().location(PaneSide::right).url, dst);
}
