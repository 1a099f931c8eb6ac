// What the status line says about the focused item.
#include "AppStateFixture.h"
#include "Features/Editor/Editor.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Viewer/Viewer.h"
#include "FtpServerFixture.h"
#include "KeyBench.h"
#include "MemorySecretStore.h"
#include "Platform/FTPCredentialStore.h"
#include "ScopedEnv.h"
#include "Services/Ftp/FTPCurl.h"
#include "SettledJobs.h"
#include "State/AppState.h"
#include "State/SelectionStatus.h"
#include "Views/StatusBarView.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class StatusLine : public ::testing::Test, protected AppStateInTestDir {
protected:
    void SetUp() override
    {
        dir.file("notes.txt", "hello");
        dir.folder("docs");
        dir.symlink("link", "notes.txt");
        // The files were made after the state, so the panes have to list the folder again before
        // select() can find them.
        state->refreshAllFilers(false);
    }

    // Puts the left pane's cursor on the row with this name and returns its entry. The index
    // counts displayed rows, as setSelection expects. An unknown name is reported with
    // ADD_FAILURE, since FAIL() cannot be used in a function that returns a value, and an empty
    // entry comes back.
    FileEntry select(const QString &name)
    {
        const auto entries = state->displayedEntries(PaneSide::left);
        for (int i = 0; i < entries.size(); ++i) {
            if (entries[i].name == name) {
                state->setSelection(i, PaneSide::left, false);
                return entries[i];
            }
        }
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }
};

} // namespace

TEST_F(StatusLine, DescribesAFileAFolderTheParentRowALinkAndNothing)
{
    struct Row {
        const char *name;
        QString size;
        QString shownName;
    };
    // "hello" has 5 bytes. A link's size is the length of its target path, so "notes.txt" gives 9
    // and not the 5 of the file it points to.
    const Row rows[] = {
        {"notes.txt", "5", "notes.txt"},
        {"docs", "<DIR>", "docs"},
        {"..", "<DIR>", ".."},
        {"link", "9", "link -> notes.txt"},
    };
    for (const Row &r : rows) {
        const FileEntry entry = select(r.name);
        const SelectionStatus status = SelectionStatus::of(*state);
        EXPECT_EQ(status.size, r.size) << r.name;
        EXPECT_EQ(status.name, r.shownName) << r.name;
        EXPECT_EQ(status.mode, entry.permissionMode()) << r.name;
        // One character for the type and nine for the permissions, as in "-rw-r--r--"; the
        // placeholder of ten dashes is just as long.
        EXPECT_EQ(status.mode.size(), 10) << r.name;
        EXPECT_EQ(status.owner, entry.ownerName()) << r.name;
        EXPECT_EQ(status.group, entry.groupName()) << r.name;
        EXPECT_EQ(status.date, entry.modificationDate ? FileEntry::formatDate(*entry.modificationDate) : QString()) << r.name;
        // The comparison before would also pass with no date on either side; this rules that out.
        EXPECT_FALSE(status.date.isEmpty()) << r.name;
    }

    // Focus on the right-hand editor, which holds no file: nothing to describe.
    state->rightMode = RightPaneMode::editor;
    state->setFocusedSide(PaneSide::right);
    EXPECT_EQ(SelectionStatus::of(*state), (SelectionStatus{"----------", "-", "-", "", "", ""}));
}

TEST_F(StatusLine, TheEditedFileIsReadFromTheDisk)
{
    state->rightMode = RightPaneMode::editor;
    state->setFocusedSide(PaneSide::right);
    // Setting the path is enough, no text has to be loaded: viewedFile() only names the file, and
    // readViewedFile() works from the path without the state, so the read can be done on another
    // thread.
    state->editor().editorURL = dir("notes.txt");
    EXPECT_EQ(SelectionStatus::viewedFile(*state), dir("notes.txt"));
    const SelectionStatus status = SelectionStatus::readViewedFile(dir("notes.txt"), false, false);
    EXPECT_EQ(status.name, "notes.txt");
    EXPECT_EQ(status.size, "5");
    EXPECT_EQ(status.date, FileEntry::formatDate(QFileInfo(dir("notes.txt")).lastModified()));
    EXPECT_TRUE(status.mode.startsWith('-'));
    EXPECT_EQ(SelectionStatus::readViewedFile(dir("docs"), false, false).size, "<DIR>");

    // editorURL is still set here, so it is the focus that decides whether there is a viewed file.
    state->setFocusedSide(PaneSide::left);
    EXPECT_EQ(SelectionStatus::viewedFile(*state), std::nullopt) << "the cursor entry is described instead";
}

