// The listing parsers against lines real servers send: MLSD from several servers (facts in any
// letter case), ls -l from Unix servers, links, short lines and names meant to escape a folder.
#include "Services/Ftp/FTPListParser.h"

#include <gtest/gtest.h>

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

struct ItemCase {
    const char *line;
    std::optional<FTPListItem> expected; // none: the line yields no item
};

FTPListItem item(const QString &name, bool dir, std::optional<qint64> size, std::optional<QDateTime> modified,
                 const QString &mode, const QString &owner = "-", const QString &group = "-", const QString &unique = {})
{
    return {name, dir, name.startsWith('.'), size, modified, mode, owner, group, mode.startsWith('l'), unique, {}};
}

void expectCases(const std::vector<ItemCase> &cases, QList<FTPListItem> (*parse)(const QString &))
{
    for (const ItemCase &c : cases) {
        const QList<FTPListItem> items = parse(QString::fromUtf8(c.line));
        if (!c.expected) {
            EXPECT_TRUE(items.isEmpty()) << "line: " << c.line << " gave " << items.value(0).name.toStdString();
            continue;
        }
        ASSERT_EQ(items.size(), 1) << "line: " << c.line;
        const FTPListItem &got = items.first();
        EXPECT_EQ(got.name, c.expected->name) << "line: " << c.line;
        EXPECT_EQ(got.isDirectory, c.expected->isDirectory) << "line: " << c.line;
        EXPECT_EQ(got.isHidden, c.expected->isHidden) << "line: " << c.line;
        EXPECT_EQ(got.size, c.expected->size) << "line: " << c.line;
        EXPECT_EQ(got.modified, c.expected->modified) << "line: " << c.line;
        EXPECT_EQ(got.mode, c.expected->mode) << "line: " << c.line;
        EXPECT_EQ(got.owner, c.expected->owner) << "line: " << c.line;
        EXPECT_EQ(got.group, c.expected->group) << "line: " << c.line;
        EXPECT_EQ(got.isLink, c.expected->isLink) << "line: " << c.line;
        EXPECT_EQ(got.unique, c.expected->unique) << "line: " << c.line;
    }
}

QStringList names(const QList<FTPListItem> &items)
{
    QStringList out;
    for (const FTPListItem &item : items)
        out << item.name;
    return out;
}

} // namespace

