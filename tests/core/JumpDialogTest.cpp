// The jump dialog: the bookmarks of the focused pane's volume, the filter, the cursor, digits,
// deleting, the startup key, and opening a bookmark.
#include "NavigationFixture.h"

#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"

namespace {
const QUuid profileId = QUuid::fromString(QStringLiteral("{0F8C2D3E-1A2B-4C5D-8E9F-0123456789AB}"));
const QString ftpBookmark = QStringLiteral("qrn-ftp-folder:0F8C2D3E-1A2B-4C5D-8E9F-0123456789AB:/pub");

class JumpDialog : public NavigationTest {
protected:
    void SetUp() override
    {
        NavigationTest::SetUp();
        docs = dir.folder("Documents");
        music = dir.folder("music");
        // Oldest first, so that the list reads Documents, music, usb/photos.
        for (const QString &b : {dir("usb/photos"), music, docs})
            nav().rememberJumpBookmark(b);
    }
    QStringList rows() const { return bench->state->navigation().filteredJumpBookmarks(); }
    std::optional<QString> cursor() const { return bench->state->navigation().jumpSelectedPath.get(); }
    void type(const QString &text) { nav().updateJumpFilter(text); }

    QString docs, music;
};
} // namespace

TEST_F(JumpDialog, ListsOnlyTheBookmarksOfTheFocusedPanesVolume)
{
    EXPECT_TRUE(send(letter('j')));
    EXPECT_TRUE(nav().isJumpDialogOpen);
    EXPECT_EQ(rows(), (QStringList{docs, music})) << "the bookmark on the other disk is not shown";

    nav().endJumpDialog();
    goTo(dir("usb"));
    EXPECT_EQ(nav().volumeJumpBookmarks(), QStringList{dir("usb/photos")});
    // A pane inside an archive lists the bookmarks of the disk that holds the archive.
    state().setLocation(FilerLocation::zip(dir.file("usb/a.zip"), "inner/"), PaneSide::left);
    EXPECT_EQ(nav().volumeJumpBookmarks(), QStringList{dir("usb/photos")});
    EXPECT_EQ(nav().volumeRootPath(dir("usb2")), "/") << "a folder beside the mount point is not on it";

    // FTP bookmarks are a volume of their profile.
    nav().rememberJumpBookmark(ftpBookmark);
    state().setLocation(FilerLocation::ftp(ftpProfile(profileId, "example.org").location("/other")), PaneSide::left);
    EXPECT_EQ(nav().volumeJumpBookmarks(), QStringList{ftpBookmark});
}

TEST_F(JumpDialog, FilterMatchesNamesAndPathsAndMovesAHiddenCursorToTheLastRow)
{
    nav().beginJumpDialog();
    // Queries start with "/" where they must not meet the random letters of the test folder's name.
    type("/doc");
    EXPECT_EQ(rows(), QStringList{docs}) << "case-insensitive";
    type("   ");
    EXPECT_EQ(rows().size(), 2) << "spaces only: everything";
    nav().moveJumpSelection(1);
    EXPECT_EQ(cursor(), docs);
    type("s"); // Documents, music: both contain an s
    EXPECT_EQ(cursor(), docs) << "a row still listed keeps the cursor";
    type("/mus");
    EXPECT_EQ(cursor(), music) << "the hidden row's cursor goes to the last row shown";
    type("/zzz");
    EXPECT_FALSE(cursor().has_value());

    // An FTP bookmark matches on its host only while its profile is known.
    nav().rememberJumpBookmark(ftpBookmark);
    state().setLocation(FilerLocation::ftp(ftpProfile(profileId, "example.org").location("/")), PaneSide::left);
    type("example");
    EXPECT_TRUE(rows().isEmpty());
    state().ftp().ftpProfiles = QList<FTPConnectionProfile>{ftpProfile(profileId, "example.org", 2121, "anna")};
    EXPECT_EQ(rows(), QStringList{ftpBookmark});
    EXPECT_EQ(nav().jumpBookmarkDetail(ftpBookmark), "ftp://anna@example.org:2121/pub");
    EXPECT_EQ(nav().jumpBookmarkFolderName(ftpBookmark), "pub");

    // Bookmarks of earlier versions count from the login folder: the same path text reads
    // otherwise, since it opens another folder.
    const QString id = profileId.toString(QUuid::WithoutBraces).toUpper();
    const struct {
        QString bookmark;
        const char *detail, *name;
    } stored[] = {
        {"qrn-ftp-jump:" + id + ":/pub", "ftp://anna@example.org:2121 ~/pub", "pub"},
        {"qrn-ftp-jump:" + id + ":/", "ftp://anna@example.org:2121 ~", "~"},
        {"qrn-ftp-folder:" + id + ":/", "ftp://anna@example.org:2121/", "/"},
    };
    for (const auto &row : stored) {
        EXPECT_EQ(nav().jumpBookmarkDetail(row.bookmark), row.detail) << row.bookmark.toStdString();
        EXPECT_EQ(nav().jumpBookmarkFolderName(row.bookmark), row.name) << row.bookmark.toStdString();
    }
    state().ftp().ftpProfiles = QList<FTPConnectionProfile>{};
    EXPECT_EQ(nav().jumpBookmarkDetail(stored[0].bookmark), "~/pub") << "without its profile";
}

