// Reading one member's bytes: the local header, stored data or raw inflate, and the check of
// length and CRC-32 against the central directory, so that damaged data is never handed out.
#include "Services/Archives/ZipArchiveService.h"

#include "Models/AppLanguage.h"
#include "Services/Archives/ZipByteSource.h"
#include "Services/Archives/ZipRecords.h"

#include <algorithm>
#include <memory>
#include <zlib.h>

namespace ZipArchiveService {

namespace R = ZipRecords;

namespace {

constexpr qint64 chunkSize = 256 * 1024;
// Deflate cannot expand one input byte into more than about a thousand: more output than that
// is damage, whatever the stated size claims.
constexpr qint64 maxDeflateRatio = 1032;

[[noreturn]] void mismatch(const ZipMember &member)
{
    throw ZipArchiveError::extractFailed(member.path, QStringLiteral("CRC mismatch"));
}

// Counts and checksums what passes to the sink, and stops as soon as the output runs past
// what the directory promised.
class CheckedOutput {
public:
    CheckedOutput(const ZipMember &member, const ByteSink &sink, qint64 limit)
        : m_member(member), m_sink(sink), m_limit(limit)
    {
    }
    void put(const char *bytes, qint64 length)
    {
        if (length <= 0)
            return;
        m_count += length;
        if (m_count > m_limit)
            mismatch(m_member);
        m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef *>(bytes), size_t(length));
        m_sink(bytes, qsizetype(length));
    }
    void finish() const
    {
        if (m_count != m_member.size || m_crc != m_member.crc32)
            mismatch(m_member);
    }

private:
    const ZipMember &m_member;
    const ByteSink &m_sink;
    const qint64 m_limit;
    qint64 m_count = 0;
    uLong m_crc = crc32_z(0, nullptr, 0);
};

void copyStored(const ZipByteSource &source, qint64 start, qint64 length, CheckedOutput &out)
{
    auto buffer = std::make_unique<char[]>(size_t(std::min(length, chunkSize)));
    for (qint64 done = 0; done < length;) {
        const qint64 n = source.readAt(start + done, buffer.get(), std::min(length - done, chunkSize));
        if (n <= 0)
            break; // the file shrank under us; finish() reports the short data
        out.put(buffer.get(), n);
        done += n;
    }
}

[[noreturn]] void inflateFailed(const QString &what, int code)
{
    // The zlib failures name no member, as they always did.
    throw ZipArchiveError::extractFailed(QString(), QStringLiteral("%1 failed (%2)").arg(what).arg(code));
}

void inflateRaw(const ZipByteSource &source, qint64 start, qint64 length, qint64 expected, CheckedOutput &out)
{
    z_stream stream{};
    int code = inflateInit2(&stream, -MAX_WBITS);
    if (code != Z_OK)
        inflateFailed(QStringLiteral("inflateInit"), code);
    const std::unique_ptr<z_stream, int (*)(z_stream *)> owner(&stream, inflateEnd);
    auto input = std::make_unique<char[]>(size_t(std::max<qint64>(1, std::min(length, chunkSize))));
    // A small member gets a small buffer: a chunk-sized one per member costs a mapping of its own.
    const qint64 outputSize = std::clamp<qint64>(expected + 64, 64, chunkSize);
    auto output = std::make_unique<char[]>(size_t(outputSize));
    qint64 consumed = 0;
    do {
        if (stream.avail_in == 0 && consumed < length) {
            const qint64 n = source.readAt(start + consumed, input.get(), std::min(length - consumed, chunkSize));
            if (n <= 0)
                inflateFailed(QStringLiteral("inflate"), Z_BUF_ERROR);
            consumed += n;
            stream.next_in = reinterpret_cast<Bytef *>(input.get());
            stream.avail_in = uInt(n);
        }
        stream.next_out = reinterpret_cast<Bytef *>(output.get());
        stream.avail_out = uInt(outputSize);
        code = inflate(&stream, Z_NO_FLUSH);
        if (code == Z_BUF_ERROR && stream.avail_in == 0 && consumed >= length)
            inflateFailed(QStringLiteral("inflate"), code); // the stream stops short of its end
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
            inflateFailed(QStringLiteral("inflate"), code);
        out.put(output.get(), outputSize - stream.avail_out);
    } while (code != Z_STREAM_END);
}

} // namespace

void extract(const ZipByteSource &source, const ZipMember &member, const ByteSink &sink)
{
    const auto invalid = [&](const char *message) {
        return ZipArchiveError::extractFailed(member.path, QString::fromLatin1(message));
    };
    // Its data would only inflate to noise, or fail its CRC.
    if (member.flags & R::encryptedFlag)
        throw ZipArchiveError::extractFailed(member.path, AppLanguages::localized(QStringLiteral("zip.encrypted_member")));
    const qint64 offset = qint64(member.localHeaderOffset);
    const QByteArray header = source.bytesAt(offset, R::localSize);
    if (header.size() < R::localSize || R::u32(header.constData()) != R::localSignature)
        throw invalid("Invalid local header");
    const qint64 dataStart = offset + R::localSize + R::u16(header.constData() + R::Local::nameLength)
        + R::u16(header.constData() + R::Local::extraLength);
    if (dataStart + member.compressedSize > source.size())
        throw invalid("Truncated compressed data");

    switch (member.compressionMethod) {
    case R::methodStored: {
        if (member.compressedSize != member.size)
            mismatch(member);
        CheckedOutput out(member, sink, member.size);
        copyStored(source, dataStart, member.compressedSize, out);
        out.finish();
        return;
    }
    case R::methodDeflate: {
        CheckedOutput out(member, sink, std::min(member.size, member.compressedSize * maxDeflateRatio + 64));
        // A member that claims no bytes is empty without a look at its data.
        if (member.size > 0)
            inflateRaw(source, dataStart, member.compressedSize, member.size, out);
        out.finish();
        return;
    }
    default:
        throw ZipArchiveError::extractFailed(member.path,
                                             QStringLiteral("Unsupported compression method %1").arg(member.compressionMethod));
    }
}

QByteArray extractData(const ZipByteSource &source, const ZipMember &member, qint64 budget)
{
    if (member.size > budget)
        throw ZipArchiveError::extractFailed(member.path, QStringLiteral("Too large to read into memory"));
    QByteArray data;
    // The stated size only bounds the first reservation; the buffer grows with what arrives.
    data.reserve(qsizetype(std::min<qint64>(member.size, 16 * 1024 * 1024)));
    extract(source, member, [&](const char *bytes, qsizetype length) { data.append(bytes, length); });
    return data;
}

} // namespace ZipArchiveService
