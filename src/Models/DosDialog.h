// What the one DOS-style modal box shows: a question, warning or report with its buttons.
// Derived from the pending states of the state object each time it is read; never stored.
#pragma once

#include <QList>
#include <QString>

struct DosDialogAction {
    QString id;    // "ok", "yes", "no", "save", "discard", "overwrite", "skip", "abort",
                   // "drag_copy", "drag_move", "open_with", or "enc:" + an encoding label
    QString label; // reaches the screen only for ids without a caption of their own
    bool isDestructive = false;

    // The complete text of the button, accelerator letter and surrounding spaces included.
    QString buttonTitle() const;

    bool operator==(const DosDialogAction &) const = default;
};

struct DosDialog {
    QString title;
    QString message;
    QList<DosDialogAction> actions;
    QString hint;

    // Index of the first button with the id, or -1.
    int indexOf(const QString &id) const;
    bool has(const QString &id) const { return indexOf(id) >= 0; }
    // The encoding choice lays its buttons out in a grid of this many columns, row by row.
    static constexpr int gridColumns = 4;
    bool usesGrid() const;
    // The button the focus goes to from `index` by `step` (+1 or -1): along the order of the
    // buttons, wrapping round; or, with `alongColumn` in a grid, a row down or up within the
    // column, from its last row round to its first and back.
    int movedFocus(int index, int step, bool alongColumn) const;

    bool operator==(const DosDialog &) const = default;
};
