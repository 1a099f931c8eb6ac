// Rename and create in a local folder: the prompts' openings and refusals, the item never
// replacing anything, and the tags, the editor's file and the cursor following.
#include "FileOperationsFixture.h"
#include "Services/Listing/FileSystemPosix.h"
#include "Services/Listing/FileSystemService.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Each test starts in a pane listing two files, a folder and a dangling link. The two helpers take
// a prompt from opening to confirming. An ASSERT that fails in them returns from the helper only,
// so the calling test goes on.
class NamePrompts : public FileOperationsTest {
protected:
    void SetUp() override
    {
        dir.file("a.txt", "a");
        dir.file("b.txt", "b");
        dir.folder("sub");
        // The target does not exist, so a check that follows links would call this name free.
        dir.symlink("dangling", "nowhere");
        list();
    }
    void rename(const QString &from, const QString &typed)
    {
        putCursorOn(from);
        ops().beginRenamePrompt();
        ASSERT_TRUE(ops().isRenamePromptOpen);
        ops().renameName = typed;
        ops().confirmRename();
        // Holds for refused names too: the reason is then found in the error message, not in an
        // open prompt.
        EXPECT_FALSE(ops().isRenamePromptOpen) << "closed before the outcome is known";
    }
    void create(CreateItemKind kind, const QString &typed)
    {
        ops().beginCreateItemPrompt(kind);
        ASSERT_TRUE(ops().isCreateItemPromptOpen());
        ops().createItemName = typed;
        ops().confirmCreateItem();
        EXPECT_FALSE(ops().isCreateItemPromptOpen());
    }
};

} // namespace

// Opening the prompt ends the search, which changes the rows shown. The cursor has to stay on
// b.txt by entry, since a bare row number could mean another entry in the whole listing.
TEST_F(NamePrompts, RenameOpensWithTheNameOnDiskAfterEndingTheFilter)
{
    putCursorOn("b.txt");
    state->beginSearch();
    state->setSearchQuery("b.");
    ASSERT_EQ(cursorName(), "b.txt");
    ops().beginRenamePrompt();
    EXPECT_FALSE(state->isSearching);
    EXPECT_TRUE(ops().isRenamePromptOpen);
    EXPECT_EQ(ops().renameSourceName.get(), "b.txt");
    EXPECT_EQ(ops().renameName.get(), "b.txt");
    EXPECT_EQ(ops().renameSourceURL.get(), dir("b.txt"));
    EXPECT_EQ(cursorName(), "b.txt") << "the cursor stays on the entry of the whole listing";

    // Closed first, or the prompt still open would spoil the check that ".." opens none.
    ops().endRenamePrompt();
    putCursorOn("..");
    ops().beginRenamePrompt();
    EXPECT_FALSE(ops().isRenamePromptOpen);
    EXPECT_EQ(error(), "No item to rename");
}

TEST_F(NamePrompts, RenamedItemKeepsItsTagsTheEditorAndTheCursor)
{
    // Tagged in both panes, so that one rename has to update two separate sets.
    tag({"a.txt"});
    tag({"a.txt"}, PaneSide::right);
    state->editor().editorURL = dir("a.txt");
    // Blanks and the newline around the name are cut: "  z.txt \n" becomes z.txt on disk.
    rename("a.txt", "  z.txt \n");

    EXPECT_EQ(error(), "");
    EXPECT_FALSE(dir.exists("a.txt"));
    EXPECT_EQ(dir.read("z.txt"), "a");
    // Comparing the whole set also shows that the old path is gone, not just that the new one was
    // added.
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        EXPECT_EQ(state->tags(side), QSet<QString>{dir("z.txt")});
    EXPECT_EQ(state->editor().editorURL.get(), dir("z.txt"));
    EXPECT_EQ(cursorName(), "z.txt") << "the cursor follows the entry to its sorted place";

    // The same name again changes nothing and says nothing.
    rename("z.txt", "z.txt");
    // The name is taken, but by the item itself, so "Already exists" must not appear.
    EXPECT_EQ(error(), "");
    EXPECT_EQ(cursorName(), "z.txt");
}

