// Attribute editing: the prompt that shows the permissions and the modification time of the
// chosen items (Old) beside an editable copy (New), edited with a character cursor, and the
// writing of what the user changed to every item.
#include "Features/FileOperations/FileOperations.h"

#include "Features/FileSearch/FileSearch.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Navigation/Navigation.h"
#include "Features/Viewer/Viewer.h"
#include "Models/Paths.h"
#include "Services/Listing/FileSystemService.h"
#include "State/AppState.h"

#include <algorithm>

namespace {

// Three groups of "rwx", one position for each permission bit.
constexpr int modeLength = 9;
constexpr int clockLength = 8; // "yy-MM-dd" and "HH:mm:ss"
// The set-user-ID, set-group-ID and sticky bits, which lie above the nine rwx bits.
constexpr quint16 specialBits = 07000;

// Pads or cuts to exactly `length`, so that callers can index each position below it: "rw" fitted
// to 9 with '-' gives "rw-------".
QString fitted(const QString &text, int length, QChar filler)
{
    return text.leftJustified(length, filler, true);
}

// Any character with a numeric value holds a digit position; the separators do not.
bool isNumeric(QChar c)
{
    return c.isNumber();
}

// The remainder of a negative number is negative in C++, hence the second step: for -1 and 3, -1 +
// 3 = 2, so moving left from 0 lands on the last place.
int wrapped(int value, int length)
{
    return ((value % length) + length) % length;
}

} // namespace

// Opens the prompt only when no other prompt or picker is open and the focused pane shows local
// files. The fields are filled after every check and read has succeeded, and the open flag is set
// last.
void FileOperations::beginAttributePrompt()
{
    AppState &s = state();
    if (promptOrDialogIsOpen() || isAttributePromptOpen || s.navigation().isOpenWithPickerOpen || s.isSortPickerOpen)
        return;
    const auto side = s.focusedFilerSide();
    if (!side)
        return;
    if (s.ftp().blockIfFTP(*side))
        return;
    if (s.location(*side).isZip()) {
        s.reportError(QStringLiteral("Cannot change attributes inside an archive"));
        return;
    }
    const QStringList targets = copyMoveTargetURLs(*side);
    if (targets.isEmpty()) {
        s.reportError(QStringLiteral("No item (Space to tag, or select an item)"));
        return;
    }
    // A running search ends only here, so the refusals above leave it as it was.
    s.fileSearch().endFileSearch();
    if (s.isSearching)
        s.endSearch(true);

    // Every target is read before anything shows: a target that cannot be read keeps it closed.
    QList<FileSystemService::ItemAttributes> read;
    try {
        for (const QString &target : targets)
            read << FileSystemService::itemAttributes(target);
    } catch (const UserError &error) {
        s.reportError(error.message());
        return;
    }
    // There is a first entry, because an empty target list was refused above.
    const FileSystemService::ItemAttributes &first = read.first();
    const auto allAgree = [&](auto same) { return std::all_of(read.begin(), read.end(), same); };
    // The whole mode word counts: targets that differ only in a set-id or sticky bit differ.
    const bool modesAgree = allAgree([&](const auto &a) { return a.modeBits == first.modeBits; });
    const bool datesAgree = allAgree([&](const auto &a) { return a.date == first.date && a.time == first.time; });
    const bool ownersAgree = allAgree([&](const auto &a) { return a.owner == first.owner && a.group == first.group; });

    attributeTargetURLs = targets;
    attributeTargetSummary = targets.size() == 1 ? Paths::lastComponent(targets.first())
                                                 : QStringLiteral("%1 items").arg(targets.size());
    // Old shows a value only where all targets share it, stars otherwise. New needs something to
    // edit, so it starts from the first target: for rwxr-xr-x and rw-r--r-- Old shows nine stars
    // and New shows rwxr-xr-x.
    attributeOldMode = modesAgree ? first.modeString : QString(modeLength, QLatin1Char('*'));
    attributeOldDate = datesAgree ? first.date : QString(clockLength, QLatin1Char('*'));
    attributeOldTime = datesAgree ? first.time : QString(clockLength, QLatin1Char('*'));
    attributeOldOwner = ownersAgree ? first.owner : QStringLiteral("*");
    attributeOldGroup = ownersAgree ? first.group : QStringLiteral("*");
    attributeNewMode = first.modeString;
    attributeNewDate = first.date;
    attributeNewTime = first.time;
    // Confirming compares New with these start values, not with Old, which may hold stars and
    // would then always look changed.
    m_attributeStartMode = first.modeString;
    m_attributeStartDate = first.date;
    m_attributeStartTime = first.time;
    attributeFocusField = 0;
    attributeFieldCursorIndex = 0;
    isAttributePromptOpen = true;
}

