/*
 * Checks what a folder listing says about its items: which rows appear, in what order, and with
 * what kind, size, date, mode, owner and link target. Tests build items through dir, call list()
 * and look rows up by name; the helpers for links and typed folder paths are called directly.
 * Rights come from a memory that the first reading of a path fills, so a test must set modes
 * before it lists, or invalidate the path before it looks again.
 */
#include "AccessMemoryFixture.h"
#include "Models/FilerSortMode.h"
#include "Models/Paths.h"
#include "Platform/AccountNames.h"
#include "Services/Listing/FileSystemService.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace FileSystemService;

class Listing : public AccessMemoryFixture {
protected:
    // The result refers into rows, so that list must outlive it; with a temporary list the value
    // has to be read or copied in the same statement. An absent name records a failure and yields
    // a static empty entry, so the checks after it still have something to read.
    static const FileEntry &row(const QList<FileEntry> &rows, const QString &name)
    {
        for (const FileEntry &e : rows)
            if (e.name == name)
                return e;
        static FileEntry missing;
        ADD_FAILURE() << "no row " << name.toStdString();
        return missing;
    }
};

} // namespace

TEST_F(Listing, RowsCarryKindSizeDateModeOwnerAndLinkTarget)
{
    const QDateTime stamp(QDate(2023, 5, 6), QTime(7, 8, 9));
    dir.folder("sub");
    dir.setMode("sub", 0750);
    dir.file("a.txt", "hello");
    dir.setMode("a.txt", 0640);
    dir.setModificationTime("a.txt", stamp);
    dir.file("x.ZIP");
    dir.file("y.tar.gz");
    dir.file("z.lzh");
    dir.file("plain.gz");
    dir.symlink("lnk", "a.txt");
    dir.symlink("dead", "nowhere");
    dir.file(".hidden");

    const QList<FileEntry> rows = list(dir.path());
    // The parent row leads, folders follow, then the rest by name. Links count with the files,
    // which is why dead and lnk stand among them.
    EXPECT_EQ(names(rows), QStringList({"..", "sub", "a.txt", "dead", "lnk", "plain.gz", "x.ZIP", "y.tar.gz", "z.lzh"}));

    const FileEntry &parent = rows.first();
    EXPECT_TRUE(parent.isParent);
    EXPECT_TRUE(parent.isDirectory);
    // The parent row's id is made from the folder being listed, its url from the folder above. Its
    // mode and owner are expected as fixed texts, wherever the test folder lies.
    EXPECT_EQ(parent.id, "parent:" + dir.path());
    EXPECT_EQ(parent.url, QFileInfo(dir.path()).absolutePath());
    EXPECT_EQ(parent.permissionMode(), "drwx------");
    EXPECT_EQ(parent.ownerName(), "-");
    EXPECT_FALSE(parent.size);
    EXPECT_TRUE(parent.modificationDate);

    const QString me = AccountNames::userName(::getuid());
    const FileEntry &sub = row(rows, "sub");
    EXPECT_TRUE(sub.isDirectory);
    EXPECT_FALSE(sub.size);
    EXPECT_EQ(sub.permissionMode(), "drwxr-x---");
    EXPECT_EQ(sub.id, dir("sub"));
    EXPECT_EQ(sub.url, dir("sub"));

    const FileEntry &file = row(rows, "a.txt");
    EXPECT_FALSE(file.isDirectory);
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(file.modificationDate, stamp);
    EXPECT_EQ(file.permissionMode(), "-rw-r-----");
    EXPECT_EQ(file.ownerName(), me);
    EXPECT_NE(file.groupName(), "");
    EXPECT_EQ(file.localizedName, "a.txt");
    EXPECT_FALSE(file.isZipArchive);
    EXPECT_FALSE(file.linkTargetPath());

    const FileEntry &link = row(rows, "lnk");
    EXPECT_FALSE(link.isDirectory);
    EXPECT_TRUE(link.permissionMode().startsWith('l'));
    // The target is the text stored in the link, not a resolved path, so a dead link has one as
    // well.
    EXPECT_EQ(link.linkTargetPath(), "a.txt");
    EXPECT_EQ(row(rows, "dead").linkTargetPath(), "nowhere");

    // The flag covers more than zip: .tar.gz and .lzh count too, upper case included, while .gz
    // alone does not. The mode still starts with the dash of a plain file.
    for (const char *archive : {"x.ZIP", "y.tar.gz", "z.lzh"}) {
        EXPECT_TRUE(row(rows, archive).isZipArchive) << archive;
        EXPECT_TRUE(row(rows, archive).permissionMode().startsWith('-')) << archive;
    }
    EXPECT_FALSE(row(rows, "plain.gz").isZipArchive);
}

