// The video and EXIF libraries, loaded on first use instead of with the program: FFmpeg brings
// about a hundred libraries of codecs and protocols, whose loading and relocation was most of
// the time from start to the first frame, which shows none of them. Only the preview sources
// that call these libraries include this header (and so their headers).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}
#include <libexif/exif-data.h>

namespace MediaLibraries {

#define QRN_VIDEO_FUNCTIONS(F)                                                                                     \
    F(avutil, av_malloc)                                                                                           \
    F(avutil, av_free)                                                                                             \
    F(avutil, av_freep)                                                                                            \
    F(avutil, av_dict_get)                                                                                         \
    F(avutil, av_dict_set_int)                                                                                     \
    F(avutil, av_dict_free)                                                                                        \
    F(avutil, av_display_rotation_get)                                                                             \
    F(avutil, av_frame_alloc)                                                                                      \
    F(avutil, av_frame_free)                                                                                       \
    F(swscale, sws_getContext)                                                                                     \
    F(swscale, sws_scale)                                                                                          \
    F(swscale, sws_freeContext)                                                                                    \
    F(avcodec, av_packet_alloc)                                                                                    \
    F(avcodec, av_packet_free)                                                                                     \
    F(avcodec, av_packet_get_side_data)                                                                            \
    F(avcodec, av_packet_move_ref)                                                                                 \
    F(avcodec, av_packet_unref)                                                                                    \
    F(avcodec, avcodec_alloc_context3)                                                                             \
    F(avcodec, avcodec_descriptor_get)                                                                             \
    F(avcodec, avcodec_find_decoder)                                                                               \
    F(avcodec, avcodec_free_context)                                                                               \
    F(avcodec, avcodec_open2)                                                                                      \
    F(avcodec, avcodec_parameters_to_context)                                                                      \
    F(avcodec, avcodec_receive_frame)                                                                              \
    F(avcodec, avcodec_send_packet)                                                                                \
    F(avformat, av_read_frame)                                                                                     \
    F(avformat, av_seek_frame)                                                                                     \
    F(avformat, av_stream_get_side_data)                                                                           \
    F(avformat, avformat_alloc_context)                                                                            \
    F(avformat, avformat_close_input)                                                                              \
    F(avformat, avformat_find_stream_info)                                                                         \
    F(avformat, avformat_open_input)                                                                               \
    F(avformat, avio_alloc_context)                                                                                \
    F(avformat, avio_context_free)                                                                                 \
    F(avformat, avio_seek)

#define QRN_EXIF_FUNCTIONS(F)                                                                                      \
    F(exif, exif_content_get_entry)                                                                                \
    F(exif, exif_data_get_byte_order)                                                                              \
    F(exif, exif_data_new_from_data)                                                                               \
    F(exif, exif_data_unref)                                                                                       \
    F(exif, exif_get_short)

#define QRN_LIBRARY_FUNCTION(library, name) decltype(&::name) name = nullptr;

// The functions of FFmpeg's libraries the previews call, named as in the libraries.
struct Video {
    QRN_VIDEO_FUNCTIONS(QRN_LIBRARY_FUNCTION)
};

struct Exif {
    QRN_EXIF_FUNCTIONS(QRN_LIBRARY_FUNCTION)
};

#undef QRN_LIBRARY_FUNCTION

// Loaded at the first call from any thread and kept; nullptr when a library or one of its
// functions is missing, and the preview then shows what it shows for an unknown file.
const Video *video();
const Exif *exif();

} // namespace MediaLibraries
