// Content types of files and of name extensions, from the shared MIME database, and the few
// families of types the viewer asks about. A file's own type is read from its name and, for a
// regular file only, its first bytes. Thread-safe.
#pragma once

#include <QMimeType>
#include <QString>
#include <optional>

namespace ContentType {

enum class Family {
    rtf, text, json, xml, shellScript, html, commaSeparatedText, yaml,
    image, pdf, audiovisual, movie, quickTimeMovie, presentation, spreadsheet, epub,
};

// The type declared for a name extension, when it names some kind of data; none for an empty
// or unknown extension.
std::optional<QMimeType> declaredForExtension(const QString &extension);
// The type of the item at a path: its name and content for a regular file; none when neither
// tells anything (or the item is no regular file).
std::optional<QMimeType> ofFile(const QString &path);
// ofFile, else the type declared for the path's own extension.
std::optional<QMimeType> ofFileOrExtension(const QString &path);

bool conforms(const QMimeType &type, Family family);
// Disk images of any kind (CD images, raw disk images, Apple disk images).
bool isDiskImage(const QMimeType &type);

} // namespace ContentType
