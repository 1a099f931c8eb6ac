#include "Services/FilePreviewSupport.h"

namespace FilePreviewSupport {

const QSet<QString> &textutilExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("rtf"),
                                          QStringLiteral("rtfd"), QStringLiteral("odt")};
    return extensions;
}

} // namespace FilePreviewSupport
