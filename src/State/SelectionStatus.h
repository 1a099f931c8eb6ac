// What the status line says about the focused item, in the manner of a long listing:
// permissions, owner, group, size, date and name.
#pragma once

#include <QString>
#include <optional>

class AppState;

struct SelectionStatus {
    QString mode;
    QString owner;
    QString group;
    QString size; // formatted, "<DIR>", or empty
    QString date; // empty when unknown
    QString name; // as drawn (VisibleText), with " -> " and the target for a symbolic link

    bool operator==(const SelectionStatus &) const = default;

    // The entry under the focused cursor; else the file the right-hand viewer or editor shows,
    // as last read from the disk (`viewed`, none until a read is back); else placeholders.
    // Reads nothing from the disk itself.
    static SelectionStatus of(const AppState &state, const std::optional<SelectionStatus> &viewed = std::nullopt);
    // The file of the right-hand viewer or editor when the status line describes it: no cursor
    // entry, the focus on the right pane showing the viewer or the editor, a file open there.
    static std::optional<QString> viewedFile(const AppState &state);
    // That file as the disk has it now. Blocking: for a background thread.
    static SelectionStatus readViewedFile(const QString &path, bool localized, bool showAllExtensions);
    static SelectionStatus placeholders();
};
