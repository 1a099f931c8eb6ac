// Bookmark strings and identities, the stored bookmark list, the startup folder and the
// confirmation that adds either.
#include "NavigationFixture.h"

#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"

namespace {
// Upper case on purpose: QUuid prints lower case, so the comparison with ftpBookmarkString below
// also fixes the letter case of the stored form. The text has 36 characters without braces.
const QString uuid = QStringLiteral("0F8C2D3E-1A2B-4C5D-8E9F-0123456789AB");
// One visible name in two spellings: é as the single code point U+00E9 here, and as e followed by
// the combining accent U+0301 below. QString compares them as different.
const QString cafeNFC = QStringLiteral("Caf\u00e9");
const QString cafeNFD = QStringLiteral("Cafe\u0301");
} // namespace

TEST(BookmarkStrings, NormalFormsParsingAndIdentity)
{
    EXPECT_EQ(Navigation::normalizedBookmarkPath("/Users/me/Docs/"), "/Users/me/Docs");
    EXPECT_EQ(Navigation::normalizedBookmarkPath("/"), "/");
    // The "." vanishes, "b/.." cancels out and the slashes at the end go, which leaves "/a/c". The
    // root above keeps its slash, as nothing would remain without it.
    EXPECT_EQ(Navigation::normalizedBookmarkPath("/a/./b/../c//"), "/a/c");
    EXPECT_EQ(Navigation::normalizedBookmarkPath("/x/" + cafeNFC), "/x/" + cafeNFC) << "the stored form keeps the spelling";

    struct Row {
        QString text;
        // No value means that the text must be rejected.
        std::optional<QString> path;
        bool fromLoginFolder = false; // stored before paths were the server's own
    };
    // An accepted text is a known prefix, a UUID of 36 characters, a colon and at least one
    // character of path. The path gains a leading slash and loses one at the end, so "pub/"
    // becomes "/pub", while "/" stays as it is.
    const Row rows[] = {
        {"qrn-ftp-folder:" + uuid + ":/", "/"},
        {"qrn-ftp-folder:" + uuid + ":pub/", "/pub"},
        // A blank at the end belongs to a folder's name on the server: never trimmed.
        {"qrn-ftp-folder:" + uuid.toLower() + ":a/b /", "/a/b "},
        {"qrn-ftp-jump:" + uuid + ":/", "/", true},
        {"qrn-ftp-jump:" + uuid + ":/data/reports", "/data/reports", true},
        {"qrn-ftp-folder:" + uuid + ":", std::nullopt},                                 // too short
        {"qrn-ftp-jump:" + uuid + ":", std::nullopt},
        {"qrn-ftp-folder:" + QString(36, 'x') + ":/pub", std::nullopt},                  // no UUID
        {"qrn-ftp-folder:" + uuid + "/pub", std::nullopt},                               // no colon at 36
        {"ftp-jump:" + uuid + ":/pub", std::nullopt},
    };
    for (const Row &r : rows) {
        const auto target = Navigation::parseFTPJumpBookmark(r.text);
        EXPECT_EQ(target ? std::optional(target->path) : std::nullopt, r.path) << r.text.toStdString();
        if (target) {
            // Holds for the row in lower case too, since a QUuid compares by value and not by its
            // text.
            EXPECT_EQ(target->profileID, QUuid::fromString(uuid));
            EXPECT_EQ(target->fromLoginFolder, r.fromLoginFolder) << r.text.toStdString();
        }
    }
    EXPECT_EQ(Navigation::ftpBookmarkString(ftpProfile(QUuid::fromString(uuid), "h").location("/home/u")),
              "qrn-ftp-folder:" + uuid + ":/home/u");

    // The identity is the key for telling whether two bookmarks mean one folder. For local paths
    // neither a slash at the end nor the Unicode form counts.
    EXPECT_EQ(Navigation::bookmarkIdentity("/tmp/x/"), Navigation::bookmarkIdentity("/tmp/x"));
    EXPECT_EQ(Navigation::bookmarkIdentity("/d/" + cafeNFC), Navigation::bookmarkIdentity("/d/" + cafeNFD));
    EXPECT_EQ(Navigation::bookmarkIdentity("qrn-ftp-folder:" + uuid + ":/pub/"), "qrn-ftp-folder:" + uuid + ":/pub/")
        << "an FTP string is its own identity";
    // Both texts parse to the same profile, yet their identities differ, because FTP strings are
    // compared letter by letter.
    EXPECT_NE(Navigation::bookmarkIdentity("qrn-ftp-folder:" + uuid + ":/p"), Navigation::bookmarkIdentity("qrn-ftp-folder:" + uuid.toLower() + ":/p"));
    EXPECT_NE(Navigation::bookmarkIdentity("qrn-ftp-folder:" + uuid + ":/p"), Navigation::bookmarkIdentity("qrn-ftp-jump:" + uuid + ":/p"))
        << "the same text names another folder where the login does not land in the root";
    // The first spelling of each folder wins and is returned in normal form: "/a/" becomes "/a",
    // and the later "/a" is dropped as its repeat.
    EXPECT_EQ(Navigation::dedupeJumpBookmarks({"/a/", "/d/" + cafeNFC, "/a", "/d/" + cafeNFD}), (QStringList{"/a", "/d/" + cafeNFC}));
}

