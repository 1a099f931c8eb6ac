#include "Services/Preview/TgaFooter.h"

#include <algorithm>
#include <cstring>

namespace TgaFooter {

namespace {
// Extension area offset 0, developer directory offset 0: neither is there.
constexpr char footer[footerSize + 1] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
} // namespace

bool hasFooter(QIODevice &device)
{
    const qint64 at = device.pos(), size = device.size();
    if (size < footerSize || !device.seek(size - footerSize))
        return false;
    const QByteArray tail = device.read(footerSize);
    device.seek(at);
    return tail.size() == footerSize && std::memcmp(tail.constData() + 8, footer + 8, 18) == 0;
}

FooterDevice::FooterDevice(QIODevice &file) : m_file(file), m_fileSize(file.size())
{
    open(QIODevice::ReadOnly);
}

qint64 FooterDevice::size() const
{
    return m_fileSize + footerSize;
}

qint64 FooterDevice::readData(char *data, qint64 maxSize)
{
    const qint64 at = pos();
    qint64 done = 0;
    if (at < m_fileSize) {
        if (!m_file.seek(at))
            return -1;
        done = m_file.read(data, std::min(maxSize, m_fileSize - at));
        if (done < 0)
            return -1;
        // A file that became shorter while read ends where it ends; the footer follows what was read.
        if (done < std::min(maxSize, m_fileSize - at))
            return done;
    }
    const qint64 inFooter = std::max<qint64>(at + done - m_fileSize, 0);
    const qint64 take = std::min(maxSize - done, footerSize - inFooter);
    if (take > 0) {
        std::memcpy(data + done, footer + inFooter, size_t(take));
        done += take;
    }
    return done;
}

} // namespace TgaFooter
