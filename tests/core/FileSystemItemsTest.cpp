/*
 * Checks that creating, renaming, saving and re-attributing items does what was asked, or refuses
 * and leaves the disk as it was. Paths go in as LocalPath values built by at(), and results are
 * read back through dir, QFileInfo and lstat, so a call is not judged by its own answer alone.
 * Refusals are compared as text: refusal() runs a lambda and yields its error message, empty when
 * nothing was refused. The attribute tests also involve FileAccessMemory, which a listing fills
 * and a write must partly forget.
 */
#include "AccessLists.h"
#include "AccessMemoryFixture.h"
#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "Refusal.h"
#include "Services/Listing/FileSystemPosix.h"
#include "Services/Listing/FileSystemService.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {

using namespace FileSystemService;

class Items : public AccessMemoryFixture {
protected:
    // With no argument this is the test folder itself. LocalPath::fromString refuses relative
    // paths, so dir makes the path absolute first.
    LocalPath at(const QString &relative = {}) const { return LocalPath::fromString(dir(relative)); }
    mode_t modeOf(const QString &relative) const
    {
        // lstat looks at a link itself, not at its target. The mask drops the file type but keeps
        // the set-id and sticky bits. A missing item gives 0, just as mode 000 does, so expect a
        // nonzero mode when calling this.
        struct stat st;
        return ::lstat(QFile::encodeName(dir(relative)).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
};

} // namespace

TEST_F(Items, InvalidNamesAreRefused)
{
    dir.file("item");
    // Names are judged after trimming: " .. " becomes ".." and blanks alone become empty. A colon
    // is refused although Linux would accept it. The zero character is joined on as a QChar,
    // because a C string literal would end at it and leave the plain name "nul".
    for (const QString &name : {QString(""), QString("   \n"), QString("a/b"), QString("a:b"), QString("."), QString(".."),
                              QString(" .. "), QString("nul") + QChar(0) + "x"}) {
        EXPECT_EQ(refusal([&] { createDirectory(name, at()); }), "Invalid name") << name.toStdString();
        EXPECT_EQ(refusal([&] { createEmptyFile(name, at()); }), "Invalid name") << name.toStdString();
        EXPECT_EQ(refusal([&] { renameItem(at("item"), name); }), "Invalid name") << name.toStdString();
    }
    // Hidden entries are listed too, so a stray dot file would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"item"}));
}

TEST_F(Items, CreateTrimsTheNameAndNeverReplaces)
{
    EXPECT_EQ(createDirectory("  new folder \n", at()), at("new folder"));
    EXPECT_TRUE(QFileInfo(dir("new folder")).isDir());
    EXPECT_EQ(createEmptyFile(" new.txt ", at()), at("new.txt"));
    EXPECT_TRUE(QFileInfo(dir("new.txt")).isFile());
    EXPECT_EQ(QFileInfo(dir("new.txt")).size(), 0);

    dir.file("taken", "keep me");
    // The link's target does not exist, so a check that follows links would call the name free,
    // and an ordinary create would then make outside-target.
    dir.symlink("dangling", dir("outside-target"));
    for (const QString name : {"taken", "new folder", "dangling"}) {
        EXPECT_EQ(refusal([&] { createDirectory(name, at()); }), "Already exists: " + name);
        EXPECT_EQ(refusal([&] { createEmptyFile(name, at()); }), "Already exists: " + name);
    }
    EXPECT_EQ(dir.read("taken"), "keep me");
    // Nothing was created through the link.
    EXPECT_FALSE(dir.exists("outside-target"));

    EXPECT_EQ(refusal([&] { createEmptyFile("x", at("no-such-folder")); }), "Cannot create: x");
}

TEST_F(Items, RenameStaysInItsFolderAndNeverReplaces)
{
    dir.file("sub/old.txt", "data");
    dir.file("sub/other", "other");
    dir.symlink("sub/dangling", "nowhere");

    // A simple look for the target would find the item itself here and answer "Already exists".
    EXPECT_EQ(renameItem(at("sub/old.txt"), "old.txt"), at("sub/old.txt"));
    // A name with blanks of its own, confirmed unchanged, is left alone: trimming would rename
    // it, or refuse it beside the trimmed twin.
    dir.file("sub/padded ", "padded");
    dir.file("sub/ twin", "twin");
    dir.file("sub/twin", "other twin");
    EXPECT_EQ(renameItem(at("sub/padded "), "padded "), at("sub/padded "));
    EXPECT_EQ(refusal([&] { renameItem(at("sub/ twin"), " twin"); }), "");
    EXPECT_EQ(dir.read("sub/padded "), "padded");
    EXPECT_EQ(dir.read("sub/ twin"), "twin");
    for (const QString name : {"other", "dangling"}) {
        EXPECT_EQ(refusal([&] { renameItem(at("sub/old.txt"), name); }), "Already exists: " + name);
        EXPECT_EQ(dir.read("sub/old.txt"), "data");
    }
    EXPECT_EQ(dir.read("sub/other"), "other");
    EXPECT_EQ(renameItem(at("sub/old.txt"), " new.txt "), at("sub/new.txt"));
    EXPECT_EQ(dir.read("sub/new.txt"), "data");
    EXPECT_FALSE(dir.exists("sub/old.txt"));

    dir.folder("sub/folder");
    EXPECT_EQ(renameItem(at("sub/folder"), "renamed"), at("sub/renamed"));
    EXPECT_TRUE(QFileInfo(dir("sub/renamed")).isDir());
    EXPECT_FALSE(refusal([&] { renameItem(at("sub/missing"), "x"); }).isEmpty());
}

// The final steps must refuse on their own: an item can appear after the service looked. So they
// do where the file system knows no rename flags (sshfs and bindfs answer EINVAL) and the rename
// falls back to a look right before a plain one; a swap there takes three renames.
TEST_F(Items, FinalStepsNeverReplaceWhatAppearedMeanwhile)
{
    // Answers EINVAL whenever flags are passed and hands flagless calls to the system, so the
    // fallback also runs on a file system that does know the flags. An empty Call, used in the
    // other round, means the system's renameat2.
    const FlaggedRename::Call withoutFlags = [](int fromFolder, const char *from, int toFolder, const char *to, unsigned flags) {
        if (flags != 0) {
            errno = EINVAL;
            return -1;
        }
        return ::renameat(fromFolder, from, toFolder, to);
    };
    for (const bool flagsKnown : {true, false}) {
        SCOPED_TRACE(flagsKnown ? "the system's renameat2" : "a file system without rename flags");
        const FlaggedRename::Call call = flagsKnown ? FlaggedRename::Call() : withoutFlags;
        // Returns 0 or an errno value, not -1. AT_FDCWD has no effect because the paths are
        // absolute, and the temporaries behind constData() live until the call has returned.
        const auto renameTo = [&](const char *from, const char *to) {
            return FlaggedRename::withoutReplacing(AT_FDCWD, at(from).native().constData(), AT_FDCWD,
                                                   at(to).native().constData(), call);
        };
        dir.file("victim", "keep me");
        dir.file("source", "mine");
        dir.symlink("dangling", dir("link-target"));
        for (const char *target : {"victim", "dangling"}) {
            EXPECT_EQ(renameTo("source", target), EEXIST) << target;
            EXPECT_EQ(FileSystemPosix::createEmptyFileExclusively(at(target).native()), EEXIST) << target;
        }
        EXPECT_EQ(dir.read("victim"), "keep me");
        EXPECT_EQ(dir.read("source"), "mine");
        EXPECT_FALSE(dir.exists("link-target"));
        EXPECT_TRUE(FileSystemService::isSymbolicLink(dir("dangling")));

        EXPECT_EQ(renameTo("source", "free"), 0);
        EXPECT_EQ(dir.read("free"), "mine");
        EXPECT_EQ(FileSystemPosix::createEmptyFileExclusively(at("new").native()), 0);
        EXPECT_TRUE(dir.exists("new"));

        dir.folder("swapped/inner");
        // A file and a folder with content trade places, which a plain rename of one onto the
        // other could not do. The .aside path is the spare name for the three-rename fallback and
        // must be gone afterwards.
        EXPECT_EQ(FlaggedRename::renameAt(AT_FDCWD, at("free").native().constData(), AT_FDCWD,
                                          at("swapped").native().constData(), RENAME_EXCHANGE, at(".aside").native(), call),
                  0);
        EXPECT_EQ(dir.read("swapped"), "mine");
        EXPECT_TRUE(QFileInfo(dir("free/inner")).isDir());
        EXPECT_FALSE(dir.exists(".aside"));
        // The second round makes the same names again, so they must be free. After the swap the
        // folder is at free, which unlink cannot remove, hence the recursive removal.
        for (const char *made : {"victim", "dangling", "new", "swapped"})
            ::unlink(at(made).native().constData());
        QDir(dir("free")).removeRecursively();
    }
}

TEST_F(Items, AttributesForThePrompt)
{
    dir.file("f");
    // The set-uid bit tells the two results apart: modeBits keeps it as 04750, while modeString
    // shows the nine rights alone, rwx and not rws.
    dir.setMode("f", 04750);
    const QDateTime stamp(QDate(2024, 2, 29), QTime(23, 59, 58));
    dir.setModificationTime("f", stamp);
    const ItemAttributes a = itemAttributes(dir("f"));
    EXPECT_EQ(a.modeBits, 04750);
    EXPECT_EQ(a.modeString, "rwxr-x---");
    EXPECT_EQ(a.date, "24-02-29");
    EXPECT_EQ(a.time, "23:59:58");
    EXPECT_EQ(a.modificationDate, stamp);
    EXPECT_FALSE(a.owner.isEmpty());
    EXPECT_FALSE(a.group.isEmpty());
    EXPECT_FALSE(refusal([&] { itemAttributes(dir("missing")); }).isEmpty());
}

TEST_F(Items, PermissionTexts)
{
    // Accepted are nine letters in fixed places, the same with a leading d, - or l, or exactly
    // three octal digits, with blanks around them trimmed. So "-rw-r--r--" loses its first
    // character, and rw-, r--, r-- give 6, 4, 4, hence 0644. "0644" has a digit too many, and the
    // s in "rwsr-xr-x" is refused rather than dropped. Zero is a valid result, so refusal is
    // marked with -1.
    const struct {
        const char *text;
        int bits; // -1: refused
    } cases[] = {
        {"rwxr-xr-x", 0755}, {"drwxr-xr-x", 0755}, {"-rw-r--r--", 0644}, {"lrwxrwxrwx", 0777}, {"644", 0644},
        {" 750 ", 0750},     {"000", 0},            {"---------", 0},    {"rw-r--r-", -1},    {"RWXR-XR-X", -1},
        {"wrxr-xr-x", -1},   {"xrwr-xr-x", -1},     {"rwsr-xr-x", -1},   {"648", -1},         {"0644", -1},
        {"frwxr-xr-x", -1},  {"", -1},
    };
    for (const auto &c : cases) {
        if (c.bits < 0) {
            EXPECT_EQ(refusal([&] { parsePermissionBitsString(c.text); }), "Invalid mode (use rwxr-xr-x or octal 644)") << c.text;
        } else {
            EXPECT_EQ(parsePermissionBitsString(c.text), c.bits) << c.text;
        }
    }
}

TEST_F(Items, DateAndTimeTexts)
{
    // Spaces and tabs around either text are trimmed, but a trailing newline is refused, unlike in
    // item names. Impossible values such as 23-02-29, month 13 or hour 24 are refused too, not
    // rolled over.
    const struct {
        const char *date, *time;
        QDateTime expected; // invalid: refused
    } cases[] = {
        {"24-02-29", "23:59:59", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))},
        {" 24-02-29\t", "\t23:59:59 ", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))},
        // A 19yy reading would refuse this (1900 was no leap year) and move every date a century back.
        {"00-02-29", "00:00:00", QDateTime(QDate(2000, 2, 29), QTime(0, 0))},
        {"99-12-31", "12:00:00", QDateTime(QDate(2099, 12, 31), QTime(12, 0))},
        {"24-02-29", "23:59", {}},
        {"29.02.24", "23:59:59", {}},
        {"23-02-29", "10:00:00", {}},
        {"24-13-01", "10:00:00", {}},
        {"24-01-01", "24:00:00", {}},
        {"24-01-01\n", "10:00:00", {}},
        {"", "", {}},
    };
    for (const auto &c : cases) {
        if (!c.expected.isValid()) {
            EXPECT_EQ(refusal([&] { parseAttributeDateTime(c.date, c.time); }), "Invalid date/time (yy-MM-dd HH:mm:ss)")
                << c.date << " " << c.time;
        } else {
            EXPECT_EQ(parseAttributeDateTime(c.date, c.time), c.expected) << c.date << " " << c.time;
        }
    }
}

