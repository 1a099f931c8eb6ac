/*
 * Sets QT_MEDIA_BACKEND unless it already holds something; an empty value counts as unset.
 */
#include "Platform/MediaBackend.h"

#include <QByteArray>
#include <QtGlobal>

namespace MediaBackend {

void choose()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", QByteArrayLiteral("gstreamer"));
}

} // namespace MediaBackend
