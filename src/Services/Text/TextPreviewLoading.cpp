/*
 * Turns files, in-memory data and word-processor documents into the bounded text a viewer shows.
 * Each loader hands its blocking work to PreviewRace::run as a closure, along with the deadline
 * and the stop token, and the closures hold their inputs by value because the loader returns
 * before the work is done. Text files and raw data are decoded from their head alone. Documents
 * are converted or extracted whole, then have their line breaks limited and their length clipped.
 * The helpers turn a DecodeError into a decodeFailed result instead of letting it leave the
 * closure.
 */
#include "Services/Text/TextPreviewLoading.h"

#include "Models/Paths.h"
#include "Platform/ChildPathAlias.h"
#include "Platform/DocumentTextConverter.h"
#include "Platform/LegacyDocumentText.h"
#include "Platform/ProcessRunner.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Preview/RegularFile.h"
#include "Services/Text/PreviewRace.h"
#include "Services/Text/TextDecoding.h"
#include "Services/Transfer/AtomicFileWrite.h"

#include <optional>
#include <sys/stat.h>

namespace FileSystemService {

namespace {

using Kind = TextPreviewLoadResult::Kind;

// The size of a regular file, following links. Anything else (a FIFO, socket, device or folder)
// counts as unreadable: opening or reading it could block without end.
std::optional<qint64> regularFileSize(const QString &path)
{
    struct stat st {};
    if (::stat(Paths::toNative(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

// The bytes and the size are both asked of the one open handle, so the path is not looked up again
// between them.
TextPreviewLoadResult readAndDecodeHead(const QString &path, qint64 maxBytes)
{
    auto file = RegularFile::Handle::open(path);
    if (!file)
        return TextPreviewLoadResult::failure(Kind::ioFailed);
    const std::optional<QByteArray> bytes = file->read(maxBytes);
    if (!bytes)
        return TextPreviewLoadResult::failure(Kind::ioFailed);
    try {
        // The flag says that the bytes are only a head. With maxBytes 65536, a file of 100000
        // bytes is decoded as partial, while one of exactly 65536 is decoded as complete.
        const DecodedText decoded = TextDecoding::decode(*bytes, bytes->size() < file->size());
        return TextPreviewLoadResult::loaded(decoded.text, decoded.encodingLabel, file->size());
    } catch (const TextDecoding::DecodeError &) {
        return TextPreviewLoadResult::failure(Kind::decodeFailed);
    }
}

// The full size comes separately because the head is already cut: 70000 bytes of data arrive as a
// head of 65536, are decoded as partial and are reported as 70000.
TextPreviewLoadResult decodeHead(const QByteArray &head, qint64 fullSize)
{
    try {
        const DecodedText decoded = TextDecoding::decode(head, fullSize > head.size());
        return TextPreviewLoadResult::loaded(decoded.text, decoded.encodingLabel, fullSize);
    } catch (const TextDecoding::DecodeError &) {
        return TextPreviewLoadResult::failure(Kind::decodeFailed);
    }
}

// The converter's plain text; `launched` is false when no converter could be started.
struct ConvertedText {
    // Decides the failure kind in convertDocument: false becomes ioFailed, while true without text
    // becomes decodeFailed.
    bool launched = false;
    std::optional<QString> text;
};

ConvertedText runTextutilPlainText(const QString &path, std::chrono::milliseconds timeout)
{
    // The command is built from this object's path, so the object has to stay in scope until the
    // run below has returned.
    const ChildPathAlias document(path);
    const auto command = DocumentTextConverter::commandFor(document.path());
    if (document.path().isEmpty() || !command)
        return {};
    // Killed at the deadline; both pipes are drained while it runs, standard error is ignored.
    const ProcessResult run = ProcessRunner::system().run(command->program, command->arguments, timeout);
    // A non-zero exit discards whatever output there was.
    if (run.exitStatus != 0 || run.standardOutput.isEmpty())
        return {true, std::nullopt};
    // Strict UTF-8 comes first; only output that fails it goes to the decoder used for text files,
    // whose encoding label is dropped here.
    if (auto text = TextFileEncodings::decodeStrict(run.standardOutput, TextFileEncoding::utf8))
        return {true, text};
    try {
        return {true, TextDecoding::decode(run.standardOutput, true).text};
    } catch (const TextDecoding::DecodeError &) {
        return {true, std::nullopt};
    }
}

TextPreviewLoadResult convertDocument(const QString &path, std::chrono::milliseconds timeout)
{
    // Checked before the converter starts, so that it is never pointed at a FIFO or device. This
    // is also the size reported, that of the document and not of its text.
    const auto size = regularFileSize(path);
    if (!size)
        return TextPreviewLoadResult::failure(Kind::ioFailed);
    const ConvertedText converted = runTextutilPlainText(path, timeout);
    if (!converted.launched)
        return TextPreviewLoadResult::failure(Kind::ioFailed);
    if (!converted.text)
        return TextPreviewLoadResult::failure(Kind::decodeFailed);
    // Line breaks are limited before clipping, so surplus ones do not use up the 65536 bytes.
    return TextPreviewLoadResult::loaded(clipPreviewText(limitConsecutiveNewlines(*converted.text)),
                                         QStringLiteral("UTF-8"), *size);
}

// Unlike the converter, the extractor is given no time limit; the deadline is known only to the
// race around it.
TextPreviewLoadResult extractLegacyDocument(const QString &path)
{
    const auto size = regularFileSize(path);
    if (!size)
        return TextPreviewLoadResult::failure(Kind::ioFailed);
    const std::optional<QString> text = LegacyDocumentText::extract(path);
    // Text of nothing but whitespace counts as no text.
    if (!text || text->trimmed().isEmpty())
        return TextPreviewLoadResult::failure(Kind::decodeFailed);
    return TextPreviewLoadResult::loaded(clipPreviewText(limitConsecutiveNewlines(*text)), QString(), *size);
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0x00A0);
}

} // namespace

QFuture<TextPreviewLoadResult> loadTextPreview(const QString &path, qint64 maxBytes, double timeoutSeconds,
                                               std::stop_token cancel)
{
    return PreviewRace::run(timeoutSeconds, std::move(cancel), [path, maxBytes] {
        // Loading can change the folder: the lookup after the read first deletes a whole kept copy
        // whose bytes the file already holds.
        TextPreviewLoadResult result = readAndDecodeHead(path, maxBytes);
        // Also when the text does not decode: an unfinished save may have left it so.
        result.keptNewText = Paths::fromNative(AtomicFileWrite::keptNewContent(Paths::toNative(path)));
        return result;
    });
}

QFuture<TextPreviewLoadResult> decodeTextPreview(const QByteArray &data, double timeoutSeconds, std::stop_token cancel)
{
    // A head of its own, so the caller's buffer is not kept alive or shared with the work.
    const QByteArray head(data.constData(), qMin(data.size(), previewTextLimit));
    const qint64 fullSize = data.size();
    return PreviewRace::run(timeoutSeconds, std::move(cancel), [head, fullSize] { return decodeHead(head, fullSize); });
}

QFuture<TextPreviewLoadResult> loadExtractedPreview(const QString &path, double timeoutSeconds, std::stop_token cancel)
{
    if (FilePreviewSupport::textutilExtensions().contains(Paths::extension(path).toLower()))
        return loadTextutilPreview(path, timeoutSeconds, std::move(cancel));
    return PreviewRace::run(timeoutSeconds, std::move(cancel), [path] { return extractLegacyDocument(path); });
}

QFuture<TextPreviewLoadResult> loadTextutilPreview(const QString &path, double timeoutSeconds, std::stop_token cancel)
{
    // The converter gets the same deadline as the race, so it never outlives it by much.
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(PreviewRace::timerDuration(timeoutSeconds));
    // The limit was rounded up, so a positive one below a millisecond does not become zero.
    return PreviewRace::run(timeoutSeconds, std::move(cancel), [path, timeout] { return convertDocument(path, timeout); });
}

// One pass that counts the line breaks since the last text and holds back blanks after a break
// until text follows. "a\n \n\n\tb" becomes "a\n\n\tb": the lone space and the third break go, the
// tab stays.
QString limitConsecutiveNewlines(const QString &text)
{
    QString normalized = text;
    // Must precede the replacement of single CRs, or each CR LF would count as two breaks.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QString out, pendingBlanks;
    out.reserve(normalized.size());
    int breaks = 0;
    for (const QChar c : std::as_const(normalized)) {
        if (c == QLatin1Char('\n')) {
            pendingBlanks.clear();
            if (++breaks <= 2)
                out += c;
        } else if (isBlank(c)) {
            // No break since the last text, so blanks between words or at a line's end are kept at
            // once.
            if (breaks == 0)
                out += c;
            else
                pendingBlanks += c;
        } else {
            if (breaks >= 1) {
                out += pendingBlanks;
                pendingBlanks.clear();
            }
            out += c;
            breaks = 0;
        }
    }
    return out;
}

QString clipPreviewText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= previewTextLimit)
        return text;
    // The text is longer than the limit here, so the byte at this index exists. If a three-byte
    // character starts at byte 65535, byte 65536 is a continuation byte, the cut moves back to
    // 65535 and the whole character is left out.
    qsizetype cut = previewTextLimit;
    while (cut > 0 && (static_cast<uchar>(utf8[cut]) & 0xC0) == 0x80)
        --cut; // back to the first byte of the character the limit runs through
    // Not QString::fromUtf8, which would drop a leading U+FEFF of the text.
    return TextFileEncodings::decodeStrict(QByteArrayView(utf8).first(cut), TextFileEncoding::utf8).value_or(QString());
}

} // namespace FileSystemService
