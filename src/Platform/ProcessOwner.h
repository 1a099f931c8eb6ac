// A process as the program's own leftover names carry it: its id and its start time, so that
// what a killed run left behind can be told from what a running one still uses (an id alone may
// have been taken over by another process since).
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace ProcessOwner {

// This process: "<pid>-<start>-"; the start is empty when the process table cannot be read.
QByteArray self();
// Whether this process's start time is known, so that other owners can be judged at all.
bool selfIsKnown();
// Whether the process that "<pid>-<start>-<anything>" names still runs (the same id with the
// same start time); true for any other text, and when it cannot be told.
bool runs(const QByteArray &owned);
// The length of the "<pid>-<start>-" that `text` begins with, both in digits; -1 when it does
// not begin so.
qsizetype ownerLength(QByteArrayView text);

} // namespace ProcessOwner
