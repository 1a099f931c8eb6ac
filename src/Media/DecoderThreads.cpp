#include "Media/DecoderThreads.h"

#include <QThread>
#include <gst/gst.h>
#include <cstring>

namespace DecoderThreads {

qint64 pictureBytes(const GstStructure *caps)
{
    int width = 0;
    int height = 0;
    if (!gst_structure_get_int(caps, "width", &width) || !gst_structure_get_int(caps, "height", &height) || width <= 0 ||
        height <= 0)
        return 0;
    // Chroma samples for four luma samples.
    int chroma = 2;
    if (const char *format = gst_structure_get_string(caps, "chroma-format")) {
        if (std::strcmp(format, "4:0:0") == 0)
            chroma = 0;
        else if (std::strcmp(format, "4:2:2") == 0)
            chroma = 4;
        else if (std::strcmp(format, "4:4:4") == 0)
            chroma = 8;
    }
    int depth = 8;
    gst_structure_get_int(caps, "bit-depth-luma", &depth);
    const qint64 samples = qint64(width) * height * (4 + chroma) / 4;
    return depth > 8 ? 2 * samples : samples;
}

int frameThreads(qint64 pictureBytes, int cores)
{
    // FFmpeg takes a thread more than the cores when it chooses.
    if (pictureBytes <= 0 || pictureBytes * (cores + 1) <= frameThreadBytes)
        return 0;
    return int(std::max<qint64>(1, frameThreadBytes / pictureBytes));
}

void fit(GstElement *decoder, const GstStructure *caps)
{
    GObjectClass *kind = G_OBJECT_GET_CLASS(decoder);
    // GStreamer's FFmpeg decoders: `max-threads` (0 as FFmpeg chooses) and `thread-type` (0 frames
    // and slices as the coding allows, 2 slices alone).
    if (!g_object_class_find_property(kind, "max-threads") || !g_object_class_find_property(kind, "thread-type"))
        return;
    const int threads = frameThreads(pictureBytes(caps), QThread::idealThreadCount());
    if (threads == 1)
        g_object_set(decoder, "max-threads", 0, "thread-type", 2, nullptr);
    else
        g_object_set(decoder, "max-threads", threads, "thread-type", 0, nullptr);
}

} // namespace DecoderThreads