// Clears the targets and both columns as well as the flag; a caller that still needs any of them
// has to copy it first, as confirmAttributePrompt() does.
void FileOperations::endAttributePrompt()
{
    isAttributePromptOpen = false;
    attributeTargetURLs = QStringList();
    for (Published<QString> *field : {&attributeTargetSummary, &attributeOldMode, &attributeNewMode, &attributeOldDate,
                                      &attributeNewDate, &attributeOldTime, &attributeNewTime, &attributeOldOwner,
                                      &attributeOldGroup})
        *field = QString();
    m_attributeStartMode.clear();
    m_attributeStartDate.clear();
    m_attributeStartTime.clear();
    attributeFocusField = 0;
    attributeFieldCursorIndex = 0;
    state().resignOverlayTextFocus();
}

// The fields are 0 for the mode, 1 for the date and 2 for the time, and the ends join: one step on
// from 2 is 0. The cursor returns to the start, because a position in the nine-character mode may
// not exist in the eight-character date.
void FileOperations::moveAttributeFocus(int delta)
{
    if (!isAttributePromptOpen)
        return;
    attributeFocusField = wrapped(attributeFocusField + delta, 3);
    attributeFieldCursorIndex = 0;
}

// Unlike typing a digit, this also stops on separators; the digit methods deal with a cursor that
// stands there.
void FileOperations::moveAttributeFieldCursor(int delta)
{
    if (!isAttributePromptOpen)
        return;
    const int length = attributeFocusField == 0 ? modeLength : clockLength;
    attributeFieldCursorIndex = wrapped(attributeFieldCursorIndex + delta, length);
}

// In the date and time the key counts the digit up; in the mode it switches one permission on or
// off.
void FileOperations::toggleAttributeFieldAtCursor()
{
    if (!isAttributePromptOpen)
        return;
    if (attributeFocusField == 1) {
        cycleAttributeDigit(attributeNewDate, clockLength);
        return;
    }
    if (attributeFocusField == 2) {
        cycleAttributeDigit(attributeNewTime, clockLength);
        return;
    }
    // The position gives the letter: 7 % 3 = 1, so position 7 switches the 'w' of the last group.
    // Any character other than '-' counts as set and becomes '-'.
    QString mode = fitted(attributeNewMode, modeLength, QLatin1Char('-'));
    const int p = attributeFieldCursorIndex;
    if (p >= 0 && p < modeLength) {
        static const QString letters = QStringLiteral("rwx");
        mode[p] = mode[p] == QLatin1Char('-') ? letters[p % 3] : QLatin1Char('-');
    }
    attributeNewMode = mode;
}

// Counts up the one digit under the cursor without a carry: 9 becomes 0 and its neighbour stays.
// The result may be no real date, such as month 13; parsing on confirm is what decides. On a
// separator nothing happens.
void FileOperations::cycleAttributeDigit(Published<QString> &field, int length)
{
    QString text = fitted(field, length, QLatin1Char('0'));
    const int p = attributeFieldCursorIndex;
    if (p < 0 || p >= length || !isNumeric(text[p]))
        return;
    // A numeric character beyond 0 to 9 (a full-width digit) counts as 0.
    const int value = text[p] >= QLatin1Char('0') && text[p] <= QLatin1Char('9') ? text[p].unicode() - u'0' : 0;
    text[p] = QChar(u'0' + (value + 1) % 10);
    field = text;
}

// Typed digits reach the date and the time only; with the mode focused they are ignored.
void FileOperations::setAttributeDigit(QChar digit)
{
    if (!isAttributePromptOpen || !isNumeric(digit))
        return;
    if (attributeFocusField == 1)
        setAttributeDigit(digit, attributeNewDate, clockLength, true);
    else if (attributeFocusField == 2)
        setAttributeDigit(digit, attributeNewTime, clockLength, true);
}

