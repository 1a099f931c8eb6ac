#include "Services/Preview/MovieFrameHeaders.h"

#include "Services/Preview/CodedPictureHeaders.h"
#include "Services/Preview/HeaderBits.h"

#include <algorithm>

namespace MovieFrameHeaders {
namespace {

quint32 bigEndian16(const uchar *at) { return quint32(at[0]) << 8 | at[1]; }

// AV1 OBU sizes: up to eight bytes of seven bits each, lowest first.
bool leb128(const uchar *data, qsizetype size, qsizetype &at, quint64 &value)
{
    value = 0;
    for (int i = 0; i < 8; ++i) {
        if (at >= size)
            return false;
        const uchar byte = data[at++];
        value |= quint64(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            return true;
    }
    return true;
}


} // namespace

using namespace CodedPictureHeaders;
const char *versionField(QByteArrayView mediaType)
{
    static constexpr struct {
        const char *mediaType;
        const char *field;
    } fields[] = {
        {"video/mpeg", "mpegversion"},          {"video/x-divx", "divxversion"},
        {"video/x-pn-realvideo", "rmversion"},  {"video/x-indeo", "indeoversion"},
        {"video/x-flash-video", "flvversion"},  {"video/x-truemotion", "trueversion"},
    };
    for (const auto &row : fields)
        if (mediaType == row.mediaType)
            return row.field;
    return nullptr;
}

Coding codingOf(QByteArrayView mediaType, int version, QByteArrayView streamFormat)
{
    if (mediaType == "video/x-av1" && streamFormat == "annexb")
        return Coding::unchecked;
    static constexpr struct {
        const char *mediaType;
        Coding coding;
    } read[] = {
        // AMV's frames are JPEG scans without their headers: any frame header one holds counts.
        {"image/jpeg", Coding::jpeg},     {"image/x-jpeg-ls", Coding::jpegMarkers},
        {"video/x-amv", Coding::jpegMarkers},
        {"image/png", Coding::png},
        {"image/bmp", Coding::bmp},       {"image/x-bmp", Coding::bmp},      {"video/x-prores", Coding::prores},
        {"video/x-dnxhd", Coding::dnxhd}, {"video/x-vp8", Coding::vp8},      {"video/x-vp9", Coding::vp9},
        {"video/x-av1", Coding::av1},     {"video/x-h264", Coding::h264},    {"video/x-h265", Coding::h265},
        {"video/x-theora", Coding::theora}, {"video/x-xvid", Coding::mpeg4},
    };
    for (const auto &row : read)
        if (mediaType == row.mediaType)
            return row.coding;
    if (mediaType == "video/mpeg")
        return version == 4 ? Coding::mpeg4 : version == 1 || version == 2 ? Coding::mpegVideo : Coding::unchecked;
    // DivX 3 is Microsoft's MPEG-4, whose frames state no size.
    if (mediaType == "video/x-divx")
        return version == 3 ? Coding::none : Coding::mpeg4;
    if (mediaType == "video/x-flash-video")
        return version == 1 ? Coding::flv1 : Coding::unchecked;
    // Codings whose decoders make their pictures at the size the stream's caps state, or whose
    // headers state no more than the limit: H.261's and H.263's picture formats (at most
    // 2048 × 1152), VC-1's coded size (at most 8192 × 8192), VP5's and VP6's macroblocks (at most
    // 4080 × 4080), Sorenson Video's (4095 × 4095), the flash screen codings' (4095 × 4095), DV's
    // fixed sizes, Mimic's two sizes; RealVideo 1 to 3 take other sizes from their codec data
    // (1020 × 1020 at most), Indeo 2 and TrueMotion 2 none; the lossless and screen codings
    // describe pixels of the stream's size, and so do Cinepak's decoders, whatever size a frame's
    // header states.
    static constexpr const char *fromStream[] = {
        "video/x-h261",         "video/x-h263",          "video/x-intel-h263",   "video/x-wmv",
        "video/x-msmpeg",       "video/x-vp5",           "video/x-vp6",          "video/x-vp6-flash",
        "video/x-vp6-alpha",    "video/x-vp3",           "video/x-svq",          "video/x-flash-screen",
        "video/x-flash-screen2", "video/x-dv",           "video/x-mimic",        "video/x-huffyuv",
        "video/x-ffv",          "video/x-lagarith",      "video/x-zmbv",         "video/x-tscc",
        "video/x-camtasia",     "video/x-rle",           "video/x-msvideocodec", "video/x-smc",
        "video/x-apple-video",  "video/x-aasc",          "video/x-camstudio",    "video/x-kmvc",
        "video/x-loco",         "video/x-mszh",          "video/x-zlib",         "video/x-compressed-yuv",
        "video/x-ati-vcr",      "video/x-cirrus-logic-accupak", "video/x-asus",  "video/x-ultimotion",
        "video/x-xan",          "video/x-4xm",           "video/x-fraps",        "video/x-speedhq",
        "video/sp5x",           "video/x-cinepak",       "video/x-raw",
    };
    for (const char *type : fromStream)
        if (mediaType == type)
            return Coding::none;
    if (mediaType == "video/x-pn-realvideo")
        return version >= 1 && version <= 3 ? Coding::none : Coding::unchecked;
    if (mediaType == "video/x-indeo")
        return version == 2 ? Coding::none : Coding::unchecked;
    if (mediaType == "video/x-truemotion")
        return version == 2 ? Coding::none : Coding::unchecked;
    // Every other coding: picture codings (JPEG 2000, TIFF, WebP, …), FFmpeg's own names for the
    // codings it alone knows, and the codings whose frames or sequence headers state a size of
    // their own in headers not read here (AVS, CineForm, Indeo 3 to 5, RealVideo 4, …).
    return Coding::unchecked;
}

Stream::Stream(Coding coding, QByteArrayView streamFormat)
    : m_coding(coding), m_units([coding](uchar kind) {
          switch (coding) {
          case Coding::h264:
              return (kind & 0x1F) == 7 || (kind & 0x1F) == 15;
          case Coding::h265:
              return ((kind >> 1) & 0x3F) == 33;
          case Coding::mpegVideo:
              return kind == 0xB3 || kind == 0xB5;
          case Coding::mpeg4:
              return kind >= 0x20 && kind <= 0x2F;
          default:
              return false;
          }
      })
{
    if (streamFormat == "avc" || streamFormat == "avc3" || streamFormat == "hvc1" || streamFormat == "hev1")
        m_nalLengthSize = 4;
}

namespace {

// A reading of the bytes, counted: past its budget, refused.
template <typename Read>
std::optional<qint64> counted(QByteArrayView bytes, qint64 &steps, Read read)
{
    ReadingSteps::Count count(bytes.size());
    std::optional<qint64> pixels = read(reinterpret_cast<const uchar *>(bytes.data()), bytes.size());
    steps = count.taken();
    return pixels && count.exceeded() ? std::optional<qint64>(unbounded) : pixels;
}

} // namespace

std::optional<qint64> Stream::codecData(QByteArrayView bytes)
{
    return counted(bytes, m_lastSteps, [this](const uchar *data, qsizetype size) { return readCodecData(data, size); });
}

std::optional<qint64> Stream::frame(QByteArrayView bytes)
{
    return counted(bytes, m_lastSteps, [this](const uchar *data, qsizetype size) { return readFrame(data, size); });
}

std::optional<qint64> Stream::piece(QByteArrayView bytes)
{
    ReadingSteps::Count count(bytes.size());
    const std::optional<qint64> pixels = readPiece(bytes, false);
    m_lastSteps = count.taken();
    return pixels && count.exceeded() ? std::optional<qint64>(unbounded) : pixels;
}

std::optional<qint64> Stream::end()
{
    ReadingSteps::Count count(0);
    const std::optional<qint64> pixels = readPiece({}, true);
    m_lastSteps = count.taken();
    return pixels && count.exceeded() ? std::optional<qint64>(unbounded) : pixels;
}

void Stream::flush()
{
    m_jpegFrames.flush();
    m_pngFrames.flush();
    m_units.flush();
}

std::optional<qint64> Stream::readPiece(QByteArrayView bytes, bool atEnd)
{
    qint64 most = 0;
    // A frame is read with steps of its own, as a frame given whole is.
    const auto frame = [&](QByteArrayView cut) {
        qint64 steps = 0;
        const auto pixels = counted(cut, steps, [this](const uchar *data, qsizetype size) { return readFrame(data, size); });
        most = std::max(most, pixels.value_or(unbounded));
    };
    const auto unit = [&](QByteArrayView cut) {
        most = std::max(most, startCodeUnit(reinterpret_cast<const uchar *>(cut.data()), cut.size()));
    };
    switch (m_coding) {
    case Coding::jpeg:
        if (atEnd)
            m_jpegFrames.end(frame);
        else
            m_jpegFrames.take(bytes, frame);
        return most;
    case Coding::png:
        if (!atEnd)
            m_pngFrames.take(bytes, frame);
        return most;
    case Coding::h264:
    case Coding::h265:
        if (m_nalLengthSize > 0)
            break;
        [[fallthrough]];
    case Coding::mpegVideo:
    case Coding::mpeg4:
        if (atEnd)
            m_units.end(unit);
        else
            m_units.take(bytes, unit);
        return most;
    default:
        break;
    }
    if (atEnd)
        return 0;
    return readFrame(reinterpret_cast<const uchar *>(bytes.data()), bytes.size());
}

// One unit after its start code: H.264's and HEVC's sequence parameter sets, MPEG-1 and 2
// sequence headers and extensions, MPEG-4 Part 2's video object layers.
qint64 Stream::startCodeUnit(const uchar *unit, qsizetype length)
{
    switch (m_coding) {
    case Coding::h264:
        if (length > 1 && ((unit[0] & 0x1F) == 7 || (unit[0] & 0x1F) == 15))
            return sequencePixels(false, unit + 1, length - 1);
        return 0;
    case Coding::h265:
        // Units of layers above the first are no part of the picture decoded.
        if (length > 2 && ((unit[0] >> 1) & 0x3F) == 33 && (unit[0] & 1) == 0 && (unit[1] >> 3) == 0)
            return sequencePixels(true, unit + 2, length - 2);
        return 0;
    case Coding::mpegVideo:
        return mpegVideoUnit(unit, length);
    case Coding::mpeg4:
        if (length > 0 && unit[0] >= 0x20 && unit[0] <= 0x2F)
            return mpeg4LayerPixels(unit + 1, length - 1);
        return 0;
    default:
        return 0;
    }
}

std::optional<qint64> Stream::readCodecData(const uchar *data, qsizetype size)
{
    switch (m_coding) {
    case Coding::h264: {
        // avcC: version 1, …, the size of unit sizes, then the sequence and picture parameter sets,
        // each after its 16-bit length.
        if (size < 7 || data[0] != 1) {
            m_nalLengthSize = 0;
            return nalUnits(data, size);
        }
        m_nalLengthSize = (data[4] & 3) + 1;
        return avcConfiguration(data, size, unbounded);
    }
    case Coding::h265: {
        // hvcC: 22 bytes of profile and format, the size of unit sizes among them, then arrays of
        // parameter sets, each after its 16-bit length.
        if (size < 23 || (data[0] == 0 && data[1] == 0 && data[2] <= 1)) {
            m_nalLengthSize = 0;
            return nalUnits(data, size);
        }
        m_nalLengthSize = (data[21] & 3) + 1;
        qint64 most = 0;
        qsizetype at = 23;
        for (int array = 0; array < data[22] && at + 3 <= size; ++array) {
            const int count = int(bigEndian16(data + at + 1));
            at += 3;
            for (int i = 0; i < count && at + 2 <= size; ++i) {
                if (!ReadingSteps::step())
                    return unbounded;
                const qsizetype length = bigEndian16(data + at);
                if (length > size - at - 2)
                    return unbounded;
                const uchar *unit = data + at + 2;
                if (length > 2 && ((unit[0] >> 1) & 0x3F) == 33 && (unit[0] & 1) == 0 && (unit[1] >> 3) == 0)
                    most = std::max(most, sequencePixels(true, unit + 2, length - 2));
                at += 2 + length;
            }
        }
        return most;
    }
    case Coding::av1:
        // av1C: four bytes (marker and version 1 first), then the configuration's units.
        if (size >= 4 && data[0] == 0x81)
            return av1(data + 4, size - 4);
        return av1(data, size);
    case Coding::theora:
        return theoraHeadersPixels(data, size);
    case Coding::mpegVideo:
    case Coding::mpeg4:
        return readFrame(data, size);
    case Coding::unchecked:
        return std::nullopt;
    default:
        return 0;
    }
}

std::optional<qint64> Stream::readFrame(const uchar *data, qsizetype size)
{
    switch (m_coding) {
    case Coding::jpeg:
        return jpegPixels(data, size);
    case Coding::jpegMarkers:
        return jpegMarkersPixels(data, size);
    case Coding::png:
        return pngPixels(data, size);
    case Coding::bmp:
        return bmpPixels(data, size);
    case Coding::prores:
        return proresPixels(data, size);
    case Coding::dnxhd:
        return dnxhdPixels(data, size);
    case Coding::vp8:
        return vp8Pixels(data, size);
    case Coding::vp9:
        return vp9Pixels(data, size);
    case Coding::av1:
        return av1(data, size);
    case Coding::h264:
        // FFmpeg's decoder takes a frame that looks like the codec data's record for codec data.
        if (m_nalLengthSize > 0 && size >= 9 && data[0] == 1 && data[2] == 0 && (data[4] & 0xFC) == 0xFC)
            return std::max(avcConfiguration(data, size, 0), nalUnits(data, size));
        return nalUnits(data, size);
    case Coding::h265:
        return nalUnits(data, size);
    case Coding::mpegVideo:
        return mpegVideo(data, size);
    case Coding::mpeg4: {
        qint64 most = 0;
        eachStartCodeUnit(data, size,
                          [&](const uchar *unit, qsizetype length) { most = std::max(most, startCodeUnit(unit, length)); });
        return most;
    }
    case Coding::theora:
        return theoraPixels(data, size);
    case Coding::flv1:
        return flv1Pixels(data, size);
    case Coding::none:
        return 0;
    case Coding::unchecked:
        break;
    }
    return std::nullopt;
}

// avcC: version 1, …, the size of unit sizes, then the sequence and picture parameter sets, each
// after its 16-bit length; `overrun` is what a length past the end counts (a record in a frame
// that does not hold together is no record to FFmpeg's decoder).
qint64 Stream::avcConfiguration(const uchar *data, qsizetype size, qint64 overrun)
{
    qint64 most = 0;
    qsizetype at = 5;
    for (int list = 0; list < 2 && at < size; ++list) {
        const int count = list == 0 ? data[at] & 0x1F : data[at];
        ++at;
        for (int i = 0; i < count && at + 2 <= size; ++i) {
            if (!ReadingSteps::step())
                return unbounded;
            const qsizetype length = bigEndian16(data + at);
            if (length > size - at - 2)
                return overrun;
            if (length > 0 && ((data[at + 2] & 0x1F) == 7 || (data[at + 2] & 0x1F) == 15))
                most = std::max(most, sequencePixels(false, data + at + 3, length - 1));
            at += 2 + length;
        }
    }
    return most;
}

// Every sequence parameter set among the units: after start codes, or after their sizes. A size
// that overruns the bytes is not followed.
qint64 Stream::nalUnits(const uchar *data, qsizetype size)
{
    qint64 most = 0;
    const auto unit = [&](const uchar *nal, qsizetype length) { most = std::max(most, startCodeUnit(nal, length)); };
    if (m_nalLengthSize == 0) {
        eachStartCodeUnit(data, size, unit);
        return most;
    }
    for (qsizetype at = 0; at + m_nalLengthSize <= size;) {
        if (!ReadingSteps::step())
            return unbounded;
        quint64 length = 0;
        for (int i = 0; i < m_nalLengthSize; ++i)
            length = length << 8 | data[at + i];
        at += m_nalLengthSize;
        if (length > quint64(size - at))
            return unbounded;
        unit(data + at, qsizetype(length));
        at += qsizetype(length);
    }
    return most;
}

// A parameter set charged with the stream's frame threads, and what it holds kept where it holds
// the most.
qint64 Stream::sequencePixels(bool h265, const uchar *data, qsizetype size)
{
    HeldPictures held;
    const qint64 pixels = h265 ? h265SequencePixels(data, size, m_threadPictures, &held)
                               : h264SequencePixels(data, size, m_threadPictures, &held);
    if (held.pictures > 0 &&
        (!m_held || held.pictures * held.pictureBytes > m_held->pictures * m_held->pictureBytes))
        m_held = held;
    return pixels;
}

// Sequence headers state 12-bit sides; the sequence extension after one adds two high bits to
// each, to the last sequence header's sides.
qint64 Stream::mpegVideo(const uchar *data, qsizetype size)
{
    qint64 most = 0;
    eachStartCodeUnit(data, size,
                      [&](const uchar *unit, qsizetype length) { most = std::max(most, mpegVideoUnit(unit, length)); });
    return most;
}

qint64 Stream::mpegVideoUnit(const uchar *unit, qsizetype length)
{
    if (length < 1)
        return 0;
    HeaderBits bits(unit + 1, length - 1);
    if (unit[0] == 0xB3) {
        const quint32 width = bits.bits(12);
        const quint32 height = bits.bits(12);
        if (!bits.ok())
            return 0;
        m_mpegWidth = width;
        m_mpegHeight = height;
    } else if (unit[0] == 0xB5 && bits.bits(4) == 1) {
        bits.skip(8 + 1 + 2);
        const quint32 widthExtension = bits.bits(2);
        const quint32 heightExtension = bits.bits(2);
        if (!bits.ok())
            return 0;
        m_mpegWidth |= widthExtension << 12;
        m_mpegHeight |= heightExtension << 12;
    } else {
        return 0;
    }
    return area(m_mpegWidth, m_mpegHeight);
}

// Open bitstream units, each with its header, extension and size: a sequence header states the
// largest frame of the sequence; a frame header (also in a frame unit) may state another. A unit
// whose size does not fit is not followed.
qint64 Stream::av1(const uchar *data, qsizetype size)
{
    qint64 most = 0;
    for (qsizetype at = 0; at < size;) {
        if (!ReadingSteps::step())
            return unbounded;
        const uchar header = data[at++];
        const int type = (header >> 3) & 0xF;
        int temporalId = 0;
        int spatialId = 0;
        if (header & 4) {
            if (at >= size)
                return unbounded;
            temporalId = data[at] >> 5;
            spatialId = (data[at] >> 3) & 3;
            ++at;
        }
        quint64 length = quint64(size - at);
        if ((header & 2) && !leb128(data, size, at, length))
            return unbounded;
        if (length > quint64(size - at))
            return unbounded;
        if (type == 1) {
            // Its decoders keep the sequence header before one they cannot read.
            const auto sequence = av1Sequence(data + at, qsizetype(length));
            if (!sequence)
                return unbounded;
            m_av1 = sequence;
            const qint64 largest = area(m_av1->maxWidth, m_av1->maxHeight);
            most = std::max(most, largest > maxLumaSamples ? unbounded : largest);
        } else if ((type == 3 || type == 6 || type == 7) && m_av1) {
            most = std::max(most, av1FramePixels(*m_av1, data + at, qsizetype(length), temporalId, spatialId));
        }
        at += qsizetype(length);
    }
    return most;
}

std::optional<qint64> statedPixels(Coding coding, QByteArrayView frame)
{
    return Stream(coding).frame(frame);
}

} // namespace MovieFrameHeaders
