// A video or audio file opened with libavformat to read its tracks, metadata and frames. The file
// is read through a descriptor we opened ourselves (a regular file only), never by name: a name
// such as "concat:…" or "http:…" would be taken for a protocol. A container that names other
// files or addresses (playlists, references) cannot make it open them. FFmpeg's probe decodes the
// first pictures of each track, as many as it reads packets for, and is run only where the
// container does not state a track's coding or size: at a legal 8K it held half a gigabyte to
// learn what the container said. The packets it would read are read ahead first, each video
// track's headers in them read as its decoder would take them (`MovieFrameHeaders`), and a movie
// any of whose headers there states a picture past the limit is not probed at all: the decoder
// makes a picture at the size its headers state, whatever the bytes hold. The container is
// opened once: the packets read ahead are handed out again by read(), and only where the probe
// runs, or they hold too much to be kept, is it opened again for them. A still picture (a GIF,
// a PNG, a QOI, an icon, or one that only Qt reads, such as a TGA, whatever its name) is no movie
// and is not opened: FFmpeg's picture decoders make it at the size its header states, whatever its
// bytes hold; the still picture previews decode it within what its bytes can describe. Blocking:
// for a worker.
#pragma once

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

class MediaDemuxer {
public:
    // The most pixels a picture of a track may have to be decoded, here and by the previews.
    static constexpr qint64 maxPixels = qint64(1) << 26;

    // None when the item is no regular file, no format recognises it, or it is a still picture;
    // `stillPicture`, where given, tells the last.
    static std::unique_ptr<MediaDemuxer> open(const QString &path, bool *stillPicture = nullptr);
    ~MediaDemuxer();
    MediaDemuxer(const MediaDemuxer &) = delete;
    MediaDemuxer &operator=(const MediaDemuxer &) = delete;

    AVFormatContext *context() const { return m_format; }
    // The first video track that is a picture sequence (cover art is no track); none: nullptr.
    AVStream *firstVideoStream() const;
    // Whether any track holds sound.
    bool hasSoundTrack() const;
    // Clockwise quarter turns the track is shown with (0 to 3), from its display matrix.
    static int quarterTurns(const AVStream *stream);
    // The track's size as shown: a track turned by a quarter reports portrait size.
    static QSize displaySize(const AVStream *stream);
    // The container's metadata items (key, value) in order.
    QList<QPair<QString, QString>> metadata() const;
    // Whether a player may be given the movie: no video track states pictures of more than
    // `maxPixels`, neither by the track's own size nor by the headers of its codec data and of the
    // packets the probe reads ahead (all those its decoders would take, and each track's first),
    // for the codings whose headers state a size of their own (an MJPEG frame is a JPEG, a VP8
    // key frame states its size, an H.264 stream brings its sequence parameter sets, and a picture
    // coding's frame is a picture file). Those headers may state more than the container, and a
    // player decodes the picture at the size they state, whatever the bytes hold. When they do,
    // the movie was not probed: its tracks are as the container states them.
    bool picturesWithinLimit() const;
    // The movie's next packet into `packet` (empty), from its first on; false at its end or where
    // it cannot be read. `admitted`, where given, says whether the packet may go to a decoder: the
    // headers of its track, read in its codec data, in what its packets bring of new codec data
    // and in each packet up to this one, state no picture past the limit. Once one does, no later
    // packet of that track may.
    bool read(AVPacket *packet, bool *admitted = nullptr);

    // Tests: the bytes of packets the probe reads, and so those read ahead of it, in place of
    // FFmpeg's default (0 gives it back), so that a small movie's later headers reach the
    // player's decoders as a long movie's do.
    static void setProbeBytesForTesting(qint64 bytes);

private:
    struct Source;
    class Screen;
    struct PacketFree {
        void operator()(AVPacket *packet) const;
    };
    using Packet = std::unique_ptr<AVPacket, PacketFree>;
    struct Kept {
        Packet packet;
        bool admitted;
    };
    // What reading ahead found: whether every packet was admitted, and the bytes the probe may
    // read where its count of packets, not its bytes, ended the probe's share.
    struct Ahead {
        bool admitted = true;
        std::optional<int64_t> probeBytes;
    };
    MediaDemuxer();
    // The file's container opened, its tracks not yet probed; none as for `open`.
    static std::unique_ptr<MediaDemuxer> openContainer(std::unique_ptr<Source> source, bool *stillPicture);
    // Reads the packets the probe would read, and each video track's first, each through the
    // screen, keeping them for read().
    Ahead readAhead();
    std::unique_ptr<Source> m_source;
    AVFormatContext *m_format = nullptr;
    std::deque<Kept> m_kept;  // read ahead, for read() to hand out first
    bool m_keptWhole = true; // all that was read ahead is in m_kept
    // The pixels the container states for each track it declared, before the probe puts the size
    // of what it decoded in their place.
    std::vector<qint64> m_statedPixels;
    std::unique_ptr<Screen> m_screen;
    bool m_admittedAhead = true; // the packets read ahead of the probe
};