// Overwrites one digit and, with `advance`, moves the cursor to the next digit position. Typing 1
// into "24-05-17" with the cursor on the first '-' (2) writes at 3, giving "24-15-17", and leaves
// the cursor at 4.
void FileOperations::setAttributeDigit(QChar digit, Published<QString> &field, int length, bool advance)
{
    QString text = fitted(field, length, QLatin1Char('0'));
    int p = attributeFieldCursorIndex;
    if (p < 0 || p >= length)
        return;
    if (!isNumeric(text[p])) {
        // On a separator the digit goes to the next digit position.
        int next = p + 1;
        while (next < length && !isNumeric(text[next]))
            ++next;
        if (next >= length)
            return;
        p = next;
        attributeFieldCursorIndex = p;
    }
    text[p] = digit;
    field = text;
    if (!advance)
        return;
    // The search wraps round, so after the last digit (7) the cursor goes to 0. It stops short of
    // a full round: with no other digit position the cursor stays.
    for (int step = 1; step < length; ++step) {
        const int candidate = (p + step) % length;
        if (isNumeric(text[candidate])) {
            attributeFieldCursorIndex = candidate;
            return;
        }
    }
}

// Parses the changed fields, closes the prompt, then writes target by target. With nothing changed
// no target is written, but the prompt still closes and the panes refresh.
void FileOperations::confirmAttributePrompt()
{
    if (!isAttributePromptOpen)
        return;
    AppState &s = state();
    // A copy, because closing the prompt empties attributeTargetURLs before the loop runs.
    const QStringList targets = attributeTargetURLs;
    // Only what the user changed is written: the other field keeps each target's own value, its
    // sub-seconds included.
    const bool modeChanged = attributeNewMode.get() != m_attributeStartMode;
    // Date and time are written as one value, so a change to either sets both: with several
    // targets, editing only the time also gives each of them the date shown in New.
    const bool dateChanged = attributeNewDate.get() != m_attributeStartDate || attributeNewTime.get() != m_attributeStartTime;
    std::optional<quint16> permissions;
    std::optional<QDateTime> date;
    // Both values are parsed before the first write, so a mistyped date also holds back the new
    // mode.
    try {
        if (modeChanged)
            permissions = FileSystemService::parsePermissionBitsString(attributeNewMode);
        if (dateChanged)
            date = FileSystemService::parseAttributeDateTime(attributeNewDate, attributeNewTime);
    } catch (const UserError &error) {
        // The prompt stays with what was typed, so that it can be mended.
        s.reportError(error.message());
        return;
    }
    endAttributePrompt();

    QStringList lines;
    for (const QString &target : targets) {
        const QString name = Paths::lastComponent(target);
        // Caught per target, so one failure adds a line to the report and the next target still
        // gets its turn. Within a target, a failed mode change skips its date.
        try {
            const LocalPath item = LocalPath::fromString(target);
            if (permissions) {
                // The set-id and sticky bits are not in the prompt; each target keeps its own
                // (clearing set-group-ID on a shared folder would break it for the whole group).
                const quint16 kept = FileSystemService::itemAttributes(target).modeBits & specialBits;
                // A folder at 02775 that is given 0755 keeps its 02000 and ends at 02755. A
                // symbolic link whose mode was left alone is reported as a note, and its date is
                // still set.
                if (FileSystemService::setPosixPermissions(item, kept | *permissions) ==
                    FileSystemService::PermissionChange::symbolicLinkKept)
                    lines << name + QStringLiteral(": ") + s.localized(QStringLiteral("attr.link_mode_kept"));
            }
            if (date)
                FileSystemService::setModificationDate(item, *date);
        } catch (const UserError &error) {
            lines << name + QStringLiteral(": ") + error.message();
        }
    }
    // Refreshed even after failures, since other targets may have changed.
    s.refreshAllFilers(false);
    s.folderTree().refreshTreeSessions();
    s.viewer().refreshAlwaysPreview();
    if (!lines.isEmpty())
        s.reportError(lines.join(QLatin1Char('\n')));
}