TEST_F(Listing, HiddenRowsOnlyOnRequest)
{
    dir.file(".hidden");
    dir.file("shown");
    EXPECT_EQ(names(list(dir.path())), QStringList({"..", "shown"}));
    const QList<FileEntry> all = list(dir.path(), true);
    EXPECT_EQ(names(all), QStringList({"..", ".hidden", "shown"}));
    EXPECT_TRUE(row(all, ".hidden").isHidden);
    EXPECT_FALSE(row(all, "shown").isHidden);
}

TEST_F(Listing, EmptyFolderRootAndRefusals)
{
    dir.folder("empty");
    EXPECT_EQ(names(list(dir("empty"))), QStringList({".."}));

    const QList<FileEntry> root = list("/");
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(std::none_of(root.begin(), root.end(), [](const FileEntry &e) { return e.isParent; }));

    dir.file("file");
    for (const QString &path : {dir("missing"), dir("file")}) {
        try {
            list(path);
            ADD_FAILURE() << "listed " << path.toStdString();
        } catch (const FileSystemError &e) {
            EXPECT_EQ(e.kind(), FileSystemError::Kind::notADirectory);
            EXPECT_EQ(e.message(), "Not a directory: " + path);
        }
    }
}

TEST_F(Listing, RightsComeFromTheOwnerBitsOnly)
{
    // A folder needs both read and search for the owner to count as readable, so 0400 gives false
    // and 0500 true. Group and other bits add nothing: 0077 and 0066 give no rights. The expected
    // values follow from the bits alone, so they are the same when root runs the test.
    struct Case {
        const char *name;
        bool folder;
        mode_t mode;
        bool readable, writable;
    } const cases[] = {
        {"dir-r-only", true, 0400, false, false},
        {"dir-r-x", true, 0500, true, false},
        {"dir-rwx", true, 0700, true, true},
        {"dir-others-only", true, 0077, false, false},
        {"file-r", false, 0400, true, false},
        {"file-w", false, 0200, false, true},
        {"file-group-other", false, 0066, false, false},
    };
    for (const Case &c : cases) {
        c.folder ? dir.folder(c.name) : dir.file(c.name);
    }
    // This comes before the first listing, because that one remembers the rights it finds.
    for (const Case &c : cases)
        dir.setMode(c.name, c.mode);
    const QList<FileEntry> rows = list(dir.path());
    for (const Case &c : cases) {
        EXPECT_EQ(row(rows, c.name).isReadable, c.readable) << c.name;
        EXPECT_EQ(row(rows, c.name).isWritable, c.writable) << c.name;
    }
    for (const Case &c : cases)
        dir.setMode(c.name, 0700);
}

// The first letter of the mode says the kind as `ls -l` does; a pipe is no plain file.
TEST_F(Listing, TheModeShowsTheKindOfSpecialFiles)
{
    dir.fifo("pipe");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(dir("sock"));
    // sun_path is a short fixed array. Strictly less leaves room for the closing zero, which the
    // {} above already put there.
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // bind creates the socket's file, and closing the descriptor does not remove it, so it is
    // still there for the listing.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(sock);

    const QList<FileEntry> rows = list(dir.path());
    EXPECT_EQ(row(rows, "pipe").permissionMode().left(1), "p");
    EXPECT_EQ(row(rows, "sock").permissionMode().left(1), "s");

    // Devices: whatever /dev holds, each row's letter follows the item's own kind.
    const QList<FileEntry> devices = list("/dev");
    int checked = 0;
    for (const FileEntry &e : devices) {
        struct stat st;
        if (e.isParent || ::lstat(QFile::encodeName(e.url).constData(), &st) != 0)
            continue;
        // An item has one kind, so at most one test holds; a plain file matches none and keeps the
        // dash. Since lstat was used, a link in /dev counts as l, whatever it leads to.
        const std::pair<bool, char> kinds[] = {{S_ISCHR(st.st_mode), 'c'}, {S_ISBLK(st.st_mode), 'b'},
                                               {S_ISDIR(st.st_mode), 'd'}, {S_ISLNK(st.st_mode), 'l'},
                                               {S_ISFIFO(st.st_mode), 'p'}, {S_ISSOCK(st.st_mode), 's'}};
        char expected = '-';
        for (const auto &[is, letter] : kinds)
            if (is)
                expected = letter;
        EXPECT_EQ(e.permissionMode().at(0), QLatin1Char(expected)) << e.name.toStdString();
        checked += S_ISCHR(st.st_mode);
    }
    EXPECT_GT(checked, 0) << "/dev/null at least";
}

