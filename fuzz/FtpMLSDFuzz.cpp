// MLSD answers, with the listed folder's own facts, and MLST answers.
#include "FtpListingChecks.h"
#include "Models/Paths.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // As the program reads a server's bytes: as they come, what is not UTF-8 kept (Paths::fromNative).
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)readListing(FTPClient::ListingReader::Format::mlsd, bytes);
    const QString text = Paths::fromNative(bytes);
    FTPFolderFacts folder;
    checkListedItems(FTPClient::parseMLSD(text, &folder));
    (void)FTPClient::parseMLST(text);
    return 0;
}