TEST_F(Items, WritingAttributesForgetsRememberedRights)
{
    dir.file("photos/2020/a.jpg");
    // This name begins with "photos" but lies outside that folder, so it catches a subtree match
    // that compares text without minding the slash.
    dir.file("photos-old/b.jpg");
    // Listing a folder remembers its rows, so each level is listed: photos comes from the top
    // folder, a.jpg from photos/2020.
    for (const QString &folder : {dir.path(), dir("photos"), dir("photos/2020"), dir("photos-old")})
        listDirectory(folder, false, FilerSortMode::name, false, false);
    // Without this the checks below would also pass on a memory that was not filled.
    ASSERT_TRUE(FileAccessMemory::cached(dir("photos/2020/a.jpg")));

    EXPECT_EQ(setPosixPermissions(at("photos"), 0750), PermissionChange::changed);
    EXPECT_EQ(modeOf("photos"), 0750u);
    EXPECT_FALSE(FileAccessMemory::cached(dir("photos")));
    EXPECT_FALSE(FileAccessMemory::cached(dir("photos/2020")));
    EXPECT_FALSE(FileAccessMemory::cached(dir("photos/2020/a.jpg")));
    EXPECT_TRUE(FileAccessMemory::cached(dir("photos-old")));

    listDirectory(dir.path(), false, FilerSortMode::name, false, false);
    ASSERT_TRUE(FileAccessMemory::cached(dir("photos")));
    const QDateTime stamp(QDate(2021, 3, 4), QTime(5, 6, 7));
    setModificationDate(at("photos"), stamp);
    EXPECT_EQ(QFileInfo(dir("photos")).lastModified(), stamp);
    EXPECT_FALSE(FileAccessMemory::cached(dir("photos")));

    EXPECT_FALSE(refusal([&] { setPosixPermissions(at("missing"), 0644); }).isEmpty());
    EXPECT_FALSE(refusal([&] { setModificationDate(at("missing"), stamp); }).isEmpty());
}

