// The size each movie frame states for itself is found where its decoders look for it: a JPEG's
// frame header past any bytes before it and in each field of a buffer, a PNG's after its
// signature, a bitmap's, ProRes' and DNxHD's from the first byte, the sequence headers of the
// streaming codings wherever they come; codings whose frames are not read here are told apart
// from those whose size comes from the stream alone. Each reader reads what the encoders here
// write, at the size they were asked for.
#include "Services/Preview/MovieFrameHeaders.h"

#include "MediaFixture.h"
#include "MovieBitstreams.h"
#include "Services/Preview/ApngFile.h"
#include "Services/Preview/MediaDemuxer.h"
#include "Services/Preview/MediaLibraries.h"
#include "TestDir.h"
#include "TestMovies.h"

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

// A frame, and the most pixels its headers state as a fresh stream of the coding reads them.
struct FrameRow {
    const char *name;
    Coding coding;
    QByteArray frame;
    qint64 pixels;
};

// Every header the movie's first video track carries, as the probe reads them: its codec data
// and all its packets. The most pixels stated, and each count stated.
struct Stated {
    qint64 most = 0;
    std::set<qint64> each;
    CodedPictureHeaders::HeldPictures held;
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
    while (demuxer->read(packet)) {
        if (packet->stream_index == stream->index)
            note(headers.frame(QByteArrayView(reinterpret_cast<const char *>(packet->data), packet->size)));
        av.av_packet_unref(packet);
    }
    av.av_packet_free(&packet);
    stated.held = headers.heldPictures().value_or(CodedPictureHeaders::HeldPictures{});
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
    // A comment and an EXIF segment holding the bytes of a frame header stating 30000 x 30000.
    const QByteArray headerBytes = QByteArray::fromHex("ffc0001108") + bigEndian16(30000) + bigEndian16(30000) +
                                   QByteArray::fromHex("03011100");
    const QByteArray commented = MediaFixture::withJpegSegment(jpeg, 0xFE, "made here " + headerBytes);
    const QByteArray withExif = MediaFixture::withJpegSegment(jpeg, 0xE1, QByteArray("Exif\0\0II", 8) + headerBytes);
    // After the end of a JPEG, what looks like a segment whose length spans the next one: a decoder
    // framing its input looks there for the next start of an image, and finds it.
    const QByteArray hiddenAfterEnd = jpeg + QByteArray::fromHex("ffe1") + bigEndian16(quint16(huge.size() + 2)) + huge;
    const QByteArray hiddenBeforeStart = QByteArray::fromHex("ffe1") + bigEndian16(quint16(huge.size() + 2)) + huge;
    const FrameRow rows[] = {
        {"jpeg", Coding::jpeg, jpeg, 64 * 48},
        {"jpeg stating more", Coding::jpeg, huge, 30000LL * 30000},
        {"jpeg after zeros", Coding::jpeg, zeros + huge, 30000LL * 30000},
        {"second field states more", Coding::jpeg, jpeg + huge, 30000LL * 30000},
        {"no jpeg", Coding::jpeg, zeros, 0},
        {"jpeg comment holding a frame header's bytes", Coding::jpeg, commented, 64 * 48},
        {"jpeg exif holding a frame header's bytes", Coding::jpeg, withExif, 64 * 48},
        {"jpeg after an end, under a length that spans it", Coding::jpeg, hiddenAfterEnd, 30000LL * 30000},
        {"jpeg before any start, under a length that spans it", Coding::jpeg, hiddenBeforeStart, 30000LL * 30000},
        // FFmpeg's decoder looks for markers in segments it reads in part.
        {"jpeg-ls comment holding a frame header's bytes", Coding::jpegMarkers, commented, 30000LL * 30000},
        {"jpeg-ls", Coding::jpegMarkers, jpeg, 64 * 48},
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
        {"vp9 intra only", Coding::vp9, vp9IntraOnly(4096, 2160), 4096 * 2160},
        {"vp9 inter frame stating its size", Coding::vp9, vp9Inter(-1, 5120, 2880), 5120 * 2880},
        {"vp9 inter frame of a reference's size", Coding::vp9, vp9Inter(1, 5120, 2880), 0},
        {"vp9 superframe", Coding::vp9, vp9Superframe({vp9IntraOnly(4096, 2160), vp9Key(64, 48)}), 4096 * 2160},
        {"size from the stream", Coding::none, huge, 0},
    };
    for (const FrameRow &row : rows)
        EXPECT_EQ(MovieFrameHeaders::statedPixels(row.coding, row.frame), row.pixels) << row.name;
    EXPECT_EQ(MovieFrameHeaders::statedPixels(Coding::unchecked, jpeg), std::nullopt);
}

