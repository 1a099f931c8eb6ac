// How the viewer treats a file: shown as text, rendered by a preview, or refused; the yes/no
// questions about a file's kind (PDF, image, video, disk image, document package); and the plain
// text of an HTML document's body. Stateless and thread-safe; never throws and never writes.
// A file is read (at most 4096 bytes) only when the name does not decide, and only when it is a
// regular file.
#pragma once

#include "Models/ViewerTypes.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace FilePreviewSupport {

// The verdict of a look at the head of an office-like file.
enum class OfficeSniff { plainText, rtf, compoundFile, zip, unrecognized };

// The lower-cased part of a name's last component after its last dot; empty without a dot and
// when the only dot starts the name (".bashrc" has none).
QString extensionOf(const QString &name);

const QSet<QString> &textExtensions();
const QSet<QString> &officeLikeExtensions();
// Documents whose text comes from the document converter rather than the legacy extractor.
const QSet<QString> &textutilExtensions();
const QSet<QString> &legacyDocumentExtensions();
const QSet<QString> &neverTextExtensions();
const QSet<QString> &diskImageExtensions();
const QSet<QString> &imageExtensions();
const QSet<QString> &videoExtensions();
const QSet<QString> &avPlayerVideoExtensions();
const QSet<QString> &documentPackageExtensions();

// text, preview or unsupported; `path` is the local file when there is one (an archive member
// or a remote file is judged by its name alone).
ViewerContentKind kind(const QString &name, const std::optional<QString> &path);

// The kind when the name alone decides it whatever the file holds; none when the content may
// matter (an office-like name, or no name rule).
std::optional<ViewerContentKind> kindByName(const QString &name);

bool isPDF(const QString &name, const std::optional<QString> &path);
bool prefersAVPlayerPreview(const QString &name, const std::optional<QString> &path);
bool isImageFile(const QString &name, const std::optional<QString> &path);
bool isVideoFile(const QString &name, const std::optional<QString> &path);
bool isDiskImage(const QString &name, const std::optional<QString> &path);
bool isDocumentPackage(const QString &name, const std::optional<QString> &path);
// A Keynote package of the old format (a folder holding index.apxl, no Index.zip).
bool isLegacyKeynotePackage(const QString &path);
OfficeSniff sniffOfficeLike(const QString &path);

// The last resort of kind(): a small regular file whose head decodes as text with some letters.
bool canDecodeAsText(const QString &path);
// README, LICENSE, Makefile, Dockerfile in any case, and dot-files.
bool looksLikeTextFileName(const QString &name);

// The readable text of an HTML document's body: one line per paragraph, break, list item, table
// row and heading; scripts, styles and every other tag gone; character references decoded.
QString htmlBodyPlainText(const QString &html);
// The part between the body's start tag and its end tag; the whole input without a body tag.
QString bodyFragment(const QString &html);
// Removes the elements of the given tag names with their content; one left open takes the rest.
QString stripBlocks(const QString &text, const QStringList &tags);
// Numeric references and the named ones &nbsp; &lt; &gt; &quot; &apos; &#39; &amp;.
QString decodeEntities(const QString &text);

} // namespace FilePreviewSupport
