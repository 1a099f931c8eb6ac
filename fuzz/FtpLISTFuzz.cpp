// ls -l answers to LIST.
#include "FtpListingChecks.h"
#include "Models/Paths.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // As the program reads a server's bytes: what is not UTF-8 is kept (Paths::fromNative).
    const QString text = Paths::fromNative(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QList<FTPListItem> items = FTPClient::parseUnix(text);
    checkListedItems(items);
    for (const FTPListItem &item : items)
        if (item.mode.size() < 10)
            std::abort();
    return 0;
}