// libjpeg's quantisation tables hold an 0xFF before a byte of 0xC0 to 0xCF at low qualities (at
// quality 20: ff cb, then what reads as 65535 x 65435): a frame is read from marker to marker, as
// its decoder reads it, and states the size libjpeg wrote at every quality.
TEST(MovieFrameHeaders, AJpegOfAnyQualityStatesTheSizeLibjpegWrote)
{
    TestDir dir;
    ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern(QStringLiteral("640x480"), 1), dir("pattern.png")));
    const QImage picture(dir("pattern.png"));
    ASSERT_FALSE(picture.isNull());
    for (const int quality : {7, 9, 15, 16, 17, 20, 21, 50, 90}) {
        SCOPED_TRACE(quality);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(picture.save(&buffer, "JPEG", quality));
        EXPECT_EQ(MovieFrameHeaders::statedPixels(Coding::jpeg, jpeg), 640 * 480);
        if (quality == 20) {
            EXPECT_GT(MovieFrameHeaders::statedPixels(Coding::jpegMarkers, jpeg), 640 * 480)
                << "the table holds the bytes of a frame header";
        }
    }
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
        {"video/x-cinepak", 0, Coding::none},    {"video/x-amv", 0, Coding::jpegMarkers},
        {"image/x-jpeg-ls", 0, Coding::jpegMarkers},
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
    EXPECT_EQ(av1.frame(firstUnit), CodedPictureHeaders::unbounded) << "past the top level's pictures";
    // The temporal delimiter (two bytes), then the sequence header's header, size and payload.
    ASSERT_EQ(quint8(firstUnit[2]) >> 3 & 0xF, 1);
    const qsizetype sequenceEnd = 4 + quint8(firstUnit[3]);
    EXPECT_EQ(av1.frame(firstUnit.mid(sequenceEnd)), CodedPictureHeaders::unbounded);
    EXPECT_EQ(MovieFrameHeaders::Stream(Coding::av1).frame(firstUnit.mid(sequenceEnd)), 0);
}