TEST(FtpListParser, MLSDLinesOfSeveralServers)
{
    const int year = 2024;
    const std::vector<ItemCase> cases = {
        // pyftpdlib
        {"modify=20240102030405;perm=radfwMT;size=12;type=file;unique=fe00ga720b2; a.txt",
         item("a.txt", false, 12, utc(year, 1, 2, 3, 4, 5), "-rw-r--r--", "-", "-", "fe00ga720b2")},
        // ProFTPD with unix facts: the account's names where it gives them, else its numbers
        {"modify=20240102030405;perm=flcdmpe;type=dir;unique=803U1;UNIX.group=100;UNIX.mode=0755;UNIX.owner=web; site",
         item("site", true, {}, utc(year, 1, 2, 3, 4, 5), "drwxr-xr-x", "web", "100", "803U1")},
        {"modify=20240102030405;perm=adfr;size=0;type=file;unique=FE00U1;UNIX.group=0;UNIX.groupname=nogroup;"
         "UNIX.mode=0644;UNIX.owner=0;UNIX.ownername=ftp; a.txt",
         item("a.txt", false, 0, utc(year, 1, 2, 3, 4, 5), "-rw-r--r--", "ftp", "nogroup", "FE00U1")},
        {"Type=DIR;UNIX.mode=0750;UNIX.owner=web; site", item("site", true, {}, {}, "drwxr-x---", "web")},
        // Pure-FTPd: numbers only
        {"type=OS.unix=slink:/etc;size=4;modify=20240102030405;UNIX.mode=0777;UNIX.uid=0;UNIX.gid=0;unique=1; etc",
         item("etc", false, 4, utc(year, 1, 2, 3, 4, 5), "lrwxrwxrwx", "0", "0", "1")},
        {"type=cdir;modify=20240102030405; /pub", std::nullopt},
        {"type=pdir;modify=20240102030405; ..", std::nullopt},
        // The name is everything after "; ", blanks included.
        {"type=file;size=1;  two  blanks", item(" two  blanks", false, 1, {}, "-rw-r--r--")},
        {"type=file;size=1; notes ", item("notes ", false, 1, {}, "-rw-r--r--")},
        {"type=file;modify=20240102030405.123; f", item("f", false, {}, utc(year, 1, 2, 3, 4, 5), "-rw-r--r--")},
        {"type=file;modify=2024010203; f", item("f", false, {}, {}, "-rw-r--r--")},
        {"type=file;modify=20241302030405; f", item("f", false, {}, {}, "-rw-r--r--")},
        {"type=file;unix.mode=rwxr-xr-x; f", item("f", false, {}, {}, "-rw-r--r--")},
        {"type=file;unix.mode=-rwx------; f", item("f", false, {}, {}, "-rwx------")},
        {"type=file;unix.mode=0789; f", item("f", false, {}, {}, "-rw-r--r--")},
        {"type=file;unix.owner=1000;unix.group= staff ; f", item("f", false, {}, {}, "-rw-r--r--", "1000", "staff")},
        {"type=file;size=abc;x=a=b;=;novalue=; f", item("f", false, {}, {}, "-rw-r--r--")},
        {"type=file;size=-3; .hidden", item(".hidden", false, -3, {}, "-rw-r--r--")},
        {"type=file;size=1;no-blank-after-semicolon", std::nullopt},
        // Hostile names: never "." or "..", never a path, never a NUL.
        {"type=file;size=1; .", std::nullopt},
        {"type=dir; ..", std::nullopt},
        {"type=file;size=1; ../../etc/passwd", std::nullopt},
        {"type=file;size=1; a/b", std::nullopt},
        {"type=file;size=1; /abs", std::nullopt},
        {"type=file;size=1; ", std::nullopt},
    };
    expectCases(cases, [](const QString &text) { return FTPClient::parseMLSD(text); });

    const QList<FTPListItem> nul = FTPClient::parseMLSD(QStringLiteral("type=file; a") + QChar(0) + "b");
    EXPECT_TRUE(nul.isEmpty());
}

