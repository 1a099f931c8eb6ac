// Replies to AVBL and SITE SPACE.
#include "Services/Ftp/FTPClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Reads any bytes as UTF-8 text and aborts if a parsed free-space figure is below 1 or an
// extracted integer is negative; no figure is fine.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<qint64> bytes = FTPClient::parseAvailableBytes(text);
    if (bytes && *bytes < 1)
        std::abort();
    for (const qint64 n : FTPClient::integers(text))
        if (n < 0)
            std::abort();
    return 0;
}
