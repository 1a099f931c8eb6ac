// Real files whose names are not UTF-8, made with plain system calls: each is listed, entered,
// renamed, watched and tagged as itself, never as its look-alike.
#include "AccessMemoryFixture.h"
#include "Models/Paths.h"
#include "Services/Listing/DirectoryWatcher.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Text/TextPreviewLoading.h"
#include "State/AppState.h"
#include "StateFixture.h"

#include "SettledJobs.h"
#include <gtest/gtest.h>

namespace {

using namespace FileSystemService;

// Sets up five entries: two names with bytes that are not valid UTF-8, a look-alike for each of
// them, and the folder Fotos with bad bytes but no look-alike. The look-alikes differ in file
// contents or in the file inside, so a test can tell which one was really reached.
class UndecodableNames : public AccessMemoryFixture {
protected:
    void SetUp() override
    {
        AccessMemoryFixture::SetUp();
        // Latin-1 "café" and the UTF-8 text that a lossy decoding turned it into.
        dir.rawFile("caf\xE9", "latin-1");
        dir.rawFile("caf\xEF\xBF\xBD", "utf-8");
        dir.rawFolder("dir\xFF\xFE");
        dir.rawFile("dir\xFF\xFE/inside-raw", "");
        // Each of the two bad bytes becomes its own replacement character, EF BF BD in UTF-8, so
        // the look-alike has two of them.
        dir.rawFolder("dir\xEF\xBF\xBD\xEF\xBF\xBD");
        dir.rawFile("dir\xEF\xBF\xBD\xEF\xBF\xBD/inside-look-alike", "");
        dir.rawFolder("Fotos-\xE9t\xE9");
        dir.rawFile("Fotos-\xE9t\xE9/bild.jpg", "jpg");
    }
    // Compares raw bytes, not displayed text, since look-alikes could be confused there. A failed
    // search reports the name in hex, because it may not be printable, and returns an empty entry
    // so that the test goes on.
    FileEntry row(const QList<FileEntry> &rows, const QByteArray &name)
    {
        for (const FileEntry &e : rows)
            if (Paths::toNative(e.name) == name)
                return e;
        ADD_FAILURE() << "no row " << name.toHex().toStdString();
        return {};
    }
};

} // namespace

