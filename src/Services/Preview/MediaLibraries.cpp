#include "Services/Preview/MediaLibraries.h"

#include <QtGlobal>
#include <dlfcn.h>

namespace MediaLibraries {

namespace {

// The libraries the program was built against, by their versioned names: the loader finds them
// where it would have found them at start, and no other version can answer.
#define QRN_SONAME(library, major) "lib" #library ".so." QT_STRINGIFY(major)
constexpr const char *avutilSoname = QRN_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR);
constexpr const char *swscaleSoname = QRN_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR);
constexpr const char *avcodecSoname = QRN_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR);
constexpr const char *avformatSoname = QRN_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR);
// libexif has kept this interface version since 2005 and names it in no header.
constexpr const char *exifSoname = "libexif.so.12";
#undef QRN_SONAME

// Kept loaded for the rest of the process: previews come back to it.
void *open(const char *soname)
{
    return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

// Fills every function of the table from its library; false when one is missing.
#define QRN_RESOLVE(library, name)                                                                                 \
    if (!(table.name = reinterpret_cast<decltype(table.name)>(::dlsym(handles.library, #name))))                 \
        return false;

struct VideoHandles {
    void *avutil = open(avutilSoname);
    void *swscale = open(swscaleSoname);
    void *avcodec = open(avcodecSoname);
    void *avformat = open(avformatSoname);
};

bool resolve(Video &table, const VideoHandles &handles)
{
    if (!handles.avutil || !handles.swscale || !handles.avcodec || !handles.avformat)
        return false;
    QRN_VIDEO_FUNCTIONS(QRN_RESOLVE)
    return true;
}

struct ExifHandles {
    void *exif = open(exifSoname);
};

bool resolve(Exif &table, const ExifHandles &handles)
{
    if (!handles.exif)
        return false;
    QRN_EXIF_FUNCTIONS(QRN_RESOLVE)
    return true;
}

#undef QRN_RESOLVE

template <typename Table, typename Handles>
const Table *load()
{
    // A function-local static: loaded once, whichever thread asks first.
    static const Table *loaded = [] {
        static Table table;
        return resolve(table, Handles()) ? &table : nullptr;
    }();
    return loaded;
}

} // namespace

const Video *video()
{
    return load<Video, VideoHandles>();
}

const Exif *exif()
{
    return load<Exif, ExifHandles>();
}

} // namespace MediaLibraries