TEST_F(NavigationTest, RememberedBookmarksAreNewestFirstUniqueAndAtMostFifty)
{
    // Adds /b/0 to /b/50, one more than the list holds, so /b/0 has to go and /b/1 becomes the
    // last.
    for (int i = 0; i < 51; ++i)
        nav().rememberJumpBookmark(QStringLiteral("/b/%1").arg(i));
    ASSERT_EQ(nav().jumpBookmarks->size(), 50);
    EXPECT_EQ(nav().jumpBookmarks->first(), "/b/50");
    EXPECT_EQ(nav().jumpBookmarks->last(), "/b/1") << "the oldest fell off";

    // The slash makes this another text but the same identity as "/b/7". The old entry goes and
    // the new one is kept as given, slash included; only loading brings it to normal form.
    nav().rememberJumpBookmark("/b/7/");
    EXPECT_EQ(nav().jumpBookmarks->size(), 50) << "the same folder moves to the top";
    EXPECT_EQ(nav().jumpBookmarks->first(), "/b/7/");
    EXPECT_EQ(nav().jumpBookmarks->count("/b/7"), 0);
    EXPECT_EQ(storedBookmarks(), nav().jumpBookmarks.get()) << "every change is stored";

    // Loading a list with two spellings of one folder keeps the first and writes the list back.
    SettingsStore::shared().set("jumpBookmarks", QJsonArray{"/x/" + cafeNFC + "/", "/x/" + cafeNFD, "qrn-ftp-folder:" + uuid + ":/p"});
    // A second AppState stands for the next start of the program: it reads its list from the
    // settings just written.
    AppState reloaded;
    EXPECT_EQ(reloaded.navigation().jumpBookmarks.get(), (QStringList{"/x/" + cafeNFC, "qrn-ftp-folder:" + uuid + ":/p"}));
    // Three stored entries have become two, so the cleaned list must have been written back.
    EXPECT_EQ(storedBookmarks(), reloaded.navigation().jumpBookmarks.get());
}

