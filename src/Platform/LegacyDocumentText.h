// Plain text of legacy word-processor documents (lwp, pub, jtd and their kin) through the
// maker's extraction libraries. They are optional: loaded from the program's library folder only
// when installed there; without them every document simply gives no text.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace LegacyDocumentText {

// Where the libraries are looked for: the program's own folder, then its ../lib/quorin.
QStringList libraryFolders();

// The document's text (possibly empty or all white space), or nothing: an extension no library
// handles, a library or function that is not installed, or an extraction that failed. Never
// throws; runs synchronously on the calling thread.
std::optional<QString> extract(const QString &path);
std::optional<QString> extract(const QString &path, const QStringList &libraryFolders);

} // namespace LegacyDocumentText
