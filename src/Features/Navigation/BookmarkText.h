// Text rules of the bookmark lists: the filter's containment test, and finding the folder a
// stored path names when the disk spells it in another Unicode form.
#pragma once

#include <QString>
#include <optional>

namespace BookmarkText {
// Case-insensitive containment that takes composed and decomposed accents as equal.
bool contains(const QString &text, const QString &query);
// The folder the stored path names, as the disk spells it: the path itself when it is a folder,
// else its composed or decomposed form when that is one (a list written elsewhere may hold
// another form of the same name), else the path found name by name in whatever form each
// folder on the way spells it; none when no form is a folder.
std::optional<QString> existingSpelling(const QString &path);
} // namespace BookmarkText