namespace {

using CodedPictureHeaders::unbounded;

// The chroma format and bit depth of a sequence's pictures.
struct Sampling {
    int chromaFormat = 1; // 4:2:0
    int bitDepth = 8;
};

// An H.264 sequence parameter set (its payload after the unit's header) of the profile, with the
// chroma fields the standard gives it or, `chromaFields` set, whatever the profile; `buffered`
// above 0 adds usability information whose bitstream restrictions state that many frames, and
// none held back for their order.
QByteArray h264Sequence(int profile, bool chromaFields, int width, int height, int references, int buffered = 0,
                        Sampling sampling = {})
{
    MovieBitstreams::Bits bits;
    bits.write(quint64(profile), 8);
    bits.write(0, 8);
    bits.write(51, 8); // level 5.1
    bits.writeGolomb(0);
    if (chromaFields) {
        bits.writeGolomb(quint32(sampling.chromaFormat));
        if (sampling.chromaFormat == 3)
            bits.write(0, 1);
        bits.writeGolomb(quint32(sampling.bitDepth - 8));
        bits.writeGolomb(quint32(sampling.bitDepth - 8));
        bits.write(0, 2); // no bypass, no scaling matrices
    }
    bits.writeGolomb(0);
    bits.writeGolomb(2); // picture order count type
    bits.writeGolomb(quint32(references));
    bits.write(0, 1);
    bits.writeGolomb(quint32(width / 16 - 1));
    bits.writeGolomb(quint32(height / 16 - 1));
    bits.write(0b110, 3); // frames only, direct 8x8, no cropping
    bits.write(buffered > 0, 1);
    if (buffered > 0) {
        bits.write(0, 8); // no aspect, overscan, signal, chroma location, timing, HRD or picture structure
        bits.write(1, 1); // bitstream restrictions
        bits.write(1, 1);
        for (int i = 0; i < 4; ++i)
            bits.writeGolomb(0);
        bits.writeGolomb(0);
        bits.writeGolomb(quint32(buffered));
    }
    bits.write(1, 1);
    while (bits.size() % 8)
        bits.write(0, 1);
    return bits.bytes();
}

// An HEVC sequence parameter set (after the unit's two header bytes) of one layer of pictures.
QByteArray h265Sequence(int width, int height, int buffered, int reordered = 0, Sampling sampling = {})
{
    MovieBitstreams::Bits bits;
    bits.write(0, 4);
    bits.write(0, 3);
    bits.write(1, 1);
    bits.write(0x01600000, 32); // Main
    bits.write(0, 32);
    bits.write(0, 24);
    bits.write(186, 8); // level 6.2
    bits.writeGolomb(0);
    bits.writeGolomb(quint32(sampling.chromaFormat));
    if (sampling.chromaFormat == 3)
        bits.write(0, 1);
    bits.writeGolomb(quint32(width));
    bits.writeGolomb(quint32(height));
    bits.write(0, 1);
    bits.writeGolomb(quint32(sampling.bitDepth - 8));
    bits.writeGolomb(quint32(sampling.bitDepth - 8));
    bits.writeGolomb(4);
    bits.write(1, 1);
    bits.writeGolomb(quint32(buffered - 1));
    bits.writeGolomb(quint32(reordered));
    bits.writeGolomb(0);
    bits.write(1, 1);
    while (bits.size() % 8)
        bits.write(0, 1);
    return bits.bytes();
}

// A studio profile's video object layer (after its start code) of the shape given.
QByteArray mpeg4StudioLayer(int objectType, int shape, int width, int height)
{
    MovieBitstreams::Bits bits;
    bits.write(0, 1);
    bits.write(quint64(objectType), 8);
    bits.write(1, 4);
    bits.write(quint64(shape), 2);
    bits.write(0, 4);
    bits.write(1, 1);
    bits.write(0, 1);
    bits.write(2, 2);
    bits.write(10, 4);
    bits.write(1, 1);
    bits.write(quint64(width), 14);
    bits.write(1, 1);
    bits.write(quint64(height), 14);
    bits.write(0x7FFFF, 19);
    while (bits.size() % 8)
        bits.write(0, 1);
    return bits.bytes();
}

// A baseline H.264 sequence parameter set with the bytes 00 00 03 inside the field before the
// reference frames. Without the 03, as the standard reads it, it states 16 x 32 and a cropping that
// leaves nothing of that picture, which FFmpeg's decoder refuses; so it reads the unit again with
// the 03 in, every field after it four bits further on: 8192 x 8192, not cropped.
QByteArray h264SequenceReadAgainWithItsEscape()
{
    MovieBitstreams::Bits bits;
    bits.write(66, 8);
    bits.write(0xC0, 8);
    bits.write(30, 8);
    bits.write(0b11, 2);   // sequence 0, frame numbers of four bits
    bits.write(0b010, 3);  // picture order count type 1
    bits.write(0, 1);
    bits.write(0, 2 + 16); // the offset for pictures not referenced: its zeros, then the 03
    bits.write(3, 8);
    bits.write(1, 1);
    bits.write(0x3FFFF, 18);
    // Without the 03: the offset for the bottom field, no cycle, no reference frames, gaps; with it,
    // the last bits of the first offset.
    bits.write(0b1111, 4);
    // With the 03: the offset for the bottom field, a cycle of one offset, no reference frames, gaps;
    // without it: one macroblock across, two down, frames only, direct, cropped by...
    bits.write(0b1'010'1'1'1, 7);
    bits.writeGolomb(511); // ...511 macroblocks on the left and right; with the 03: 8192 x 8192
    bits.writeGolomb(511);
    bits.write(0b1100, 4); // with the 03: frames only, direct, not cropped, no usability information
    bits.write(1, 1);
    while (bits.size() % 8)
        bits.write(0, 1);
    return bits.bytes();
}

// An H.264 High sequence parameter set of 7680 x 4320 as x264 writes its usability information:
// its timing (one tick of a twentieth of a second) comes out as 00 00 00 01 00 00 00 14, which takes
// two escapes, after the sides; its restrictions state 16 reference frames, 2 held back for their
// order and 16 buffered.
QByteArray h264SequenceTimedAsX264Writes()
{
    MovieBitstreams::Bits bits;
    bits.write(100, 8);
    bits.write(0, 8);
    bits.write(60, 8); // level 6
    bits.writeGolomb(0);
    bits.writeGolomb(1); // 4:2:0
    bits.writeGolomb(0); // 8 bits
    bits.writeGolomb(0);
    bits.write(0, 2);    // no bypass, no scaling matrices
    bits.writeGolomb(0);
    bits.writeGolomb(0); // picture order count type 0
    bits.writeGolomb(2);
    bits.writeGolomb(16);
    bits.write(0, 1);
    bits.writeGolomb(7680 / 16 - 1);
    bits.writeGolomb(4320 / 16 - 1);
    bits.write(0b110, 3); // frames only, direct 8x8, no cropping
    bits.write(1, 1);     // usability information
    bits.write(0, 4);     // no aspect, overscan, signal or chroma location
    bits.write(1, 1);     // timing
    bits.write(1, 32);
    bits.write(20, 32);
    bits.write(1, 1);
    bits.write(0, 3);     // no HRD, no picture structure
    bits.write(1, 1);     // bitstream restrictions
    bits.write(1, 1);
    bits.writeGolomb(0);
    bits.writeGolomb(0);
    bits.writeGolomb(11);
    bits.writeGolomb(11);
    bits.writeGolomb(2);
    bits.writeGolomb(16);
    bits.write(1, 1);
    while (bits.size() % 8)
        bits.write(0, 1);
    return MovieBitstreams::escaped(bits.bytes());
}

QByteArray withStartCode(quint8 code, const QByteArray &payload)
{
    return QByteArray::fromHex("000001") + char(code) + payload;
}

QByteArray littleEndian16(quint16 value)
{
    QByteArray out(2, Qt::Uninitialized);
    qToLittleEndian(value, out.data());
    return out;
}

} // namespace