TEST_F(StatusLine, TheBarReadsTheEditedFileOffTheMainThreadAndFollowsIt)
{
    // A repaint never waits on the disk (a hung network mount would freeze the window): the bar
    // shows the placeholders until the background read is back.
    StatusBarView bar(*state, nullptr);
    state->rightMode = RightPaneMode::editor;
    state->setFocusedSide(PaneSide::right);
    state->editor().editorURL = dir("notes.txt");
    // Asked before the event loop has had a turn, so the result of the background read is not in
    // yet.
    EXPECT_EQ(bar.leftTexts(), (QStringList{"----------", "-", "-", "", "", ""}));
    // waitUntil lets the result arrive. Of the six texts, the size is at index 3 and the name is
    // last.
    ASSERT_TRUE(waitUntil([&] { return bar.leftTexts().last() == "notes.txt"; }));
    EXPECT_EQ(bar.leftTexts().at(3), "5");

    // The file changes on disk: the next change of the state reads it again.
    dir.file("notes.txt", "hello again");
    // Writing the file does not tell the bar anything; markChanged() does. "hello again" has 11
    // characters, so the size goes from 5 to 11.
    state->markChanged();
    EXPECT_TRUE(waitUntil([&] { return bar.leftTexts().at(3) == "11"; }));
}

TEST_F(StatusLine, ShiftShowsTheFreeSpaceAndTheEncodingTakesTheRightHandPlace)
{
    StatusBarView bar(*state, nullptr);
    select("notes.txt");
    EXPECT_EQ(bar.leftTexts().size(), 6);
    EXPECT_EQ(bar.leftTexts().last(), "notes.txt");

    // With Shift down, one text takes the place of all six.
    state->isShiftKeyDown = true;
    ASSERT_EQ(bar.leftTexts().size(), 1);
    EXPECT_TRUE(bar.leftTexts().first().startsWith("Free: ")) << bar.leftTexts().first().toStdString();

    using Kind = StatusBarView::RightItem::Kind;
    EXPECT_EQ(bar.rightItem().kind, Kind::none);
    state->viewer().viewerMediaLabel = QString("640 × 480");
    EXPECT_EQ(bar.rightItem().kind, Kind::media);
    // The media label stays set, so this shows which of the two wins. It also lets the label come
    // back below, once the layout rules the encoding out.
    state->editor().textEncodingLabel = QString("Shift_JIS");
    EXPECT_EQ(bar.rightItem().kind, Kind::encoding);
    EXPECT_EQ(bar.rightItem().text, "Shift_JIS");
    state->applyLayoutMode(LayoutMode::dualFiler); // no viewer or editor: the encoding is not shown
    EXPECT_EQ(bar.rightItem().kind, Kind::media);
}

TEST_F(StatusLine, AMediaLabelIsShownWholeWhereItFitsAndCutWhereItDoesNot)
{
    StatusBarView bar(*state, nullptr);
    // The bar is never shown and has no parent, so its width has to be given by hand; the room for
    // the label is worked out from it.
    bar.resize(800, bar.sizeHint().height());
    for (const char *label : {"64\u00D748", "640\u00D7480", "4032\u00D73024 \u00B7 Canon EOS R5"}) {
        state->viewer().viewerMediaLabel = QString::fromUtf8(label);
        EXPECT_EQ(bar.shownRightText(), QString::fromUtf8(label)) << label;
    }
    // A third of a narrow bar is all the label may take.
    bar.resize(200, bar.sizeHint().height());
    // The loop left the longest label set. A third of 200 is about 66 pixels, too little for it,
    // so it ends in an ellipsis; a third of 800 is about 266, where it was shown whole.
    EXPECT_TRUE(bar.shownRightText().endsWith(QChar(0x2026))) << bar.shownRightText().toStdString();
}

TEST(FtpStatusLine, AServerWithoutAFreeSpaceFigureShowsNoFreeSpaceAtAll)
{
    TestDir local, served, home;
    // Set before the state is made, so that what is looked up under HOME is found in the test's
    // own folder.
    ScopedEnv homeVariable{"HOME", home.path().toUtf8()};
    // Declared before the bench, so the server is still there when the state that talks to it is
    // destroyed.
    FtpServer server(served.path()); // answers no AVBL
    KeyBench bench(local.path());
    AppState &state = *bench.state;
    state.setAppLanguage(AppLanguage::english);
    auto secrets = std::make_shared<MemorySecretStore>();
    state.ftp().setSecretStore(secrets);
    FTPConnectionProfile profile;
    profile.id = QUuid::createUuid();
    profile.host = "127.0.0.1";
    profile.port = server.port();
    profile.user = server.options().user;
    // The password has to be in the store before navigate() starts the connection, and the
    // in-memory store has to be set before that.
    ASSERT_TRUE(state.ftp().credentialStore().savePassword("secret", FTPCredentialStore::account(profile)));
    state.navigate(FilerLocation::ftp(profile.location("/")), PaneSide::left);

    StatusBarView bar(state, nullptr);
    state.updateModifierFlags(press(Qt::Key_Shift, Qt::ShiftModifier));
    // While the question is open, the label stands alone without a figure.
    EXPECT_EQ(bar.leftTexts(), QStringList{state.localized("status.free")}) << "asked, not answered yet";
    // The revision also moves when the answer brings no figure; without that the bar would have no
    // cue to drop its label.
    ASSERT_TRUE(waitUntil([&] { return state.ftp().ftpFreeSpaceRevision.get() == 1; }));
    // One empty text: neither a zero nor the bare label may stay.
    EXPECT_EQ(bar.leftTexts(), QStringList{QString()});
    ASSERT_TRUE(settleJobs());
    // Idle connections are kept outside the state, so they are closed here, after the jobs have
    // ended and before the server goes.
    FTPCurl::closeIdleConnections();
}
