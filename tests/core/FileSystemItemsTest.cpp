#include "AccessMemoryFixture.h"
#include "Services/FileSystemPosix.h"
#include "Services/FileSystemService.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <functional>
#include <sys/stat.h>

namespace {

using namespace FileSystemService;

class Items : public AccessMemoryFixture {
protected:
    // Runs the call and returns the message of the FileSystemError it throws (empty when none).
    static QString refusal(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const FileSystemError &e) {
            return e.message();
        }
        return {};
    }
    mode_t modeOf(const QString &relative) const
    {
        struct stat st;
        return ::lstat(QFile::encodeName(dir(relative)).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
};

// Sets an environment variable for the life of the guard.
struct EnvGuard {
    QByteArray name, saved;
    bool had;
    EnvGuard(const char *n, const QByteArray &value) : name(n), saved(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) { qputenv(n, value); }
    ~EnvGuard() { had ? qputenv(name.constData(), saved) : qunsetenv(name.constData()); }
};

} // namespace

TEST_F(Items, InvalidNamesAreRefused)
{
    dir.file("item");
    for (const QString name : {"", "   \n", "a/b", "a:b", ".", "..", " .. "}) {
        EXPECT_EQ(refusal([&] { createDirectory(name, dir.path()); }), "Invalid name") << name.toStdString();
        EXPECT_EQ(refusal([&] { createEmptyFile(name, dir.path()); }), "Invalid name") << name.toStdString();
        EXPECT_EQ(refusal([&] { renameItem(dir("item"), name); }), "Invalid name") << name.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"item"}));
}

TEST_F(Items, CreateTrimsTheNameAndNeverReplaces)
{
    EXPECT_EQ(createDirectory("  new folder \n", dir.path()), dir("new folder"));
    EXPECT_TRUE(QFileInfo(dir("new folder")).isDir());
    EXPECT_EQ(createEmptyFile(" new.txt ", dir.path()), dir("new.txt"));
    EXPECT_TRUE(QFileInfo(dir("new.txt")).isFile());
    EXPECT_EQ(QFileInfo(dir("new.txt")).size(), 0);

    dir.file("taken", "keep me");
    dir.symlink("dangling", dir("outside-target"));
    for (const QString name : {"taken", "new folder", "dangling"}) {
        EXPECT_EQ(refusal([&] { createDirectory(name, dir.path()); }), "Already exists: " + name);
        EXPECT_EQ(refusal([&] { createEmptyFile(name, dir.path()); }), "Already exists: " + name);
    }
    EXPECT_EQ(dir.read("taken"), "keep me");
    // Nothing was created through the link.
    EXPECT_FALSE(dir.exists("outside-target"));

    EXPECT_EQ(refusal([&] { createEmptyFile("x", dir("no-such-folder")); }), "Cannot create: x");
}

TEST_F(Items, RenameStaysInItsFolderAndNeverReplaces)
{
    dir.file("sub/old.txt", "data");
    dir.file("sub/other", "other");
    dir.symlink("sub/dangling", "nowhere");

    EXPECT_EQ(renameItem(dir("sub/old.txt"), "old.txt"), dir("sub/old.txt"));
    for (const QString name : {"other", "dangling"}) {
        EXPECT_EQ(refusal([&] { renameItem(dir("sub/old.txt"), name); }), "Already exists: " + name);
        EXPECT_EQ(dir.read("sub/old.txt"), "data");
    }
    EXPECT_EQ(dir.read("sub/other"), "other");
    EXPECT_EQ(renameItem(dir("sub/old.txt"), " new.txt "), dir("sub/new.txt"));
    EXPECT_EQ(dir.read("sub/new.txt"), "data");
    EXPECT_FALSE(dir.exists("sub/old.txt"));

    dir.folder("sub/folder");
    EXPECT_EQ(renameItem(dir("sub/folder"), "renamed"), dir("sub/renamed"));
    EXPECT_TRUE(QFileInfo(dir("sub/renamed")).isDir());
    EXPECT_FALSE(refusal([&] { renameItem(dir("sub/missing"), "x"); }).isEmpty());
}

// The final steps must refuse on their own: an item can appear after the service looked.
TEST_F(Items, FinalStepsNeverReplaceWhatAppearedMeanwhile)
{
    dir.file("victim", "keep me");
    dir.file("source", "mine");
    dir.symlink("dangling", dir("link-target"));
    for (const char *target : {"victim", "dangling"}) {
        EXPECT_EQ(FileSystemPosix::renameWithoutReplacing(dir("source"), dir(target)), EEXIST) << target;
        EXPECT_EQ(FileSystemPosix::createEmptyFileExclusively(dir(target)), EEXIST) << target;
    }
    EXPECT_EQ(dir.read("victim"), "keep me");
    EXPECT_EQ(dir.read("source"), "mine");
    EXPECT_FALSE(dir.exists("link-target"));
    EXPECT_TRUE(FileSystemService::isSymbolicLink(dir("dangling")));

    EXPECT_EQ(FileSystemPosix::renameWithoutReplacing(dir("source"), dir("free")), 0);
    EXPECT_EQ(dir.read("free"), "mine");
    EXPECT_EQ(FileSystemPosix::createEmptyFileExclusively(dir("new")), 0);
    EXPECT_TRUE(dir.exists("new"));
}

