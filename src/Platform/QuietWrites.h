// Files the program rewrites on its own account (the settings file). A folder watcher takes their
// replacement for no change of the folder: otherwise a pane showing the settings folder would be
// listed again after every write of ours, and a listing may itself lead to a write.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace QuietWrites {

// Registers the file for as long as its writer lives; registrations of one path are counted.
void add(const QString &filePath);
void remove(const QString &filePath);

enum class Item {
    file,      // a registered file: only whether it is there counts, not its content or date
    temporary, // the temporary of a registered file's write: it never counts
};

// The registered items directly in the folder, by their names on disk; empty for most folders.
QHash<QByteArray, Item> itemsIn(const QString &folder);

} // namespace QuietWrites
