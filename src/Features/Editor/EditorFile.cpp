#include "Features/Editor/EditorFile.h"

#include "Models/FileSystemError.h"
#include "Models/LocalPath.h"
#include "Models/Paths.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Preview/RegularFile.h"
#include "Services/Text/TextDecoding.h"
#include "Services/Transfer/AtomicFileWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EditorFile {

namespace {
const QString openAction = QStringLiteral("Cannot open");

// Closes the descriptor when the read is done, whichever way it ends.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

std::optional<qint64> byteSize(const QString &path)
{
    struct stat st {};
    if (::stat(Paths::toNative(path).constData(), &st) != 0)
        return std::nullopt;
    return qint64(st.st_size);
}

bool isSpecialFile(const QString &path)
{
    return RegularFile::kindOf(path) == RegularFile::ItemKind::special;
}

std::optional<Loaded> read(const QString &path, qint64 limit)
{
    const QByteArray native = Paths::toNative(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        throw FileSystemError::system(errno, openAction, path);
    if (!S_ISREG(st.st_mode))
        throw FileSystemError::unreadableText(path);
    // Non-blocking, so that a FIFO put in its place after the check cannot hold the open.
    Descriptor file{::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        throw FileSystemError::system(errno, openAction, path);
    if (::fstat(file.fd, &st) != 0)
        throw FileSystemError::system(errno, openAction, path);
    if (!S_ISREG(st.st_mode))
        throw FileSystemError::unreadableText(path);
    if (st.st_size >= limit)
        return std::nullopt;

    // One byte past the limit tells a file that grew since it was measured.
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileSystemError::system(errno, QStringLiteral("Cannot read"), path);
        if (got == 0)
            break;
        filled += got;
    }
    if (filled >= limit)
        return std::nullopt;
    bytes.truncate(filled);

    try {
        // Exactly: a replacement character standing for damaged bytes would be saved over them.
        const DecodedText decoded = TextDecoding::decodeExactly(bytes);
        return Loaded{decoded.text, decoded.encodingLabel, filled};
    } catch (const TextDecoding::DecodeError &) {
        throw FileSystemError::unreadableText(path);
    }
}

std::optional<QString> keptNewText(const QString &path)
{
    const QByteArray kept = AtomicFileWrite::keptNewContent(Paths::toNative(path));
    if (kept.isEmpty())
        return std::nullopt;
    return Paths::fromNative(kept);
}

FileSystemService::TextWritten write(const QString &text, const QString &path, TextFileEncoding encoding)
{
    constexpr QChar mark(0xFEFF);
    QString out = text;
    const bool unicode = encoding == TextFileEncoding::utf16LE || encoding == TextFileEncoding::utf16BE;
    if (encoding == TextFileEncoding::utf8 && !out.startsWith(mark) &&
        RegularFile::head(path, 3) == QByteArrayLiteral("\xEF\xBB\xBF"))
        out.prepend(mark);
    else if (unicode && out.startsWith(mark))
        out.remove(0, 1); // the write puts the mark of its byte order first
    return FileSystemService::writeText(out, LocalPath::fromString(path), encoding);
}

} // namespace EditorFile
