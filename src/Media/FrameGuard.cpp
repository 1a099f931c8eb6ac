#include "Media/FrameGuard.h"

#include "Media/DecoderThreads.h"
#include "Media/SourceName.h"
#include "Services/Preview/MediaDemuxer.h"
#include "Services/Preview/MovieFrameHeaders.h"

#include <gst/gst.h>
#include <gst/base/gstbasesink.h>
#include <gst/video/gstvideodecoder.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace {

constexpr char refusalText[] = "The movie states pictures larger than the limit";
// Refusals for size so far, in all players.
std::atomic<quint64> sizeRefusals{0};

constexpr char uncheckedText[] = "The movie's frames state their own size in a coding not checked here";
std::atomic<quint64> codingRefusals{0};

// A tracer of our own: the one way to learn of every element GStreamer makes, including those
// the player's decoding bins make for themselves.
struct Guard {
    GstTracer parent;
};
struct GuardClass {
    GstTracerClass parent;
};
G_DEFINE_TYPE(Guard, quorin_frame_guard, GST_TYPE_TRACER)
void quorin_frame_guard_class_init(GuardClass *) {}
void quorin_frame_guard_init(Guard *) {}

// What a probed input knows; touched only on its streaming thread, which brings its caps events
// and its buffers in order.
struct Input {
    // A parser's input is read for the sizes it states; a coding not read is refused where it
    // reaches a decoder.
    bool decoder = true;
    // GStreamer's JPEG decoder, libjpeg's: another (FFmpeg's) looks for markers where libjpeg does not.
    bool libjpeg = false;
    MovieFrameHeaders::Stream stream{MovieFrameHeaders::Coding::none};
    bool unchecked = false;
    bool refused = false;
};

bool overLimit(qint64 pixels) { return pixels > MediaDemuxer::maxPixels; }

void refuse(GstPad *pad, Input &input, const char *text)
{
    input.refused = true;
    GstElement *decoder = gst_pad_get_parent_element(pad);
    if (!decoder)
        return;
    GError *error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, text);
    gst_element_post_message(decoder, gst_message_new_error(GST_OBJECT(decoder), error, nullptr));
    g_error_free(error);
    gst_object_unref(decoder);
}

std::optional<qint64> bufferPixels(GstBuffer *buffer, const std::function<std::optional<qint64>(QByteArrayView)> &read)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return std::nullopt;
    const auto pixels = read(QByteArrayView(reinterpret_cast<const char *>(map.data), qsizetype(map.size)));
    gst_buffer_unmap(buffer, &map);
    return pixels;
}

// What the caps carry before the frames: the codec data, and the headers a stream sends first
// (Theora's), which its decoder reads too.
bool codecDataWithinLimit(const GstStructure *structure, Input &input)
{
    const auto read = [&input](QByteArrayView bytes) { return input.stream.codecData(bytes); };
    const auto within = [&](const GValue *value) {
        if (!value || !GST_VALUE_HOLDS_BUFFER(value))
            return true;
        const auto pixels = bufferPixels(gst_value_get_buffer(value), read);
        return pixels && !overLimit(*pixels);
    };
    if (!within(gst_structure_get_value(structure, "codec_data")))
        return false;
    const GValue *headers = gst_structure_get_value(structure, "streamheader");
    if (headers && GST_VALUE_HOLDS_ARRAY(headers))
        for (guint i = 0; i < gst_value_array_get_size(headers); ++i)
            if (!within(gst_value_array_get_value(headers, i)))
                return false;
    return true;
}

bool capsWithinLimit(GstCaps *caps, Input &input)
{
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure *structure = gst_caps_get_structure(caps, i);
        const char *mediaType = gst_structure_get_name(structure);
        int version = 0;
        if (const char *field = MovieFrameHeaders::versionField(mediaType))
            gst_structure_get_int(structure, field, &version);
        const char *streamFormat = gst_structure_get_string(structure, "stream-format");
        auto coding = MovieFrameHeaders::codingOf(mediaType, version, streamFormat);
        if (coding == MovieFrameHeaders::Coding::jpeg && input.decoder && !input.libjpeg)
            coding = MovieFrameHeaders::Coding::jpegMarkers;
        input.unchecked = coding == MovieFrameHeaders::Coding::unchecked;
        input.stream = MovieFrameHeaders::Stream(coding, streamFormat);
        int width = 0;
        int height = 0;
        if (gst_structure_get_int(structure, "width", &width) && gst_structure_get_int(structure, "height", &height) &&
            overLimit(qint64(width) * height))
            return false;
        if (!input.unchecked && !codecDataWithinLimit(structure, input))
            return false;
    }
    return true;
}

