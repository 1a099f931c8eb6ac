/*
 * Exports one unmangled symbol through which the module's functions are reached.
 */
#include "Media/MediaViews.h"

extern "C" __attribute__((visibility("default"))) const MediaModule::Api *quorin_media_api()
{
    // Static, so the returned pointer stays valid; entries must follow Api's member order.
    static const MediaModule::Api api{&MediaViews::createPdfView, &MediaViews::createVideoView,
                                      &MediaViews::renderFirstPdfPage, &MediaViews::preparePlayer,
                                      &MediaViews::playersStopping};
    return &api;
}
