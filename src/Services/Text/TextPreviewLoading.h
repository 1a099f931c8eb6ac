// Loaders of the text the viewer shows: the head of a text file, an archive member already in
// memory, and the plain text of word-processor documents. Each returns at once; its future ends
// with the loaded text or a failure, with timedOut at the deadline, or with cancelled as soon as
// the caller's stop token is triggered; the future ends through the main thread's event loop.
// Only regular files are read, so a FIFO or a device named like a text file can never hold a thread.
#pragma once

#include "Services/Text/TextPreviewLoadResult.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <stop_token>

namespace FileSystemService {

// The head of in-memory data that is decoded, and the most converted or extracted text kept.
inline constexpr qsizetype previewTextLimit = 65536;

// At most maxBytes from the start of the file, decoded; partial decoding when the file is longer.
QFuture<TextPreviewLoadResult> loadTextPreview(const QString &path, qint64 maxBytes, double timeoutSeconds,
                                               std::stop_token cancel = {});

// The first 65536 bytes of the data, decoded; the size reported is the data's full length.
QFuture<TextPreviewLoadResult> decodeTextPreview(const QByteArray &data, double timeoutSeconds,
                                                 std::stop_token cancel = {});

// A word-processor document: the kinds in FilePreviewSupport::textutilExtensions go to the
// converter, every other kind to the legacy-document extractor.
QFuture<TextPreviewLoadResult> loadExtractedPreview(const QString &path, double timeoutSeconds,
                                                    std::stop_token cancel = {});

// A document through the converter (pandoc or catdoc), labelled "UTF-8". The converter is
// killed when the deadline passes.
QFuture<TextPreviewLoadResult> loadTextutilPreview(const QString &path, double timeoutSeconds,
                                                   std::stop_token cancel = {});

// CR LF and CR become LF; at most two line breaks in a row survive, a line of blanks becomes
// empty, indentation before text stays and blanks after the last line break go.
QString limitConsecutiveNewlines(const QString &text);

// The text cut to at most 65536 UTF-8 bytes, never inside a character.
QString clipPreviewText(const QString &text);

} // namespace FileSystemService
