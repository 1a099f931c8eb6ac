// `quorin-bench ftp HOST:PORT USER PASSWORD SERVED_FOLDER [browse|list|big|small|tree|merge …]`: the FTP layer against a
// loopback server beside the command-line tools, in one run. SERVED_FOLDER is the local folder the
// server serves as its root; the data is made there when missing: 10 folders of 20 names entered one
// after another (`browse`, beside lftp's `cls` of each on one login), a folder of 10,000 files
// (listed, beside `curl --list-only`), one 1 GiB file (downloaded and uploaded, beside `curl`), 1,000 files
// of 4 KiB: downloaded one by one over the kept connection, and copied down and up as the copy
// queue's batches copy them, as one folder and as 1,000 picked files, beside `lftp -e "mirror"`
// and `mirror -R`; a tree of 50 folders of 4 files of 4 KiB, copied down and up the same way; and
// that tree uploaded over an older copy of it on the server (`merge`), beside `mirror -R`.
// Uploads go below SERVED_FOLDER/incoming, which the bench opens to every account (an anonymous
// vsftpd writes as its own user).
// `quorin-bench ftp-delayed MS SERVED_FOLDER [parts …]` runs the same against the suite's test
// server started with each reply MS milliseconds late, as a server some distance away answers,
// where every round trip counts; it also counts the commands one copy of the tree, and one browse,
// costs each side. `quorin-bench ftp-proxied MS HOST:PORT USER PASSWORD SERVED_FOLDER [parts …]`
// puts a proxy answering MS milliseconds late (DelayingProxy) in front of a real server, vsftpd as
// users meet it, and runs the parts (`browse` unless named) through it.
// The rounds of the tool and of the program alternate, each side going first in turn, and what
// a round writes is removed before the next round of either side, outside the timing: no side
// pays for truncating the other's output, and a load that comes and goes falls on both. Each line
// compares the medians; a round that fails is counted and its message shown.
#include "BenchMode.h"
#include "DelayingProxy.h"

#include "Models/LocalPath.h"
#include "Models/Paths.h"
#include "Services/Ftp/FTPClient.h"
#include "Services/Ftp/FTPCurl.h"
#include "Services/Ftp/FTPTreeTransfers.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TreeRemoval.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMap>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int rounds = 5;
constexpr qint64 bigSize = qint64(1) << 30;