TEST_F(NavigationTest, PlusAsksAndOnlyOkStoresTheFolderAsSpelledOnDisk)
{
    const QString cafe = dir.folder(cafeNFC);
    goTo(cafe);
    // A true return means that the key was handled.
    EXPECT_TRUE(send(press(Qt::Key_Plus, Qt::NoModifier, "+")));
    EXPECT_EQ(dialogTitle(), "JUMP");
    EXPECT_EQ(dialogMessage(), "Add this folder to the jump bookmarks?\n" + cafe);
    EXPECT_TRUE(send(press(Qt::Key_Escape)));
    EXPECT_TRUE(nav().jumpBookmarks->isEmpty()) << "Cancel stores nothing";

    send(press(Qt::Key_Plus, Qt::NoModifier, "+"));
    send(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(nav().jumpBookmarks.get(), QStringList{cafe});
    EXPECT_EQ(storedBookmarks(), QStringList{cafe}) << "not decomposed: Linux opens names byte for byte";

    // A second request while the question is up is dropped.
    send(press(Qt::Key_Plus, Qt::NoModifier, "+"));
    nav().setStartupDirectoryFromCurrent();
    // Still the bookmark question, so the startup request neither replaced it nor queued behind
    // it.
    EXPECT_EQ(nav().pendingFolderAction->value().kind, PendingFolderAction::Kind::jumpBookmark);
    send(press(Qt::Key_Escape));

    goTo("/");
    nav().bookmarkCurrentDirectory();
    // Confirms without a key press, by the method directly.
    nav().confirmPendingFolderAction();
    EXPECT_EQ(nav().jumpBookmarks->first(), "/");
}

TEST_F(NavigationTest, BookmarkAndStartupRefuseArchivesFtpAndVanishedFolders)
{
    struct Row {
        const char *label;
        std::function<void(NavigationTest &)> place;
        // Empty means that the bookmark is allowed. That is so for the FTP row, where only the
        // startup folder is refused.
        QString bookmarkError;
        QString startupError;
    };
    const Row rows[] = {
        {"archive", [](NavigationTest &t) { t.state().setLocation(FilerLocation::zip(t.dir.file("a.zip"), ""), PaneSide::left); },
         "Cannot bookmark inside an archive", "Cannot set startup inside an archive"},
        {"gone", [](NavigationTest &t) { t.state().setLocation(FilerLocation::directory(t.dir("gone")), PaneSide::left); },
         "Not a folder", "Not a folder"},
        {"ftp",
         [](NavigationTest &t) {
             t.state().setLocation(FilerLocation::ftp(ftpProfile(QUuid::fromString(uuid), "example.org").location("/pub")),
                                   PaneSide::left);
         },
         {}, "This is not available in an FTP folder."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        r.place(*this);
        nav().bookmarkCurrentDirectory();
        EXPECT_EQ(error(), r.bookmarkError);
        if (r.bookmarkError.isEmpty()) {
            // The question shows an address with the host, while the stored text names the profile
            // by its UUID.
            EXPECT_EQ(dialogMessage(), "Add this folder to the jump bookmarks?\nftp://example.org/pub");
            // Also closes the question, as a startup request made while it is up would be dropped
            // without an error.
            nav().confirmPendingFolderAction();
            EXPECT_EQ(nav().jumpBookmarks->first(), "qrn-ftp-folder:" + uuid + ":/pub");
        }
        // Cleared between the two checks. The "gone" row expects the same text twice, so a
        // leftover message would pass for the second one.
        state().errorMessage = std::nullopt;
        nav().setStartupDirectoryFromCurrent();
        EXPECT_EQ(error(), r.startupError);
        // A refusal must not leave a question open.
        EXPECT_FALSE(nav().pendingFolderAction->has_value());
        state().errorMessage = std::nullopt;
    }
}

TEST_F(NavigationTest, StartupFolderIsAskedStoredResolvedAndGoneTo)
{
    const QString docs = dir("docs");
    // The slash at the end is there to show that the question names the folder without it.
    goTo(docs + "/");
    EXPECT_TRUE(send(letter('o', Shift)));
    EXPECT_EQ(dialogTitle(), "STARTUP");
    EXPECT_EQ(dialogMessage(), "Open this folder at startup?\n" + docs);
    send(letter('n'));
    // The setting still holds the test folder's own path, the value from before the question.
    EXPECT_EQ(SettingsStore::shared().string("startupDirectory"), dir.path()) << "Cancel stores nothing";

    send(letter('o', Shift));
    send(letter('y'));
    EXPECT_EQ(SettingsStore::shared().string("startupDirectory"), docs);
    EXPECT_TRUE(nav().isStartupDirectoryPath(docs + "/"));
    EXPECT_FALSE(nav().isStartupDirectoryPath(dir.path()));

    // Leaves the folder first, so that arriving there again can only be the work of the key.
    goTo(dir("usb"));
    EXPECT_TRUE(send(letter('o')));
    EXPECT_EQ(state().location(PaneSide::left).url, docs);

    // Resolved at the next start; a folder deleted since gives the home folder, the stored text stays.
    EXPECT_EQ(AppState().location(PaneSide::right).url, docs);
    // From here on the stored path names nothing. A new start falls back to the home folder, while
    // the key in the running program reports the error.
    QDir(docs).removeRecursively();
    EXPECT_EQ(AppState().location(PaneSide::left).url, Paths::standardized(Paths::homeFolder()));
    EXPECT_EQ(SettingsStore::shared().string("startupDirectory"), docs);
    send(letter('o'));
    EXPECT_EQ(error(), "Cannot open:\n" + docs);
}

TEST_F(NavigationTest, StartupPathMatchesAcrossUnicodeForms)
{
    const QString cafe = dir.folder(cafeNFC);
    nav().applyStartupDirectory(cafe);
    // Spelled in the other Unicode form and with a slash at the end, and still recognised as the
    // folder stored above.
    EXPECT_TRUE(nav().isStartupDirectoryPath(dir.path() + "/" + cafeNFD + "/"));
    EXPECT_EQ(SettingsStore::shared().string("startupDirectory"), cafe);
    nav().applyStartupDirectory(dir("missing"));
    EXPECT_EQ(error(), "Folder not found:\n" + dir("missing"));
    // A refused folder leaves the earlier choice in place.
    EXPECT_EQ(nav().startupDirectory(), cafe);
}