TEST(FtpListParser, UnixLongListingLines)
{
    const int thisYear = QDate::currentDate().year();
    const std::vector<ItemCase> cases = {
        {"drwxr-xr-x   2 ftp      ftp          4096 Jan 05  2021 pub", item("pub", true, 4096, local(2021, 1, 5), "drwxr-xr-x", "ftp", "ftp")},
        {"lrwxrwxrwx 1 root root 7 Jan 5 2021 lib -> usr/lib", item("lib", false, 7, local(2021, 1, 5), "lrwxrwxrwx", "root", "root")},
        {"lrwxrwxrwx 1 root root 7 Jan 5 2021 my link -> target -> x", item("my link", false, 7, local(2021, 1, 5), "lrwxrwxrwx", "root", "root")},
        {"-rw-r--r-- 1 501 20 100 Mar 3 14:05 x", item("x", false, 100, local(thisYear, 3, 3, 14, 5), "-rw-r--r--", "501", "20")},
        {"-rw-r--r--+ 1 u g 5 Mar 3 2020 acl", item("acl", false, 5, local(2020, 3, 3), "-rw-r--r--+", "u", "g")},
        // The name is the rest of the line after the date: inner and trailing blanks stay.
        {"-rw-r--r-- 1 u g 5 Mar 3 2020 my  file", item("my  file", false, 5, local(2020, 3, 3), "-rw-r--r--", "u", "g")},
        {"-rw-r--r-- 1 u g 5 Mar 3 2020 notes ", item("notes ", false, 5, local(2020, 3, 3), "-rw-r--r--", "u", "g")},
        // Only the one blank after the date separates: further leading blanks are the name's.
        {"-rw-r--r-- 1 u g 5 Mar 3 2020  report.txt", item(" report.txt", false, 5, local(2020, 3, 3), "-rw-r--r--", "u", "g")},
        {"-rw-r--r--   1 ftp ftp   5 Jan 05  2021   x", item("  x", false, 5, local(2021, 1, 5), "-rw-r--r--", "ftp", "ftp")},
        {"-rw-r--r-- 1 u g 5 Mar 3 14:05  ", item(" ", false, 5, local(thisYear, 3, 3, 14, 5), "-rw-r--r--", "u", "g")},
        // An arrow in the name of a file that is no link is part of its name.
        {"-rw-r--r-- 1 u g 5 Mar 3 2020 a -> b", item("a -> b", false, 5, local(2020, 3, 3), "-rw-r--r--", "u", "g")},
        {"-rw-r--r-- 1 u g 5 Foo 3 2020 baddate", item("baddate", false, 5, {}, "-rw-r--r--", "u", "g")},
        {"-rw-r--r-- 1 u g 5 Feb 30 2020 baddate", item("baddate", false, 5, {}, "-rw-r--r--", "u", "g")},
        {"-rw-r--r-- 1 u g 5 Mar 3 2888888888888888 longyear", item("longyear", false, 5, {}, "-rw-r--r--", "u", "g")},
        {"-rw-r--r-- 1 u g 5 Mar 3 10:888888888888888 longtime", item("longtime", false, 5, {}, "-rw-r--r--", "u", "g")},
        {"-rw-r--r-- 1 u 5 Mar 3 2020 f", std::nullopt}, // 8 fields
        {"-rw-r--r-- 1 u g 5 Mar 3 2020", std::nullopt},
        {"total 12", std::nullopt},
        {"01-02-24  10:00AM       <DIR>          name", std::nullopt},
        {"xrw-r--r-- 1 u g 5 Mar 3 2020 f", std::nullopt},
        {"-rw-r--r 1 u g 5 Mar 3 2020 f", std::nullopt},
        // Hostile names
        {"-rw-r--r-- 1 u g 5 Mar 3 2020 ..", std::nullopt},
        {"drwxr-xr-x 1 u g 5 Mar 3 2020 .", std::nullopt},
        {"-rw-r--r-- 1 u g 5 Mar 3 2020 ../../x", std::nullopt},
        {"lrwxrwxrwx 1 u g 5 Mar 3 2020 .. -> /", std::nullopt},
        {"-rw-r--r-- 1 u g 5 Mar 3 2020 sub/file", std::nullopt},
    };
    expectCases(cases, [](const QString &text) { return FTPClient::parseUnix(text); });
}

TEST(FtpListParser, EachAnswerIsReadInItsOwnFormatWithEitherLineEnd)
{
    // MLSD with CR LF, and what its cdir and pdir lines say of the listed folder and its parent.
    FTPFolderFacts folder;
    const QList<FTPListItem> mlsd = FTPClient::parseMLSD(
        "type=cdir;perm=FLE;unique=10g2; /pub\r\ntype=file;size=1;perm=adfrw; a\r\ntype=dir; b\r\n"
        "type=pdir;unique=10g1;perm=flcdmpe; ..\r\n\r\n",
        &folder);
    ASSERT_EQ(mlsd.size(), 2);
    EXPECT_EQ(mlsd[0].name, "a");
    EXPECT_EQ(mlsd[0].perm, "adfrw");
    EXPECT_EQ(mlsd[1].name, "b");
    EXPECT_EQ(mlsd[1].perm, std::nullopt) << "no perm fact is not an empty one";
    EXPECT_EQ(folder.unique, "10g2");
    EXPECT_EQ(folder.perm, "fle");
    EXPECT_EQ(folder.parentUnique, "10g1");
    // MLST: the one line of facts, after the opening reply line.
    const FTPFolderFacts path = FTPClient::parseMLST(
        "250-Start of list for /a b\r\n modify=20260101000000;perm=fle;type=dir;unique=FE00U7; /a b\r\n250 End\r\n");
    EXPECT_EQ(path.unique, "FE00U7");
    EXPECT_EQ(path.perm, "fle");
    EXPECT_EQ(FTPClient::parseMLST("500 MLST not understood\r\n").unique, "");
    // An answer to LIST stays ls -l even where a name looks like MLSD facts.
    const QList<FTPListItem> unix = FTPClient::parseUnix(
        "total 2\r\n-rw-r--r-- 1 u g 5 Mar 3 2020 type=file;size=1; fake\r\n-rw-r--r-- 1 u g 6 Mar 3 2020 y\n");
    ASSERT_EQ(unix.size(), 2);
    EXPECT_EQ(unix[0].name, "type=file;size=1; fake");
    EXPECT_EQ(unix[1].name, "y");
    EXPECT_TRUE(FTPClient::parseUnix("no listing here\n").isEmpty());
}

