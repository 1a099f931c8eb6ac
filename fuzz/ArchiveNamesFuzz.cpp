// The tar and LHA reader on any bytes: the first byte picks the format, the rest is the archive.
// The head of the bytes also goes through name decoding and cleaning on its own.
#include "Services/Archives/ArchiveNames.h"
#include "Services/Archives/ArchiveStreams.h"

#include <QByteArrayView>
#include <algorithm>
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
        for (const ArchiveMember &member : ArchiveStreams::listMembersInMemory(bytes, format))
            if (member.path.isEmpty())
                __builtin_trap(); // the reader never delivers the archive's own "./" entry
    } catch (const UserError &) {
    }
    return 0;
}