TEST_F(Listing, PermissionTextShowsNineBitsOnly)
{
    // Bits above 0777 are dropped: 04755 reads like 0755 and 01640 like 0640. 0421 puts a
    // different right in each group, r, w and x, so swapped groups or letters would show.
    const struct {
        quint16 bits;
        const char *text;
    } cases[] = {{04755, "rwxr-xr-x"}, {0, "---------"}, {0777, "rwxrwxrwx"}, {01640, "rw-r-----"}, {0421, "r---w---x"}};
    for (const auto &c : cases)
        EXPECT_EQ(permissionBitsString(c.bits), c.text) << std::oct << c.bits;
}

TEST_F(Listing, AttributesOfUnreadableItemsFallBackAndStay)
{
    // Nothing has these names yet, so the status cannot be read and the first letter comes from
    // the flags passed: l for a link, d for a folder or an archive, otherwise a dash. An archive
    // that can be read shows a dash instead, as x.ZIP does in the first test.
    const struct {
        const char *name;
        bool folder, zip, link;
        const char *mode;
    } cases[] = {
        {"gone-link", false, false, true, "l---------"},
        {"gone.zip", false, true, false, "d---------"},
        {"gone-dir", true, false, false, "d---------"},
        {"gone-file", false, false, false, "----------"},
    };
    for (const auto &c : cases) {
        const ListingAttributes a = listingAttributes(dir(c.name), c.folder, c.zip, c.link);
        EXPECT_EQ(a, (ListingAttributes{false, false, c.mode, "-", "-"})) << c.name;
    }
    // The fallback is remembered like any record until the path is invalidated.
    dir.file("gone-file");
    EXPECT_EQ(listingAttributes(dir("gone-file"), false, false, false).mode, "----------");
    FileAccessMemory::invalidateSubtree(dir("gone-file"));
    EXPECT_NE(listingAttributes(dir("gone-file"), false, false, false).mode, "----------");
}

TEST_F(Listing, RememberedRightsStayUntilInvalidated)
{
    dir.file("f");
    dir.setMode("f", 0644);
    EXPECT_TRUE(row(list(dir.path()), "f").isWritable);
    dir.setMode("f", 0444);
    // The disk says 0444 now, but the remembered record answers. A mode changed without the
    // service goes unseen until the path is invalidated; doing that for the folder covers f as
    // well.
    EXPECT_TRUE(row(list(dir.path()), "f").isWritable);
    FileAccessMemory::invalidateSubtree(dir.path());
    const FileEntry after = row(list(dir.path()), "f");
    EXPECT_FALSE(after.isWritable);
    EXPECT_EQ(after.permissionMode(), "-r--r--r--");
}

// Files that disappear while the folder is read must not fail the listing. The churn cannot be
// timed exactly, but the listing may never throw, so the test can only miss the fault, not invent it.
TEST_F(Listing, EntriesVanishingDuringTheReadAreSkipped)
{
    for (int i = 0; i < 3000; ++i)
        dir.file(QStringLiteral("keep-%1").arg(i));
    std::atomic<bool> stop{false};
    const QByteArray churn = QFile::encodeName(dir("churn-"));
    std::thread writer([&] {
        // Even rounds create 200 files and odd rounds remove them. Errors are ignored, as the
        // names just have to come and go.
        for (int round = 0; !stop; ++round) {
            for (int i = 0; i < 200; ++i) {
                const QByteArray name = churn + QByteArray::number(i);
                if (round % 2 == 0) {
                    const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                    if (fd >= 0)
                        ::close(fd);
                } else {
                    ::unlink(name.constData());
                }
            }
        }
    });
    int kept = 0;
    for (int i = 0; i < 60; ++i) {
        try {
            const QList<FileEntry> rows = list(dir.path());
            kept = int(std::count_if(rows.begin(), rows.end(), [](const FileEntry &e) { return e.name.startsWith("keep-"); }));
            ASSERT_EQ(kept, 3000);
        } catch (const FileSystemError &e) {
            // FAIL leaves the test at once, and destroying a thread that is still joinable ends
            // the program, so the writer is stopped and joined first.
            stop = true;
            writer.join();
            FAIL() << e.message().toStdString();
        }
    }
    stop = true;
    writer.join();
}

