// Files the program rewrites on its own account (the settings file). A folder watcher takes their
// replacement for no change of the folder: otherwise a pane showing the settings folder would be
// listed again after every write of ours, and a listing may itself lead to a write.
#pragma once

#include <QString>

namespace QuietWrites {

// Registers the file for as long as its writer lives; registrations of one path are counted.
void add(const QString &filePath);
void remove(const QString &filePath);

enum class Item {
    other,     // anything else: its changes count
    file,      // a registered file: only whether it is there counts, not its content or date
    temporary, // the temporary of a registered file's write: it never counts
};

// Whether the folder holds a registered file, so that its watcher needs to look closer.
bool anyIn(const QString &folder);
Item classify(const QString &folder, const QString &name);

} // namespace QuietWrites
