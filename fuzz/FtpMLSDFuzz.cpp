// MLSD answers and the format choice between MLSD and ls -l.
#include "FtpListingChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    checkListedItems(FTPClient::parseMLSD(text));
    checkListedItems(FTPClient::parseList(text));
    return 0;
}