// A line ends at its CR LF where a listing's lines end so (every server's do), else at its LF; a
// CR anywhere else is a byte of the name, as a script fed CR LF text makes one ("report.txt\r"
// beside "report.txt"), and so is every other character that some text reckons a line break. Two
// such names are two items, never one name twice.
TEST(FtpListParser, ACarriageReturnInsideANameIsOneOfItsBytes)
{
    const QString ls = QStringLiteral("-rw-r--r-- 1 u g 4 Mar 3 2020 ");
    const struct {
        const char *what;
        QString body;
        QStringList mlsd; // parseMLSD of the body, or empty for an ls -l body
        QStringList unix; // parseUnix of the body
    } cases[] = {
        {"MLSD, CR LF", "type=file;size=4; report.txt\r\ntype=file;size=2; report.txt\r\r\n",
         {"report.txt", "report.txt\r"}, {}},
        {"MLSD, LF line ends", "type=file; report.txt\ntype=file; a\rb\ntype=file; \rc\n", {"report.txt", "a\rb", "\rc"}, {}},
        {"MLSD, CR at the start and no line end", "type=file; \rx\r\ntype=file; last\r",
         {"\rx", "last\r"}, {}},
        {"ls -l, CR LF", ls + "report.txt\r\n" + ls + "report.txt\r\r\n", {}, {"report.txt", "report.txt\r"}},
        {"ls -l, LF line ends", ls + "a\rb\n" + ls + "\rc\n" + ls + "d\r", {}, {"a\rb", "\rc", "d\r"}},
        {"ls -l, other line separators",
         ls + QStringLiteral("y\u2028\r\n") + ls + "v\vf\f\r\n" + ls + QStringLiteral("n\u0085"),
         {}, {QStringLiteral("y\u2028"), "v\vf\f", QStringLiteral("n\u0085")}},
    };
    for (const auto &c : cases) {
        if (!c.mlsd.isEmpty()) {
            EXPECT_EQ(names(FTPClient::parseMLSD(c.body)), c.mlsd) << c.what;
        }
        EXPECT_EQ(names(FTPClient::parseUnix(c.body)), c.unix) << c.what;
    }
}

TEST(FtpListParser, ModesAndAccountNames)
{
    EXPECT_EQ(FTPClient::symbolicMode(QString("0755"), "dir"), "drwxr-xr-x");
    EXPECT_EQ(FTPClient::symbolicMode(QString("644"), "file"), "-rw-r--r--");
    EXPECT_EQ(FTPClient::symbolicMode(QString("4755"), "file"), "-rwxr-xr-x");
    EXPECT_EQ(FTPClient::symbolicMode(QString("777"), "link"), "lrwxrwxrwx");
    EXPECT_EQ(FTPClient::symbolicMode(QString("77777777777777777777"), "file"), std::nullopt);
    EXPECT_EQ(FTPClient::symbolicMode(QString("abc"), "file"), std::nullopt);
    EXPECT_EQ(FTPClient::symbolicMode(std::nullopt, "file"), std::nullopt);
    EXPECT_EQ(FTPClient::accountName(" web "), "web");
    EXPECT_EQ(FTPClient::accountName("1000"), "1000") << "a server that gives only the number: the number";
    EXPECT_EQ(FTPClient::accountName(""), "-");
}

