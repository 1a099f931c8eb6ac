// `quorin-bench ftp HOST:PORT USER PASSWORD SERVED_FOLDER [list|big|small …]`: the FTP layer against a loopback
// server beside the command-line tools, in one run. SERVED_FOLDER is the local folder the server
// serves as its root; the data is made there when missing: a folder of 10,000 files (listed, beside
// `curl --list-only`), one 1 GiB file (downloaded and uploaded, beside `curl`), and 1,000 files
// of 4 KiB: downloaded one by one over the kept connection, and copied down and up as the copy
// queue's batches copy them, as one folder and as 1,000 picked files, beside `lftp -e "mirror"`
// and `mirror -R`. Uploads go below SERVED_FOLDER/incoming, which the bench opens to every
// account (an anonymous vsftpd writes as its own user).
#include "BenchMode.h"

#include "Models/LocalPath.h"
#include "Models/Paths.h"
#include "Services/Ftp/FTPClient.h"
#include "Services/Ftp/FTPCurl.h"
#include "Services/Ftp/FTPTreeTransfers.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TreeRemoval.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

constexpr int rounds = 3;
constexpr qint64 bigSize = qint64(1) << 30;

double seconds(const std::function<bool()> &work)
{
    QElapsedTimer timer;
    timer.start();
    if (!work())
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

double best(const std::function<double()> &round)
{
    double result = -1;
    for (int i = 0; i < rounds; ++i) {
        const double s = round();
        if (s < 0)
            return -1;
        result = result < 0 ? s : std::min(result, s);
    }
    return result;
}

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

int run(const QStringList &args)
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
    makeFiles(served + QStringLiteral("/list10k"), 10000, 0);
    makeFiles(served + QStringLiteral("/small"), 1000, 4096);
    makeBig(served + QStringLiteral("/big.bin"));
    clearFolder(served + QStringLiteral("/incoming"));
    QTemporaryDir scratch;
    const QString local = scratch.path();
    const QString base = QStringLiteral("ftp://%1:%2").arg(FTPClient::urlHost(site.host)).arg(site.port);
    const QString credentials = site.user + QLatin1Char(':') + password;

    const auto guarded = [&](const std::function<void()> &work) {
        return [work] {
            try {
                work();
                return true;
            } catch (const UserError &e) {
                QTextStream(stderr) << e.message() << "\n";
                return false;
            }
        };
    };
    const auto line = [&](const char *what, double tool, double ours, const char *toolName) {
        out << QString::asprintf("%-24s %-14s %8.3f s   quorin %8.3f s   (%.2f x its time)\n", what, toolName, tool, ours,
                                 tool > 0 ? ours / tool : 0.0);
    };

    // Listing: 10,000 names.
    if (parts.contains(QStringLiteral("list"))) {
    FTPDirectoryLocation listed = site;
    listed.path = QStringLiteral("/list10k");
    const double curlList = best([&] {
        return seconds([&] { return tool("curl", {"-s", "--list-only", "-u", credentials, base + "/list10k/"}); });
    });
    const double ourList = best([&] {
        return seconds(guarded([&] { FTPClient::list(listed, password, false, FilerSortMode::name, false); }));
    });
    line("list 10,000 files", curlList, ourList, "curl -l");
    }

    // One 1 GiB file down and up.
    if (parts.contains(QStringLiteral("big"))) {
    const QString down = local + QStringLiteral("/big.bin");
    const double curlDown = best([&] {
        return seconds([&] { return tool("curl", {"-s", "-u", credentials, "-o", down, base + "/big.bin"}); });
    });
    const double ourDown = best([&] {
        return seconds(guarded([&] { FTPClient::downloadFile(site, "/big.bin", down, password); }));
    });
    const double mib = double(bigSize) / (1 << 20);
    line("download 1 GiB", curlDown, ourDown, "curl");
    const double curlUp = best([&] {
        return seconds([&] { return tool("curl", {"-s", "-u", credentials, "-T", down, base + "/incoming/up.bin"}); });
    });
    const double ourUp = best([&] {
        return seconds(guarded([&] { FTPClient::uploadFile(site, down, "/incoming/up.bin", password); }));
    });
    line("upload 1 GiB", curlUp, ourUp, "curl");
    out << QString::asprintf("throughput MiB/s: curl down %.0f, quorin down %.0f, curl up %.0f, quorin up %.0f\n",
                             mib / curlDown, mib / ourDown, mib / curlUp, mib / ourUp);
    QFile::remove(down);
    QFile::remove(served + QStringLiteral("/incoming/up.bin"));
    }

    // 1,000 files of 4 KiB.
    if (parts.contains(QStringLiteral("small"))) {
    const QString mirror = local + QStringLiteral("/mirror");
    const auto lftpRound = [&](const QString &commands, const QString &clear) {
        return best([&] {
            clearFolder(clear);
            return seconds([&] {
                return tool("lftp", {"-u", credentials, "-p", QString::number(site.port), "-e",
                                     "set ftp:ssl-allow no; " + commands + "; quit", site.host});
            });
        });
    };
    const auto ourRound = [&](const QString &clear, const std::function<void()> &work) {
        return best([&] {
            clearFolder(clear);
            // A session may still stand in the folder just replaced (vsftpd keeps a real one).
            FTPCurl::closeIdleConnections();
            return seconds(guarded(work));
        });
    };
    const double lftp = lftpRound("mirror /small " + mirror, mirror);
    FTPDirectoryLocation small = site;
    small.path = QStringLiteral("/small");
    const double ours = ourRound(mirror, [&] {
        const LocalPath into = LocalPath::fromString(mirror);
        for (const FileEntry &e : FTPClient::list(small, password, true, FilerSortMode::name, false))
            FTPClient::downloadFile(site, *e.zipEntryPath(), into.child(e.name).path(), password);
    });
    line("1,000 files of 4 KiB", lftp, ours, "lftp mirror");

    // The copy queue's batches, with a meter as the progress display has one.
    int notices = 0;
    const auto batchOf = [&] {
        FTPTransfers::Batch batch;
        batch.meter = std::make_shared<TransferMeter>(QStringLiteral("COPY"), QString(), 1, 1);
        batch.meter->setOnChange([&notices](const TransferProgress &) { ++notices; });
        return batch;
    };
    const auto copyLine = [&](const char *what, double tool, const char *toolName, const QString &clear,
                              const FTPTransfers::Batch &batch) {
        notices = 0;
        const double s = ourRound(clear, [&] { FTPTransfers::runBatch(batch); });
        line(what, tool, s, toolName);
        out << QString::asprintf("%-24s %d progress notices a round\n", "", notices / rounds);
    };
    FTPTransfers::Batch down = batchOf();
    down.sourceSite = small;
    down.sourcePassword = password;
    down.destLocal = mirror;
    down.items = {{QStringLiteral("small"), QStringLiteral("/small"), true}};
    copyLine("copy down the folder", lftp, "lftp mirror", mirror, down);
    down.items.clear();
    for (const FileEntry &e : FTPClient::list(small, password, true, FilerSortMode::name, false))
        down.items.append({e.name, *e.zipEntryPath(), false});
    copyLine("copy down 1,000 picked", lftp, "lftp mirror", mirror, down);

    const QString source = local + QStringLiteral("/small");
    makeFiles(source, 1000, 4096);
    const QString upInto = served + QStringLiteral("/incoming/up");
    const double lftpUp = lftpRound("mirror -R " + source + " /incoming/up/small", upInto);
    FTPTransfers::Batch up = batchOf();
    up.destSite = site;
    up.destPassword = password;
    up.destRemotePath = QStringLiteral("/incoming/up");
    up.localSources = {source};
    copyLine("copy up the folder", lftpUp, "lftp mirror -R", upInto, up);
    up.localSources.clear();
    for (const QString &name : QDir(source).entryList(QDir::Files, QDir::Name))
        up.localSources << source + QLatin1Char('/') + name;
    copyLine("copy up 1,000 picked", lftpUp, "lftp mirror -R", upInto, up);
    }
    out << "best of " << rounds << " rounds each\n";
    FTPCurl::closeIdleConnections();
    return 0;
}

const BenchMode::Registration ftpMode(QStringLiteral("ftp"),
                                      QStringLiteral("ftp HOST:PORT USER PASSWORD SERVED_FOLDER   FTP listing and transfers "
                                                     "beside curl and lftp"),
                                      run);

} // namespace
