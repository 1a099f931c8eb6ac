// The size each movie frame states for itself is found where its decoders look for it: a JPEG's
// frame header past any bytes before it and in each field of a buffer, a PNG's after its
// signature, a bitmap's, ProRes' and DNxHD's from the first byte, the sequence headers of the
// streaming codings wherever they come; codings whose frames are not read here are told apart
// from those whose size comes from the stream alone. Each reader reads what the encoders here
// write, at the size they were asked for.
#include "Services/Preview/MovieFrameHeaders.h"

#include "MediaFixture.h"
#include "MovieBitstreams.h"
#include "Services/Preview/MediaDemuxer.h"
#include "Services/Preview/MediaLibraries.h"
#include "TestDir.h"

#include <QBuffer>
#include <QtEndian>
#include <limits>
#include <set>
#include <gtest/gtest.h>

namespace {

using MovieFrameHeaders::Coding;

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The PNG with its header stating another size (its CRC left as it was: no check here reads it).
QByteArray pngStating(QByteArray png, quint32 width, quint32 height)
{
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    return png;
}

QByteArray bigEndian16(quint16 value)
{
    QByteArray out(2, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

QByteArray proresFrame(quint16 width, quint16 height)
{
    return MediaFixture::bigEndian32(200) + "icpf" + bigEndian16(148) + bigEndian16(0) + "apl0" + bigEndian16(width) +
           bigEndian16(height) + QByteArray(180, '\0');
}

// A DNx frame header of the given prefix (two zeros, the data offset, the version, the flags).
QByteArray dnxFrame(const char *prefixHex, quint16 width, quint16 height)
{
    QByteArray frame = QByteArray::fromHex(prefixHex) + QByteArray(0x200, '\0');
    qToBigEndian(height, frame.data() + 0x18);
    qToBigEndian(width, frame.data() + 0x1A);
    return frame;
}

// VP9 frames of profile 0 that only the reference decoders' own encoders write on request.
QByteArray vp9Frame(const std::function<void(MovieBitstreams::Bits &)> &fields)
{
    MovieBitstreams::Bits bits;
    bits.write(0b1000, 4); // frame marker, profile 0
    bits.write(0, 1);      // no frame shown again
    fields(bits);
    while (bits.size() % 8)
        bits.write(0, 1);
    return bits.bytes() + QByteArray(16, '\0');
}

QByteArray vp9IntraOnly(int width, int height)
{
    return vp9Frame([&](MovieBitstreams::Bits &bits) {
        bits.write(0b100, 3); // not a key frame, not shown, not error resilient
        bits.write(1, 1);     // intra only
        bits.write(0, 2);
        bits.write(0x498342, 24);
        bits.write(0x01, 8);
        bits.write(quint64(width - 1), 16);
        bits.write(quint64(height - 1), 16);
    });
}

// An inter frame that takes its size from the reference it names, or (none named) states it.
QByteArray vp9Inter(int referenceWithSize, int width, int height)
{
    return vp9Frame([&](MovieBitstreams::Bits &bits) {
        bits.write(0b110, 3); // not a key frame, shown, not error resilient
        bits.write(0, 2);
        bits.write(0x01, 8);
        bits.write(0, 3 * 4);
        for (int i = 0; i < 3; ++i)
            bits.write(i == referenceWithSize, 1);
        if (referenceWithSize < 0) {
            bits.write(quint64(width - 1), 16);
            bits.write(quint64(height - 1), 16);
        }
    });
}

QByteArray vp9Key(int width, int height)
{
    return vp9Frame([&](MovieBitstreams::Bits &bits) {
        bits.write(0b010, 3); // a key frame, shown
        bits.write(0x498342, 24);
        bits.write(0, 4);
        bits.write(quint64(width - 1), 16);
        bits.write(quint64(height - 1), 16);
    });
}

// Frames in one chunk, their sizes (two bytes each) in the index at its end.
QByteArray vp9Superframe(const QList<QByteArray> &frames)
{
    const char marker = char(0xC0 | 1 << 3 | (frames.size() - 1));
    QByteArray index(1, marker);
    QByteArray chunk;
    for (const QByteArray &frame : frames) {
        chunk += frame;
        QByteArray size(2, Qt::Uninitialized);
        qToLittleEndian(quint16(frame.size()), size.data());
        index += size;
    }
    return chunk + index + marker;
}

// Every header the movie's first video track carries, as the probe reads them: its codec data
// and all its packets. The most pixels stated, and each count stated.
struct Stated {
    qint64 most = 0;
    std::set<qint64> each;
};

Stated readTrack(const QString &path, Coding coding)
{
    Stated stated;
    const auto demuxer = MediaDemuxer::open(path);
    const AVStream *stream = demuxer ? demuxer->firstVideoStream() : nullptr;
    if (!stream)
        return stated;
    const MediaLibraries::Video &av = *MediaLibraries::video();
    MovieFrameHeaders::Stream headers(coding);
    const auto note = [&](std::optional<qint64> pixels) {
        stated.most = std::max(stated.most, pixels.value_or(-1));
        if (pixels.value_or(0) > 0)
            stated.each.insert(*pixels);
    };
    note(headers.codecData(QByteArrayView(reinterpret_cast<const char *>(stream->codecpar->extradata),
                                          stream->codecpar->extradata_size)));
    AVPacket *packet = av.av_packet_alloc();
    while (av.av_read_frame(demuxer->context(), packet) >= 0) {
        if (packet->stream_index == stream->index)
            note(headers.frame(QByteArrayView(reinterpret_cast<const char *>(packet->data), packet->size)));
        av.av_packet_unref(packet);
    }
    av.av_packet_free(&packet);
    return stated;
}

} // namespace

TEST(MovieFrameHeaders, EachFrameStatesTheSizeItsDecodersFind)
{
    const QImage picture = MediaFixture::filled(64, 48, Qt::darkCyan);
    const QByteArray jpeg = MediaFixture::encodeJPEG(picture);
    const QByteArray huge = MediaFixture::jpegStating(jpeg, 30000, 30000);
    const QByteArray png = MediaFixture::encodePNG(picture);
    const QByteArray bmp = encoded(picture, "BMP");
    QByteArray topDownBmp = bmp;
    qToLittleEndian(qint32(-20000), topDownBmp.data() + 22);
    qToLittleEndian(qint32(20000), topDownBmp.data() + 18);
    const QByteArray zeros(16, '\0');
    const struct Row {
        const char *name;
        Coding coding;
        QByteArray frame;
        qint64 pixels;
    } rows[] = {
        {"jpeg", Coding::jpeg, jpeg, 64 * 48},
        {"jpeg stating more", Coding::jpeg, huge, 30000LL * 30000},
        {"jpeg after zeros", Coding::jpeg, zeros + huge, 30000LL * 30000},
        {"second field states more", Coding::jpeg, jpeg + huge, 30000LL * 30000},
        {"no jpeg", Coding::jpeg, zeros, 0},
        {"png", Coding::png, png, 64 * 48},
        {"png stating more after zeros", Coding::png, zeros + pngStating(png, 16000, 16000), 16000LL * 16000},
        {"png's largest header", Coding::png, pngStating(png, 0xFFFFFFFF, 0xFFFFFFFF), std::numeric_limits<qint64>::max()},
        {"bmp", Coding::bmp, bmp, 64 * 48},
        {"top-down bmp", Coding::bmp, topDownBmp, 20000LL * 20000},
        {"bmp not at the start", Coding::bmp, zeros + bmp, 0},
        {"prores", Coding::prores, proresFrame(65535, 65535), 65535LL * 65535},
        // Every DNx header prefix: DNxHD's versions 1 and 2, DNxHR's data offsets from 0x280 (up
        // to 68 rows of macroblocks) to 0x2170, an interlaced frame's field counted twice.
        {"dnxhd", Coding::dnxhd, dnxFrame("000002800101", 1920, 1080), 1920 * 1080},
        {"dnxhd 444", Coding::dnxhd, dnxFrame("000002800201", 1920, 1080), 1920 * 1080},
        {"dnxhr", Coding::dnxhd, dnxFrame("000002800301", 16000, 16000), 16000LL * 16000},
        {"dnxhr of 72 rows", Coding::dnxhd, dnxFrame("000002900301", 16000, 16000), 16000LL * 16000},
        {"dnxhr's last offset", Coding::dnxhd, dnxFrame("000021700301", 16000, 16000), 16000LL * 16000},
        {"interlaced dnxhd", Coding::dnxhd, dnxFrame("000002800102", 1920, 540), 1920 * 1080},
        {"no dnx header", Coding::dnxhd, dnxFrame("000002800401", 16000, 16000), 0},
        {"cut dnxhd", Coding::dnxhd, dnxFrame("000002800101", 1920, 1080).left(20), 0},
        // VP9 frames whose size no key frame states: an intra-only frame, an inter frame naming
        // no reference to take its size from, frames of a superframe.
        {"vp9 intra only", Coding::vp9, vp9IntraOnly(16383, 16383), 16383LL * 16383},
        {"vp9 inter frame stating its size", Coding::vp9, vp9Inter(-1, 16000, 9000), 16000LL * 9000},
        {"vp9 inter frame of a reference's size", Coding::vp9, vp9Inter(1, 16000, 9000), 0},
        {"vp9 superframe", Coding::vp9, vp9Superframe({vp9IntraOnly(16383, 16383), vp9Key(64, 48)}), 16383LL * 16383},
        {"size from the stream", Coding::none, huge, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(MovieFrameHeaders::statedPixels(row.coding, row.frame), row.pixels) << row.name;
    EXPECT_EQ(MovieFrameHeaders::statedPixels(Coding::unchecked, jpeg), std::nullopt);
}

TEST(MovieFrameHeaders, EachReaderReadsTheSizeTheEncodersHereWrote)
{
    TestDir dir;
    const auto pattern = [](const char *size, const QStringList &codec, int rate = 10) {
        return QStringList{"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=%2").arg(size).arg(rate), "-frames:v",
                           "12"} + codec;
    };
    const struct Row {
        const char *file;
        QStringList arguments;
        Coding coding;
        int width, height;
    } rows[] = {
        {"vp8.webm", pattern("160x96", {"-c:v", "libvpx", "-g", "4"}), Coding::vp8, 160, 96},
        // Superframes (a hidden frame and the frame shown), and the colour headers of profiles 1 and 2.
        {"vp9.webm", pattern("160x96", {"-c:v", "libvpx-vp9", "-g", "4"}), Coding::vp9, 160, 96},
        {"vp9-444.webm", pattern("160x96", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv444p"}), Coding::vp9, 160, 96},
        {"vp9-10bit.mkv", pattern("160x96", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p10le"}), Coding::vp9, 160, 96},
        {"av1.mkv", pattern("160x96", {"-c:v", "libaom-av1", "-cpu-used", "8", "-g", "4"}), Coding::av1, 160, 96},
        {"av1-rav1e.webm", pattern("160x96", {"-c:v", "librav1e", "-speed", "10"}), Coding::av1, 160, 96},
        // Frames of sizes of their own, each stated in its frame header.
        {"av1-resized.mkv",
         pattern("320x240", {"-c:v", "libsvtav1", "-preset", "12", "-svtav1-params", "resize-mode=2"}), Coding::av1,
         320, 240},
        {"h264.mp4", pattern("160x96", {"-c:v", "libx264"}), Coding::h264, 160, 96},
        {"h264.ts", pattern("160x96", {"-c:v", "libx264"}), Coding::h264, 160, 96},
        {"h264-fields.mkv", pattern("160x96", {"-c:v", "libx264", "-flags", "+ildct+ilme", "-x264-params", "interlaced=1"}),
         Coding::h264, 160, 96},
        {"h264-444-matrices.mp4", pattern("160x96", {"-c:v", "libx264", "-pix_fmt", "yuv444p", "-x264-params", "cqm=jvt"}),
         Coding::h264, 160, 96},
        {"hevc.mp4", pattern("160x96", {"-c:v", "libx265", "-x265-params", "log-level=0"}), Coding::h265, 160, 96},
        {"hevc.ts", pattern("160x96", {"-c:v", "libx265", "-x265-params", "log-level=0"}), Coding::h265, 160, 96},
        {"mpeg1.mpg", pattern("160x96", {"-c:v", "mpeg1video"}, 25), Coding::mpegVideo, 160, 96},
        {"mpeg2.mpg", pattern("160x96", {"-c:v", "mpeg2video"}), Coding::mpegVideo, 160, 96},
        {"mpeg2-fields.ts", pattern("160x96", {"-c:v", "mpeg2video", "-flags", "+ildct+ilme"}), Coding::mpegVideo, 160, 96},
        {"mpeg4.avi", pattern("160x96", {"-c:v", "mpeg4"}), Coding::mpeg4, 160, 96},
        {"mpeg4.mp4", pattern("160x96", {"-c:v", "mpeg4"}), Coding::mpeg4, 160, 96},
        {"xvid.avi", pattern("160x96", {"-c:v", "libxvid"}), Coding::mpeg4, 160, 96},
        {"theora.ogg", pattern("160x96", {"-c:v", "libtheora"}), Coding::theora, 160, 96},
        {"theora.mkv", pattern("160x96", {"-c:v", "libtheora"}), Coding::theora, 160, 96},
        {"flv1.flv", pattern("160x96", {"-c:v", "flv"}), Coding::flv1, 160, 96},
        {"flv1-16-bit-sides.flv", pattern("400x304", {"-c:v", "flv"}), Coding::flv1, 400, 304},
        {"dnxhr.mov", pattern("256x144", {"-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"}), Coding::dnxhd,
         256, 144},
        // 72 rows of macroblocks: the header's prefix is 00 00 02 90 03.
        {"dnxhr-72-rows.mov", pattern("256x1152", {"-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"}),
         Coding::dnxhd, 256, 1152},
        {"dnxhd-fields.mov",
         QStringList{"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-frames:v", "2", "-c:v", "dnxhd", "-b:v",
                     "120M", "-flags", "+ildct", "-pix_fmt", "yuv422p"},
         Coding::dnxhd, 1920, 1080},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(MediaFixture::ffmpeg(row.arguments, dir(row.file)));
        const Stated stated = readTrack(dir(row.file), row.coding);
        EXPECT_EQ(stated.most, qint64(row.width) * row.height);
        if (QByteArray(row.file) == "av1-resized.mkv") {
            EXPECT_GT(stated.each.size(), 2u) << "the frames' own sizes were read";
        }
    }
}

TEST(MovieFrameHeaders, CodingsWhoseFramesStateTheirOwnSizeAreKnownByTheirMediaType)
{
    const struct {
        const char *mediaType;
        int version;
        Coding coding;
    } rows[] = {
        {"image/jpeg", 0, Coding::jpeg},         {"image/png", 0, Coding::png},
        {"video/x-prores", 0, Coding::prores},   {"video/x-dnxhd", 0, Coding::dnxhd},
        {"video/x-vp8", 0, Coding::vp8},         {"video/x-vp9", 0, Coding::vp9},
        {"video/x-av1", 0, Coding::av1},         {"video/x-h264", 0, Coding::h264},
        {"video/x-h265", 0, Coding::h265},       {"video/mpeg", 1, Coding::mpegVideo},
        {"video/mpeg", 2, Coding::mpegVideo},    {"video/mpeg", 4, Coding::mpeg4},
        {"video/x-divx", 5, Coding::mpeg4},      {"video/x-xvid", 0, Coding::mpeg4},
        {"video/x-theora", 0, Coding::theora},   {"video/x-flash-video", 1, Coding::flv1},
        // Decoders that take the stream's size, or whose headers cannot state more than the limit.
        {"video/x-raw", 0, Coding::none},        {"video/x-h263", 0, Coding::none},
        {"video/x-wmv", 3, Coding::none},        {"video/x-divx", 3, Coding::none},
        {"video/x-msmpeg", 43, Coding::none},    {"video/x-pn-realvideo", 3, Coding::none},
        {"video/x-cinepak", 0, Coding::none},    {"video/x-amv", 0, Coding::jpeg},
        // Frames or sequences stating sizes of their own, in headers not read here.
        {"image/x-j2c", 0, Coding::unchecked},   {"image/tiff", 0, Coding::unchecked},
        {"video/x-cavs", 0, Coding::unchecked},  {"video/x-pn-realvideo", 4, Coding::unchecked},
        {"video/x-indeo", 4, Coding::unchecked}, {"video/x-gst-av-avs", 0, Coding::unchecked},
        {"video/x-cineform", 0, Coding::unchecked},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MovieFrameHeaders::codingOf(row.mediaType, row.version), row.coding) << row.mediaType << " " << row.version;
    EXPECT_EQ(MovieFrameHeaders::codingOf("video/x-av1", 0, "obu-stream"), Coding::av1);
    EXPECT_EQ(MovieFrameHeaders::codingOf("video/x-av1", 0, "annexb"), Coding::unchecked);
    EXPECT_STREQ(MovieFrameHeaders::versionField("video/mpeg"), "mpegversion");
    EXPECT_EQ(MovieFrameHeaders::versionField("video/x-vp8"), nullptr);
}

TEST(MovieFrameHeaders, AStreamStatesItsSizeThroughWhatCameBefore)
{
    // An MPEG-2 sequence extension widens the sides its sequence header stated, in a later frame.
    const QByteArray sequence = QByteArray::fromHex("000001b3") + QByteArray::fromHex("0a0078") + QByteArray(8, '\0');
    const QByteArray extension = QByteArray::fromHex("000001b5") + QByteArray::fromHex("14") +
                                 QByteArray::fromHex("8b") + QByteArray::fromHex("e0") + QByteArray(4, '\0');
    MovieFrameHeaders::Stream mpeg(Coding::mpegVideo);
    EXPECT_EQ(mpeg.frame(sequence), 160 * 120);
    EXPECT_EQ(mpeg.frame(extension), qint64(160 | 3 << 12) * (120 | 3 << 12));
    // An AV1 frame header states its size through the sequence header before it (the largest
    // unless it overrides it); without one, its decoders take none of its frames.
    TestDir dir;
    ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern(QStringLiteral("160x96"), 4) +
                                         QStringList{"-c:v", "libaom-av1", "-cpu-used", "8", "-f", "ivf"},
                                     dir("av1.ivf")));
    QFile file(dir("av1.ivf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ivf = MovieBitstreams::av1IvfStating(file.readAll(), 0, 16383, 16383);
    const QByteArray firstUnit = ivf.mid(44, qFromLittleEndian<quint32>(ivf.constData() + 32));
    MovieFrameHeaders::Stream av1(Coding::av1);
    EXPECT_EQ(av1.frame(firstUnit), 16383LL * 16383);
    // The temporal delimiter (two bytes), then the sequence header's header, size and payload.
    ASSERT_EQ(quint8(firstUnit[2]) >> 3 & 0xF, 1);
    const qsizetype sequenceEnd = 4 + quint8(firstUnit[3]);
    EXPECT_EQ(av1.frame(firstUnit.mid(sequenceEnd)), 16383LL * 16383);
    EXPECT_EQ(MovieFrameHeaders::Stream(Coding::av1).frame(firstUnit.mid(sequenceEnd)), 0);
}