// Whether the element cuts its input into frames itself, so that a buffer is a piece of a stream
// rather than a frame: every parser, and a video decoder that is not told its input is parsed
// (GStreamer's JPEG decoder on MJPEG straight from a file, its PNG decoder on bytes). Asked at
// each buffer: a decoder learns it from the caps and segment that come before.
bool framesItself(GstPad *pad, const Input &input)
{
    if (!input.decoder)
        return true;
    GstElement *element = gst_pad_get_parent_element(pad);
    const bool itself =
        element && GST_IS_VIDEO_DECODER(element) && !gst_video_decoder_get_packetized(GST_VIDEO_DECODER(element));
    if (element)
        gst_object_unref(element);
    return itself;
}

bool bufferWithinLimit(GstBuffer *buffer, Input &input, bool pieces)
{
    if (input.unchecked)
        return true;
    const auto pixels = bufferPixels(buffer, [&input, pieces](QByteArrayView bytes) {
        return pieces ? input.stream.piece(bytes) : input.stream.frame(bytes);
    });
    return pixels && !overLimit(*pixels);
}

bool listWithinLimit(GstBufferList *list, Input &input, bool pieces)
{
    for (guint i = 0; i < gst_buffer_list_length(list); ++i)
        if (!bufferWithinLimit(gst_buffer_list_get(list, i), input, pieces))
            return false;
    return true;
}

// The stream ends: an element that frames its input takes what it holds as a last frame.
bool endWithinLimit(Input &input)
{
    if (input.unchecked)
        return true;
    const auto pixels = input.stream.end();
    return pixels && !overLimit(*pixels);
}

GstPadProbeReturn probeInput(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    Input &input = *static_cast<Input *>(data);
    bool within = true;
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
            input.stream.flush();
        // An element that frames its input takes what it holds as a last frame or unit at the
        // stream's end: that is read too. A decoder of that kind would decode what it holds of a
        // frame refused: a refused stream's end does not reach it. Any other element ends, as its
        // bin may need to hear of that to report the refusal; a parser hands what it held to a
        // decoder, whose input is read in turn.
        if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && framesItself(pad, input)) {
            if (!input.refused && !endWithinLimit(input)) {
                ++sizeRefusals;
                refuse(pad, input, refusalText);
            }
            return input.refused && input.decoder ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
        }
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
            return GST_PAD_PROBE_OK;
        GstCaps *caps = nullptr;
        gst_event_parse_caps(event, &caps);
        within = caps && capsWithinLimit(caps, input);
        // The decoder opens its coding with the caps once they have passed here.
        if (GstElement *decoder = within && input.decoder && gst_caps_get_size(caps) > 0 ? gst_pad_get_parent_element(pad)
                                                                                          : nullptr) {
            input.stream.setThreadPictures(
                DecoderThreads::fit(decoder, gst_caps_get_structure(caps, 0), input.stream.heldPictures()));
            gst_object_unref(decoder);
        }
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        within = input.refused || bufferWithinLimit(GST_PAD_PROBE_INFO_BUFFER(info), input, framesItself(pad, input));
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        within = input.refused || listWithinLimit(GST_PAD_PROBE_INFO_BUFFER_LIST(info), input, framesItself(pad, input));
    }
    // Once refused, nothing more of the stream reaches the decoder.
    if (input.refused)
        return GST_PAD_PROBE_DROP;
    if (!within) {
        ++sizeRefusals;
        refuse(pad, input, refusalText);
        return GST_PAD_PROBE_DROP;
    }
    // Known by its caps, before any of its frames.
    if (input.unchecked && input.decoder) {
        ++codingRefusals;
        refuse(pad, input, uncheckedText);
        return GST_PAD_PROBE_DROP;
    }
    return GST_PAD_PROBE_OK;
}

