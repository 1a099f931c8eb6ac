// Lists an archive made of the fuzzer's bytes and reads every member, as the panes, the viewer
// and an extraction would.
#include "Services/Archives/ZipArchiveService.h"
#include "Services/Archives/ZipByteSource.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ZipBufferSource source(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    try {
        const QList<ZipArchiveService::ZipMember> members = ZipArchiveService::parseCentralDirectory(source);
        try {
            ZipArchiveService::refuseOverlappingData(members); // as an extraction checks first
        } catch (const UserError &) {
        }
        for (const ZipArchiveService::ZipMember &member : members) {
            (void)member.archiveMember();
            try {
                ZipArchiveService::extractData(source, member, qint64(64) << 20);
            } catch (const UserError &) {
            }
        }
    } catch (const UserError &) {
    }
    return 0;
}