// Wherever a header's layout is one a decoder here follows (a superframe's index, the studio
// profiles' object layer, the H.264 profiles whose chroma fields decoders read or not, a chunk
// that goes on after a frame shown again, a header past other chunks), it is read as that
// decoder reads it; where the reader cannot follow it to its end (an index or a size that does not
// fit, sides the bytes cut off), the frame is refused, never passed.
TEST(MovieFrameHeaders, EveryLayoutADecoderFollowsIsReadOrRefused)
{
    const QByteArray key = vp9Key(4096, 2160);
    const QByteArray shownAgain = QByteArray::fromHex("88"); // profile 0, shows frame 0
    const char marker = char(0xC8);
    const QByteArray jpeg = MediaFixture::encodeJPEG(MediaFixture::filled(64, 48, Qt::darkCyan));
    const QByteArray png = MediaFixture::encodePNG(MediaFixture::filled(64, 48, Qt::darkCyan));
    // A text chunk of six bytes before the header.
    const QByteArray pngTextFirst = png.left(8) + MediaFixture::bigEndian32(6) + "tEXtab=cde" + QByteArray(4, '\0') +
                                    pngStating(png, 16000, 16000).mid(8);
    const auto avcUnits = [](const QList<QByteArray> &units) {
        QByteArray out;
        for (const QByteArray &unit : units)
            out += MediaFixture::bigEndian32(quint32(unit.size())) + unit;
        return out;
    };
    const QByteArray sps = QByteArray(1, 0x67) + h264Sequence(100, true, 640, 480, 1);
    const FrameRow rows[] = {
        {"vp9 superframe of one frame", Coding::vp9, key + marker + littleEndian16(quint16(key.size())) + marker,
         4096 * 2160},
        {"vp9 index claiming a byte more than its frame", Coding::vp9,
         key + marker + littleEndian16(quint16(key.size() + 1)) + marker, unbounded},
        {"vp9 index leaving bytes before it", Coding::vp9,
         key + "x" + marker + littleEndian16(quint16(key.size())) + marker, unbounded},
        {"vp9 index of frames past the chunk", Coding::vp9,
         vp9Key(64, 48) + key + char(0xC9) + littleEndian16(quint16(vp9Key(64, 48).size())) +
             littleEndian16(quint16(key.size() + 5)) + char(0xC9),
         unbounded},
        {"vp9 frame shown again, then another", Coding::vp9, shownAgain + QByteArray(3, '\0') + key, 4096 * 2160},
        {"vp9 key frame cut in its size", Coding::vp9, key.left(7), unbounded},
        {"studio object layer", Coding::mpeg4, withStartCode(0x20, mpeg4StudioLayer(14, 0, 16255, 16255)),
         16255LL * 16255},
        {"core studio object layer", Coding::mpeg4, withStartCode(0x20, mpeg4StudioLayer(15, 0, 640, 480)), 640 * 480},
        {"studio layer of another shape", Coding::mpeg4, withStartCode(0x20, mpeg4StudioLayer(14, 1, 16255, 16255)), 0},
        {"studio layer cut in its height", Coding::mpeg4, withStartCode(0x20, mpeg4StudioLayer(14, 0, 16255, 16255).left(6)),
         unbounded},
        // The old High 4:4:4 profile's chroma fields, which FFmpeg's decoder reads.
        {"h264 profile 144", Coding::h264, withStartCode(0x67, h264Sequence(144, true, 8192, 8192, 1)), unbounded},
        {"h264 profile 139 without chroma fields", Coding::h264, withStartCode(0x67, h264Sequence(139, false, 8192, 8192, 1)),
         unbounded},
        // FFmpeg's decoder reads a unit again with its escapes in only where the standard's reading fails.
        {"h264 read again with its escaping bytes", Coding::h264, withStartCode(0x67, h264SequenceReadAgainWithItsEscape()),
         unbounded},
        {"h264 escaped after its sides", Coding::h264, withStartCode(0x67, h264SequenceTimedAsX264Writes()), 7680 * 4320},
        {"h264 cut in its size", Coding::h264, withStartCode(0x67, h264Sequence(100, true, 8192, 8192, 1).left(6)), unbounded},
        {"h264 unit past its frame", Coding::h264, avcUnits({sps}).chopped(1), unbounded},
        {"jpeg frame header cut in its sides", Coding::jpeg, jpeg.left(jpeg.indexOf("\xff\xc0") + 8), unbounded},
        {"png header after another chunk", Coding::png, pngTextFirst, 16000LL * 16000},
        {"vp8 key frame cut in its size", Coding::vp8, QByteArray::fromHex("5004009d012a40"), unbounded},
        {"flv1 cut in its sides", Coding::flv1, QByteArray::fromHex("00008400ffff"), unbounded},
    };
    for (const FrameRow &row : rows) {
        MovieFrameHeaders::Stream stream(row.coding, row.coding == Coding::h264 && QByteArray(row.name).contains("unit") ? "avc" : "");
        EXPECT_EQ(stream.frame(row.frame), row.pixels) << row.name;
    }
    // An AV1 unit whose size overruns its bytes; H.264 codec data whose parameter set does.
    EXPECT_EQ(MovieFrameHeaders::statedPixels(Coding::av1, QByteArray::fromHex("12057f")), unbounded);
    const QByteArray avcC = QByteArray::fromHex("0164001fffe1") + bigEndian16(quint16(sps.size() + 4)) + sps;
    EXPECT_EQ(MovieFrameHeaders::Stream(Coding::h264).codecData(avcC), unbounded);
    // FFmpeg's decoder takes a frame holding such a record for codec data.
    const QByteArray largest = QByteArray(1, 0x67) + h264Sequence(100, true, 8192, 8192, 1);
    const QByteArray inBand = QByteArray::fromHex("0164001fffe1") + bigEndian16(quint16(largest.size())) + largest +
                              QByteArray::fromHex("01") + bigEndian16(2) + QByteArray::fromHex("68ce");
    MovieFrameHeaders::Stream avc(Coding::h264, "avc");
    EXPECT_EQ(avc.frame(inBand), unbounded);
}

