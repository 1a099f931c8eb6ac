/*
 * Turns the state of the file search into what its list and footer show: the cells of a row, the
 * message of an empty list and the status text. These functions keep nothing between calls, so
 * callers ask again at each paint. The footer's texts are fitted separately, from a font and a
 * width alone.
 */
#include "Views/FileSearch/FileSearchRows.h"

#include "Features/FileSearch/FileSearch.h"
#include "Models/AppLanguage.h"
#include "Models/FileEntry.h"
#include "Models/PathDisplay.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"

#include <QFontMetrics>
#include <algorithm>

namespace FileSearchRows {

Cells cells(const AppState &state, const FolderSearchHit &hit, int index)
{
    const FileSearch &search = state.fileSearch();
    const bool extensionsShown = state.showAllFileExtensions();
    Cells c;
    const QString mark = search.isSearchHitTagged(hit) ? QStringLiteral("*") : QStringLiteral(" ");
    c.text = mark + VisibleText::line(hit.listTitle(extensionsShown));
    // A package counts as a file here and shows its size although it may be a directory. An
    // unknown size leaves the cell blank.
    if (hit.isPackage || !hit.isDirectory)
        c.size = hit.size ? FileEntry::formatSizePublic(*hit.size) : QString();
    else
        c.size = QStringLiteral("<DIR>");
    if (hit.modificationDate)
        c.date = FileEntry::formatDate(*hit.modificationDate);
    c.color = hit.isFolderLike(extensionsShown) ? DOSTheme::accent() : DOSTheme::foreground();
    // The cursor bar needs the focus to be on the results, so it goes away while another field of
    // the search has it, even though the selection remains.
    c.selected = search.fileSearchFocusField == FileSearchFocusField::results && search.fileSearchSelection == index;
    return c;
}

QString emptyText(const AppState &state)
{
    const FolderSearchService &service = state.fileSearch().folderSearch();
    // The error is tested first, so a search that failed never reads as one that found nothing.
    // Before any search has completed, the text is empty.
    if (service.lastError->has_value())
        return *service.lastError.get();
    if (service.didCompleteSearch)
        return state.localized(QStringLiteral("search.none"));
    return {};
}

QString statusText(const AppState &state)
{
    const FolderSearchService &service = state.fileSearch().folderSearch();
    if (service.isSearching) {
        if (service.scannedCount > 0)
            return state.localized(QStringLiteral("search.running_count")).arg(service.scannedCount.get());
        return state.localized(QStringLiteral("search.running"));
    }
    if (!service.didCompleteSearch)
        return {};
    const qsizetype shown = service.results->size();
    // The list is the first hits of those gathered in the sort: it says so when it is not all of
    // them, and that the sort covered only the items gathered when the walk stopped at its cap.
    const QLocale locale = AppLanguages::resolvedLocale(state.appLanguage());
    // The cap is tested before the plain comparison, because a capped search may also show fewer
    // hits than it found and would then lose the notice of the cap.
    if (service.foundCapped)
        return state.localized(QStringLiteral("search.count_capped"))
            .arg(locale.toString(shown), locale.toString(service.foundCount.get()));
    if (service.foundCount > shown)
        return state.localized(QStringLiteral("search.count_of"))
            .arg(locale.toString(shown), locale.toString(service.foundCount.get()));
    return state.localized(QStringLiteral("search.count")).arg(shown);
}

FooterTexts footerTexts(const QFont &font, int width, int gap, const QString &hint, const QString &status)
{
    const QFontMetrics metrics(font);
    const int statusWhole = DosText::width(font, status), hintWhole = DosText::width(font, hint);
    width = std::max(width, 0);
    FooterTexts out;
    if (statusWhole + gap + hintWhole <= width)
        return {hint, status, statusWhole};
    // The status gets what the hint leaves, or half the width if that is more. With width 200, gap
    // 8, hint 150 and status 120, it gets max(42, 100) = 100, and the hint is left with 200 - 8 -
    // 100 = 92.
    const int statusRoom = std::min(statusWhole, std::max(width - gap - hintWhole, width / 2));
    out.status = statusWhole <= statusRoom ? status : metrics.elidedText(status, Qt::ElideRight, statusRoom);
    // Measured again, because the cut text can be narrower than its room, and the hint may use the
    // difference.
    out.statusWidth = DosText::width(font, out.status);
    out.hint = metrics.elidedText(hint, Qt::ElideRight, std::max(width - gap - out.statusWidth, 0));
    return out;
}

} // namespace FileSearchRows
