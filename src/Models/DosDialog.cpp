/*
 * Works out button captions, button lookup and focus moves from `actions`, with no state of its
 * own. The button ids drive it: they select the caption, and one id starting with "enc:" turns the
 * whole dialog into a grid, which changes how `movedFocus` steps.
 */
#include "Models/DosDialog.h"

#include "Models/AppLanguage.h"

QString DosDialogAction::buttonTitle() const
{
    if (id == QLatin1String("yes"))
        return QStringLiteral(" Y:OK ");
    if (id == QLatin1String("no"))
        return QStringLiteral(" N:Cancel ");
    if (id == QLatin1String("ok"))
        return QStringLiteral(" OK ");
    static const char *const captioned[] = {"open_with", "drag_copy", "drag_move", "overwrite", "skip", "abort", "save", "discard"};
    for (const char *known : captioned)
        if (id == QLatin1String(known))
            return AppLanguages::localized(QStringLiteral("dialog.") + id);
    // An id outside the lists above, such as an "enc:" one, has no caption key and shows its own
    // label.
    return QLatin1Char(' ') + label + QLatin1Char(' ');
}

int DosDialog::indexOf(const QString &id) const
{
    for (int i = 0; i < actions.size(); ++i)
        if (actions[i].id == id)
            return i;
    return -1;
}

bool DosDialog::usesGrid() const
{
    for (const DosDialogAction &action : actions)
        if (action.id.startsWith(QLatin1String("enc:")))
            return true;
    return false;
}

int DosDialog::movedFocus(int index, int step, bool alongColumn) const
{
    const int n = int(actions.size());
    // Without buttons the modulo below would divide by zero.
    if (n == 0)
        return index;
    // Double modulo: an index left far out of range by an earlier dialog still lands on a button.
    const auto wrapped = [n](int i) { return (i % n + n) % n; };
    if (!alongColumn || !usesGrid())
        return wrapped(index + step);
    const int from = wrapped(index);
    const int column = from % gridColumns;
    const int to = from + step * gridColumns;
    if (to >= n)
        return column;
    // With 10 buttons the rows start at 0, 4 and 8. Up from 2 gives -2, so the last button of
    // column 2 is 2 + (9 - 2) / 4 * 4 = 6; up from 1 gives 9.
    if (to < 0)
        return column + (n - 1 - column) / gridColumns * gridColumns;
    return to;
}
