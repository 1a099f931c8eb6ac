// Remote paths, the URLs built from a location, and the one builder of commands that carry a path.
#include "Services/Ftp/FTPClient.h"

#include <gtest/gtest.h>

namespace {

FTPDirectoryLocation site(const QString &host = "host", int port = 21, const QString &path = "/")
{
    FTPDirectoryLocation s;
    s.profileID = QUuid("{0f8c2d3e-1a2b-4c5d-8e9f-0123456789ab}");
    s.host = host;
    s.port = port;
    s.path = path;
    return s;
}

} // namespace

TEST(FtpAddress, NormalizedPathsAndParents)
{
    const struct {
        const char *input, *normalized;
    } paths[] = {{"", "/"}, {"docs/", "/docs"}, {"/a/b///", "/a/b"}, {"//", "/"}, {"a//b", "/a//b"},
                 {"/pub/notes ", "/pub/notes "}, {" lead", "/ lead"}};
    for (const auto &p : paths)
        EXPECT_EQ(FTPDirectoryLocation::normalizePath(p.input), p.normalized) << "input: '" << p.input << "'";

    EXPECT_EQ(site("h", 21, "/").parentPath(), std::nullopt);
    EXPECT_EQ(site("h", 21, "/pub").parentPath(), "/");
    EXPECT_EQ(site("h", 21, "/pub/linux").parentPath(), "/pub");
}

// Every URL path begins with an encoded "/": libcurl walks it from the server's root, as commands
// read their absolute paths, not from the folder the login lands in.
TEST(FtpAddress, URLsStartAtTheServersRootEncodeEveryPieceAndAlwaysWriteThePort)
{
    const struct {
        QString host;
        int port;
        QString path;
        const char *listing;
    } listings[] = {
        {"host", 21, "/", "ftp://host:21/%2F/"},
        {"host", 21, "/a b/c", "ftp://host:21/%2Fa%20b/c/"},
        {"host", 2121, "/pub", "ftp://host:2121/%2Fpub/"},
        {"host", 21, "/%;?#", "ftp://host:21/%2F%25%3B%3F%23/"},
        {"host", 21, "/-._~!$&'()*+,=:@", "ftp://host:21/%2F-._~!$&'()*+,=:@/"},
        {"host", 21, "/日本", "ftp://host:21/%2F%E6%97%A5%E6%9C%AC/"},
        {"host", 21, "/a//b", "ftp://host:21/%2Fa/b/"},
        {"::1", 2121, "/", "ftp://[::1]:2121/%2F/"},
        {"[::1]", 21, "/", "ftp://[::1]:21/%2F/"},
        {"fe80::1%eth0", 21, "/", "ftp://[fe80::1%25eth0]:21/%2F/"},
        // A host can never smuggle a user, a path or a query into the URL.
        {"evil.com/x?y#z@", 21, "/", "ftp://evil.com%2Fx%3Fy%23z%40:21/%2F/"},
    };
    for (const auto &l : listings)
        EXPECT_EQ(FTPClient::listingURL(site(l.host, l.port, l.path)), l.listing) << "path: " << l.path.toStdString();

    EXPECT_EQ(FTPClient::fileURL(site(), "/dir/file;1.txt"), "ftp://host:21/%2Fdir/file%3B1.txt");
    EXPECT_EQ(FTPClient::fileURL(site(), "docs/"), "ftp://host:21/%2Fdocs");
    EXPECT_EQ(FTPClient::fileURL(site(), "/"), "ftp://host:21/%2F/");
    // A line break in a path can only ever reach libcurl encoded.
    EXPECT_EQ(FTPClient::fileURL(site(), "/a\r\nDELE x"), "ftp://host:21/%2Fa%0D%0ADELE%20x");
    EXPECT_EQ(FTPClient::serverURL(site("::1", 990)), "ftp://[::1]:990/");
}

