// The walk behind the file search on real trees: what matches a name or a text, what is never
// entered or read, and where it stops.
#include "Models/Paths.h"
#include "Platform/AccountNames.h"
#include "Platform/JobRuntime.h"
#include "Services/Search/FoldedByteSearch.h"
#include "Services/Search/FolderWalk.h"
#include "Services/Search/SearchTerm.h"
#include "Services/Text/TextFileEncoding.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the walk on this thread alone and returns the relative paths it found, sorted.
QStringList found(const FolderWalk::Request &request)
{
    FolderWalk walk(request);
    walk.work(CancelToken());
    QStringList paths;
    for (const FoundItem &item : walk.takeNewHits())
        paths << Paths::fromNative(item.relative);
    // The order in which folders are read is not fixed, so the paths are sorted before tests
    // compare them.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The one place where the helpers below fill a request; names() and contents() fix the match kind,
// contentsFor() adds the languages. languages stays unset unless a caller gives some.
QStringList walk(const QString &root, const QString &term, FolderWalk::Match match, bool includeHidden = false,
                 int limit = 2000, qint64 maxContentBytes = FolderWalk::defaultMaxContentBytes,
                 std::optional<QStringList> languages = std::nullopt)
{
    FolderWalk::Request request;
    request.languages = std::move(languages);
    request.root = root;
    request.term = term;
    request.match = match;
    request.includeHidden = includeHidden;
    request.limit = limit;
    request.maxContentBytes = maxContentBytes;
    return found(request);
}

QStringList names(const QString &root, const QString &term, bool includeHidden = false)
{
    return walk(root, term, FolderWalk::Match::names, includeHidden);
}

QStringList contents(const QString &root, const QString &term, qint64 maxContentBytes = FolderWalk::defaultMaxContentBytes)
{
    return walk(root, term, FolderWalk::Match::contents, false, 2000, maxContentBytes);
}

// A contents search by a user whose preferred languages are these.
QStringList contentsFor(const QStringList &languages, const QString &root, const QString &term)
{
    return walk(root, term, FolderWalk::Match::contents, false, 2000, FolderWalk::defaultMaxContentBytes, languages);
}

} // namespace

