/*
 * Makes one picture for a path by trying sources in a fixed order. A PDF signature settles the
 * matter at once; otherwise the image decoder is tried, and a file it cannot draw goes on to the
 * video path if it is recognised as a video. There the data runs from demuxer to decoder to scaler
 * to rotation, and a failure on the way ends in a null image. The video and PDF libraries are
 * fetched at call time, and a null from either also gives a null image.
 */
#include "Services/Preview/PreviewPicture.h"

#include "Models/Paths.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Preview/ImageDecoding.h"
#include "Services/Preview/MediaDemuxer.h"
#include "Services/Preview/MediaLibraries.h"
#include "Services/Preview/MediaModule.h"
#include "Services/Preview/RegularFile.h"

#include <QTransform>
#include <memory>
#include <mutex>

namespace PreviewPicture {

namespace {

constexpr qint64 maxPdfBytes = qint64(256) << 20;
// A video whose first picture does not come within this many packets shows no frame.
constexpr int maxPackets = 2000;

std::mutex gateLock;
std::function<void()> &gate()
{
    static std::function<void()> held;
    return held;
}

// The free call wants the address of the pointer and clears it; here that is only the parameter's
// copy. The library pointer is not checked, as such an object exists only after videoFrame found
// the library loaded.
struct CodecContextFree {
    void operator()(AVCodecContext *c) const { MediaLibraries::video()->avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { MediaLibraries::video()->av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { MediaLibraries::video()->av_packet_free(&p); }
};
struct ScaleFree {
    void operator()(SwsContext *s) const { MediaLibraries::video()->sws_freeContext(s); }
};

// Never enlarges. The lower bound of one pixel matters for thin pictures: 4000x10 fitted to 256
// scales to 256x0 in whole numbers, and becomes 256x1.
QSize fitted(const QSize &size, int longestSide)
{
    if (std::max(size.width(), size.height()) <= longestSide)
        return size;
    return size.scaled(longestSide, longestSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage toImage(const MediaLibraries::Video &av, const AVFrame *frame, int longestSide)
{
    const QSize target = fitted(QSize(frame->width, frame->height), longestSide);
    // One pass both converts the decoder's pixel format and scales. BGRA in memory is what
    // Format_ARGB32 holds on a little-endian machine.
    std::unique_ptr<SwsContext, ScaleFree> scale(
        av.sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), target.width(), target.height(),
                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scale)
        return {};
    QImage image(target, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    // The scaler takes one pointer and stride per plane; BGRA is packed, so only the first is
    // used.
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (av.sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return {};
    return image;
}

// Sends packets of the stream to the decoder until it gives a picture. A packet whose headers
// state a picture past the limit is not sent: the stream ends before it, and the decoder gives
// what it holds of the packets before.
std::unique_ptr<AVFrame, FrameFree> firstPicture(const MediaLibraries::Video &av, MediaDemuxer &demuxer, AVStream *stream, AVCodecContext *codec)
{
    std::unique_ptr<AVFrame, FrameFree> frame(av.av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av.av_packet_alloc());
    if (!frame || !packet)
        return nullptr;
    // Packets of other streams count towards the limit too, so a long run of sound cannot keep the
    // loop going.
    for (int read = 0; read < maxPackets; ++read) {
        bool admitted = false;
        bool ended = !demuxer.read(packet.get(), &admitted);
        if (!ended && packet->stream_index != stream->index) {
            av.av_packet_unref(packet.get());
            continue;
        }
        ended = ended || !admitted;
        // A null packet tells the decoder that the stream is over, which makes it hand out
        // pictures it was holding back for reordering. EAGAIN is no failure: it means output must
        // be received first, which comes next.
        const int sent = av.avcodec_send_packet(codec, ended ? nullptr : packet.get());
        // The packet is reused for the next read, so its data is released whether or not the
        // decoder took it.
        av.av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN))
            return nullptr;
        if (av.avcodec_receive_frame(codec, frame.get()) == 0)
            return frame;
        if (ended)
            return nullptr;
    }
    return nullptr;
}

} // namespace

QImage videoFrame(const QString &path, int longestSide)
{
    const MediaLibraries::Video *av = MediaLibraries::video();
    const auto demuxer = av ? MediaDemuxer::open(path) : nullptr;
    AVStream *stream = demuxer ? demuxer->firstVideoStream() : nullptr;
    // A frame larger than this is not drawn: no file may make the preview allocate without bound.
    if (!stream || qint64(stream->codecpar->width) * stream->codecpar->height > MediaDemuxer::maxPixels)
        return {};
    const AVCodec *decoder = av->avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return {};
    std::unique_ptr<AVCodecContext, CodecContextFree> codec(av->avcodec_alloc_context3(decoder));
    if (!codec || av->avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return {};
    // The picture's own header may state another size than the track: the decoder checks it too.
    codec->max_pixels = MediaDemuxer::maxPixels;
    if (av->avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return {};
    // The stream belongs to the demuxer, which is declared before the codec and so outlives it and
    // every read made here.
    const auto frame = firstPicture(*av, *demuxer, stream, codec.get());
    if (!frame || qint64(frame->width) * frame->height > MediaDemuxer::maxPixels)
        return {};
    const QImage image = toImage(*av, frame.get(), longestSide);
    // Turning comes after scaling, so only the small copy is rotated, and a quarter turn keeps the
    // longest side: 1920x1080 fitted to 480 is 480x270, then 270x480.
    const int turns = MediaDemuxer::quarterTurns(stream);
    return turns == 0 || image.isNull() ? image : image.transformed(QTransform().rotate(90.0 * turns));
}

QImage pdfFirstPage(const QString &path, int longestSide)
{
    const MediaModule::Api *media = MediaModule::api();
    const auto bytes = media ? RegularFile::whole(path, maxPdfBytes) : std::nullopt;
    return bytes ? media->renderFirstPdfPage(*bytes, longestSide) : QImage();
}

void gateForTesting(std::function<void()> held)
{
    const std::lock_guard locker(gateLock);
    gate() = std::move(held);
}

QImage render(const QString &path, int longestSide)
{
    // The gate is copied under the lock and run after its release: it may block for long, and
    // gateForTesting must still be able to replace it meanwhile.
    std::function<void()> held;
    {
        const std::lock_guard locker(gateLock);
        held = gate();
    }
    if (held)
        held();
    // Five bytes are the length of the PDF signature. A shorter file gives a shorter head and goes
    // on; none means no readable regular file, and no decoder is tried.
    const auto head = RegularFile::head(path, 5);
    if (!head)
        return {};
    if (head->startsWith("%PDF-"))
        return pdfFirstPage(path, longestSide);
    const ImageDecoding::Decoded picture = ImageDecoding::decodeFitted(path, longestSide);
    if (!picture.image.isNull())
        return picture.image;
    if (FilePreviewSupport::isVideoFile(Paths::lastComponent(path), path))
        return videoFrame(path, longestSide);
    return {};
}

} // namespace PreviewPicture
