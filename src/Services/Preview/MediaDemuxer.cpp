#include "Services/Preview/MediaDemuxer.h"

#include "Services/Preview/MediaLibraries.h"
#include "Services/Preview/MovieFrameHeaders.h"
#include "Services/Preview/PictureCost.h"
#include "Services/Preview/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>
#include <sys/stat.h>
#include <cmath>
#include <unistd.h>

namespace {
constexpr int ioBufferSize = 64 * 1024;
// The packets read ahead for the probe, however few bytes they hold, and so the most the probe
// reads: FFmpeg's probe stops at its bytes or at the seconds of movie it has seen, and a movie's
// first seconds are a few thousand packets at the most; a container listing millions of one-byte
// samples would have millions read.
constexpr int maxPacketsForTheProbe = 10000;
// Packets read ahead for the first picture of each video track, beyond those the probe reads; one
// that does not come within them is judged by its track's size alone.
constexpr int maxPacketsToFirstPictures = 500;
// What the packets read ahead may hold to be handed out again by read() rather than read anew
// from a container opened again.
constexpr qint64 keptBytesLimit = qint64(32) << 20;

// The bytes of packets the probe reads, where a test sets them; 0: FFmpeg's default.
std::atomic<qint64> probeBytes{0};

bool tooLarge(qint64 pixels)
{
    return pixels > MediaDemuxer::maxPixels;
}

QByteArrayView bytesOf(const uint8_t *data, qsizetype size)
{
    return {reinterpret_cast<const char *>(data), std::max<qsizetype>(size, 0)};
}

int readPacket(void *opaque, uint8_t *buffer, int size)
{
    const int fd = *static_cast<int *>(opaque);
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size_t(size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return AVERROR(errno);
        return got == 0 ? AVERROR_EOF : int(got);
    }
}

int64_t seekTo(void *opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int *>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// A container may name other files or addresses (a playlist, a reference movie): none is opened.
int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

// Whether the file is a still picture that states more pixels than its bytes can hold, whichever
// reader takes it (JPEG bytes that the picture reader does not take, the raw MJPEG stream's may):
// FFmpeg's picture decoders make the picture at the stated size before they find the data missing.
// None when the file cannot be read.
std::optional<bool> statesMorePixelsThanItHolds(int fd)
{
    bool refused = false;
    {
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            return std::nullopt;
        const auto claim = PictureCost::readBySignature(file);
        refused = claim && !claim->held;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return std::nullopt;
    return refused;
}

// Whether one of Qt's picture readers takes the file by its content (a TGA, an MNG, a WBMP: none of
// FFmpeg's readers knows them, but a player's may, and decode them at the size they state).
bool qtReadsAsPicture(int fd)
{
    bool picture = false;
    {
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0))
            return false;
        picture = PictureCost::overstatedXbm(file) || QImageReader(&file).canRead();
    }
    ::lseek(fd, 0, SEEK_SET);
    return picture;
}

// FFmpeg's readers of still pictures: one for each picture coding, read as a pipe and named after
// it ("png_pipe", "qoi_pipe", "ppm_pipe", … a coding added later gets one of the same kind), the
// sequence of numbered picture files, and GIF, animated PNG, icons, FITS and the PIX pictures.
// Their decoders make each picture at the size its header states, whatever the bytes hold, and a
// picture is no movie, whatever its file is called.
bool readsStillPictures(const AVInputFormat *format)
{
    static const QList<QByteArray> named{"image2", "image2pipe", "gif", "apng", "ico", "fits", "alias_pix", "brender_pix"};
    const QList<QByteArray> names = QByteArray(format->name).split(',');
    return std::any_of(names.begin(), names.end(),
                       [](const QByteArray &name) { return name.endsWith("_pipe") || named.contains(name); });
}

// The coding whose headers state the size of a track's pictures, for the codings read here.
std::optional<MovieFrameHeaders::Coding> headerCoding(AVCodecID id)
{
    using MovieFrameHeaders::Coding;
    static constexpr std::pair<AVCodecID, Coding> codings[] = {
        {AV_CODEC_ID_MJPEG, Coding::jpeg},       {AV_CODEC_ID_JPEGLS, Coding::jpeg},   {AV_CODEC_ID_PNG, Coding::png},
        {AV_CODEC_ID_BMP, Coding::bmp},          {AV_CODEC_ID_PRORES, Coding::prores}, {AV_CODEC_ID_DNXHD, Coding::dnxhd},
        {AV_CODEC_ID_VP8, Coding::vp8},          {AV_CODEC_ID_VP9, Coding::vp9},       {AV_CODEC_ID_AV1, Coding::av1},
        {AV_CODEC_ID_H264, Coding::h264},        {AV_CODEC_ID_HEVC, Coding::h265},     {AV_CODEC_ID_MPEG1VIDEO, Coding::mpegVideo},
        {AV_CODEC_ID_MPEG2VIDEO, Coding::mpegVideo}, {AV_CODEC_ID_MPEG4, Coding::mpeg4}, {AV_CODEC_ID_THEORA, Coding::theora},
        {AV_CODEC_ID_FLV1, Coding::flv1},
    };
    for (const auto &[codec, coding] : codings)
        if (codec == id)
            return coding;
    return std::nullopt;
}

// A container that makes its tracks as it comes upon them in its packets (an MPEG program stream,
// FLV) would bring them to the probe's decoders without the options asked for the tracks known
// before it began: FFmpeg gives options to those alone. They are found first, reading as far as
// the probe may without decoding anything, and the reading then starts again where it began.
// False when it cannot.
bool findTracksMadeLater(const MediaLibraries::Video &av, AVFormatContext *format)
{
    if (!(format->ctx_flags & AVFMTCTX_NOHEADER))
        return true;
    const int64_t start = av.avio_seek(format->pb, 0, SEEK_CUR);
    AVPacket *packet = start < 0 ? nullptr : av.av_packet_alloc();
    if (!packet)
        return false;
    while (av.av_read_frame(format, packet) >= 0) {
        av.av_packet_unref(packet);
        if (av.avio_seek(format->pb, 0, SEEK_CUR) - start > format->probesize)
            break;
    }
    av.av_packet_free(&packet);
    return av.av_seek_frame(format, -1, start, AVSEEK_FLAG_BYTE) >= 0;
}

// Whether the container states each track's kind, each picture and sound track's coding and each
// picture track's size: all that the media label, the poster and the player's view ask of a movie
// besides its metadata. Nothing is asked of subtitles, data and attachments.
bool containerStatesEachTrack(const AVFormatContext *format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *codec = format->streams[i]->codecpar;
        switch (codec->codec_type) {
        case AVMEDIA_TYPE_UNKNOWN:
            return false;
        case AVMEDIA_TYPE_VIDEO:
            if (codec->codec_id == AV_CODEC_ID_NONE || codec->width <= 0 || codec->height <= 0)
                return false;
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (codec->codec_id == AV_CODEC_ID_NONE)
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// Asks the probe's decoders of each track to refuse pictures larger than `MediaDemuxer::maxPixels`.
class ProbeOptions {
public:
    explicit ProbeOptions(const AVFormatContext *format) : m_options(format->nb_streams, nullptr)
    {
        for (AVDictionary *&options : m_options)
            MediaLibraries::video()->av_dict_set_int(&options, "max_pixels", MediaDemuxer::maxPixels, 0);
    }
    ~ProbeOptions()
    {
        for (AVDictionary *&options : m_options)
            MediaLibraries::video()->av_dict_free(&options);
    }
    ProbeOptions(const ProbeOptions &) = delete;
    ProbeOptions &operator=(const ProbeOptions &) = delete;
    // Null for a file of no tracks yet: the probe takes no options then.
    AVDictionary **get() { return m_options.empty() ? nullptr : m_options.data(); }

private:
    std::vector<AVDictionary *> m_options;
};
} // namespace

void MediaDemuxer::PacketFree::operator()(AVPacket *packet) const
{
    MediaLibraries::video()->av_packet_free(&packet);
}

struct MediaDemuxer::Source {
    explicit Source(RegularFile::Handle file) : handle(std::move(file)), fd(handle.descriptor()) {}
    ~Source()
    {
        if (io) {
            MediaLibraries::video()->av_freep(&io->buffer);
            MediaLibraries::video()->avio_context_free(&io);
        }
    }
    RegularFile::Handle handle;
    int fd;
    AVIOContext *io = nullptr;
};

// The headers of a movie's video tracks, read packet after packet as their decoders would take
// them: a track's codec data when it is first met, the codec data a packet brings anew, each
// packet's own headers, or each packet as a picture file of its own for a picture coding not read
// by `MovieFrameHeaders` (JPEG 2000, TIFF, WebP). A track once refused stays refused.
class MediaDemuxer::Screen {
public:
    bool admits(const AVFormatContext *format, const AVPacket &packet)
    {
        if (packet.stream_index < 0 || unsigned(packet.stream_index) >= format->nb_streams)
            return true;
        Track &track = trackOf(format->streams[packet.stream_index]);
        track.seen = true;
        const QByteArrayView bytes = bytesOf(packet.data, packet.size);
        if (!track.refused && track.headers) {
            size_t size = 0;
            if (const uint8_t *codecData =
                    MediaLibraries::video()->av_packet_get_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, &size))
                track.refused = tooLarge(track.headers->codecData(bytesOf(codecData, qsizetype(size))).value_or(0));
            track.refused = track.refused || tooLarge(track.headers->frame(bytes).value_or(0));
        } else if (!track.refused && track.pictureFile) {
            QBuffer picture;
            picture.setData(bytes.toByteArray());
            if (picture.open(QIODevice::ReadOnly))
                if (const auto claim = PictureCost::readBySignature(picture); claim && claim->size.isValid())
                    track.refused = tooLarge(qint64(claim->size.width()) * claim->size.height());
        }
        return !track.refused;
    }

    // Whether every video track the container knows has had a packet.
    bool eachVideoTrackSeen(const AVFormatContext *format)
    {
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (const Track &track = trackOf(format->streams[i]); track.video && !track.seen)
                return false;
        return true;
    }

private:
    struct Track {
        bool video = false;
        bool seen = false;
        bool refused = false;
        std::optional<MovieFrameHeaders::Stream> headers;
        bool pictureFile = false;
    };

    Track &trackOf(const AVStream *stream)
    {
        const auto [at, made] = m_tracks.try_emplace(stream->index);
        Track &track = at->second;
        const AVCodecParameters *codec = stream->codecpar;
        if (!made || codec->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return track;
        track.video = true;
        track.refused = tooLarge(qint64(codec->width) * codec->height);
        if (const auto coding = headerCoding(codec->codec_id)) {
            track.headers.emplace(*coding);
            const QByteArrayView codecData = bytesOf(codec->extradata, codec->extradata_size);
            track.refused = track.refused || tooLarge(track.headers->codecData(codecData).value_or(0));
        } else if (const AVCodecDescriptor *descriptor = MediaLibraries::video()->avcodec_descriptor_get(codec->codec_id)) {
            track.pictureFile = descriptor->props & AV_CODEC_PROP_INTRA_ONLY;
        }
        return track;
    }

    std::map<int, Track> m_tracks;
};

MediaDemuxer::MediaDemuxer() : m_screen(std::make_unique<Screen>()) {}

std::unique_ptr<MediaDemuxer> MediaDemuxer::open(const QString &path, bool *stillPicture)
{
    if (stillPicture)
        *stillPicture = false;
    const MediaLibraries::Video *av = MediaLibraries::video();
    if (!av)
        return nullptr;
    auto handle = RegularFile::Handle::open(path);
    const auto overstated = handle ? statesMorePixelsThanItHolds(handle->descriptor()) : std::nullopt;
    if (!overstated)
        return nullptr;
    if (*overstated) {
        if (stillPicture)
            *stillPicture = true;
        return nullptr;
    }
    auto demuxer = openContainer(std::make_unique<Source>(std::move(*handle)), stillPicture);
    if (!demuxer)
        return nullptr;
    const Ahead ahead = demuxer->readAhead();
    // Not probed: its decoders would make the pictures its headers state. Nor where the container
    // states what is asked of it here: the probe decodes up to seven pictures of a track, holding
    // those its stream refers back to, which at a legal 8K is half a gigabyte, for nothing.
    const bool probed = ahead.admitted && !containerStatesEachTrack(demuxer->m_format);
    if (probed || !demuxer->m_keptWhole) {
        // Reading took the packets from the container, and the probe reads them from it: it is
        // opened again, from the file's start.
        RegularFile::Handle file = std::move(demuxer->m_source->handle);
        demuxer.reset();
        if (::lseek(file.descriptor(), 0, SEEK_SET) != 0)
            return nullptr;
        demuxer = openContainer(std::make_unique<Source>(std::move(file)), stillPicture);
        if (!demuxer)
            return nullptr;
    }
    demuxer->m_admittedAhead = ahead.admitted;
    if (!probed)
        return demuxer;
    AVFormatContext *format = demuxer->m_format;
    // The probe reads packets while their bytes stay below its bound, as the reading ahead did:
    // where that stopped at its count of packets, the bytes of those are the probe's bound, so
    // that it decodes none that was not read ahead.
    if (ahead.probeBytes)
        format->probesize = *ahead.probeBytes;
    ProbeOptions options(format);
    if (av->avformat_find_stream_info(format, options.get()) < 0)
        return nullptr;
    return demuxer;
}

std::unique_ptr<MediaDemuxer> MediaDemuxer::openContainer(std::unique_ptr<Source> opened, bool *stillPicture)
{
    const MediaLibraries::Video *av = MediaLibraries::video();
    std::unique_ptr<MediaDemuxer> demuxer(new MediaDemuxer);
    demuxer->m_source = std::move(opened);
    Source &source = *demuxer->m_source;
    auto *buffer = static_cast<unsigned char *>(av->av_malloc(ioBufferSize));
    if (!buffer)
        return nullptr;
    source.io = av->avio_alloc_context(buffer, ioBufferSize, 0, &source.fd, readPacket, nullptr, seekTo);
    if (!source.io) {
        av->av_free(buffer);
        return nullptr;
    }
    AVFormatContext *format = av->avformat_alloc_context();
    if (!format)
        return nullptr;
    format->pb = source.io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuseNestedOpen;
    // Failing, avformat_open_input frees the context itself.
    if (av->avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
        if (stillPicture)
            *stillPicture = qtReadsAsPicture(source.fd);
        return nullptr;
    }
    demuxer->m_format = format;
    // Set once the container is known: the same bound picks the container from the file's head.
    if (const qint64 bytes = probeBytes.load())
        format->probesize = bytes;
    // Known by the reader the probe chose, before any picture is decoded.
    if (readsStillPictures(format->iformat)) {
        if (stillPicture)
            *stillPicture = true;
        return nullptr;
    }
    if (!findTracksMadeLater(*av, format))
        return nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        demuxer->m_statedPixels.push_back(qint64(format->streams[i]->codecpar->width) * format->streams[i]->codecpar->height);
    return demuxer;
}

// The probe reads packets until their bytes (those of cover pictures aside) reach the container's
// probe size, and decodes those of each track until it knows enough: all of them are read here
// first, up to `maxPacketsForTheProbe`, and then on until each video track has had its first
// packet, within a bound. They are kept, as long as they hold little, for read() to hand out again.
MediaDemuxer::Ahead MediaDemuxer::readAhead()
{
    const MediaLibraries::Video &av = *MediaLibraries::video();
    Ahead ahead;
    int64_t bytes = 0;
    int packets = 0;
    int beyondProbe = 0;
    qint64 kept = 0;
    while (ahead.admitted) {
        if (!ahead.probeBytes && packets == maxPacketsForTheProbe && bytes < m_format->probesize)
            ahead.probeBytes = bytes;
        const bool probeRead = bytes >= m_format->probesize || ahead.probeBytes;
        if (probeRead && (m_screen->eachVideoTrackSeen(m_format) || beyondProbe++ >= maxPacketsToFirstPictures))
            break;
        Packet packet(av.av_packet_alloc());
        if (!packet || av.av_read_frame(m_format, packet.get()) < 0) {
            m_keptWhole = m_keptWhole && packet;
            break;
        }
        ++packets;
        const AVStream *stream = m_format->streams[packet->stream_index];
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            bytes += packet->size;
        ahead.admitted = m_screen->admits(m_format, *packet);
        kept += packet->size;
        m_keptWhole = m_keptWhole && kept <= keptBytesLimit;
        if (m_keptWhole)
            m_kept.push_back({std::move(packet), ahead.admitted});
        else
            m_kept.clear();
    }
    return ahead;
}

bool MediaDemuxer::read(AVPacket *packet, bool *admitted)
{
    const MediaLibraries::Video &av = *MediaLibraries::video();
    if (!m_kept.empty()) {
        Kept next = std::move(m_kept.front());
        m_kept.pop_front();
        av.av_packet_move_ref(packet, next.packet.get());
        if (admitted)
            *admitted = next.admitted;
        return true;
    }
    if (av.av_read_frame(m_format, packet) < 0)
        return false;
    const bool screened = m_screen->admits(m_format, *packet);
    if (admitted)
        *admitted = screened;
    return true;
}

MediaDemuxer::~MediaDemuxer()
{
    if (m_format)
        MediaLibraries::video()->avformat_close_input(&m_format);
}

AVStream *MediaDemuxer::firstVideoStream() const
{
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream *stream = m_format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return stream;
    }
    return nullptr;
}

bool MediaDemuxer::hasSoundTrack() const
{
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return true;
    return false;
}

int MediaDemuxer::quarterTurns(const AVStream *stream)
{
    const auto *matrix =
        reinterpret_cast<const int32_t *>(MediaLibraries::video()->av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    const double counterClockwise = MediaLibraries::video()->av_display_rotation_get(matrix);
    if (std::isnan(counterClockwise))
        return 0;
    const long turns = std::lround(-counterClockwise / 90.0);
    return int(((turns % 4) + 4) % 4);
}

QSize MediaDemuxer::displaySize(const AVStream *stream)
{
    QSize size(stream->codecpar->width, stream->codecpar->height);
    if (quarterTurns(stream) % 2 == 1)
        size.transpose();
    return size;
}

bool MediaDemuxer::picturesWithinLimit() const
{
    if (!m_admittedAhead)
        return false;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVStream *stream = m_format->streams[i];
        const AVCodecParameters *codec = stream->codecpar;
        if (codec->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const qint64 stated = i < m_statedPixels.size() ? m_statedPixels[i] : 0;
        if (tooLarge(qint64(codec->width) * codec->height) || tooLarge(stated))
            return false;
    }
    return true;
}

QList<QPair<QString, QString>> MediaDemuxer::metadata() const
{
    QList<QPair<QString, QString>> items;
    const AVDictionaryEntry *entry = nullptr;
    while ((entry = MediaLibraries::video()->av_dict_get(m_format->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        items.append({QString::fromUtf8(entry->key), QString::fromUtf8(entry->value)});
    return items;
}

void MediaDemuxer::setProbeBytesForTesting(qint64 bytes)
{
    probeBytes = bytes;
}