TEST(FtpAddress, TheLoginFolderAsPWDNamesItAndPathsCountedFromIt)
{
    const struct {
        const char *reply;
        std::optional<QString> folder;
    } replies[] = {
        {"257 \"/home/u\" is the current directory.", "/home/u"},
        {"257 \"/\" is current directory.", "/"},
        {"257 \"/srv/ftp/\"", "/srv/ftp"},
        {"257 \"/a \"\"quoted\"\" b\" is cwd", "/a \"quoted\" b"}, // a doubled quote stands for one
        {"257-Welcome\r\n257 \"/home/multi\"", "/home/multi"},
        {"257 \"/trailing blank \"", "/trailing blank "},
        {"257 \"SYS$DISK:[USER]\"", std::nullopt}, // no absolute path to walk from "/"
        {"257 \"\"", std::nullopt},
        {"257 \"/unclosed", std::nullopt},
        // Unquoted, as some servers answer: the rest of the line from its first word that begins
        // with "/", where that is one path.
        {"257 /home/u", "/home/u"},
        {"257 current directory: /srv/ftp", "/srv/ftp"},
        {"257 is the current directory", std::nullopt},
        // A blank after it belongs to the folder's name or begins the server's words: which, only
        // the server can confirm.
        {"257 /home/u/ is the current directory", std::nullopt},
        {"257 /home/john smith", std::nullopt},
        {"257 /home/u \r\n", std::nullopt},
        // A drive or a path from elsewhere names no folder from the server's root.
        {"257 \"C:/home/u\" is the current directory.", std::nullopt},
        {"257 \"home/u\" is the current directory.", std::nullopt},
        // A quote left single inside the name: where the name ends cannot be told, and "/home/a"
        // would be another folder.
        {"257 \"/home/a\"b\" is current", std::nullopt},
        {"257 \"/home/a\"b\"", std::nullopt},
        {"550 PWD not understood", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &r : replies)
        EXPECT_EQ(FTPClient::parseWorkingDirectory(QString::fromUtf8(r.reply)), r.folder) << r.reply;

    // The readings the server is asked to confirm: up to each blank, and the whole rest.
    const struct {
        const char *reply;
        QStringList readings;
    } unquoted[] = {
        {"257 /home/john smith is cwd", {"/home/john", "/home/john smith", "/home/john smith is", "/home/john smith is cwd"}},
        {"257 /home/john smith\r\n", {"/home/john", "/home/john smith"}},
        {"257 /home/u \r\n", {"/home/u", "/home/u "}},
        {"257 /a  b", {"/a", "/a ", "/a  b"}},
        {"257 /home/u", {}}, // one reading: read without asking
        {"257 \"/home/john smith\" is cwd", {}},
        {"257 is the current directory", {}},
    };
    for (const auto &r : unquoted)
        EXPECT_EQ(FTPClient::workingDirectoryReadings(QString::fromUtf8(r.reply)), r.readings) << r.reply;

    const struct {
        const char *login, *path, *resolved;
    } paths[] = {
        {"/home/u", "", "/home/u"},        {"/home/u", "/", "/home/u"},   {"/home/u", "pub/", "/home/u/pub"},
        {"/home/u", "/pub", "/home/u/pub"}, {"/home/u", "../../srv", "/srv"}, {"/home/u", "/../../../..", "/"},
        {"/", "/pub", "/pub"},              {"/", "", "/"},               {"/home/u", "a b /c", "/home/u/a b /c"},
    };
    for (const auto &p : paths)
        EXPECT_EQ(FTPClient::fromLoginFolder(p.login, p.path), p.resolved) << p.login << " + " << p.path;
}

TEST(FtpAddress, DisplayPathLeavesPortTwentyOneAndNamesUnencoded)
{
    FTPDirectoryLocation s = site("host", 2121, "/pub");
    EXPECT_EQ(s.displayPath(), "ftp://host:2121/pub");
    s.port = 21;
    s.useExplicitTLS = true;
    s.user = "me@corp:x";
    EXPECT_EQ(s.displayPath(), "ftps://me@corp:x@host/pub");
    // A path counted from the login folder never reads as one from the root, also where the root
    // holds a folder named "~".
    EXPECT_EQ(s.displayPathFromLoginFolder(), "ftps://me@corp:x@host ~/pub");
    s.path = "/";
    EXPECT_EQ(s.displayPathFromLoginFolder(), "ftps://me@corp:x@host ~");
    s.path = "/~/pub";
    EXPECT_EQ(s.displayPath(), "ftps://me@corp:x@host/~/pub");
}

TEST(FtpAddress, EntryURLsAreDistinctPerProfileAndPath)
{
    FTPDirectoryLocation a = site();
    FTPDirectoryLocation b = site();
    b.profileID = QUuid("{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(FTPClient::entryURL(a, "/pub/x"), "qrn-ftp://pane/0F8C2D3E-1A2B-4C5D-8E9F-0123456789AB/pub/x");
    EXPECT_NE(FTPClient::entryURL(a, "/pub/x"), FTPClient::entryURL(b, "/pub/x"));
    EXPECT_EQ(FTPClient::entryURL(a, "pub"), FTPClient::entryURL(a, "/pub"));
    EXPECT_NE(FTPClient::entryURL(a, "/a b"), FTPClient::entryURL(a, "/a c"));
    EXPECT_NE(FTPClient::entryURL(a, "/a#b"), FTPClient::entryURL(a, "/a?b"));
}

TEST(FtpAddress, CommandsCarryTheNormalizedPathUnquotedAndRefuseLineBreaks)
{
    EXPECT_EQ(FTPClient::command("MKD", "docs/"), "MKD /docs");
    EXPECT_EQ(FTPClient::command("MKD", "a b"), "MKD /a b");
    EXPECT_EQ(FTPClient::command("DELE", "/pub/notes "), "DELE /pub/notes ");
    for (const QString &bad : {QStringLiteral("/a\r\nDELE /b"), QStringLiteral("/a\nb"), QStringLiteral("/a\rb"),
                               QStringLiteral("/a") + QChar(0) + "b"})
        EXPECT_THROW(FTPClient::command("DELE", bad), FTPClientError) << bad.toStdString();
}

TEST(FtpAddress, ListedRowsAndTheParentRow)
{
    FTPDirectoryLocation root = site();
    const FileEntry top = FTPClient::makeEntry(root, {"f", false, false, 5, {}, "-rw-r--r--", "u", "g", false, {}, {}});
    EXPECT_EQ(*top.zipEntryPath(), "/f");
    EXPECT_EQ(top.id, "ftp:0F8C2D3E-1A2B-4C5D-8E9F-0123456789AB!/f");
    EXPECT_EQ(top.size, 5);
    EXPECT_FALSE(FTPClient::parentEntry(root));

    FTPDirectoryLocation pub = site("host", 21, "/pub");
    const FileEntry folder = FTPClient::makeEntry(pub, {"d", true, false, 4096, {}, "drwxr-xr-x", "-", "-", false, {}, {}});
    EXPECT_EQ(*folder.zipEntryPath(), "/pub/d");
    EXPECT_EQ(folder.size, std::nullopt);
    const std::optional<FileEntry> parent = FTPClient::parentEntry(pub);
    ASSERT_TRUE(parent);
    EXPECT_TRUE(parent->isParent);
    EXPECT_EQ(parent->id, "ftp-parent:0F8C2D3E-1A2B-4C5D-8E9F-0123456789AB!/pub");
    EXPECT_EQ(*parent->zipEntryPath(), "/pub");
    EXPECT_EQ(parent->permissionMode(), "drwx------");
}

TEST(FtpAddress, MergingOwnerGroupAndLinkMarkFromLIST)
{
    // pyftpdlib's MLSD gives a link to a folder as the folder; only its LIST line says "l".
    const QList<FTPListItem> mlsd = {{"a", false, false, 1, {}, "-rw-r--r--", "-", "-", false, {}, {}},
                                     {"b", true, false, 1, {}, "drwxr-xr-x", "web", "-", false, "803g2", {}},
                                     {"c", false, false, 1, {}, "-rw-r--r--", "-", "-", false, {}, {}}};
    const QList<FTPListItem> unix = {{"a", false, false, 1, {}, "-rw-r--r--", "alice", "staff", false, {}, {}},
                                     {"a", false, false, 1, {}, "-rw-r--r--", "second", "second", false, {}, {}},
                                     {"b", false, false, 1, {}, "lrwxrwxrwx", "bob", "users", true, {}, {}},
                                     {"z", false, false, 1, {}, "-rw-r--r--", "zed", "zed", false, {}, {}}};
    const QList<FTPListItem> merged = FTPClient::mergingUnixIdentity(mlsd, unix);
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0].owner, "alice");
    EXPECT_EQ(merged[0].group, "staff");
    EXPECT_FALSE(merged[0].isLink);
    EXPECT_EQ(merged[1].owner, "web");
    EXPECT_EQ(merged[1].group, "users");
    EXPECT_TRUE(merged[1].isLink);
    EXPECT_TRUE(merged[1].isDirectory) << "the kind stays as MLSD gave it";
    EXPECT_EQ(merged[1].mode, "drwxr-xr-x");
    EXPECT_EQ(merged[2].owner, "-");
}