TEST_F(Items, WritingTextInAnEncoding)
{
    // The two UTF-16 forms start with a byte order mark, UTF-8 does not. The length 4 is given
    // because the bytes hold a zero: without it QByteArray would stop there and keep 3 bytes of
    // the first value and 2 of the second.
    const struct {
        TextFileEncoding encoding;
        QByteArray bytes;
    } cases[] = {
        {TextFileEncoding::utf16LE, QByteArray("\xFF\xFE\x41\x00", 4)},
        {TextFileEncoding::utf16BE, QByteArray("\xFE\xFF\x00\x41", 4)},
        {TextFileEncoding::utf8, QByteArray("A")},
    };
    for (const auto &c : cases) {
        writeText("A", at("a.txt"), c.encoding);
        EXPECT_EQ(dir.read("a.txt"), c.bytes) << TextFileEncodings::rawValue(c.encoding).toStdString();
    }

    // Replacing a file keeps its permissions, its extended attributes and its access list.
    dir.setMode("a.txt", 0600);
    const QByteArray file = Paths::toNative(dir("a.txt"));
    // Not every file system takes extended attributes or access lists. Each flag says whether the
    // setting worked; if not, the matching check below is skipped.
    const bool attributes = AccessLists::set(file, "user.origin", "here");
    const bool lists = AccessLists::set(file, AccessLists::accessName, AccessLists::withNamedUser(54321));
    const auto listBefore = AccessLists::get(file, AccessLists::accessName);
    writeText(QStringLiteral("日本"), at("a.txt"), TextFileEncoding::utf8);
    EXPECT_EQ(modeOf("a.txt"), lists ? 0640u : 0600u) << "the list's mask shows as the group bits";
    EXPECT_EQ(dir.read("a.txt"), QStringLiteral("日本").toUtf8());
    if (attributes) {
        EXPECT_EQ(AccessLists::get(file, "user.origin"), QByteArray("here"));
    }
    if (lists) {
        EXPECT_EQ(AccessLists::get(file, AccessLists::accessName), listBefore);
    }
}

