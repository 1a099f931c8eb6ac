// The outcome of loading the text the viewer shows for a file or for data in memory; the viewer
// chooses the message for every outcome but loaded.
#pragma once

#include <QString>
#include <QtGlobal>

namespace FileSystemService {

struct TextPreviewLoadResult {
    enum class Kind {
        loaded,       // text, encodingLabel and fileSize are set
        timedOut,     // the deadline passed first
        cancelled,    // the caller stopped the load first
        ioFailed,     // the file could not be read, or the converter could not be started
        decodeFailed, // the bytes did not decode, or the document gave no text
    };

    Kind kind = Kind::ioFailed;
    QString text;
    // A TextFileEncoding label; "UTF-8" for converted documents; empty for extracted ones.
    QString encodingLabel;
    // Bytes of the whole file or data; 0 when the file system gives no size.
    qint64 fileSize = 0;
    // The path of the new text that a save of the file which did not finish kept beside it, found
    // while the file was read; empty when there is none.
    QString keptNewText{};

    static TextPreviewLoadResult loaded(QString text, QString encodingLabel, qint64 fileSize)
    {
        return {Kind::loaded, std::move(text), std::move(encodingLabel), fileSize};
    }
    static TextPreviewLoadResult failure(Kind kind) { return {kind, {}, {}, 0}; }

    bool operator==(const TextPreviewLoadResult &) const = default;
};

} // namespace FileSystemService