bool tool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    return process.waitForFinished(3600 * 1000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void makeFiles(const QString &folder, int count, qint64 size)
{
    QDir().mkpath(folder);
    if (QDir(folder).entryList(QDir::Files).size() >= count)
        return;
    const QByteArray content(int(size), 'f');
    for (int i = 0; i < count; ++i) {
        QFile f(folder + QStringLiteral("/file%1.dat").arg(i, 5, 10, QLatin1Char('0')));
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
}

// `folders` folders of `files` files each.
void makeTree(const QString &root, int folders, int files, qint64 size)
{
    for (int i = 0; i < folders; ++i)
        makeFiles(root + QStringLiteral("/dir%1").arg(i, 2, 10, QLatin1Char('0')), files, size);
}

void makeBig(const QString &path)
{
    if (QFileInfo(path).size() == bigSize)
        return;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    const QByteArray chunk(1 << 20, 'b');
    for (qint64 done = 0; done < bigSize; done += chunk.size())
        f.write(chunk);
}

void clearFolder(const QString &path)
{
    TreeRemoval::removeTree(AT_FDCWD, Paths::toNative(path).constData(), false);
    QDir().mkpath(path);
    // Writable for a server that writes as its own account.
    QFile::setPermissions(path, QFileDevice::Permissions(0x7777));
}

// Everything below the folder writable for a server that writes as its own account.
void openToServer(const QString &folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile::setPermissions(path, QFileDevice::Permissions(it.fileInfo().isDir() ? 0x7777 : 0x6666));
    }
}

// One side of a comparison: what readies a round (outside the timing) and the round itself,
// which says whether it succeeded; its times and its failures.
struct Side {
    Side(QString name, std::function<void()> prepare, std::function<bool()> work)
        : name(std::move(name)), prepare(std::move(prepare)), work(std::move(work))
    {
    }

    QString name;
    std::function<void()> prepare;
    std::function<bool()> work;
    std::vector<double> times;
    int failed = 0;

    double median() const
    {
        if (times.empty())
            return -1;
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// `rounds` rounds of every side, the side that goes first moving on by one each round.
void alternate(std::vector<Side *> sides)
{
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < sides.size(); ++i) {
            Side &side = *sides[(size_t(round) + i) % sides.size()];
            if (side.prepare)
                side.prepare();
            QElapsedTimer timer;
            timer.start();
            const bool ok = side.work();
            const double s = double(timer.nsecsElapsed()) / 1e9;
            if (ok)
                side.times.push_back(s);
            else
                ++side.failed;
        }
    }
}

// The commands a server started by the bench received, as its log file names them ("CMD <line>").
// The server writes to a file, never a pipe: a pipe that nobody reads while a copy runs would fill
// and stop the server.
class ServerLog {
public:
    explicit ServerLog(const QString &path) : m_file(path) {}
    // The port the server listens on, once it says so; 0 when it did not within a minute.
    int port()
    {
        for (int tries = 0; tries < 600; ++tries) {
            for (const QByteArray &line : newLines())
                if (line.startsWith("PORT "))
                    return line.mid(5).toInt();
            QThread::msleep(100);
        }
        return 0;
    }
    // Forgets what came so far.
    void mark()
    {
        drain();
        m_verbs.clear();
    }
    // The commands since the mark, by verb ("LIST -a" apart from "LIST"), once the server is quiet.
    QMap<QString, int> counts()
    {
        drain();
        return m_verbs;
    }

private:
    QList<QByteArray> newLines()
    {
        QList<QByteArray> lines;
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return lines;
        m_file.seek(m_offset);
        const QByteArray fresh = m_file.readAll();
        // Only whole lines: the rest is read again with what follows it.
        const qsizetype end = fresh.lastIndexOf('\n') + 1;
        m_offset += end;
        for (const QByteArray &line : fresh.left(end).split('\n'))
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        return lines;
    }
    void drain()
    {
        // The last replies of a copy may still be on their way: the log is read until it rests.
        for (int quiet = 0; quiet < 3;) {
            const QList<QByteArray> lines = newLines();
            quiet = lines.isEmpty() ? quiet + 1 : 0;
            for (const QByteArray &line : lines) {
                if (!line.startsWith("CMD "))
                    continue;
                const QString command = QString::fromUtf8(line.mid(4));
                QString verb = command.section(QLatin1Char(' '), 0, 0).toUpper();
                if (verb == QLatin1String("LIST") && command.section(QLatin1Char(' '), 1, 1).startsWith(QLatin1Char('-')))
                    verb += QLatin1Char(' ') + command.section(QLatin1Char(' '), 1, 1);
                ++m_verbs[verb];
            }
            QThread::msleep(100);
        }
    }

    QFile m_file;
    qint64 m_offset = 0;
    QMap<QString, int> m_verbs;
};

int run(const QStringList &args, ServerLog *log = nullptr)
{
    QTextStream out(stdout);
    if (args.size() < 4 || !args[0].contains(QLatin1Char(':'))) {
        QTextStream(stderr) << "usage: quorin-bench ftp HOST:PORT USER PASSWORD SERVED_FOLDER [list|big|small …]\n";
        return 2;
    }
    FTPDirectoryLocation site;
    site.host = args[0].section(QLatin1Char(':'), 0, -2);
    site.port = args[0].section(QLatin1Char(':'), -1).toInt();
    site.user = args[1];
    const QString password = args[2];
    const QString served = args[3];
    const QStringList parts = args.size() > 4 ? args.mid(4) : QStringList{"list", "big", "small"};
    if (parts.contains(QStringLiteral("list")))
        makeFiles(served + QStringLiteral("/list10k"), 10000, 0);
    if (parts.contains(QStringLiteral("small")))
        makeFiles(served + QStringLiteral("/small"), 1000, 4096);
    if (parts.contains(QStringLiteral("big")))
        makeBig(served + QStringLiteral("/big.bin"));
    clearFolder(served + QStringLiteral("/incoming"));
    QTemporaryDir scratch;
    const QString local = scratch.path();
    const QString base = QStringLiteral("ftp://%1:%2").arg(FTPClient::urlHost(site.host)).arg(site.port);
    const QString credentials = site.user + QLatin1Char(':') + password;

    const auto ours = [](const std::function<void()> &work) {
        return [work] {
            try {
                work();
                return true;
            } catch (const UserError &e) {
                QTextStream(stderr) << "quorin: " << e.message() << "\n";
                return false;
            }
        };
    };
    // A tool's line and each of the program's sides beside it, by their medians.
    const auto report = [&](const char *what, const Side &tool, const Side &side) {
        const double t = tool.median(), s = side.median();
        out << QString::asprintf("%-24s %-14s %8.3f s   quorin %8.3f s   (%.2f x its time)", what,
                                 tool.name.toUtf8().constData(), t, s, t > 0 && s > 0 ? s / t : 0.0);
        if (tool.failed || side.failed)
            out << QString::asprintf("   failed rounds: %s %d, quorin %d", tool.name.toUtf8().constData(), tool.failed,
                                     side.failed);
        out << "\n";
    };

    // What one round of a side costs in commands, by the server's log.
    const auto count = [&](const char *what, Side &side) {
        side.prepare();
        log->mark();
        side.work();
        const QMap<QString, int> verbs = log->counts();
        int all = 0;
        QStringList named;
        for (auto it = verbs.cbegin(); it != verbs.cend(); ++it) {
            all += it.value();
            named << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
        }
        out << QString::asprintf("%-24s %-14s %4d commands: %s\n", what, side.name.toUtf8().constData(), all,
                                 named.join(QStringLiteral(", ")).toUtf8().constData());
    };

    // lftp with its commands, and the program's work, each after clearing what a round writes.
    const auto lftpSide = [&](const QString &name, const QString &commands, const QString &clear) {
        return Side{name, [clear] { clearFolder(clear); }, [&, commands] {
                        return tool("lftp", {"-u", credentials, "-p", QString::number(site.port), "-e",
                                             "set ftp:ssl-allow no; " + commands + "; quit", site.host});
                    }};
    };
    // Every round of the program logs in afresh, as the tool does; a session may also still
    // stand in the folder just replaced (vsftpd keeps a real one).
    const auto ourSide = [&](const QString &clear, const std::function<void()> &work) {
        return Side{QStringLiteral("quorin"), [clear] {
                        clearFolder(clear);
                        FTPCurl::closeIdleConnections();
                    },
                    ours(work)};
    };

    // The batch that copies a local folder up into a remote one, with a meter.
    const auto upload = [&](const QString &source, const QString &into) {
        FTPTransfers::Batch batch;
        batch.meter = std::make_shared<TransferMeter>(QStringLiteral("COPY"), QString(), 1, 1);
        batch.destSite = site;
        batch.destPassword = password;
        batch.destRemotePath = into;
        batch.localSources = {source};
        return batch;
    };

    // Listing: 10,000 names.
    if (parts.contains(QStringLiteral("list"))) {
        FTPDirectoryLocation listed = site;
        listed.path = QStringLiteral("/list10k");
        Side curlList{QStringLiteral("curl -l"), {}, [&] {
                          return tool("curl", {"-s", "--list-only", "-u", credentials, base + "/list10k/"});
                      }};
        Side ourList{QStringLiteral("quorin"), {}, ours([&] {
                         FTPClient::list(listed, password, false, FilerSortMode::name, false);
                     })};
        alternate({&curlList, &ourList});
        report("list 10,000 files", curlList, ourList);
    }

    // Entering 10 folders one after another, as a user browses: each listed once, on one login.
    if (parts.contains(QStringLiteral("browse"))) {
        constexpr int folders = 10;
        makeTree(served + QStringLiteral("/browse"), folders, 20, 0);
        QStringList lftpCommands;
        QList<FTPDirectoryLocation> entered;
        for (int i = 0; i < folders; ++i) {
            const QString path = QStringLiteral("/browse/dir%1").arg(i, 2, 10, QLatin1Char('0'));
            lftpCommands << QStringLiteral("cls ") + path;
            entered << site;
            entered.last().path = path;
        }
        Side lftpBrowse = lftpSide(QStringLiteral("lftp cls"), lftpCommands.join(QStringLiteral("; ")), local + "/none");
        Side ourBrowse = ourSide(local + "/none", [&] {
            for (const FTPDirectoryLocation &folder : entered)
                FTPClient::list(folder, password, false, FilerSortMode::name, false);
        });
        alternate({&lftpBrowse, &ourBrowse});
        report("enter 10 folders", lftpBrowse, ourBrowse);
        if (log) {
            count("commands of 10 folders", lftpBrowse);
            count("commands of 10 folders", ourBrowse);
        }
    }

    // One 1 GiB file down and up; the file a round writes is gone before the next round begins.
    if (parts.contains(QStringLiteral("big"))) {
        const QString down = local + QStringLiteral("/big.bin");
        const QString up = served + QStringLiteral("/incoming/up.bin");
        const auto clearDown = [&] { QFile::remove(down); };
        const auto clearUp = [&] { QFile::remove(up); };
        Side curlDown{QStringLiteral("curl"), clearDown, [&] {
                          return tool("curl", {"-s", "-u", credentials, "-o", down, base + "/big.bin"});
                      }};
        Side ourDown{QStringLiteral("quorin"), clearDown,
                     ours([&] { FTPClient::downloadFile(site, "/big.bin", down, password); })};
        alternate({&curlDown, &ourDown});
        report("download 1 GiB", curlDown, ourDown);
        // The uploads read the last round's download.
        Side curlUp{QStringLiteral("curl"), clearUp, [&] {
                        return tool("curl", {"-s", "-u", credentials, "-T", down, base + "/incoming/up.bin"});
                    }};
        Side ourUp{QStringLiteral("quorin"), clearUp,
                   ours([&] { FTPClient::uploadFile(site, down, "/incoming/up.bin", password); })};
        alternate({&curlUp, &ourUp});
        report("upload 1 GiB", curlUp, ourUp);
        const double mib = double(bigSize) / (1 << 20);
        out << QString::asprintf("throughput MiB/s: curl down %.0f, quorin down %.0f, curl up %.0f, quorin up %.0f\n",
                                 mib / curlDown.median(), mib / ourDown.median(), mib / curlUp.median(),
                                 mib / ourUp.median());
        clearDown();
        clearUp();
    }

    // 1,000 files of 4 KiB.
    if (parts.contains(QStringLiteral("small"))) {
        const QString mirror = local + QStringLiteral("/mirror");
        FTPDirectoryLocation small = site;
        small.path = QStringLiteral("/small");

        // The copy queue's batches, with a meter as the progress display has one.
        int notices = 0;
        const auto batchOf = [&] {
            FTPTransfers::Batch batch;
            batch.meter = std::make_shared<TransferMeter>(QStringLiteral("COPY"), QString(), 1, 1);
            batch.meter->setOnChange([&notices](const TransferProgress &) { ++notices; });
            return batch;
        };
        FTPTransfers::Batch folderDown = batchOf();
        folderDown.sourceSite = small;
        folderDown.sourcePassword = password;
        folderDown.destLocal = mirror;
        folderDown.items = {{QStringLiteral("small"), QStringLiteral("/small"), true}};
        FTPTransfers::Batch pickedDown = folderDown;
        pickedDown.items.clear();
        for (const FileEntry &e : FTPClient::list(small, password, true, FilerSortMode::name, false))
            pickedDown.items.append({e.name, *e.zipEntryPath(), false, e.size});

        Side lftpDown = lftpSide(QStringLiteral("lftp mirror"), "mirror /small " + mirror, mirror);
        Side loop = ourSide(mirror, [&] {
            const LocalPath into = LocalPath::fromString(mirror);
            for (const FileEntry &e : FTPClient::list(small, password, true, FilerSortMode::name, false))
                FTPClient::downloadFile(site, *e.zipEntryPath(), into.child(e.name).path(), password);
        });
        Side folderSide = ourSide(mirror, [&] { FTPTransfers::runBatch(folderDown); });
        Side pickedSide = ourSide(mirror, [&] { FTPTransfers::runBatch(pickedDown); });
        notices = 0;
        alternate({&lftpDown, &loop, &folderSide, &pickedSide});
        report("1,000 files of 4 KiB", lftpDown, loop);
        report("copy down the folder", lftpDown, folderSide);
        report("copy down 1,000 picked", lftpDown, pickedSide);
        out << QString::asprintf("%-24s %d progress notices a batch\n", "", notices / (2 * rounds));

        const QString source = local + QStringLiteral("/small");
        makeFiles(source, 1000, 4096);
        const QString upInto = served + QStringLiteral("/incoming/up");
        FTPTransfers::Batch folderUp = batchOf();
        folderUp.destSite = site;
        folderUp.destPassword = password;
        folderUp.destRemotePath = QStringLiteral("/incoming/up");
        folderUp.localSources = {source};
        FTPTransfers::Batch pickedUp = folderUp;
        pickedUp.localSources.clear();
        for (const QString &name : QDir(source).entryList(QDir::Files, QDir::Name))
            pickedUp.localSources << source + QLatin1Char('/') + name;
        Side lftpUp = lftpSide(QStringLiteral("lftp mirror -R"), "mirror -R " + source + " /incoming/up/small", upInto);
        Side folderUpSide = ourSide(upInto, [&] { FTPTransfers::runBatch(folderUp); });
        Side pickedUpSide = ourSide(upInto, [&] { FTPTransfers::runBatch(pickedUp); });
        alternate({&lftpUp, &folderUpSide, &pickedUpSide});
        report("copy up the folder", lftpUp, folderUpSide);
        report("copy up 1,000 picked", lftpUp, pickedUpSide);
    }
    // 50 folders of 4 files of 4 KiB: where each folder's round trips, more than its bytes, make the time.
    if (parts.contains(QStringLiteral("tree"))) {
        constexpr int folders = 50, files = 4;
        makeTree(served + QStringLiteral("/tree"), folders, files, 4096);
        const QString source = local + QStringLiteral("/tree");
        makeTree(source, folders, files, 4096);
        const QString down = local + QStringLiteral("/tree-down");
        const QString upInto = served + QStringLiteral("/incoming/up");
        FTPTransfers::Batch treeDown;
        treeDown.meter = std::make_shared<TransferMeter>(QStringLiteral("COPY"), QString(), 1, 1);
        treeDown.sourceSite = site;
        treeDown.sourceSite->path = QStringLiteral("/");
        treeDown.sourcePassword = password;
        treeDown.destLocal = down;
        treeDown.items = {{QStringLiteral("tree"), QStringLiteral("/tree"), true}};
        const FTPTransfers::Batch treeUp = upload(source, QStringLiteral("/incoming/up"));

        Side lftpDown = lftpSide(QStringLiteral("lftp mirror"), "mirror /tree " + down + "/tree", down);
        Side ourDown = ourSide(down, [&] { FTPTransfers::runBatch(treeDown); });
        alternate({&lftpDown, &ourDown});
        report("copy down 50 x 4 files", lftpDown, ourDown);
        Side lftpUp = lftpSide(QStringLiteral("lftp mirror -R"), "mirror -R " + source + " /incoming/up/tree", upInto);
        Side ourUp = ourSide(upInto, [&] { FTPTransfers::runBatch(treeUp); });
        alternate({&lftpUp, &ourUp});
        report("copy up 50 x 4 files", lftpUp, ourUp);

        // What one copy costs each side in commands, by the server's log.
        if (log) {
            count("commands of a copy down", lftpDown);
            count("commands of a copy down", ourDown);
            count("commands of a copy up", lftpUp);
            count("commands of a copy up", ourUp);
        }
        clearFolder(down);
        clearFolder(upInto);
    }
    // The same tree uploaded over an older copy of it on the server, as a site is updated: each
    // folder merges into its namesake and each file replaces its own. The old files differ in
    // size, so that lftp, which compares sizes, sends every file too.
    if (parts.contains(QStringLiteral("merge"))) {
        constexpr int folders = 50, files = 4;
        const QString source = local + QStringLiteral("/tree");
        makeTree(source, folders, files, 4096);
        const QString into = served + QStringLiteral("/incoming/merge");
        const auto oldTree = [into] {
            clearFolder(into);
            makeTree(into + QStringLiteral("/tree"), folders, files, 100);
            openToServer(into);
        };
        FTPTransfers::Batch mergeUp = upload(source, QStringLiteral("/incoming/merge"));
        mergeUp.overwriteNames = {QStringLiteral("tree")};
        mergeUp.existing = {{QStringLiteral("tree"), true}};
        Side lftpMerge = lftpSide(QStringLiteral("lftp mirror -R"), "mirror -R " + source + " /incoming/merge/tree", into);
        lftpMerge.prepare = oldTree;
        Side ourMerge = ourSide(into, [&] { FTPTransfers::runBatch(mergeUp); });
        ourMerge.prepare = [oldTree] {
            oldTree();
            FTPCurl::closeIdleConnections();
        };
        alternate({&lftpMerge, &ourMerge});
        report("merge up 50 x 4 files", lftpMerge, ourMerge);
        // The logins of one merge each side, by the server's log.
        if (log) {
            for (Side *side : {&lftpMerge, &ourMerge}) {
                side->prepare();
                log->mark();
                side->work();
                const QMap<QString, int> verbs = log->counts();
                out << QString::asprintf("%-24s %-14s %4d logins, %d RNFR\n", "logins of a merge up",
                                         side->name.toUtf8().constData(), verbs.value(QStringLiteral("USER")),
                                         verbs.value(QStringLiteral("RNFR")));
            }
        }
        clearFolder(into);
    }
    out << "median of " << rounds << " alternating rounds each\n";
    FTPCurl::closeIdleConnections();
    return 0;
}

// The suite's test server, its replies `delay` late, serving `served` to the account bench/bench;
// the parts of `run` against it, with its log.
int runDelayed(const QStringList &args)
{
    bool numeric = false;
    const double delay = args.value(0).toDouble(&numeric);
    if (args.size() < 2 || !numeric || delay < 0) {
        QTextStream(stderr) << "usage: quorin-bench ftp-delayed MS SERVED_FOLDER [list|big|small|tree|merge …]\n";
        return 2;
    }
    QDir().mkpath(args[1]);
    QProcess server;
    server.setProgram(QStringLiteral("/usr/bin/python3"));
    server.setArguments({QStringLiteral(QUORIN_TEST_SUPPORT_DIR "/ftp_test_server.py"), QStringLiteral("--root"),
                         QDir(args[1]).absolutePath(), QStringLiteral("--user"), QStringLiteral("bench"),
                         QStringLiteral("--password"), QStringLiteral("bench"), QStringLiteral("--reply-delay-ms"),
                         QString::number(delay), QStringLiteral("--lifetime"), QStringLiteral("36000")});
    QTemporaryDir logFolder;
    const QString logPath = logFolder.filePath(QStringLiteral("server.log"));
    server.setStandardOutputFile(logPath);
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start();
    ServerLog log(logPath);
    const int port = log.port();
    if (port == 0) {
        QTextStream(stderr) << "the test server did not start\n";
        return 1;
    }
    QTextStream(stdout) << "test server on port " << port << ", each reply " << delay << " ms late\n";
    const int status = run(QStringList{QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("bench"),
                                       QStringLiteral("bench"), args[1]} +
                               args.mid(2),
                           &log);
    server.kill(); // its standard input stays open for as long as the bench runs
    server.waitForFinished(5000);
    return status;
}

// A delaying proxy (DelayingProxy) in front of a real server at HOST:PORT, each of its replies MS
// milliseconds late; the parts of `run` through it.
int runProxied(const QStringList &args)
{
    bool numeric = false;
    const int delay = args.value(0).toInt(&numeric);
    if (args.size() < 5 || !numeric || delay < 0 || !args[1].contains(QLatin1Char(':'))) {
        QTextStream(stderr) << "usage: quorin-bench ftp-proxied MS HOST:PORT USER PASSWORD SERVED_FOLDER [browse|list|…]\n";
        return 2;
    }
    DelayingProxy proxy(args[1].section(QLatin1Char(':'), 0, -2), args[1].section(QLatin1Char(':'), -1).toInt(),
                        std::chrono::milliseconds(delay));
    if (proxy.port() == 0) {
        QTextStream(stderr) << "the proxy could not listen\n";
        return 1;
    }
    QTextStream(stdout) << "proxy on port " << proxy.port() << " in front of " << args[1] << ", each reply " << delay
                        << " ms late\n";
    return run(QStringList{QStringLiteral("127.0.0.1:%1").arg(proxy.port())} + args.mid(2, 3) +
               (args.size() > 5 ? args.mid(5) : QStringList{QStringLiteral("browse")}));
}

const BenchMode::Registration ftpMode(QStringLiteral("ftp"),
                                      QStringLiteral("ftp HOST:PORT USER PASSWORD SERVED_FOLDER   FTP listing and transfers "
                                                     "beside curl and lftp"),
                                      [](const QStringList &args) { return run(args); });
const BenchMode::Registration ftpDelayedMode(QStringLiteral("ftp-delayed"),
                                             QStringLiteral("ftp-delayed MS SERVED_FOLDER   the same against the test "
                                                            "server answering MS ms late"),
                                             runDelayed);
const BenchMode::Registration ftpProxiedMode(QStringLiteral("ftp-proxied"),
                                             QStringLiteral("ftp-proxied MS HOST:PORT USER PASSWORD SERVED_FOLDER   the "
                                                            "same through a proxy answering MS ms late"),
                                             runProxied);

} // namespace