TEST(FoldedByteSearch, FindsTheFirstOccurrenceInEitherCaseWhereverItLies)
{
    // Long enough that matches fall in the vector loop, on its block edges and in the tail.
    QByteArray hay(100, '.');
    // Bytes 15 to 19, across the edge at 16. "...h" is found at 12, three dots before the H, and
    // "...e" at 94: the earlier e has an H before it, not dots.
    hay.replace(15, 5, "HeLLo");
    hay.replace(70, 3, "a*?");
    // Ends on the last byte, so a search that stops short of the tail misses it.
    hay.replace(97, 3, "END");
    struct Row {
        const char *needle;
        qsizetype at;
    } rows[] = {
        {"hello", 15}, {"HELLO", 15}, {"l", 17}, {"a*?", 70}, {"A*?", 70}, {"end", 97},
        {"...h", 12}, {"...e", 94}, {"hellox", -1}, {"x", -1}, {"@", -1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(FoldedByteSearch(row.needle).find(hay.constData(), hay.size()), row.at) << row.needle;
    // Setting the case bit folds "@" with "`": the full comparison keeps them apart.
    EXPECT_EQ(FoldedByteSearch("`").find(QByteArray(40, '@').constData(), 40), -1);
    // The length decides: the search must give up instead of reading past the two bytes.
    EXPECT_EQ(FoldedByteSearch("abc").find("ab", 2), -1) << "a haystack shorter than the needle";
}

// Wildcard characters and the backslash stand for themselves, and blanks around a term are cut. A
// name in decomposed form matches the composed letter, yet a plain e doesn't match a composed é.
TEST(SearchTerm, NamesMatchALiteralSubstringInAnyCase)
{
    struct Row {
        const char *term;
        const char *name;
        bool matches;
    } rows[] = {
        {"report", "Annual-REPORT.txt", true},
        {"*", "a*b", true},
        {"*", "plain", false},
        {"a?c", "xa?cx", true},
        {"a?c", "abc", false},
        {"a\\b", "a\\b.txt", true},
        {"a\\b", "ab.txt", false},
        {"  spaced  ", "the spaced name", true},
        {"ÄPFEL", "äpfel.txt", true},
        {"é", "cafe\xcc\x81.txt", true}, // a decomposed name
        {"e", "caf\xc3\xa9", false},     // diacritics count
    };
    for (const Row &row : rows) {
        const SearchTerm term(QString::fromUtf8(row.term));
        EXPECT_EQ(term.matchesName(row.name, strlen(row.name)), row.matches) << row.term << " in " << row.name;
    }
}

TEST(FolderWalk, NamesBelowTheRootWithRelativePathsAndTheHiddenRule)
{
    TestDir dir;
    dir.file("Match.txt");
    dir.file("docs/inner-match.md");
    dir.folder("docs/match-folder");
    dir.file(".match-hidden");
    dir.file(".hidden-folder/visible-match.txt");
    dir.file("other.txt");
    EXPECT_EQ(names(dir.path(), "match"),
              (QStringList{".hidden-folder/visible-match.txt", "Match.txt", "docs/inner-match.md", "docs/match-folder"}));
    EXPECT_TRUE(names(dir.path(), "match", true).contains(".match-hidden"));
    EXPECT_TRUE(names(dir("docs"), "docs").isEmpty()) << "the root itself is never a hit";
}

// The request leaves match at its default, which goes by name: the text of file.txt doesn't hold
// ".txt".
TEST(FolderWalk, HitsCarryWhatTheListAndTheStatusLineShow)
{
    TestDir dir;
    dir.file("a/file.txt", "12345");
    dir.folder("a/folder.txt");
    dir.symlink("a/link.txt", dir("a/folder.txt"));
    dir.setModificationTime("a/file.txt", QDateTime(QDate(2021, 3, 4), QTime(5, 6), Qt::UTC));
    FolderWalk::Request request;
    request.root = dir.path();
    request.term = ".txt";
    FolderWalk walk(request);
    walk.work(CancelToken());
    QHash<QString, FolderSearchHit> hits;
    for (const FolderSearchHit &hit :
         FoundItems::firstHits(Paths::toNative(dir.path()), walk.takeNewHits(), FolderSearchSort::name, true, 500, CancelToken()))
        hits.insert(hit.name, hit);
    ASSERT_EQ(hits.size(), 3);
    const FolderSearchHit &file = hits["file.txt"];
    EXPECT_EQ(file.id, dir("a/file.txt"));
    EXPECT_EQ(file.url, file.id);
    EXPECT_EQ(file.relativePath, "a/file.txt");
    EXPECT_FALSE(file.isDirectory);
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(file.modificationDate, QDateTime(QDate(2021, 3, 4), QTime(5, 6), Qt::UTC));
    // One character for the type and nine for the permissions.
    EXPECT_EQ(file.permissionMode.size(), 10);
    EXPECT_TRUE(file.permissionMode.startsWith('-'));
    EXPECT_TRUE(hits["folder.txt"].isDirectory);
    EXPECT_FALSE(hits["folder.txt"].size.has_value());
    // The link is a folder by its target, but its permission string describes the link itself, so
    // both the link and what it leads to have to be looked at.
    EXPECT_TRUE(hits["link.txt"].isDirectory) << "a link counts as what it leads to";
    EXPECT_TRUE(hits["link.txt"].permissionMode.startsWith('l'));
}

// By name the first two are a.txt and b.txt, and b.txt does not exist. Cutting to two before
// looking at the disk would leave one hit; the items carry no status, so the lookup happens while
// the hits are built.
TEST(FoundItems, AnItemGoneBeforeItIsShownIsLeftOutAndTheNextTakesItsPlace)
{
    TestDir dir;
    dir.file("a.txt");
    dir.file("c.txt");
    QList<FoundItem> items;
    for (const char *name : {"c.txt", "b.txt", "a.txt"}) {
        FoundItem item;
        item.relative = name;
        items << item;
    }
    for (const FolderSearchSort sort : FolderSearchSorts::all) {
        QStringList shown;
        for (const FolderSearchHit &hit : FoundItems::firstHits(Paths::toNative(dir.path()), items, sort, true, 2, CancelToken()))
            shown << hit.name;
        shown.sort();
        EXPECT_EQ(shown, (QStringList{"a.txt", "c.txt"})) << int(sort);
    }
}

TEST(FolderWalk, ContentsOfTextFilesOnlyNeverThroughLinksNorBeyondTheCap)
{
    TestDir dir;
    TestDir outside;
    dir.file("notes.txt", "first line\nthe Needle is here\n");
    // The length is given because the text has a NUL in it, where a plain conversion would stop: 6
    // + 1 + 5 bytes.
    dir.file("binary.bin", QByteArray("needle\0after", 12));
    // 5006 bytes, above the cap of 4096 in the first check and below the default in the second.
    dir.file("big.txt", QByteArray(5000, 'x') + "needle");
    dir.file("sub/deep.txt", "NEEDLE");
    dir.file(".hidden.txt", "needle");
    dir.file("name-needle.txt", "nothing");
    outside.file("target.txt", "needle");
    dir.symlink("link.txt", outside("target.txt"));
    EXPECT_EQ(contents(dir.path(), "needle", 4096), (QStringList{"notes.txt", "sub/deep.txt"}));
    EXPECT_EQ(contents(dir.path(), "needle"), (QStringList{"big.txt", "notes.txt", "sub/deep.txt"}));
}

TEST(FolderWalk, AMatchAcrossTwoReadsIsFound)
{
    TestDir dir;
    // Must equal the size of one read for the match to lie across the edge. With split 1 the first
    // read ends in b and the next begins with oundary; with split 5 it ends in bound.
    const qsizetype chunk = 256 * 1024;
    for (qsizetype split = 1; split < 6; ++split) {
        QByteArray text(chunk - split, 'a');
        text += "boundary";
        dir.file(QStringLiteral("f%1.txt").arg(split), text);
    }
    EXPECT_EQ(contents(dir.path(), "BOUNDARY").size(), 5);
}

TEST(FolderWalk, ContentsAreMatchedInTheEncodingTheTextIsWrittenIn)
{
    // The legacy encodings tried are those of the user's languages, as in the viewer.
    const QStringList japaneseUser{"ja-JP"};
    TestDir dir;
    // Dereferenced without a check, so the text must exist in the encoding asked for.
    const auto encoded = [](const char *utf8, TextFileEncoding encoding) {
        return *TextFileEncodings::encode(QString::fromUtf8(utf8), encoding);
    };
    const char *japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE"
                           "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xA7\xE3\x81\x99";
    const QByteArray le = QByteArray::fromHex("fffe");
    dir.file("sjis.txt", encoded(japanese, TextFileEncoding::shiftJIS));
    dir.file("euc.txt", encoded(japanese, TextFileEncoding::eucJP));
    dir.file("utf16le.txt", le + encoded(japanese, TextFileEncoding::utf16LE));
    dir.file("utf8.txt", QByteArray(japanese));
    // UTF-16 without a mark is told by its NUL bytes; they make no binary file of it.
    dir.file("utf16be.txt", encoded("plain words, then \xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 here",
                                    TextFileEncoding::utf16BE));
    dir.file("ascii-utf16.txt", encoded("Some Needle in UTF-16", TextFileEncoding::utf16LE));
    dir.file("binary.bin", QByteArray("needle\0\x01\x02 text", 15));
    // A UTF-16 text whose match lies across two reads.
    const qsizetype chunk = 256 * 1024;
    // The mark takes 2 bytes and each x 2 more, so needle starts 4 bytes before the chunk's end: n
    // and e are in the first read, edle in the next.
    dir.file("long-utf16.txt", le + encoded("x", TextFileEncoding::utf16LE).repeated(chunk / 2 - 3) +
                                   encoded("needle", TextFileEncoding::utf16LE));

    const QString katakana = QString::fromUtf8("\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88");
    EXPECT_EQ(contentsFor(japaneseUser, dir.path(), katakana),
              (QStringList{"euc.txt", "sjis.txt", "utf16be.txt", "utf16le.txt", "utf8.txt"}));
    EXPECT_EQ(contentsFor(japaneseUser, dir.path(), "NEEDLE"), (QStringList{"ascii-utf16.txt", "long-utf16.txt"}));
    // Another user's legacy encodings are not Japanese ones: only the Unicode texts hold the word.
    EXPECT_EQ(contentsFor({"en-US"}, dir.path(), katakana), (QStringList{"utf16be.txt", "utf16le.txt", "utf8.txt"}));
}

TEST(FolderWalk, LegacyTextIsMatchedInEitherCase)
{
    const QStringList englishUser{"en-US"};
    TestDir dir;
    // The last e is a literal of its own, since a hex escape takes in every hex digit that follows
    // and would swallow it.
    dir.file("latin1.txt", *TextFileEncodings::encode(QString::fromUtf8("Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e"),
                                                      TextFileEncoding::windows1252));
    // Has é where the first term below has È, so a search that dropped the accents would find it.
    dir.file("other.txt", *TextFileEncodings::encode(QString::fromUtf8("cr\xC3\xA9me"), TextFileEncoding::windows1252));
    EXPECT_EQ(contentsFor(englishUser, dir.path(), QString::fromUtf8("CR\xC3\x88ME")), QStringList{"latin1.txt"});
    EXPECT_EQ(contentsFor(englishUser, dir.path(), QString::fromUtf8("cr\xC3\xA8me BR\xC3\x9BL")), QStringList{"latin1.txt"});
}

TEST(FolderWalk, LinkLoopsAndFifosNeitherHangNorLeadOut)
{
    TestDir dir;
    dir.file("a/b/file.txt", "loop text");
    // up and self lead back to a folder they lie in; followed, they would give the file under ever
    // longer paths. The link to / would lead out of the test folder.
    dir.symlink("a/b/up", dir("a"));
    dir.symlink("a/self", dir("a"));
    dir.symlink("outside", "/");
    // Opening a FIFO to read blocks until something opens it to write, so the contents search must
    // pass it over.
    dir.fifo("a/pipe.txt");
    EXPECT_EQ(contents(dir.path(), "loop text"), QStringList{"a/b/file.txt"});
    EXPECT_EQ(names(dir.path(), "file.txt"), QStringList{"a/b/file.txt"});
    EXPECT_EQ(names(dir.path(), "pipe"), QStringList{"a/pipe.txt"}) << "a FIFO can be a name hit";
}

TEST(FolderWalk, UnreadableFoldersArePassedOverSilently)
{
    // Mode 0 doesn't keep the superuser out, so the check would fail there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every folder";
    TestDir dir;
    dir.file("open/match.txt");
    dir.file("closed/match.txt");
    dir.setMode("closed", 0);
    EXPECT_EQ(names(dir.path(), "match"), QStringList{"open/match.txt"});
    dir.setMode("closed", 0755);
}

TEST(FolderWalk, EndsAtItsLimit)
{
    TestDir dir;
    for (int i = 0; i < 30; ++i)
        dir.file(QStringLiteral("d%1/hit%2.txt").arg(i % 3).arg(i));
    EXPECT_EQ(walk(dir.path(), "hit", FolderWalk::Match::names, false, 10).size(), 10);
}

TEST(FolderWalk, AFolderTheUserChoseInsideASystemTreeIsSearched)
{
    // Memory-backed folders, and the network shares mounted under /run/user/UID/gvfs.
    QStringList unwritable;
    for (const QString parent : {"/dev/shm", "/run"}) {
        TestDir dir(parent);
        if (!dir.isValid()) {
            // An unusable parent is noted and passed over, so the rest is still checked; the skip
            // comes at the end.
            unwritable << parent;
            continue;
        }
        dir.file("notes/found.txt", "a needle in here");
        EXPECT_EQ(names(dir.path(), "found"), QStringList{"notes/found.txt"}) << parent.toStdString();
        EXPECT_EQ(contents(dir.path(), "NEEDLE"), QStringList{"notes/found.txt"}) << parent.toStdString();
    }
    EXPECT_TRUE(names("/proc/self", "status").contains("status")) << "the kernel's own tree, when chosen";
    if (!unwritable.isEmpty())
        GTEST_SKIP() << "cannot make a folder in " << unwritable.join(", ").toStdString();
}

TEST(FolderWalk, SystemTreesAreNeverEnteredFromOutside)
{
    TestDir dir;
    dir.file("home/match-home.txt");
    dir.file("proc/match-proc.txt");
    dir.file("run/match-run.txt");
    dir.file("run/user/match-user.txt");
    const auto fromFolder = [&](const QString &root) {
        FolderWalk::Request request;
        request.root = root;
        request.term = "match";
        // A list of the test's own makes ordinary folders count as system trees. They are passed
        // over when reached from above, but a root inside one is searched, with the folders below
        // it.
        request.systemTrees = {dir("proc"), dir("run")};
        return found(request);
    };
    EXPECT_EQ(fromFolder(dir.path()), QStringList{"home/match-home.txt"});
    EXPECT_EQ(fromFolder(dir("run")), (QStringList{"match-run.txt", "user/match-user.txt"}));
    EXPECT_EQ(fromFolder(dir("run/user")), QStringList{"match-user.txt"});
}

// A walk from "/" of a file system root of the test's own, in a mount namespace of the test's own,
// holding the kernel's trees and bind mounts of them elsewhere. Needs the superuser's rights.
TEST(FolderWalk, AWalkFromTheFileSystemRootNeverCrossesIntoTheSystemsTrees)
{
    TestDir tree;
    TestDir shm("/dev/shm");
    if (::geteuid() != 0 || !shm.isValid())
        GTEST_SKIP() << "needs the superuser and a writable /dev/shm";
    tree.file("home/match-home.txt");
    for (const char *folder : {"proc", "sys", "dev", "run", "home/binds/dev", "home/binds/run", "home/binds/proc"})
        tree.folder(folder);
    shm.file("match-dev.txt");
    // The path after chroot(): /dev is mounted in the tree, and this folder comes with it.
    const QString shmInTree = "/dev/shm/" + QFileInfo(shm.path()).fileName();
    // Looked up here: the tree has no account database.
    (void)AccountNames::userName(::geteuid());
    (void)AccountNames::groupName(::getegid());

    // Filled by the thread and read after join(), which orders the two. GTEST_SKIP in the lambda
    // would just leave the lambda, so the reason is carried out in this string.
    std::string refused;
    QStringList fromRoot, kernelNames, fromRun, fromShm;
    // unshare() gives this thread its own mount table and, with it, its own root and working
    // folder, so chroot() leaves the rest of the process alone. Marking the mounts private keeps
    // those made here from spreading to the system's.
    std::thread inside([&] {
        const auto native = [&](const char *relative) { return Paths::toNative(tree(relative)); };
        // Does nothing after a first refusal, so the reason kept is the one that started the
        // trouble.
        const auto mountOn = [&](const char *source, const char *relative, const char *type, unsigned long flags) {
            if (refused.empty() && ::mount(source, native(relative).constData(), type, flags, nullptr) != 0)
                refused = std::string("mount on ") + relative + ": " + std::strerror(errno);
        };
        // This thread alone gets the new namespace and root; they end with it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            refused = std::string("no mount namespace of our own: ") + std::strerror(errno);
            return;
        }
        mountOn("/proc", "proc", nullptr, MS_BIND);
        mountOn("/sys", "sys", nullptr, MS_BIND);
        mountOn("/dev", "dev", nullptr, MS_BIND | MS_REC);
        mountOn("quorin-run", "run", "tmpfs", 0); // as on a machine whose /run is memory
        if (!refused.empty())
            return;
        // Written after the mount, which would hide a file put there before. The same order holds
        // for run/x/dev, a mount point inside the new tmpfs.
        tree.file("run/match-run.txt");
        tree.folder("run/x/dev");
        mountOn("/dev", "run/x/dev", nullptr, MS_BIND | MS_REC);
        mountOn("/dev", "home/binds/dev", nullptr, MS_BIND | MS_REC);
        mountOn(native("run").constData(), "home/binds/run", nullptr, MS_BIND);
        mountOn("/proc", "home/binds/proc", nullptr, MS_BIND);
        // Comes last, since native() builds paths that are valid outside the new root. chdir()
        // moves the working folder in as well.
        if (refused.empty() && (::chroot(native("").constData()) != 0 || ::chdir("/") != 0))
            refused = std::string("chroot: ") + std::strerror(errno);
        if (!refused.empty())
            return;
        fromRoot = names("/", "match");
        kernelNames = names("/", "kernel");
        // /run is the chosen root here, so it is searched, while /run/x/dev is another system tree
        // and stays closed even though match-dev.txt lies below it.
        fromRun = names("/run", "match");
        fromShm = names(shmInTree, "match");
    });
    inside.join();
    if (!refused.empty())
        GTEST_SKIP() << refused;
    EXPECT_EQ(fromRoot, QStringList{"home/match-home.txt"}) << "nor through a bind mount of /dev or /run";
    EXPECT_EQ(kernelNames, QStringList{}) << "/proc/sys/kernel, /sys/kernel";
    EXPECT_EQ(fromRun, QStringList{"match-run.txt"}) << "from inside /run, never into /dev";
    EXPECT_EQ(fromShm, QStringList{"match-dev.txt"});
}

TEST(FolderWalk, SeveralWorkersShareOneWalk)
{
    TestDir dir;
    // Spread over 35 folders, 7 times 5, so that the workers have folders to share out.
    for (int i = 0; i < 200; ++i)
        dir.file(QStringLiteral("f%1/g%2/item%3.txt").arg(i % 7).arg(i % 5).arg(i), "shared text");
    FolderWalk::Request request;
    request.root = dir.path();
    request.term = "shared text";
    request.match = FolderWalk::Match::contents;
    // Each job holds a share of the walk, so it lives until the last worker is done.
    auto shared = std::make_shared<FolderWalk>(request);
    // Atomic because four workers raise it; captured by reference, so waitForIdle() must come
    // before it goes out of scope.
    std::atomic<int> ended{0};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Jobs::start(JobLane::io, [shared, &ended] {
            shared->work(CancelToken());
            ++ended;
        }));
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    EXPECT_EQ(ended, 4);
    // Exactly 200 means that no file was lost or taken by two workers.
    EXPECT_EQ(shared->takeNewHits().size(), 200);
}