TEST_F(Items, TextTheEncodingCannotHoldChangesNothing)
{
    // The message is looked up in the chosen language, so a fixed one is set. The last check in
    // the catch block fails if the bare key comes back instead of a text.
    SettingsStore::shared().set("appLanguage", QStringLiteral("english"));
    dir.file("old.txt", "old");
    try {
        writeText(QStringLiteral("日本"), at("old.txt"), TextFileEncoding::windows1252);
        ADD_FAILURE() << "wrote text that Windows-1252 cannot hold";
    } catch (const FileSystemError &e) {
        EXPECT_EQ(e.kind(), FileSystemError::Kind::encodeFailed);
        EXPECT_TRUE(e.message().contains("Windows-1252")) << e.message().toStdString();
        EXPECT_NE(e.message(), "save.encoding_unsupported");
    }
    EXPECT_EQ(dir.read("old.txt"), "old");
    // Hidden files are included, so a temporary file left by the failed save would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"old.txt"}));
    EXPECT_FALSE(refusal([&] { writeText("x", at("no-such-folder/x.txt"), TextFileEncoding::utf8); }).isEmpty());
}

// An empty path from a caller used to become "/" on its way to chmod, rename or the trash.
TEST_F(Items, OnlyAbsolutePathsAndPlainNamesReachTheDisk)
{
    for (const QString &path : {QString(""), QString("relative/x"), QString("./x"), QString("/a") + QChar(0) + "b"}) {
        try {
            LocalPath::fromString(path);
            ADD_FAILURE() << "accepted " << path.toStdString();
        } catch (const FileSystemError &e) {
            EXPECT_EQ(e.kind(), FileSystemError::Kind::invalidPath) << path.toStdString();
        }
    }
    // The double slash, ".", "c/.." and the trailing slash drop out in turn, leaving /a/b/d. Above
    // the root there is nothing to climb to, so "/.." stays "/".
    EXPECT_EQ(LocalPath::fromString("/a//b/./c/../d/").path(), "/a/b/d");
    EXPECT_EQ(LocalPath::fromString("/..").path(), "/");
    EXPECT_EQ(at().child("x").parent(), at());
    EXPECT_EQ(LocalPath::fromString("/").parent().path(), "/");
    EXPECT_EQ(LocalPath::fromString("/a/b.txt").lastComponent(), "b.txt");
    for (const QString &name : {QString(""), QString("."), QString(".."), QString("a/b"), QString("/etc"), QString("a") + QChar(0)})
        EXPECT_EQ(refusal([&] { at().child(name); }), "Invalid name") << name.toStdString();
}