// What no level of a coding allows is refused, within the pixel limit too: an H.264 frame of more
// macroblocks than the top level's; an HEVC, VP9 or AV1 picture of more luma samples than the top
// level's. An H.264 or HEVC stream whose decoder would hold pictures past the memory budget (its
// references, those held back for their order, the one it decodes, the pipeline's own, each of the
// picture's bytes) is refused too, whatever level it names; more pictures buffered than a level
// allows at the size are within it.
TEST(MovieFrameHeaders, SizesNoLevelAllowsAndPicturesPastTheMemoryBudgetAreRefused)
{
    const auto h264 = [](int width, int height, int references, int buffered = 0, Sampling sampling = {}) {
        return withStartCode(0x67, h264Sequence(100, true, width, height, references, buffered, sampling));
    };
    const auto h265 = [](int width, int height, int buffered, int reordered = 0, Sampling sampling = {}) {
        return withStartCode(0x42, QByteArray::fromHex("01") + h265Sequence(width, height, buffered, reordered, sampling));
    };
    const Sampling deep444{3, 10};
    const FrameRow rows[] = {
        {"h264 8k", Coding::h264, h264(7680, 4320, 5), 7680 * 4320},
        {"h264 at the limit", Coding::h264, h264(8192, 8192, 1), unbounded},
        {"h264 of the top level's macroblocks", Coding::h264, h264(8192, 4352, 5), 8192 * 4352},
        {"h264 8k of six references", Coding::h264, h264(7680, 4320, 6), 7680 * 4320},
        {"h264 8k buffering six frames", Coding::h264, h264(7680, 4320, 2, 6), 7680 * 4320},
        {"h264 8k of eight references", Coding::h264, h264(7680, 4320, 8, 8), 7680 * 4320},
        {"h264 8k of sixteen references", Coding::h264, h264(7680, 4320, 16, 16), 7680 * 4320},
        {"h264 8k of five references, no order stated", Coding::h264, h264(8192, 4320, 5), 8192 * 4320},
        // 16 + 16 held back + 1 + 4, of 49.8 MB: 1.84 GB.
        {"h264 8k of sixteen references, no order stated", Coding::h264, h264(7680, 4320, 16), unbounded},
        // 4 + 1 + 4, of 199 MB: 1.79 GB.
        {"h264 8k 4:4:4 10-bit of four references", Coding::h264, h264(7680, 4320, 4, 4, deep444), unbounded},
        {"h264 4k 4:4:4 10-bit of four references", Coding::h264, h264(3840, 2160, 4, 4, deep444), 3840 * 2160},
        {"h264 1080p of sixteen references", Coding::h264, h264(1920, 1088, 16, 16), 1920 * 1088},
        {"hevc 8k", Coding::h265, h265(7680, 4320, 6), 7680 * 4320},
        {"hevc of the top level's samples", Coding::h265, h265(8192, 4352, 6), 8192 * 4352},
        {"hevc at the limit", Coding::h265, h265(8192, 8192, 1), unbounded},
        {"hevc 8k buffering seven pictures", Coding::h265, h265(7680, 4320, 7), 7680 * 4320},
        {"hevc 8k reordering seven pictures", Coding::h265, h265(7680, 4320, 2, 6), 7680 * 4320},
        {"hevc 8192 x 4320 buffering six pictures", Coding::h265, h265(8192, 4320, 6), 8192 * 4320},
        {"hevc 8k buffering sixteen pictures", Coding::h265, h265(7680, 4320, 16), 7680 * 4320},
        // 6 + 1 + 4, of 199 MB: 2.19 GB.
        {"hevc 8k 4:4:4 10-bit buffering six pictures", Coding::h265, h265(7680, 4320, 6, 0, deep444), unbounded},
        {"hevc 4k buffering twelve pictures", Coding::h265, h265(3840, 2160, 12), 3840 * 2160},
        {"vp9 8k", Coding::vp9, vp9Key(7680, 4320), 7680 * 4320},
        {"vp9 at the limit", Coding::vp9, vp9Key(8192, 8192), unbounded},
        {"vp9 intra only at the limit", Coding::vp9, vp9IntraOnly(8192, 8192), unbounded},
    };
    for (const FrameRow &row : rows)
        EXPECT_EQ(MovieFrameHeaders::statedPixels(row.coding, row.frame), row.pixels) << row.name;
}