bool ofPictures(const gchar *klass)
{
    return klass && (std::strstr(klass, "Video") || std::strstr(klass, "Image"));
}

// The pipeline made on this thread while `FrameGuard::pipelineMadeBy` runs, with a reference.
thread_local GstElement **pipelineCaught = nullptr;

void elementNew(GObject *, GstClockTime, GstElement *element)
{
    if (pipelineCaught && !*pipelineCaught && GST_IS_PIPELINE(element))
        *pipelineCaught = GST_ELEMENT(gst_object_ref(element));
    if (GstElementFactory *factory = gst_element_get_factory(element);
        factory && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "filesrc") == 0) {
        SourceName::watch(element);
        return;
    }
    // A parser before a decoder may drop what it cannot follow and all that comes after it (AV1's
    // parser, a sequence header of a layer its first one did not name), and the stream then ends
    // with no word: its input is read as well.
    const gchar *klass = gst_element_class_get_metadata(GST_ELEMENT_GET_CLASS(element), GST_ELEMENT_METADATA_KLASS);
    const bool decoder = klass && std::strstr(klass, "Decoder");
    if (!ofPictures(klass) || (!decoder && !std::strstr(klass, "Parser")))
        return;
    GstElementFactory *factory = gst_element_get_factory(element);
    const bool libjpeg =
        factory && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "jpegdec") == 0;
    // Decoders and parsers make their input pads as they are made, before the tracer hears of them.
    GST_OBJECT_LOCK(element);
    for (GList *pad = element->sinkpads; pad; pad = pad->next)
        gst_pad_add_probe(GST_PAD(pad->data),
                          GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER |
                                          GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          probeInput, new Input{decoder, libjpeg},
                          [](gpointer data) { delete static_cast<Input *>(data); });
    GST_OBJECT_UNLOCK(element);
}

// A picture sink shows each picture its decoder gives, however late. GStreamer's own way, where
// a decoder cannot keep the movie's pace (8K on a few cores), drops every picture that comes late
// (the sink reports its lateness and the decoder drops what it decoded; the sink drops the rest),
// showing one a second, its last resort: the movie then stood still where the decoder could give
// a third of its frames. Shown as they come, the pictures follow at the decoder's pace, and those
// of a decoder that keeps up come in time as before.
void binAddPost(GObject *, GstClockTime, GstBin *, GstElement *element, gboolean added)
{
    if (!added || !GST_IS_BASE_SINK(element))
        return;
    const gchar *klass = gst_element_class_get_metadata(GST_ELEMENT_GET_CLASS(element), GST_ELEMENT_METADATA_KLASS);
    if (!ofPictures(klass))
        return;
    gst_base_sink_set_qos_enabled(GST_BASE_SINK(element), FALSE);
    gst_base_sink_set_max_lateness(GST_BASE_SINK(element), -1);
}

} // namespace

namespace FrameGuard {

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        // Kept for the life of the process: GStreamer calls it for every element made.
        auto *tracer = static_cast<GstTracer *>(g_object_new(quorin_frame_guard_get_type(), nullptr));
        gst_tracing_register_hook(tracer, "element-new", G_CALLBACK(elementNew));
        // The player's picture sink is made by Qt itself, not by a factory: it is met as it is
        // put in its bin.
        gst_tracing_register_hook(tracer, "bin-add-post", G_CALLBACK(binAddPost));
    });
}

GstElement *pipelineMadeBy(const std::function<void()> &make)
{
    GstElement *pipeline = nullptr;
    GstElement **outer = std::exchange(pipelineCaught, &pipeline);
    make();
    pipelineCaught = outer;
    return pipeline;
}

QString refusal()
{
    return QString::fromLatin1(refusalText);
}

quint64 sizeRefusals()
{
    return ::sizeRefusals.load();
}

QString codingRefusal()
{
    return QString::fromLatin1(uncheckedText);
}

quint64 codingRefusals()
{
    return ::codingRefusals.load();
}

} // namespace FrameGuard
