// tar, tar.gz and LHA archives read in the process through libarchive: the table of contents
// (kept per archive while its size and modification time stay the same) and one member's bytes,
// streamed in chunks. Safe on any thread; every call opens the archive afresh.
#pragma once

#include "Services/Archives/ArchiveService.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>

namespace ArchiveStreams {

// The members in header order, paths cleaned and decoded. Throws ArchiveError (listFailed) and
// FileSystemError when the file cannot be opened.
QList<ArchiveMember> listMembers(const QString &archive, ArchiveFormat format);
// The same from bytes in memory; never cached. For the fuzzer and crafted archives in tests.
QList<ArchiveMember> listMembersInMemory(QByteArrayView bytes, ArchiveFormat format);

// The bytes of the first file member whose cleaned path is the requested one (a trailing "/"
// and leading "./" or "/" of the request are ignored). Reads at most maxBytes: a member that
// holds more, or more than its header states, fails instead of filling the memory.
QByteArray readMember(const QString &archive, ArchiveFormat format, const QString &entryPath, qint64 maxBytes);
// Receives a member's bytes in order; may throw to stop the read.
using ByteSink = std::function<void(const char *bytes, qsizetype length)>;
// The same member streamed into a sink in chunks, under the same cap.
void streamMember(const QString &archive, ArchiveFormat format, const QString &entryPath, qint64 maxBytes,
                  const ByteSink &sink);

// Streams the current member's bytes into a sink, in chunks, under the same caps as readMember().
using MemberData = std::function<void(const ByteSink &sink)>;
// Called once per member; reads the member's data through `data` or leaves it unread.
using MemberVisitor = std::function<void(const ArchiveMember &member, const MemberData &data)>;

// One pass over the archive: every member listMembers() gives, in the same order, handed to
// `visit` together with its data stream, so reading all members costs one decompression. The
// data may only be read during its own visit. Throws ArchiveError (extractFailed) for a file that
// cannot be opened or a damaged header or member; whatever the visitor throws passes through.
void walkMembers(const QString &archive, ArchiveFormat format, qint64 maxBytes, const MemberVisitor &visit);

// Forgets every kept table of contents (tests of the cache and the benchmark's cold runs).
void clearIndexCache();
// How many times an archive's headers were walked for a listing since the start (tests).
int listingWalkCount();

} // namespace ArchiveStreams
