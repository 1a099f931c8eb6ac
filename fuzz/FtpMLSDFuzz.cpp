// MLSD answers, with the listed folder's own facts, and MLST answers.
#include "FtpListingChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    FTPFolderFacts folder;
    checkListedItems(FTPClient::parseMLSD(text, &folder));
    (void)FTPClient::parseMLST(text);
    return 0;
}
