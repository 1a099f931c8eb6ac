// What the status line says about the focused item, in the manner of a long listing:
// permissions, owner, group, size, date and name.
#pragma once

#include <QString>

class AppState;

struct SelectionStatus {
    QString mode;
    QString owner;
    QString group;
    QString size; // formatted, "<DIR>", or empty
    QString date; // empty when unknown
    QString name; // with " -> " and the target for a symbolic link

    bool operator==(const SelectionStatus &) const = default;

    // The entry under the focused cursor; else the file the right-hand viewer or editor shows
    // (read from the disk now); else placeholders.
    static SelectionStatus of(const AppState &state);
};