// x264's 8K as it writes it (the build makes one frame of each, tests/CMakeLists.txt), its presets'
// pictures held (medium: 4 references and 2 held back for their order; slower: 8 and 2; veryslow
// and placebo: 16 and 2; and the one decoded) charged as its decoder holds them, each of 7680 x 4320
// or 8192 x 4320 samples in its High, High 10 and High 4:4:4 profiles. Its parameter sets hold
// escapes in their timing, after the sides: they are read without them, as the decoder reads them.
// Within the budget with the pipeline's 4 pictures: all of High's (8192 x 4320 veryslow: 23 of
// 53.1 MB, 1.22 GB), and High 10's and High 4:4:4's up to slower (8192 x 4320: 15 of 106 MB, 1.59
// GB); past it, theirs at veryslow and placebo (7680 x 4320: 23 of 99.5 MB, 2.29 GB).
TEST(MovieFrameHeaders, X264sEightKIsChargedThePicturesItsDecoderHolds)
{
    const struct {
        const char *name;
        quint64 held;
    } presets[] = {{"medium", 7}, {"slower", 11}, {"veryslow", 19}, {"placebo", 19}};
    const struct {
        const char *name;
        int chromaFormat;
        bool deep;
    } profiles[] = {{"high", 1, false}, {"high10", 1, true}, {"high444", 3, false}};
    for (const QSize size : {QSize(7680, 4320), QSize(8192, 4320)}) {
        for (const auto &preset : presets) {
            for (const auto &profile : profiles) {
                const QString name = QStringLiteral("x264-%1x%2-%3-%4.mkv")
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(preset.name, profile.name);
                SCOPED_TRACE(name.toStdString());
                QString missing;
                const QString path = TestMovies::path(name, &missing);
                ASSERT_FALSE(path.isEmpty()) << missing.toStdString();
                const qint64 samples = qint64(size.width()) * size.height();
                const bool past = (profile.deep || profile.chromaFormat == 3) && preset.held == 19;
                const Stated stated = readTrack(path, Coding::h264);
                EXPECT_EQ(stated.most, past ? unbounded : samples);
                EXPECT_EQ(stated.held.pictures, preset.held);
                EXPECT_EQ(stated.held.pictureBytes,
                          CodedPictureHeaders::pictureBytes(quint64(samples), quint32(profile.chromaFormat), profile.deep));
            }
        }
    }
}

