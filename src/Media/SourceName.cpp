#include "Media/SourceName.h"

#include <gst/gst.h>
#include <unistd.h>
#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr char descriptors[] = "/proc/self/fd/";

// The file's own name, for a location that is a descriptor of this process; empty otherwise or
// where the file has none (deleted).
std::string ownName(const gchar *location)
{
    if (!location || std::strncmp(location, descriptors, sizeof descriptors - 1) != 0)
        return {};
    const gchar *number = location + sizeof descriptors - 1;
    if (!*number || std::strspn(number, "0123456789") != std::strlen(number))
        return {};
    char target[PATH_MAX];
    const ssize_t length = readlink(location, target, sizeof target - 1);
    if (length <= 0 || target[0] != '/')
        return {};
    const std::string name(target, size_t(length));
    constexpr char deleted[] = " (deleted)";
    if (name.size() >= sizeof deleted - 1 && name.compare(name.size() - (sizeof deleted - 1), std::string::npos, deleted) == 0)
        return {};
    return name;
}

// The address the source answered, named after its file; seen on the way back.
GstPadProbeReturn answered(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (!(info->type & GST_PAD_PROBE_TYPE_PULL) || GST_QUERY_TYPE(query) != GST_QUERY_URI)
        return GST_PAD_PROBE_OK;
    gchar *uri = nullptr;
    gst_query_parse_uri(query, &uri);
    gchar *location = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
    const std::string name = ownName(location);
    if (!name.empty()) {
        if (gchar *named = g_filename_to_uri(name.c_str(), nullptr, nullptr)) {
            gst_query_set_uri(query, named);
            g_free(named);
        }
    }
    g_free(location);
    g_free(uri);
    return GST_PAD_PROBE_OK;
}

} // namespace

namespace SourceName {

void watch(GstElement *source)
{
    if (GstPad *pad = gst_element_get_static_pad(source, "src")) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, answered, nullptr, nullptr);
        gst_object_unref(pad);
    }
}

} // namespace SourceName