TEST_F(UndecodableNames, LookAlikesStayTwoRowsWithTheirOwnIdsPathsAndTags)
{
    const QList<FileEntry> rows = list(dir.path());
    EXPECT_EQ(rows.size(), 1 + 5);
    const std::pair<QByteArray, QByteArray> pairs[] = {
        {"caf\xE9", "caf\xEF\xBF\xBD"},
        {"dir\xFF\xFE", "dir\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto &[raw, lookAlike] : pairs) {
        const FileEntry a = row(rows, raw), b = row(rows, lookAlike);
        EXPECT_NE(a.id, b.id);
        EXPECT_NE(a.url, b.url);
        EXPECT_NE(AppState::tagKey(a), AppState::tagKey(b));
        // Turning the url back into bytes must give the exact path on disk, or later system calls
        // would reach the look-alike or nothing.
        EXPECT_EQ(Paths::toNative(a.url), dir.native(raw));
        EXPECT_EQ(Paths::toNative(AppState::tagKey(a)), dir.native(raw));
    }
    // The sizes tell the files apart: "latin-1" has 7 bytes and "utf-8" has 5.
    EXPECT_EQ(row(rows, "caf\xE9").size, 7);
    EXPECT_EQ(row(rows, "caf\xEF\xBF\xBD").size, 5);
}

TEST_F(UndecodableNames, FoldersAreEnteredAndFilesReadAsThemselves)
{
    const QList<FileEntry> rows = list(dir.path());
    EXPECT_TRUE(names(list(row(rows, "Fotos-\xE9t\xE9").url)).contains("bild.jpg"));
    EXPECT_TRUE(names(list(row(rows, "dir\xFF\xFE").url)).contains("inside-raw"));
    EXPECT_TRUE(names(list(row(rows, "dir\xEF\xBF\xBD\xEF\xBF\xBD").url)).contains("inside-look-alike"));

    const TextPreviewLoadResult preview = awaitFuture(loadTextPreview(row(rows, "caf\xE9").url, 1000, 5),
                                                      TextPreviewLoadResult::failure(TextPreviewLoadResult::Kind::ioFailed));
    EXPECT_EQ(preview.text, "latin-1");
    // Writes through the listed url; the look-alike is read afterwards to show that it kept its
    // text.
    writeText("saved", LocalPath::fromString(row(rows, "caf\xE9").url), TextFileEncoding::utf8);
    EXPECT_EQ(dir.rawRead("caf\xE9"), "saved");
    EXPECT_EQ(dir.rawRead("caf\xEF\xBF\xBD"), "utf-8");

    // Links: the stored target and the folder it leads to keep their bytes.
    dir.rawSymlink("to-fotos", "Fotos-\xE9t\xE9");
    // The link's stored target is relative and comes back as stored, while following the link
    // below gives the full path.
    EXPECT_EQ(Paths::toNative(*symbolicLinkTargetPath(dir("to-fotos"))), "Fotos-\xE9t\xE9");
    const auto follow = followSymbolicLink(dir("to-fotos"));
    ASSERT_TRUE(follow);
    EXPECT_EQ(follow->kind, SymbolicLinkFollow::Kind::directory);
    EXPECT_EQ(Paths::toNative(follow->target), dir.native("Fotos-\xE9t\xE9"));
}

TEST_F(UndecodableNames, RenameChangesTheRightFileToANameWithBadBytesToo)
{
    const FileEntry latin = row(list(dir.path()), "caf\xE9");
    // The new name has a bad byte as well, so both the source and the destination have to keep
    // their bytes.
    const LocalPath renamed = renameItem(LocalPath::fromString(latin.url), Paths::fromNative("neu\xE9"));
    EXPECT_EQ(renamed.native(), dir.native("neu\xE9"));
    EXPECT_FALSE(dir.rawExists("caf\xE9"));
    EXPECT_EQ(dir.rawRead("neu\xE9"), "latin-1");
    EXPECT_EQ(dir.rawRead("caf\xEF\xBF\xBD"), "utf-8");

    const LocalPath folder = createDirectory(Paths::fromNative("neu-\xFF"), LocalPath::fromString(dir.path()));
    EXPECT_TRUE(dir.rawExists("neu-\xFF"));
    EXPECT_EQ(folder.native(), dir.native("neu-\xFF"));
}

TEST_F(UndecodableNames, AChangeInsideSuchAFolderIsNoticed)
{
    DirectoryWatcher watcher;
    int changes = 0;
    watcher.watch(Paths::fromNative(dir.native("Fotos-\xE9t\xE9")), [&] { ++changes; });
    // Without a running watch, the wait below could just time out and hide the real cause.
    ASSERT_TRUE(watcher.isWatching());
    dir.rawFile("Fotos-\xE9t\xE9/new.jpg");
    // Waits for at least one call, since making a single file can be reported more than once.
    EXPECT_TRUE(waitUntil([&] { return changes > 0; }));
}

TEST_F(UndecodableNames, ThePaneTagsAndOpensOnlyTheRowUnderTheCursor)
{
    ScopedSettings settings;
    // Set before AppState is made, so that the left pane starts in the test's directory.
    settings.store().set("startupDirectory", dir.path());
    AppState state;
    state.refreshAllFilers(false);
    // Fetches the shown entries on each call, so after a folder is opened it searches the new
    // contents. It gives -1 when no name matches.
    const auto rowIndex = [&](const QByteArray &name) {
        const QList<FileEntry> shown = state.displayedEntries(PaneSide::left);
        for (int i = 0; i < shown.size(); ++i)
            if (Paths::toNative(shown[i].name) == name)
                return i;
        return -1;
    };

    state.setSelection(rowIndex("caf\xE9"), PaneSide::left, true);
    state.toggleTagAndMoveDown();
    // Has to stop the test on a mismatch, because the first tag is dereferenced next.
    ASSERT_EQ(state.tags(PaneSide::left).size(), 1);
    EXPECT_EQ(Paths::toNative(*state.tags(PaneSide::left).begin()), dir.native("caf\xE9"));

    // Tagging has moved the cursor down, so it is set again by name.
    state.setSelection(rowIndex("dir\xFF\xFE"), PaneSide::left, true);
    state.activateSelection();
    EXPECT_EQ(Paths::toNative(state.location(PaneSide::left).url), dir.native("dir\xFF\xFE"));
    EXPECT_NE(rowIndex("inside-raw"), -1) << "the folder opened is the one under the cursor";
    EXPECT_FALSE(state.errorMessage->has_value());
}
