// ls -l answers to LIST.
#include "FtpListingChecks.h"
#include "Models/Paths.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // As the program reads a server's bytes: as they come, what is not UTF-8 kept (Paths::fromNative).
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const FTPListItem &item : readListing(FTPClient::ListingReader::Format::unix, bytes))
        if (item.mode.size() < 10)
            std::abort();
    // The text form the tests use reads the same bytes.
    checkListedItems(FTPClient::parseUnix(Paths::fromNative(bytes)));
    return 0;
}
