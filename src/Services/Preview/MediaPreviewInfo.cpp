/*
 * Builds a one-line text of pixel size and camera for an image or a video. The image branch opens
 * the file once and uses that descriptor twice: first Qt's image reader states the size, then,
 * after a rewind, libexif gives the orientation and the camera. The video branch takes both pieces
 * from one demuxer. The two branches end in the same helpers, where an empty string stands for an
 * unknown piece and drops out of the result.
 */
#include "Services/Preview/MediaPreviewInfo.h"

#include "Models/Paths.h"
#include "Services/Preview/ApngFile.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Preview/ImageDecoding.h"
#include "Services/Preview/MediaDemuxer.h"
#include "Services/Preview/MediaLibraries.h"
#include "Services/Preview/PictureCost.h"
#include "Services/Preview/RegularFile.h"

#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <cmath>
#include <unistd.h>

namespace MediaPreviewInfo {

namespace {

// EXIF sits in the first segments of a JPEG; a TIFF's tags may point anywhere in the file.
constexpr qint64 jpegHeadBytes = 1 << 20;
// Also the most that is read of any file for its EXIF; a JPEG's head is then cut to the smaller
// limit.
constexpr qint64 tiffHeadBytes = 16 << 20;

struct ExifFacts {
    int orientation = 0; // 0 when the file has none
    QString make, model, lensModel;
};

QString trimmed(const QString &text)
{
    // NULs count as edges because EXIF text is taken by its stored size, which may include a
    // terminator or padding.
    static const QRegularExpression edges(QStringLiteral("^[\\s\\x{0}]+|[\\s\\x{0}]+$"));
    return QString(text).remove(edges);
}

QString asciiValue(const MediaLibraries::Exif &library, ExifData *exif, ExifIfd ifd, ExifTag tag)
{
    // The entry belongs to the EXIF data and goes with it; the text returned is a copy.
    ExifEntry *entry = library.exif_content_get_entry(exif->ifd[ifd], tag);
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data)
        return {};
    return trimmed(QString::fromUtf8(reinterpret_cast<const char *>(entry->data), int(entry->size)));
}

// The EXIF block of a file's head: a JPEG's own segment, a TIFF's header (EXIF is a TIFF
// structure) or a PNG's eXIf chunk, each as libexif reads it.
QByteArray exifSource(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8"))
        return head;
    // The big-endian mark has a NUL inside, so it needs a literal of known size: a plain C string
    // would end there and match anything starting with "MM".
    if (head.startsWith("II*\0") || head.startsWith(QByteArrayLiteral("MM\0*")))
        return QByteArrayLiteral("Exif\0\0") + head;
    if (ApngFile::isPNG(head))
        if (const auto chunk = ApngFile::firstChunk(ApngFile::iterateChunks(head), QStringLiteral("eXIf")))
            return QByteArrayLiteral("Exif\0\0") + chunk->data;
    return {};
}

// Reads from the descriptor's current position, so the caller rewinds it first. Facts that cannot
// be read keep their defaults.
ExifFacts readExif(RegularFile::Handle &file)
{
    ExifFacts facts;
    const auto head = file.read(tiffHeadBytes);
    if (!head)
        return facts;
    QByteArray source = exifSource(head->startsWith("\xFF\xD8") ? head->left(jpegHeadBytes) : *head);
    const MediaLibraries::Exif *library = MediaLibraries::exif();
    if (source.isEmpty() || !library)
        return facts;
    ExifData *exif = library->exif_data_new_from_data(reinterpret_cast<const unsigned char *>(source.constData()),
                                             unsigned(source.size()));
    if (!exif)
        return facts;
    // The number is two bytes in the file's own byte order, hence the checks of format and size
    // before it is read. Any other entry leaves 0, and imageLabel then goes by Qt's answer.
    if (ExifEntry *entry = library->exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        entry && entry->format == EXIF_FORMAT_SHORT && entry->size >= 2)
        facts.orientation = library->exif_get_short(entry->data, library->exif_data_get_byte_order(exif));
    facts.make = asciiValue(*library, exif, EXIF_IFD_0, EXIF_TAG_MAKE);
    facts.model = asciiValue(*library, exif, EXIF_IFD_0, EXIF_TAG_MODEL);
    facts.lensModel = asciiValue(*library, exif, EXIF_IFD_EXIF, EXIF_TAG_LENS_MODEL);
    // Last, since the entries read above live inside this data.
    library->exif_data_unref(exif);
    return facts;
}

// The name an item of movie metadata goes by: the last part of its key.
QString itemName(const QString &key)
{
    const QStringList parts = key.toLower().split(QRegularExpression(QStringLiteral("[./]")), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

QString dimensionText(const QSizeF &size)
{
    const long long w = std::llround(std::abs(size.width()));
    const long long h = std::llround(std::abs(size.height()));
    if (w < 1 || h < 1)
        return {};
    return QStringLiteral("%1\u00D7%2").arg(w).arg(h);
}

QString join(const QString &first, const QString &second)
{
    QStringList pieces;
    for (const QString &piece : {first, second})
        if (!piece.isEmpty())
            pieces << piece;
    return pieces.join(QStringLiteral(" \u00B7 "));
}

// The make is looked for only at the model's start, ignoring case: "Acme" and "ACME One" give
// "ACME One", but "Acme" and "One" give "Acme One".
QString camera(const QString &make, const QString &model)
{
    if (model.isEmpty())
        return make;
    if (make.isEmpty())
        return model;
    if (model.toLower().startsWith(make.toLower()))
        return model;
    return make + QLatin1Char(' ') + model;
}

// The first non-empty value of each kind wins; later duplicates are ignored. Keys compare in lower
// case by their last part, so "com.example.Make" counts as "make".
QString cameraName(const QList<QPair<QString, QString>> &items)
{
    QString make, model;
    for (const auto &[key, rawValue] : items) {
        const QString value = rawValue.trimmed();
        if (value.isEmpty())
            continue;
        const QString name = itemName(key);
        if (name == QLatin1String("make") || name == QStringLiteral("\u00A9mak")) {
            if (make.isEmpty())
                make = value;
        } else if (name == QLatin1String("model") || name == QStringLiteral("\u00A9mod")) {
            if (model.isEmpty())
                model = value;
        }
    }
    return camera(make, model);
}

QString imageLabel(const QString &path)
{
    auto handle = RegularFile::Handle::open(path);
    if (!handle)
        return {};
    QSize size;
    bool turnedByQt = false;
    {
        // Borrows the descriptor: closing this QFile at the end of the block must leave it open
        // for the EXIF reading below.
        QFile file;
        if (!file.open(handle->descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return {};
        // Read as the viewer decodes it, and sized only by a reader that takes the file: read by its
        // content, a TGA without the footer is stated 256 × 256, whatever its own size.
        ImageDecoding::readAs(file, Paths::lastComponent(path), [&](QIODevice &device, const QByteArray &format) {
            // Leaving here keeps the size invalid, so no dimensions are shown.
            if (PictureCost::overstatedXbm(device))
                return;
            QImageReader reader(&device, format);
            reader.setAutoDetectImageFormat(format.isEmpty());
            reader.setAutoTransform(false);
            if (!reader.canRead())
                return;
            size = reader.size();
            // Qt's quarter turns, mirrored or not, all contain this bit, so 270 degrees passes the
            // test too.
            turnedByQt = reader.transformation() & QImageIOHandler::TransformationRotate90;
        });
    }
    // The image reader moved the offset of the shared descriptor; without the rewind the EXIF
    // reading would miss the file's head.
    if (::lseek(handle->descriptor(), 0, SEEK_SET) != 0)
        return {};
    const ExifFacts exif = readExif(*handle);
    // Orientations 5 to 8 are the quarter turns: with 6, a stored 4032 × 3024 is shown as 3024 ×
    // 4032. Any non-zero EXIF value overrides Qt's, even one that means no turn.
    const bool turned = exif.orientation ? exif.orientation >= 5 && exif.orientation <= 8 : turnedByQt;
    if (size.isValid() && turned)
        size.transpose();
    // The lens model stands in only when the camera model is missing.
    const QString model = exif.model.isEmpty() ? exif.lensModel : exif.model;
    return join(size.isValid() ? dimensionText(size) : QString(), camera(exif.make, model));
}

QString videoLabel(const QString &path)
{
    const auto demuxer = MediaDemuxer::open(path);
    if (!demuxer)
        return {};
    const AVStream *video = demuxer->firstVideoStream();
    // A file without a video stream can still show its camera.
    const QString dimensions = video ? dimensionText(MediaDemuxer::displaySize(video)) : QString();
    return join(dimensions, cameraName(demuxer->metadata()));
}

QString label(const QString &path)
{
    const QString name = Paths::lastComponent(path);
    if (FilePreviewSupport::isImageFile(name, path))
        return imageLabel(path);
    if (FilePreviewSupport::isVideoFile(name, path))
        return videoLabel(path);
    return {};
}

} // namespace MediaPreviewInfo
