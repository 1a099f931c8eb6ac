#include "Services/Archives/ArchiveHolders.h"

#include "Models/AppLanguage.h"
#include "Services/Transfer/TransferSupport.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ArchiveHolders {

namespace {

constexpr int namedAtMost = 3;

std::function<void(const QString &archive)> &whileWaitingHook()
{
    static std::function<void(const QString &archive)> hook;
    return hook;
}

// How long a wait for another program to let go of an archive (a scanner's or an indexer's look)
// or for its name to stand again (zip deletes it before it renames its new version into its place)
// lasts before it gives up.
constexpr std::chrono::milliseconds patience{1200};
// Events on the watched file wake the wait; this bounds it where none come (a holder closing
// another file of its own, a file system that reports nothing).
constexpr std::chrono::milliseconds recheckEvery{50};

} // namespace

bool waitUntil(const LocalPath &watched, uint32_t mask, const QString &archive, const std::function<bool()> &ready)
{
    if (ready())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const UniqueFd events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (events)
        ::inotify_add_watch(events.get(), watched.native().constData(), mask);
    if (const auto &hook = whileWaitingHook())
        hook(archive);
    for (;;) {
        // Asked again after the watch is in place: a change in between is never missed.
        if (ready())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const int wait = int(std::min(left, recheckEvery).count()) + 1;
        if (events) {
            pollfd p{events.get(), POLLIN, 0};
            if (::poll(&p, 1, wait) > 0) {
                char drained[4096];
                while (::read(events.get(), drained, sizeof drained) > 0) {
                }
            }
        } else {
            ::poll(nullptr, 0, wait);
        }
    }
}

bool standsAgain(const LocalPath &archive, const LocalPath &file)
{
    return waitUntil(file.parent(), IN_CREATE | IN_MOVED_TO, archive.path(), [&] {
        struct stat st;
        return ::stat(file.native().constData(), &st) == 0;
    });
}

void setWhileWaitingForTesting(std::function<void(const QString &archive)> hook)
{
    whileWaitingHook() = std::move(hook);
}

QString named(const QList<Holder> &holders)
{
    QStringList names;
    for (const Holder &h : holders.first(std::min<qsizetype>(holders.size(), namedAtMost)))
        names << AppLanguages::localized(QStringLiteral("zip.holder")).arg(h.program, QString::number(h.pid));
    if (holders.size() > namedAtMost)
        names << QStringLiteral("…");
    return names.join(QStringLiteral(", "));
}

} // namespace ArchiveHolders
