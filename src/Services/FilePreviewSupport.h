// What the viewer needs to know about file kinds before it opens them.
#pragma once

#include <QSet>
#include <QString>

namespace FilePreviewSupport {

// Document name extensions (lower case) whose text comes from the document converter rather than
// from the legacy-document extractor.
const QSet<QString> &textutilExtensions();

} // namespace FilePreviewSupport