// A big folder is read block by block while other threads read the items' status: every item
// must come once, with its own facts, in the one sorted order, hidden ones only when asked.
TEST_F(Listing, ABigFolderReadInBlocksHasEveryItemOnceWithItsOwnFacts)
{
    // Long names fill the system's blocks of names quickly: several blocks, several threads.
    const QString stem = QStringLiteral("an-item-with-a-name-long-enough-to-fill-blocks-quickly-");
    struct Made {
        QString name;
        QString mode;
        std::optional<qint64> size;
        std::optional<QString> target;
    };
    QList<Made> made;
    // Hidden names cut across the kinds: 970 is a hidden folder, 890 a hidden link. 97 is tested
    // first, so 0 is a folder although 89 divides it too. Plain files vary in size and mode: 13
    // has 6 bytes and 0644, 16 has 2 bytes and 0600.
    for (int i = 0; i < 6000; ++i) {
        const QString name = (i % 10 == 0 ? "." : "") + stem + QString::number(i);
        if (i % 97 == 0) {
            dir.folder(name);
            dir.setMode(name, 0700);
            made.append({name, "drwx------", std::nullopt, std::nullopt});
        } else if (i % 89 == 0) {
            dir.symlink(name, "target-" + QString::number(i));
            // A link's size is the length of its target text: target-890 gives 10.
            made.append({name, "lrwxrwxrwx", qint64(QString("target-%1").arg(i).size()), "target-" + QString::number(i)});
        } else {
            dir.file(name, QByteArray(i % 7, 'x'));
            dir.setMode(name, i % 2 ? 0644 : 0600);
            made.append({name, i % 2 ? "-rw-r--r--" : "-rw-------", i % 7, std::nullopt});
        }
    }
    // 600 of the 6000 names start with a dot, so the first round expects 6001 rows and the second
    // 5401, the parent row included.
    for (const bool includeHidden : {true, false}) {
        SCOPED_TRACE(includeHidden ? "with hidden items" : "without hidden items");
        QList<Made> expected;
        for (const Made &m : made)
            if (includeHidden || !m.name.startsWith('.'))
                expected.append(m);
        // Folders come first, then names by compareNames. Borrowing that function keeps the test
        // about the merged order and not about how two names compare.
        std::stable_sort(expected.begin(), expected.end(), [](const Made &a, const Made &b) {
            const bool aFolder = a.mode.startsWith('d'), bFolder = b.mode.startsWith('d');
            if (aFolder != bFolder)
                return aFolder;
            return FilerSortModes::compareNames(a.name, b.name) < 0;
        });
        const QList<FileEntry> rows = list(dir.path(), includeHidden);
        // This has to stop the test on failure, because the loop below indexes rows by i + 1.
        ASSERT_EQ(rows.size(), expected.size() + 1);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const FileEntry &row = rows[i + 1];
            const Made &m = expected[i];
            ASSERT_EQ(row.name, m.name) << "row " << i + 1;
            EXPECT_EQ(row.url, dir(m.name));
            EXPECT_EQ(row.isHidden, m.name.startsWith('.'));
            EXPECT_EQ(row.permissionMode(), m.mode) << m.name.toStdString();
            EXPECT_EQ(row.size, m.size) << m.name.toStdString();
            EXPECT_EQ(row.linkTargetPath(), m.target) << m.name.toStdString();
        }
    }
}

TEST_F(Listing, LinksAreFollowedOnlyWhenAsked)
{
    dir.folder("target");
    dir.file("target/file");
    dir.symlink("to-dir", "target");
    dir.symlink("to-file", "target/file");
    dir.symlink("broken", "nowhere");
    EXPECT_TRUE(isSymbolicLink(dir("to-dir")));
    EXPECT_FALSE(isSymbolicLink(dir("target")));
    // Following gives the resolved absolute path, while symbolicLinkTargetPath gives the stored
    // text, target/file. Both answer with an empty optional for something that is no link.
    EXPECT_EQ(followSymbolicLink(dir("to-dir")), (SymbolicLinkFollow{SymbolicLinkFollow::Kind::directory, dir("target")}));
    EXPECT_EQ(followSymbolicLink(dir("to-file")), (SymbolicLinkFollow{SymbolicLinkFollow::Kind::file, dir("target/file")}));
    EXPECT_EQ(followSymbolicLink(dir("broken"))->kind, SymbolicLinkFollow::Kind::broken);
    EXPECT_FALSE(followSymbolicLink(dir("target")));
    EXPECT_EQ(symbolicLinkTargetPath(dir("to-file")), "target/file");
    EXPECT_FALSE(symbolicLinkTargetPath(dir("target")));
    EXPECT_FALSE(isFilePackage(dir("target")));
}

