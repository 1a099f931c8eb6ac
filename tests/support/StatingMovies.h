// Small movies of the codings whose headers state their pictures' size, made by ffmpeg here, with
// the headers from a given one on stating another size than their pictures have: their true-size
// twin is the same movie as encoded.
#pragma once

#include "MediaFixture.h"
#include "MovieBitstreams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSize>
#include <QTemporaryDir>

namespace StatingMovies {

enum class Kind {
    vp8,      // WebM, a key frame every third frame
    vp9,      // WebM, likewise
    h264,     // two streams joined, 64 x 48 then 96 x 64, their parameter sets in the stream, in the
              // container the path's suffix names (MP4, Matroska, FLV, …)
    hevc,     // likewise
    h264EachFrame, // one stream of H.264 High 4:4:4 Predictive at level 1.0, 64 x 48, each of its
                   // frames after the parameter sets (the codec data's, put before each by
                   // ffmpeg's dump_extra), in the container the path's suffix names: `from` 1
                   // states the size from the second frame on, the codec data's still the first's
    av1,      // Matroska, a sequence header with each key frame
    av1Layered, // as av1, each sequence header stating the size in a unit whose extension header
                // names temporal layer 1 and spatial layer 1
    mpeg2,    // an MPEG-2 program stream, a sequence header every fifth frame
    theora,   // Ogg
    dnxhr,    // MOV of fourcc AVdn, 256 x 1152: each frame's header begins 00 00 02 90 03
    vp9OverrunningIndex, // WebM as vp9, its key frames from the `from`-th on stating the size and
                         // each wrapped as a superframe whose index claims a byte more than the frame
    mpeg4Studio,         // AVI of MPEG-4 Part 2, 64 x 48, its headers made the simple studio
                         // profile's stating the size (`from` is only whether)
};

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes a movie of the kind at `path`; with `from` ≥ 0, its headers from the `from`-th on (its
// key frames, sequence parameter sets or headers, frames) state `stated`. With `references`, an
// H.264 or HEVC stream is encoded with that many reference pictures (x264's refs, x265's ref),
// which its sequence parameter sets state (HEVC's picture buffer one more).
inline bool write(Kind kind, const QString &path, int from = -1, QSize stated = {}, int references = 0)
{
    using namespace MovieBitstreams;
    QTemporaryDir work;
    const auto pattern = [](const char *size, int rate, int frames) {
        return QStringList{"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=%2").arg(size).arg(rate),
                           "-frames:v", QString::number(frames)};
    };
    const bool patch = from >= 0;
    const auto w = quint32(stated.width());
    const auto h = quint32(stated.height());
    // What ffmpeg made, once for each kind and container in the process.
    static QHash<QString, QByteArray> madeBefore;
    const auto encode = [&](const QStringList &arguments, const QString &suffix) {
        const QString key = arguments.join(QLatin1Char(' ')) + QLatin1Char('.') + suffix;
        if (!madeBefore.contains(key)) {
            const QString encoded = work.filePath(QStringLiteral("encoded.") + suffix);
            if (!MediaFixture::ffmpeg(arguments, encoded))
                return QByteArray();
            madeBefore.insert(key, readAll(encoded));
        }
        return madeBefore.value(key);
    };
    // Encoded, patched, written where asked.
    const auto made = [&](const QStringList &arguments, const std::function<QByteArray(const QByteArray &)> &change) {
        const QByteArray bytes = encode(arguments, QFileInfo(path).suffix());
        return !bytes.isEmpty() && writeAll(path, patch ? change(bytes) : bytes);
    };
    // A stream of start codes, patched, then put in the container of `path` as it is.
    const auto annexBInto = [&](QByteArray stream, const char *format, bool h265) {
        if (stream.isEmpty())
            return false;
        if (patch)
            stream = annexBStating(stream, h265, from, w, h);
        // A stream of start codes has no times: ten frames a second (none is a B-frame), written
        // to MP4, from which the other containers take them.
        const QString raw = work.filePath(QStringLiteral("joined"));
        const QString mp4 = work.filePath(QStringLiteral("joined.mp4"));
        return writeAll(raw, stream) &&
               MediaFixture::ffmpeg({"-f", format, "-i", raw, "-c", "copy", "-bsf:v", "setts=ts=N/(10*TB)"}, mp4) &&
               (path.endsWith(QLatin1String(".mp4")) ? QFile::rename(mp4, path)
                                                     : MediaFixture::ffmpeg({"-i", mp4, "-c", "copy"}, path));
    };
    // Two streams of start codes joined.
    const auto joined = [&](const QStringList &codec, const char *format, bool h265) {
        const QByteArray first = encode(pattern("64x48", 10, 10) + codec + QStringList{"-f", format}, format);
        const QByteArray second = encode(pattern("96x64", 10, 10) + codec + QStringList{"-f", format}, format);
        return !first.isEmpty() && !second.isEmpty() && annexBInto(first + second, format, h265);
    };
    switch (kind) {
    case Kind::vp8:
        return made(pattern("64x48", 10, 15) + QStringList{"-c:v", "libvpx", "-pix_fmt", "yuv420p", "-g", "3", "-b:v", "30k", "-write_crc32", "0"},
                    [&](const QByteArray &movie) {
                        return sidesStating(movie, QByteArray::fromHex("9d012a40003000"), from, QSysInfo::LittleEndian,
                                            3, quint16(w), 5, quint16(h));
                    });
    case Kind::vp9:
        return made(pattern("64x48", 10, 15) +
                        QStringList{"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-g", "3", "-b:v", "30k", "-write_crc32", "0"},
                    [&](const QByteArray &movie) { return vp9Stating(movie, from, int(w), int(h)); });
    case Kind::h264:
        return joined(QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0"} +
                          (references > 0 ? QStringList{"-refs", QString::number(references)} : QStringList()),
                      "h264", false);
    case Kind::hevc:
        return joined({"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params",
                       QStringLiteral("log-level=0:bframes=0") +
                           (references > 0 ? QStringLiteral(":ref=%1").arg(references) : QString())},
                      "hevc", true);
    case Kind::h264EachFrame:
        return annexBInto(encode(pattern("64x48", 10, 20) +
                                     QStringList{"-c:v", "libx264", "-pix_fmt", "yuv444p", "-profile:v", "high444", "-level",
                                                 "1.0", "-bf", "0", "-flags", "+global_header", "-bsf:v",
                                                 "dump_extra=freq=all", "-f", "h264"},
                                 QStringLiteral("h264")),
                          "h264", false);
    case Kind::av1:
    case Kind::av1Layered: {
        // Patched in IVF, whose frames are the coding's units as they are, then put in Matroska.
        const QByteArray ivf = encode(pattern("64x48", 10, 10) + QStringList{"-c:v", "libaom-av1", "-pix_fmt", "yuv420p",
                                                                             "-cpu-used", "8", "-g", "3", "-f", "ivf"},
                                      QStringLiteral("ivf"));
        const QString patched = work.filePath(QStringLiteral("patched.ivf"));
        const auto extension = kind == Kind::av1Layered ? std::optional<quint8>(1 << 5 | 1 << 3) : std::nullopt;
        return !ivf.isEmpty() && writeAll(patched, patch ? av1IvfStating(ivf, from, w, h, extension) : ivf) &&
               MediaFixture::ffmpeg({"-i", patched, "-c", "copy"}, path);
    }
    case Kind::vp9OverrunningIndex: {
        // Patched in IVF, whose frames are the chunks as they are, then put in WebM.
        const QByteArray ivf = encode(pattern("64x48", 10, 15) + QStringList{"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p",
                                                                             "-g", "3", "-b:v", "30k", "-f", "ivf"},
                                      QStringLiteral("ivf"));
        const QString patched = work.filePath(QStringLiteral("patched.ivf"));
        return !ivf.isEmpty() &&
               writeAll(patched, patch ? vp9IvfOverrunningIndex(vp9Stating(ivf, from, int(w), int(h)), from) : ivf) &&
               MediaFixture::ffmpeg({"-i", patched, "-c", "copy"}, path);
    }
    case Kind::mpeg4Studio:
        return made(pattern("64x48", 10, 10) + QStringList{"-c:v", "mpeg4"},
                    [&](const QByteArray &movie) { return mpeg4StudioStating(movie, w, h); });
    case Kind::mpeg2:
        return made(pattern("64x48", 25, 20) + QStringList{"-c:v", "mpeg2video", "-g", "5"},
                    [&](const QByteArray &movie) { return mpeg2Stating(movie, from, w, h); });
    case Kind::theora:
        return made(pattern("64x48", 10, 10) + QStringList{"-c:v", "libtheora", "-pix_fmt", "yuv420p"},
                    [&](const QByteArray &movie) { return theoraStating(movie, quint16(w), quint16(h)); });
    case Kind::dnxhr: {
        // ffmpeg names DNxHR AVdh; the other fourcc of the coding is as much its own.
        const auto avdn = [](QByteArray movie) { return movie.replace("AVdh", "AVdn"); };
        return made(pattern("256x1152", 10, 6) + QStringList{"-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"},
                    [&](const QByteArray &movie) {
                        return sidesStating(avdn(movie), QByteArray::fromHex("0000029003"), from, QSysInfo::BigEndian,
                                            0x1A, quint16(w), 0x18, quint16(h));
                    }) &&
               writeAll(path, avdn(readAll(path)));
    }
    }
    return false;
}

} // namespace StatingMovies
