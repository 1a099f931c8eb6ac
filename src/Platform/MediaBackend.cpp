#include "Platform/MediaBackend.h"

#include <QByteArray>
#include <QtGlobal>
#include <malloc.h>

namespace MediaBackend {

void choose()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", QByteArrayLiteral("gstreamer"));
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
}

} // namespace MediaBackend
