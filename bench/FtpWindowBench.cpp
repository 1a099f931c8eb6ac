// `quorin-bench ftp-window HOST:PORT USER PASSWORD PATH [ROUNDS]`: the window (offscreen) enters a
// big remote folder in its left pane, beside `lftp -e "cls -1 PATH"` of the same folder. Each round
// of the window is this program started again as `ftp-window-round …`, which builds the
// application as main() does, with the password in a secret store of its own and its caches in a
// fresh folder, and says how long the folder took from the key to its rows in the pane, how many
// rows came, the process's peak resident size once the listing has settled, and the longest the
// main thread was held meanwhile. The rounds of the
// two sides alternate; the lines compare medians, and the peaks are the highest of the rounds
// (lftp's, its first round's, by the kernel's account of the children waited for).
#include "BenchMode.h"
#include "ResidentSize.h"

#include "Features/Ftp/Ftp.h"
#include "Models/FTPConnectionProfile.h"
#include "Platform/FTPCredentialStore.h"
#include "Platform/JobRuntime.h"
#include "Platform/SecretStore.h"
#include "Platform/SettingsStore.h"
#include "State/AppState.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int deadlineMilliseconds = 600000;

class BenchSecrets final : public SecretStore {
public:
    std::optional<QByteArray> lookup(const QString &service, const QString &account) override
    {
        const auto it = m_items.find({service, account});
        return it == m_items.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    bool store(const QString &service, const QString &account, const QByteArray &secret) override
    {
        m_items[{service, account}] = secret;
        return true;
    }
    void clear(const QString &service, const QString &account) override { m_items.erase({service, account}); }

private:
    std::map<std::pair<QString, QString>, QByteArray> m_items;
};

struct Address {
    QString host;
    int port = 0;
};

Address address(const QString &text)
{
    return {text.section(QLatin1Char(':'), 0, -2), text.section(QLatin1Char(':'), -1).toInt()};
}

// The child: one round of the window.
int runRound(const QStringList &args)
{
    if (args.size() != 4)
        return 2;
    const Address server = address(args[0]);
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    QApplication::setApplicationName(QStringLiteral("Quorin"));
    QuorinApp quorin;
    AppState &state = quorin.state();
    // Only reads by the kernel's account: memory the allocator keeps stays counted, as it does for lftp.
    state.ftp().setSecretStore(std::make_shared<BenchSecrets>());
    FTPConnectionProfile profile;
    // The same for one account in every round: a cache folder kept from round to round (run by
    // hand with XDG_CACHE_HOME set) then shows the folder's listing on disk first.
    profile.id = QUuid::createUuidV5(QUuid(), args[0] + QLatin1Char('/') + args[1]);
    profile.host = server.host;
    profile.port = server.port;
    profile.user = args[1];
    state.ftp().ftpProfiles = {profile};
    if (!state.ftp().credentialStore().savePassword(args[2], FTPCredentialStore::account(profile)))
        return 1;
    quorin.show();
    QEventLoop shown;
    QTimer::singleShot(0, &shown, &QEventLoop::quit);
    shown.exec();

    // The longest the main thread went without turning its event loop, from the key to the
    // settled listing: a timer due every few milliseconds tells.
    QElapsedTimer turns;
    turns.start();
    qint64 lastTurn = 0, longestHold = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = turns.elapsed();
        if (now - lastTurn > 100) qWarning("hold %lld ms ending at %lld", now - lastTurn, now);
        longestHold = std::max(longestHold, now - lastTurn);
        lastTurn = now;
    });
    ticker.start(5);
    QElapsedTimer timer;
    timer.start();
    lastTurn = turns.elapsed();
    state.navigate(FilerLocation::ftp(profile.location(args[3])), PaneSide::left);
    QEventLoop loop;
    double seconds = -1;
    const auto look = [&] {
        if (seconds >= 0 || state.ftp().isListingFTP(PaneSide::left))
            return;
        seconds = double(timer.nsecsElapsed()) / 1e9;
        loop.quit();
    };
    QObject::connect(&state, &AppState::anyChanged, &loop, look, Qt::QueuedConnection);
    QTimer::singleShot(deadlineMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    if (seconds < 0) {
        QTextStream(stderr) << "the listing never came\n";
        return 1;
    }
    // Settled: what the listing left running (the disk cache's copy) is done.
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    // The bench's own wait below is no hold of the program's.
    ticker.stop();
    Jobs::waitForIdle(std::chrono::seconds(120));
    const QString error = state.errorMessage->value_or(QString());
    QTextStream(stdout) << "rows " << state.entries(PaneSide::left).size() << " seconds " << seconds << " peak "
                        << ResidentSize::peakKilobytes() << " hold " << longestHold << " error " << error.simplified()
                        << Qt::endl;
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int runWindow(const QStringList &args)
{
    QTextStream out(stdout), err(stderr);
    if (args.size() < 4 || args.size() > 5 || !args[0].contains(QLatin1Char(':'))) {
        err << "usage: quorin-bench ftp-window HOST:PORT USER PASSWORD PATH [ROUNDS]\n";
        return 2;
    }
    const Address server = address(args[0]);
    const int rounds = args.size() == 5 ? std::max(1, args[4].toInt()) : 3;
    std::vector<double> lftpTimes, ourTimes;
    qint64 ourPeak = 0, lftpPeak = 0, ourHold = 0;
    QString report;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool lftpFirst = round % 2 == 0;
            if ((side == 0) == lftpFirst) {
                QProcess lftp;
                lftp.setStandardOutputFile(QProcess::nullDevice());
                QElapsedTimer timer;
                timer.start();
                lftp.start(QStringLiteral("lftp"),
                           {QStringLiteral("-u"), args[1] + QLatin1Char(',') + args[2], QStringLiteral("-p"),
                            QString::number(server.port), QStringLiteral("-e"),
                            QStringLiteral("set ftp:ssl-allow no; cls -1 -- '%1'; quit").arg(args[3]), server.host});
                if (!lftp.waitForFinished(deadlineMilliseconds) || lftp.exitCode() != 0) {
                    err << "lftp failed: " << lftp.readAllStandardError() << "\n";
                    return 1;
                }
                lftpTimes.push_back(double(timer.nsecsElapsed()) / 1e9);
                // The first child of all: the kernel's peak of the children is lftp's own.
                if (lftpPeak == 0) {
                    struct rusage children {};
                    getrusage(RUSAGE_CHILDREN, &children);
                    lftpPeak = children.ru_maxrss;
                }
                continue;
            }
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            QTemporaryDir home;
            env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
            if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("ftp-window-round"), args[0], args[1], args[2], args[3]});
            if (!child.waitForFinished(deadlineMilliseconds) || child.exitCode() != 0) {
                err << "the window's round failed: " << child.readAllStandardError() << "\n";
                return 1;
            }
            report = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
            const QStringList words = report.split(QLatin1Char(' '));
            ourTimes.push_back(words.value(3).toDouble());
            ourPeak = std::max(ourPeak, words.value(5).toLongLong());
            ourHold = std::max(ourHold, words.value(7).toLongLong());
        }
    }
    const double lftp = median(lftpTimes), ours = median(ourTimes);
    out << "folder " << args[3] << ": " << report << "\n";
    out << QString::asprintf("lftp cls -1   %8.2f s   quorin window %8.2f s   (%.2f x its time), medians of %d\n", lftp,
                             ours, lftp > 0 ? ours / lftp : 0.0, rounds);
    out << QString::asprintf("peak resident: quorin window %.0f MB, lftp %.0f MB\n", double(ourPeak) / 1024,
                             double(lftpPeak) / 1024);
    out << QString::asprintf("longest hold of the window's main thread: %lld ms\n", ourHold);
    return 0;
}

const BenchMode::Registration windowMode(
    QStringLiteral("ftp-window"),
    QStringLiteral("ftp-window HOST:PORT USER PASSWORD PATH [ROUNDS]   the window enters a remote folder, against lftp's cls -1"),
    runWindow);
const BenchMode::Registration roundMode(QStringLiteral("ftp-window-round"),
                                        QStringLiteral("ftp-window-round HOST:PORT USER PASSWORD PATH   one round of ftp-window"),
                                        runRound, BenchMode::Needs::widgets);

} // namespace