// Seven names go through a rename, a file creation and a folder creation, 21 attempts in all, and
// the three ways must give the same message for a name.
TEST_F(NamePrompts, RenameAndCreateNeverReplaceAndRefuseBadNames)
{
    // Three spaces are nothing once trimmed, and x/y would reach into another folder. A colon is
    // refused as well, although POSIX allows it in a name.
    const struct {
        const char *typed;
        QString message;
    } rows[] = {
        {"   ", "Invalid name"},          {"x/y", "Invalid name"},      {"x:y", "Invalid name"},
        {"..", "Invalid name"},           {"b.txt", "Already exists: b.txt"}, {"sub", "Already exists: sub"},
        {"dangling", "Already exists: dangling"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        // Cleared before each attempt, so that a message left by the one before cannot pass for
        // this one's.
        state->errorMessage = std::nullopt;
        rename("a.txt", row.typed);
        EXPECT_EQ(error(), row.message);
        EXPECT_EQ(dir.read("a.txt"), "a") << "nothing is moved";
        for (CreateItemKind kind : {CreateItemKind::file, CreateItemKind::folder}) {
            state->errorMessage = std::nullopt;
            create(kind, row.typed);
            EXPECT_EQ(error(), row.message);
        }
    }
    // A rename over b.txt would leave "a" in it, and a new file in its place would leave it empty.
    EXPECT_EQ(dir.read("b.txt"), "b");
    // A rename onto this name would have put a regular file where the link was.
    EXPECT_TRUE(FileSystemService::isSymbolicLink(dir("dangling"))) << "the dangling link is still a link";
}

TEST_F(NamePrompts, CreateMakesTheItemInThePanesFolderAndPutsTheCursorOnIt)
{
    // Only the outer blanks go: " new folder " becomes "new folder", with its inner space kept.
    const struct {
        CreateItemKind kind;
        const char *typed;
        const char *made;
    } rows[] = {
        {CreateItemKind::folder, " new folder ", "new folder"},
        {CreateItemKind::file, "zz empty.txt", "zz empty.txt"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.made);
        // The cursor entry plays no part, not even a folder under it.
        putCursorOn("sub");
        ops().beginCreateItemPrompt(row.kind);
        EXPECT_EQ(ops().createItemParentPath.get(), dir.path());
        // In the second row this also shows that the name typed for the folder is not carried
        // over.
        EXPECT_EQ(ops().createItemName.get(), "");
        ops().createItemName = row.typed;
        ops().confirmCreateItem();
        EXPECT_EQ(error(), "");
        EXPECT_TRUE(dir.exists(row.made));
        EXPECT_FALSE(dir.exists(QStringLiteral("sub/") + row.made));
        EXPECT_EQ(cursorName(), row.made);
    }
    EXPECT_TRUE(FileSystemPosix::isDirectory(dir("new folder")));
    EXPECT_EQ(dir.read("zz empty.txt"), "");
    EXPECT_EQ(ops().createItemParentPath.get(), dir.path()) << "kept after the prompt closed";
}

// The prompt opened first wins, tried in both directions: create and wildcard against an open
// rename, then rename against an open create.
TEST_F(NamePrompts, OnePromptAtATime)
{
    putCursorOn("a.txt");
    ops().beginRenamePrompt();
    ops().beginCreateItemPrompt(CreateItemKind::folder);
    EXPECT_FALSE(ops().isCreateItemPromptOpen()) << "K while the rename prompt is open does nothing";
    ops().beginWildcardTagPrompt();
    EXPECT_FALSE(ops().isWildcardPromptOpen);
    // Without this the create prompt below would be refused, and the second half would test
    // nothing.
    ops().endRenamePrompt();
    ops().beginCreateItemPrompt(CreateItemKind::file);
    ops().beginRenamePrompt();
    EXPECT_FALSE(ops().isRenamePromptOpen);
    EXPECT_EQ(ops().createItemKind.get(), CreateItemKind::file);
}

TEST_F(NamePrompts, ArchiveAndServerFoldersRefuseWhatOnlyLocalFoldersTake)
{
    FTPDirectoryLocation site;
    site.host = "example.org";
    const FilerLocation server = FilerLocation::ftp(site);
    const FilerLocation archive = FilerLocation::zip(dir.file("pack.zip"), QString());
    const struct {
        const char *label;
        FilerLocation location;
        // The openers differ in name and arguments, so a lambda gives them one signature for the
        // loop.
        std::function<void(FileOperations &)> open;
        QString message;
    } rows[] = {
        {"N in an archive", archive, [](FileOperations &o) { o.beginRenamePrompt(); }, "Cannot rename inside an archive"},
        {"K in an archive", archive, [](FileOperations &o) { o.beginCreateItemPrompt(CreateItemKind::folder); },
         "Cannot create folder inside an archive"},
        {"I in an archive", archive, [](FileOperations &o) { o.beginCreateItemPrompt(CreateItemKind::file); },
         "Cannot create file inside an archive"},
        {"A in an archive", archive, [](FileOperations &o) { o.beginAttributePrompt(); },
         "Cannot change attributes inside an archive"},
        {"Y on a server", server, [](FileOperations &o) { o.beginWildcardTagPrompt(); },
         "This is not available in an FTP folder."},
        {"A on a server", server, [](FileOperations &o) { o.beginAttributePrompt(); },
         "This is not available in an FTP folder."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        state->setLocation(row.location, PaneSide::left);
        // Cleared after the change of location, so that only what the opener reports is compared.
        state->errorMessage = std::nullopt;
        row.open(ops());
        EXPECT_EQ(error(), row.message);
        // Asks for any overlay at all, so one check serves the rename, create, attribute and
        // wildcard rows.
        EXPECT_FALSE(state->topOverlay().has_value()) << "no prompt opens";
    }
}
