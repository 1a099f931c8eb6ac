// What kind of file a row is, for deciding how to view or open it.
#pragma once

#include <QSet>
#include <QString>

namespace FilePreviewSupport {

// Document name extensions (lower case) whose text comes from the document converter rather than
// from the legacy-document extractor.
const QSet<QString> &textutilExtensions();

// Disk images by name extension, or by the content type the name gives.
bool isDiskImage(const QString &name, const QString &path);

} // namespace FilePreviewSupport