TEST_F(Listing, TypedFolderPaths)
{
    dir.folder("base/sub");
    dir.file("base/file");
    dir.symlink("alias", "base");
    const QString base = dir("base");
    // Blank text means the base, and without a base it is refused. Relative text is joined to the
    // base, so ".." gives the test folder. A file is refused as notADirectory, a missing item as
    // invalidDestination. In the initialisers base is the variable above, not the field.
    struct Case {
        QString typed;
        std::optional<QString> base;
        QString expected;                               // when it resolves
        std::optional<FileSystemError::Kind> refusal;   // when it is refused
    } const cases[] = {
        {"", base, base, {}},
        {"  \n", base, base, {}},
        {"sub", base, dir("base/sub"), {}},
        {" sub/ ", base, dir("base/sub"), {}},
        {"..", base, dir.path(), {}},
        {dir("base/sub"), std::nullopt, dir("base/sub"), {}},
        {dir("alias"), base, base, {}}, // the same folder through a link gives the base itself
        {"~", std::nullopt, QDir::homePath(), {}},
        {"file", base, {}, FileSystemError::Kind::notADirectory},
        {"missing", base, {}, FileSystemError::Kind::invalidDestination},
        {"", std::nullopt, {}, FileSystemError::Kind::invalidDestination},
    };
    for (const Case &c : cases) {
        // A returned path requires an empty refusal and the expected text. A throw requires the
        // listed kind; where no refusal is listed, the empty optional makes the comparison fail.
        try {
            const QString got = resolveExistingDirectory(c.typed, c.base);
            EXPECT_FALSE(c.refusal) << c.typed.toStdString();
            EXPECT_EQ(got, c.expected) << c.typed.toStdString();
        } catch (const FileSystemError &e) {
            EXPECT_EQ(std::optional(e.kind()), c.refusal) << c.typed.toStdString() << ": " << e.message().toStdString();
        }
    }
    EXPECT_EQ(canonicalDirectoryPath("/"), "/");
    EXPECT_EQ(canonicalDirectoryPath(dir("alias")), base);
}

// A row's name shares its path's characters; it must still behave as a string of its own,
// whatever bytes the name holds.
TEST_F(Listing, NamesAreWholeStringsOfTheirOwn)
{
    // The third name is not valid UTF-8, where the byte FF cannot occur. Its literal is split
    // because the b after \xff would be read as another hex digit.
    const QByteArray nativeNames[] = {"plain.txt", QStringLiteral("Grüße ✓.md").toUtf8(), "bad\xff" "byte"};
    QStringList names;
    for (const QByteArray &native : nativeNames) {
        dir.rawFile(native, "x");
        names.append(Paths::fromNative(native));
    }
    QList<FileEntry> rows = list(dir.path());
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        FileEntry e = row(rows, name);
        EXPECT_EQ(e.url, dir.path() + "/" + name);
        EXPECT_EQ(e.id, e.url);
        // Terminated where the name ends, as every QString's characters are.
        EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(e.name.utf16())), name);
        EXPECT_EQ(qHash(e.name), qHash(QString(name)));
        // Copies of a QString share their characters until one is changed. Growing this copy at
        // both ends must leave the name and the path behind it as they were.
        QString changed = e.name;
        changed.prepend("new-");
        changed.append(".bak");
        EXPECT_EQ(changed, "new-" + name + ".bak");
        EXPECT_EQ(e.name, name);
        EXPECT_EQ(e.url, dir.path() + "/" + name);
        // The name outlives the path it was cut from.
        e.url.clear();
        e.id.clear();
        // The rows hold further copies of the path, so they go as well; otherwise they would keep
        // the characters alive and hide a name that does not.
        rows.clear();
        EXPECT_EQ(e.name, name);
        e.name.append('!');
        EXPECT_EQ(e.name, name + "!");
        rows = list(dir.path());
    }
}
