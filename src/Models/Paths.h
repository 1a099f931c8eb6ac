// Lexical path helpers: standardizing, name extensions and components of slash-separated paths,
// and the one lossless passage between the bytes of a Linux path and the program's text.
#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

namespace Paths {

// The text of a path as it lies on disk. Valid UTF-8 is decoded as such; every byte that is not
// part of valid UTF-8 becomes the lone surrogate U+DC80 + byte (as Python's "surrogateescape"),
// so that two names that differ in their bytes never decode to one text.
QString fromNative(const QByteArray &bytes);
// The exact bytes again: toNative(fromNative(b)) == b for every b. A lone surrogate that no
// decoding can give (typed text only) is written as the bytes of U+FFFD.
QByteArray toNative(const QString &path);
// Whether the path holds bytes that are not UTF-8, so that any text-only channel (a Qt file
// class, a URL, a child program's argument) would name another file.
bool hasUndecodableBytes(const QString &path);

// A file URL of the path's exact bytes, percent-encoded, and the path of such a URL (empty for
// a URL that names no local file). QUrl's own local-file functions go through UTF-8 text.
QUrl fileUrl(const QString &path);
QString fromFileUrl(const QUrl &url);

// Absolute, cleaned path ("." and ".." removed, no trailing slash except for "/"); links are not
// resolved. A relative path is taken from the current folder; "" gives "/".
QString standardized(const QString &path);

// The current folder and the home folder ($HOME, else the account's), decoded losslessly.
QString currentFolder();
QString homeFolder();

// The last component of a path, ignoring trailing slashes; "/" for the root.
QString lastComponent(const QString &path);

// The path without its last component ("/" when nothing is left).
QString deletingLastComponent(const QString &path);

QString appending(const QString &folder, const QString &name);

// The part after the last dot of a name's last component; empty when there is none.
// A name that is only a dot and an extension (".txt") has the extension "txt".
QString extension(const QString &name);

// The name without its last extension and its dot; unchanged when it has no extension.
QString deletingExtension(const QString &name);

} // namespace Paths
