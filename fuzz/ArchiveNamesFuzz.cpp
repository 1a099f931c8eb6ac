// The tar and LHA reader on any bytes: the first byte picks the format, the rest is the archive.
// Every listed member then becomes folder rows, and the raw bytes go through name decoding too.
#include "Services/Archives/ArchiveNames.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ArchiveStreams.h"

#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const ArchiveFormat formats[] = {ArchiveFormat::tar, ArchiveFormat::tarGz, ArchiveFormat::lha};
    const ArchiveFormat format = formats[data[0] % 3];
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    ArchiveNames::cleanMemberPath(ArchiveNames::decode(bytes.first(std::min<qsizetype>(bytes.size(), 256))));
    try {
        const QList<ArchiveMember> members = ArchiveStreams::listMembersInMemory(bytes, format);
        ArchiveService::buildEntries(QStringLiteral("/fuzz.tar"), members, QString(), true, FilerSortMode::name, true);
        int folders = 0;
        for (const ArchiveMember &member : members)
            if (member.isDirectory && ++folders <= 16)
                ArchiveService::buildEntries(QStringLiteral("/fuzz.tar"), members, member.path, false,
                                             FilerSortMode::size, true);
    } catch (const UserError &) {
    }
    return 0;
}