// A link has no mode of its own on Linux; writing a link's attributes back must not reach the
// file it leads to.
TEST_F(Items, AttributeWritesNeverFollowALink)
{
    dir.file("secret.txt", "key");
    dir.setMode("secret.txt", 0600);
    const QDateTime secretDate(QDate(2020, 1, 2), QTime(3, 4, 5));
    dir.setModificationTime("secret.txt", secretDate);
    dir.symlink("link", "secret.txt");

    const ItemAttributes read = itemAttributes(dir("link"));
    EXPECT_EQ(read.modeBits, 0777);
    // The link itself reports 0777. A chmod that followed it would open the 0600 file to everyone,
    // so the mode is left alone and the result says so instead of an error.
    EXPECT_EQ(setPosixPermissions(at("link"), read.modeBits), PermissionChange::symbolicLinkKept);
    // This date differs from secretDate, so a write that followed the link would show in the file.
    // Unlike its mode, a link's own date can be set.
    const QDateTime linkDate(QDate(2022, 6, 7), QTime(8, 9, 10));
    setModificationDate(at("link"), linkDate);

    EXPECT_EQ(modeOf("secret.txt"), 0600u);
    EXPECT_EQ(QFileInfo(dir("secret.txt")).lastModified(), secretDate);
    EXPECT_EQ(itemAttributes(dir("link")).modificationDate, linkDate);
    EXPECT_TRUE(FileSystemService::isSymbolicLink(dir("link")));

    // A dangling link is no failure either.
    dir.symlink("dangling", "nowhere");
    EXPECT_EQ(setPosixPermissions(at("dangling"), 0644), PermissionChange::symbolicLinkKept);
    setModificationDate(at("dangling"), linkDate);
    EXPECT_FALSE(dir.exists("nowhere"));
}

TEST_F(Items, SavingThroughALinkKeepsTheLink)
{
    dir.file("real.txt", "old");
    dir.setMode("real.txt", 0640);
    dir.symlink("alias.txt", "real.txt");
    // A save that put a new file in place of the given path would turn the alias into a plain
    // file, so the text has to land in real.txt.
    writeText("new", at("alias.txt"), TextFileEncoding::utf8);
    EXPECT_TRUE(FileSystemService::isSymbolicLink(dir("alias.txt")));
    EXPECT_EQ(dir.read("real.txt"), "new");
    EXPECT_EQ(modeOf("real.txt"), 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList({"alias.txt", "real.txt"}));
}
