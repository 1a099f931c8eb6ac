// MLSD answers, with the listed folder's own identity.
#include "FtpListingChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString folderUnique;
    checkListedItems(FTPClient::parseMLSD(text, &folderUnique));
    return 0;
}
