#include "Media/DecoderThreads.h"

#include <QThread>
#include <gst/gst.h>
#include <algorithm>
#include <cstring>

namespace DecoderThreads {

qint64 pictureBytes(const GstStructure *caps)
{
    int width = 0;
    int height = 0;
    if (!gst_structure_get_int(caps, "width", &width) || !gst_structure_get_int(caps, "height", &height) || width <= 0 ||
        height <= 0)
        return 0;
    quint32 chromaFormat = 1;
    if (const char *format = gst_structure_get_string(caps, "chroma-format")) {
        if (std::strcmp(format, "4:2:2") == 0)
            chromaFormat = 2;
        else if (std::strcmp(format, "4:4:4") == 0)
            chromaFormat = 3;
    }
    int depth = 8;
    gst_structure_get_int(caps, "bit-depth-luma", &depth);
    return qint64(CodedPictureHeaders::pictureBytes(quint64(width) * quint64(height), chromaFormat, depth > 8));
}

quint64 fit(GstElement *decoder, const GstStructure *caps, std::optional<CodedPictureHeaders::HeldPictures> held)
{
    GObjectClass *kind = G_OBJECT_GET_CLASS(decoder);
    // GStreamer's FFmpeg decoders: `max-threads` (0 as FFmpeg chooses) and `thread-type` (0 frames
    // and slices as the coding allows, 2 slices alone).
    if (!g_object_class_find_property(kind, "max-threads") || !g_object_class_find_property(kind, "thread-type"))
        return 0;
    const quint64 stated = held ? held->pictures : assumedHeldPictures;
    const qint64 bytes = std::max(pictureBytes(caps), held ? qint64(held->pictureBytes) : 0);
    const qint64 charged = qint64(stated + CodedPictureHeaders::pipelinePictures) * bytes;
    // Always a number: left to choose, GStreamer's FFmpeg decoders take as many threads as the
    // machine has cores, whichever of them the process may run on (8 on two cores given it).
    const int cores = QThread::idealThreadCount();
    const int threads = CodedPictureHeaders::frameThreads(bytes, charged, cores);
    if (threads == 1)
        g_object_set(decoder, "max-threads", CodedPictureHeaders::chosenFrameThreads(cores), "thread-type", 2, nullptr);
    else
        g_object_set(decoder, "max-threads", threads, "thread-type", 0, nullptr);
    return quint64(threads - 1) * CodedPictureHeaders::picturesPerFrameThread;
}

} // namespace DecoderThreads