// Every reading's work is linear in its bytes, and past a budget of steps for each byte its frame
// is refused. A PNG whose private chunks (32 bytes each, their checksums right) each hold a PNG
// signature and the header of a chunk that ends where the private chunk does, so that a walk of
// the chunks from each signature would join the picture's own, before its picture data or after
// it, is read once, at a step for each chunk.
TEST(MovieFrameHeaders, AReadingTakesStepsLinearInItsBytes)
{
    const QByteArray png = MediaFixture::encodePNG(MediaFixture::filled(64, 48, Qt::darkCyan));
    const QByteArray signature = png.left(8);
    const QByteArray privateData = signature + MediaFixture::bigEndian32(4) + "prIv" + QByteArray(4, '\0');
    const QByteArray privateChunk = ApngFile::makeChunk(QStringLiteral("prIv"), privateData);
    ASSERT_EQ(privateChunk.size(), 32);
    const qsizetype pictureData = png.indexOf("IDAT") - 4;
    const qsizetype end = png.indexOf("IEND") - 4;
    for (const int megabytes : {1, 4}) {
        const QByteArray chunks = privateChunk.repeated((megabytes << 20) / 32);
        const struct {
            const char *where;
            QByteArray frame;
        } rows[] = {
            {"before the picture data", png.left(pictureData) + chunks + png.mid(pictureData)},
            {"after the picture data", png.left(end) + chunks + png.mid(end)},
        };
        for (const auto &row : rows) {
            SCOPED_TRACE(testing::Message() << megabytes << " MB of chunks " << row.where);
            MovieFrameHeaders::Stream stream(Coding::png);
            EXPECT_EQ(stream.frame(row.frame), 64 * 48);
            EXPECT_LE(stream.lastSteps(), row.frame.size() / 16);
        }
    }
}

namespace {

// The stream in pieces cut at `cuts`, as the element it goes to gets it, then its end: the most
// pixels read, `unbounded` past a reading's budget.
qint64 readInPieces(Coding coding, const QByteArray &stream, const std::vector<qsizetype> &cuts)
{
    MovieFrameHeaders::Stream reader(coding);
    qint64 most = 0;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        most = std::max(most, reader.piece(QByteArrayView(stream).sliced(from, cut - from)).value_or(-1));
        from = cut;
    }
    most = std::max(most, reader.piece(QByteArrayView(stream).sliced(from)).value_or(-1));
    return std::max(most, reader.end().value_or(-1));
}

std::vector<qsizetype> everyPiece(qsizetype size, qsizetype piece)
{
    std::vector<qsizetype> cuts;
    for (qsizetype at = piece; at < size; at += piece)
        cuts.push_back(at);
    return cuts;
}

} // namespace

