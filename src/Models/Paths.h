// Lexical path helpers: standardizing, name extensions and components of slash-separated paths.
// Nothing here touches the file system.
#pragma once

#include <QString>

namespace Paths {

// Absolute, cleaned path ("." and ".." removed, no trailing slash except for "/"); links are not resolved.
QString standardized(const QString &path);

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
