// Other programs at an archive: those that hold it open (ProcessFacts finds them) named, so that a
// refusal can say what to close; and the short waits for them to let go of it, or for its name to
// stand again while one replaces it.
#pragma once

#include "Models/LocalPath.h"
#include "Platform/ProcessFacts.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace ArchiveHolders {

using Holder = ProcessFacts::Holder;

// "less (process 1234), tail (process 1240)", localized: the holders by name and process id,
// the first few of them.
QString named(const QList<Holder> &holders);

// Waits until `ready` answers true, for a second or so at most, waking at the inotify events
// `mask` on `watched` (a file or a folder) and at least every few hundredths of a second. Answers
// whether it became ready. `archive` goes to the test hook, called once when the waiting begins.
bool waitUntil(const LocalPath &watched, uint32_t mask, const QString &archive, const std::function<bool()> &ready);

// Whether the archive `archive` (the user's name for it; `file` its own file), gone now, stands
// again within a moment: another program that deletes it to rename its own version into its place
// (zip does) leaves it so for an instant.
bool standsAgain(const LocalPath &archive, const LocalPath &file);

// Tests: called once a wait begins, with the archive's path.
void setWhileWaitingForTesting(std::function<void(const QString &archive)> hook);

} // namespace ArchiveHolders