// A stream that the element it goes to frames itself (raw MJPEG into GStreamer's JPEG decoder,
// which gets it in pieces of 4096 bytes; a byte stream into a parser) is read as that element cuts
// it, across its pieces. MJPEG of 1,500 pairs of small frames, then a frame stating 16384 x 16384
// whose EXIF segment holds a false start of image and a segment whose length runs past the real
// frame header, the false start just past a piece boundary: read piece by piece, the frame states
// what its decoder makes of it, as its twin without the false start does. Cut at every byte
// across a frame's headers, a frame states the same: one stating more is never missed, and one of
// a small picture whose frame header two pieces split is never taken for a header cut off. So are
// H.264 parameter sets, MPEG-2 sequence headers and PNG headers that a boundary splits, and a last
// frame the stream's end completes.
TEST(MovieFrameHeaders, AStreamItsElementFramesItselfIsReadAcrossItsPieces)
{
    const QByteArray jpeg = MediaFixture::encodeJPEG(MediaFixture::filled(64, 48, Qt::darkCyan));
    const QByteArray other = MediaFixture::encodeJPEG(MediaFixture::filled(64, 48, Qt::darkRed));
    const QByteArray huge = MediaFixture::jpegStating(jpeg, 16384, 16384);
    const QByteArray pairs = (jpeg + other).repeated(1500);
    const qint64 stated = 16384LL * 16384;
    for (const bool fake : {true, false}) {
        SCOPED_TRACE(fake ? "false start" : "its twin");
        const QByteArray movie = MediaFixture::mjpegWithFalseStartPastAPiece(pairs, huge, jpeg + other, 4096, fake);
        EXPECT_EQ(readInPieces(Coding::jpeg, movie, everyPiece(movie.size(), 4096)), stated);
    }

    // Every cut across the frames' headers, a few frames around them.
    const QByteArray around = jpeg + other;
    const auto everyCut = [&](Coding coding, const QByteArray &frame, qsizetype headerEnd, qint64 pixels) {
        const QByteArray stream = around + frame + around;
        for (qsizetype cut = around.size(); cut <= around.size() + headerEnd; ++cut)
            ASSERT_EQ(readInPieces(coding, stream, {cut}), pixels) << "cut " << cut - around.size() << " bytes in";
    };
    const QByteArray falseStart = MediaFixture::mjpegWithFalseStartPastAPiece({}, huge, {}, 256);
    const qsizetype jpegHeaders = huge.indexOf("\xff\xda") + 4;
    {
        SCOPED_TRACE("jpeg stating more");
        everyCut(Coding::jpeg, huge, jpegHeaders, stated);
    }
    {
        SCOPED_TRACE("jpeg with a false start");
        everyCut(Coding::jpeg, falseStart, falseStart.indexOf("\xff\xda") + 4, stated);
    }
    {
        SCOPED_TRACE("small jpeg");
        everyCut(Coding::jpeg, jpeg, jpegHeaders, 64 * 48);
    }
    const QByteArray png = MediaFixture::encodePNG(MediaFixture::filled(64, 48, Qt::darkCyan));
    QByteArray pngStating16000 = png;
    qToBigEndian(quint32(16000), pngStating16000.data() + 16);
    qToBigEndian(quint32(16000), pngStating16000.data() + 20);
    const QByteArray pngs = png + pngStating16000 + png;
    for (qsizetype cut = png.size(); cut <= png.size() + 33; ++cut)
        ASSERT_EQ(readInPieces(Coding::png, pngs, {cut}), 16000LL * 16000) << "png cut " << cut - png.size() << " bytes in";
    const QByteArray slice = withStartCode(0x65, QByteArray(64, '\x55'));
    const QByteArray sps8k = withStartCode(0x67, h264Sequence(100, true, 8192, 8192, 1));
    const QByteArray sps1080 = withStartCode(0x67, h264Sequence(100, true, 1920, 1088, 4, 4));
    for (qsizetype cut = slice.size(); cut <= slice.size() + sps8k.size(); ++cut) {
        ASSERT_EQ(readInPieces(Coding::h264, slice + sps8k + slice, {cut}), unbounded) << "h264 cut " << cut;
        ASSERT_EQ(readInPieces(Coding::h264, slice + sps1080 + slice, {cut}), 1920 * 1088) << "h264 cut " << cut;
    }
    const QByteArray sequence = QByteArray::fromHex("000001b3") + QByteArray::fromHex("fffeff") + QByteArray(8, '\0');
    for (qsizetype cut = 0; cut <= sequence.size(); ++cut)
        ASSERT_EQ(readInPieces(Coding::mpegVideo, slice + sequence + slice, {slice.size() + cut}), 4095 * 3839)
            << "mpeg cut " << cut;
    // A last frame with no end of image: the decoder takes it at the stream's end.
    MovieFrameHeaders::Stream lastFrame(Coding::jpeg);
    EXPECT_EQ(lastFrame.piece(around + huge.chopped(2)), 64 * 48);
    EXPECT_EQ(lastFrame.end(), stated);
}