TEST_F(JumpDialog, CursorKeysDigitsAndReturn)
{
    const int nonce = nav().jumpFocusNonce;
    send(letter('j'));
    EXPECT_EQ(nav().jumpFocusNonce, nonce + 1) << "the filter takes the focus";
    EXPECT_TRUE(send(press(Qt::Key_Up)));
    EXPECT_FALSE(cursor().has_value()) << "Up in the filter does nothing";
    send(press(Qt::Key_Down));
    EXPECT_EQ(cursor(), docs);
    send(press(Qt::Key_Down));
    send(press(Qt::Key_Down));
    EXPECT_EQ(cursor(), music) << "the cursor stops at the last row";
    send(press(Qt::Key_Up));
    send(press(Qt::Key_Up));
    EXPECT_FALSE(cursor().has_value()) << "above the first row the filter has the focus again";
    EXPECT_EQ(nav().jumpFocusNonce, nonce + 2);
    EXPECT_FALSE(send(letter('q'))) << "typed into the filter";
    send(press(Qt::Key_Down));
    EXPECT_TRUE(send(letter('q'))) << "swallowed while a row is selected";

    EXPECT_TRUE(send(press(Qt::Key_3, Qt::NoModifier, "3")));
    EXPECT_TRUE(nav().isJumpDialogOpen) << "no third row";
    send(press(Qt::Key_Home));
    EXPECT_TRUE(send(press(Qt::Key_2, Qt::NoModifier, "2"))) << "digits work while the filter has the focus";
    EXPECT_FALSE(nav().isJumpDialogOpen);
    EXPECT_EQ(state().location(PaneSide::left).url, music);

    // Return without a selection opens the first row; with one row, that row.
    send(letter('j'));
    send(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(state().location(PaneSide::left).url, docs);
    send(letter('j'));
    type("/MUS");
    send(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(state().location(PaneSide::left).url, music);

    // Esc clears the filter: the dialog opens again unfiltered.
    send(letter('j'));
    type("mus");
    send(press(Qt::Key_Escape));
    send(letter('j'));
    EXPECT_EQ(nav().jumpFilterQuery.get(), QString());
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(JumpDialog, DeleteStartupAndPlusKeepTheDialogOpen)
{
    nav().beginJumpDialog();
    nav().moveJumpSelection(1);
    nav().moveJumpSelection(1);
    EXPECT_TRUE(send(letter('s')));
    EXPECT_TRUE(nav().isStartupDirectoryPath(music));
    EXPECT_EQ(SettingsStore::shared().string("startupDirectory"), music);

    EXPECT_TRUE(send(press(Qt::Key_Backspace)));
    EXPECT_EQ(cursor(), docs) << "deleting the last of several selects the new last";
    EXPECT_EQ(storedBookmarks(), (QStringList{docs, dir("usb/photos")}));
    send(press(Qt::Key_Delete));
    EXPECT_FALSE(cursor().has_value()) << "deleting the only row gives the focus back to the filter";
    EXPECT_TRUE(nav().isJumpDialogOpen);
    EXPECT_FALSE(send(press(Qt::Key_Backspace))) << "with no row selected Delete edits the filter";

    // "+" asks; confirming lists the new bookmark first and selects it.
    type("/zzz");
    send(press(Qt::Key_Plus, Qt::NoModifier, "+"));
    EXPECT_EQ(dialogTitle(), "JUMP");
    send(letter('y'));
    EXPECT_TRUE(nav().isJumpDialogOpen);
    EXPECT_EQ(nav().jumpFilterQuery.get(), QString());
    EXPECT_EQ(cursor(), dir.path());
    EXPECT_EQ(rows().first(), dir.path());
}

TEST_F(JumpDialog, StartupKeyRefusesFtpAndMissingFolders)
{
    nav().rememberJumpBookmark(ftpBookmark);
    state().setLocation(FilerLocation::ftp(ftpProfile(profileId, "h").location("/")), PaneSide::left);
    nav().beginJumpDialog();
    nav().moveJumpSelection(1);
    nav().setStartupDirectoryFromJump();
    EXPECT_EQ(error(), AppLanguages::localized("ftp.readonly", AppLanguage::english));
    EXPECT_TRUE(nav().isJumpDialogOpen);
    state().errorMessage = std::nullopt;

    nav().endJumpDialog();
    goTo(dir.path());
    QDir(music).removeRecursively();
    nav().beginJumpDialog();
    nav().moveJumpSelection(1);
    nav().moveJumpSelection(1);
    nav().setStartupDirectoryFromJump();
    EXPECT_EQ(error(), "Folder not found:\n" + music);
    EXPECT_EQ(SettingsStore::shared().string("startupDirectory"), dir.path()) << "nothing stored";
}

TEST_F(JumpDialog, OpensBookmarksAsSpelledAndForgetsOnlyVanishedOnes)
{
    // A folder whose name is precomposed on disk, bookmarked in that form and in the decomposed
    // form another program may have written: both open it, neither is reported missing.
    const QString composed = dir.folder(QStringLiteral("Caf\u00e9"));
    for (const QString &spelling : {composed, dir.path() + QStringLiteral("/Cafe\u0301")}) {
        SCOPED_TRACE(spelling.toStdString());
        goTo(dir.path());
        nav().jumpToBookmarkedPath(spelling);
        EXPECT_EQ(error(), QString());
        EXPECT_EQ(state().location(PaneSide::left).url, composed);
    }
    // Names of one path in different forms on disk: no whole-path form names the folder.
    const QString mixed = dir.folder(QStringLiteral("\u00dcber/Cafe\u0301"));
    for (const QString &spelling : {mixed.normalized(QString::NormalizationForm_C), mixed.normalized(QString::NormalizationForm_D)}) {
        SCOPED_TRACE(spelling.toStdString());
        goTo(dir.path());
        nav().rememberJumpBookmark(spelling);
        nav().jumpToBookmarkedPath(spelling);
        EXPECT_EQ(error(), QString());
        EXPECT_EQ(state().location(PaneSide::left).url, mixed);
        EXPECT_TRUE(nav().jumpBookmarks->contains(spelling)) << "not forgotten";
    }

    state().folderTree().setTreeMode(true, PaneSide::left);
    nav().jumpToBookmarkedPath(docs);
    EXPECT_FALSE(state().folderTree().isTreeMode(PaneSide::left)) << "a jump leaves tree mode";
    EXPECT_EQ(state().location(PaneSide::left).url, docs);

    QDir(music).removeRecursively();
    nav().jumpToBookmarkedPath(music);
    EXPECT_EQ(error(), "Folder not found:\n" + music);
    EXPECT_FALSE(nav().jumpBookmarks->contains(music));
    EXPECT_FALSE(storedBookmarks().contains(music));
    state().errorMessage = std::nullopt;

    // An FTP bookmark opens on its profile's server, or goes when the profile is gone.
    nav().rememberJumpBookmark(ftpBookmark);
    state().ftp().ftpProfiles = QList<FTPConnectionProfile>{ftpProfile(profileId, "example.org", 21, "anna")};
    nav().jumpToBookmarkedPath(ftpBookmark);
    EXPECT_EQ(state().location(PaneSide::left), FilerLocation::ftp(ftpProfile(profileId, "example.org", 21, "anna").location("/pub")));
    state().ftp().ftpProfiles = QList<FTPConnectionProfile>{};
    nav().jumpToBookmarkedPath(ftpBookmark);
    EXPECT_EQ(error(), "Folder not found:\n/pub");
    EXPECT_FALSE(nav().jumpBookmarks->contains(ftpBookmark));
}