// A name holding an LF is one row, and never the pieces of another item's. vsftpd, proftpd's
// LIST and pyftpdlib send the LF as it is, between lines that end in CR LF: the whole name is one
// row, whatever its pieces look like. proftpd's MLSD sends it as CR LF: a line of MLSD without
// facts is the rest of the name before it, and a line with facts is an entry. A line that is no
// entry of LIST (a trailer) is passed over, never glued onto the entry before it; a name over
// 4 KB gives no row, however many pieces make it.
TEST(FtpListParser, ANameHoldingALineFeedIsOneRowAndNoOtherItemsPiece)
{
    const QString ls = QStringLiteral("-rw-r--r-- 1 u g 4 Mar 3 2020 ");
    const QString facts = QStringLiteral("type=file;size=4; ");
    const QString longest(FTPClient::longestName, QLatin1Char('n'));
    const QString lsVictim = QStringLiteral("-rw-r--r-- 1 u g 9 Jan 1 2020 victim.txt");
    const QString mlsdVictim = QStringLiteral("type=file;size=9; victim2.txt");
    QString flood = facts + "a\r\n";
    for (int i = 0; i < 1000000; ++i)
        flood += "x\r\n";
    flood += facts + "b\r\n";
    const struct {
        const char *what;
        bool mlsd;
        QString body;
        QStringList names;
    } cases[] = {
        // LIST of vsftpd and proftpd: the LF as it is.
        {"LIST, the rest looks like an entry", false, ls + "x\n" + lsVictim + "\r\n" + ls + "victim.txt\r\n",
         {"x\n" + lsVictim, "victim.txt"}},
        {"LIST, the rest looks like MLSD", false, ls + "y\n" + mlsdVictim + "\r\n", {"y\n" + mlsdVictim}},
        {"LIST, a plain rest", false, ls + "a\nb.txt\r\n" + ls + "c\r\n", {"a\nb.txt", "c"}},
        {"LIST, two breaks", false, ls + "a\nb\nc\r\n", {"a\nb\nc"}},
        {"LIST, the name already there", false, ls + "a\nb\r\n" + ls + "a\nb\r\n", {"a\nb"}},
        {"LIST, a piece holding a slash", false, ls + "a\nb/c\r\n" + ls + "d\r\n", {"d"}},
        {"LIST, a trailer", false, ls + "real.txt\r\nTotal 2 files\r\n", {"real.txt"}},
        {"LIST, a trailer where lines end in LF", false, ls + "real.txt\nTotal 2 files\n", {"real.txt"}},
        {"LIST, lines that end in LF", false, ls + "a\n" + ls + "b\n", {"a", "b"}},
        {"LIST, a name of 4 KB", false, ls + longest + "\r\n", {longest}},
        {"LIST, a name past 4 KB", false, ls + longest + "\nx\r\n" + ls + "d\r\n", {"d"}},
        // MLSD of pyftpdlib: the LF as it is.
        {"MLSD, the rest looks like an entry", true, facts + "y\n" + mlsdVictim + "\r\n" + facts + "z\r\n",
         {"y\n" + mlsdVictim, "z"}},
        {"MLSD, the rest looks like LIST", true, facts + "x\n" + lsVictim + "\r\n", {"x\n" + lsVictim}},
        {"MLSD, a rest after the folder's own line", true, "type=cdir; /pub\nx\r\ntype=file; a\r\n", {"a"}},
        {"MLSD, the first piece is another item's name", true, "type=file; a\r\ntype=file; a\nb\r\n", {"a", "a\nb"}},
        // MLSD of proftpd: the LF as CR LF.
        {"MLSD, the rest as a line", true, facts + "a\r\nb.txt\r\n" + facts + "c\r\n", {"a\nb.txt", "c"}},
        {"MLSD, the rest as a line that looks like LIST", true, facts + "x\r\n" + lsVictim + "\r\n", {"x\n" + lsVictim}},
        {"MLSD, the rest as an entry", true, facts + "y\r\n" + mlsdVictim + "\r\n", {"y", "victim2.txt"}},
        {"MLSD, the rest looks like facts", true, "type=file; a\nb; c\nd\n", {"a\nb; c\nd"}},
        {"MLSD, pieces past 4 KB", true, facts + "a\r\n" + longest + "\r\n" + facts + "d\r\n", {"d"}},
        {"MLSD, a million pieces", true, flood, {"b"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(names(c.mlsd ? FTPClient::parseMLSD(c.body) : FTPClient::parseUnix(c.body)), c.names) << c.what;
}