// Qt puts the "trash" into the working folder and reports success when the data folder is missing.
TEST_F(Items, TrashGoesToTheDataFolderEvenWhenItDidNotExist)
{
    TestDir home;
    EnvGuard homeGuard("HOME", QFile::encodeName(home.path()));
    EnvGuard dataGuard("XDG_DATA_HOME", QFile::encodeName(home("share")));
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_TRUE(dataHome.startsWith(home.path())) << dataHome.toStdString();
    ASSERT_FALSE(QFileInfo::exists(dataHome));

    dir.file("doomed.txt", "bye");
    trashItem(dir("doomed.txt"));
    EXPECT_FALSE(dir.exists("doomed.txt"));
    EXPECT_EQ(QFile(dataHome + "/Trash/files/doomed.txt").size(), 3);
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/doomed.txt"));

    EXPECT_FALSE(refusal([&] { trashItem(dir("missing")); }).isEmpty());
}

TEST_F(Items, AttributesForThePrompt)
{
    dir.file("f");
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
    dir.file("photos-old/b.jpg");
    for (const QString &folder : {dir.path(), dir("photos"), dir("photos/2020"), dir("photos-old")})
        listDirectory(folder, false, FilerSortMode::name, false, false);
    ASSERT_TRUE(FileAccessMemory::cached(dir("photos/2020/a.jpg")));

    setPosixPermissions(dir("photos"), 0750);
    EXPECT_EQ(modeOf("photos"), 0750u);
    EXPECT_FALSE(FileAccessMemory::cached(dir("photos")));
    EXPECT_FALSE(FileAccessMemory::cached(dir("photos/2020")));
    EXPECT_FALSE(FileAccessMemory::cached(dir("photos/2020/a.jpg")));
    EXPECT_TRUE(FileAccessMemory::cached(dir("photos-old")));

    listDirectory(dir.path(), false, FilerSortMode::name, false, false);
    ASSERT_TRUE(FileAccessMemory::cached(dir("photos")));
    const QDateTime stamp(QDate(2021, 3, 4), QTime(5, 6, 7));
    setModificationDate(dir("photos"), stamp);
    EXPECT_EQ(QFileInfo(dir("photos")).lastModified(), stamp);
    EXPECT_FALSE(FileAccessMemory::cached(dir("photos")));

    EXPECT_FALSE(refusal([&] { setPosixPermissions(dir("missing"), 0644); }).isEmpty());
    EXPECT_FALSE(refusal([&] { setModificationDate(dir("missing"), stamp); }).isEmpty());
}

TEST_F(Items, WritingTextInAnEncoding)
{
    const struct {
        TextFileEncoding encoding;
        QByteArray bytes;
    } cases[] = {
        {TextFileEncoding::utf16LE, QByteArray("\xFF\xFE\x41\x00", 4)},
        {TextFileEncoding::utf16BE, QByteArray("\xFE\xFF\x00\x41", 4)},
        {TextFileEncoding::utf8, QByteArray("A")},
    };
    for (const auto &c : cases) {
        writeText("A", dir("a.txt"), c.encoding);
        EXPECT_EQ(dir.read("a.txt"), c.bytes) << TextFileEncodings::rawValue(c.encoding).toStdString();
    }

    // Replacing a file keeps its permissions.
    dir.setMode("a.txt", 0600);
    writeText(QStringLiteral("日本"), dir("a.txt"), TextFileEncoding::utf8);
    EXPECT_EQ(modeOf("a.txt"), 0600u);
    EXPECT_EQ(dir.read("a.txt"), QStringLiteral("日本").toUtf8());
}

TEST_F(Items, TextTheEncodingCannotHoldChangesNothing)
{
    SettingsStore::shared().set("appLanguage", QStringLiteral("english"));
    dir.file("old.txt", "old");
    try {
        writeText(QStringLiteral("日本"), dir("old.txt"), TextFileEncoding::windows1252);
        ADD_FAILURE() << "wrote text that Windows-1252 cannot hold";
    } catch (const FileSystemError &e) {
        EXPECT_EQ(e.kind(), FileSystemError::Kind::encodeFailed);
        EXPECT_TRUE(e.message().contains("Windows-1252")) << e.message().toStdString();
        EXPECT_NE(e.message(), "save.encoding_unsupported");
    }
    EXPECT_EQ(dir.read("old.txt"), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"old.txt"}));
    EXPECT_FALSE(refusal([&] { writeText("x", dir("no-such-folder/x.txt"), TextFileEncoding::utf8); }).isEmpty());
}
