/*
 * Turns the state of one pane into plain data for its title bar: an ordered list of text pieces
 * with their colour roles, and the entries of the title menu. Nothing is kept between calls, so
 * the caller decides when to ask again. The path on the bar and the path that is copied come from
 * separate functions: the first asks the pane readings which location to show, the second uses the
 * pane's own location.
 */
#include "Views/FilerHeaderModel.h"

#include "Features/Ftp/Ftp.h"
#include "Models/PathDisplay.h"
#include "Services/Listing/FileSystemPosix.h"
#include "State/AppState.h"
#include "State/PaneReadings.h"
#include "Theme/ColorTheme.h"
#include <QClipboard>
#include <QGuiApplication>


namespace {
void copyToClipboard(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
} // namespace

namespace FilerHeaderModel {

QString title(const AppState &state, PaneSide side)
{
    return state.location(side).isFTP() ? QStringLiteral("FTP") : QStringLiteral("FILER");
}

QString sortLabel(FilerSortMode mode)
{
    switch (mode) {
    case FilerSortMode::name: return QStringLiteral("SORT:NAME");
    case FilerSortMode::timestamp: return QStringLiteral("SORT:TIME");
    case FilerSortMode::size: return QStringLiteral("SORT:SIZE");
    }
    // Reached only by a value outside the cases above. With no default label, the compiler can
    // warn when a new sort mode is left unhandled.
    return {};
}

bool tagCountVisible(const AppState &state, PaneSide side)
{
    if (state.tags(side).isEmpty())
        return false;
    if (state.focusedSide() == side)
        return true;
    // The left pane keeps its count while the focus is on a right side that is no file list. With
    // two file lists, only the focused one shows its count.
    return side == PaneSide::left && state.focusedSide() == PaneSide::right &&
           state.rightMode != RightPaneMode::filer;
}

QList<HeaderPiece> pieces(const AppState &state, PaneSide side, int count)
{
    using Kind = HeaderPiece::Kind;
    // The order is a contract with FilerPaneHeader::layoutPieces, which takes the first two pieces
    // as title and path and right-aligns the rest. Optional pieces must therefore come after the
    // path.
    QList<HeaderPiece> out;
    out.append({Kind::title, title(state, side), PaneTitleRole::title(), 1});
    out.append({Kind::path, VisibleText::line(displayPath(state, side)), PaneTitleRole::foreground(), 0});
    out.append({Kind::sortLabel, sortLabel(state.sortMode(side)), PaneTitleRole::accent(), 0});
    if (state.showHiddenFiles())
        out.append({Kind::hiddenFiles, QStringLiteral(".*"), PaneTitleRole::other(PaneHeaderColors::hiddenFilesBadge()), 0});
    // A pane that waits for the rows of its new place has no count to show yet.
    if (!state.readings().awaitsNewPlace(side))
        out.append({Kind::count, QString::number(count), PaneTitleRole::other(DOSTheme::dim()), 0});
    if (state.isSearching && state.focusedSide() == side)
        out.append({Kind::filter, QStringLiteral("FILTER"), PaneTitleRole::accent(), 0});
    if (tagCountVisible(state, side))
        out.append({Kind::tagCount, QStringLiteral("[%1]").arg(state.tags(side).size()), PaneTitleRole::accent(), 0});
    if (state.location(side).isFTP()) {
        const QColor dot = state.ftp().ftpConnected(side) ? PaneHeaderColors::ftpConnected() : PaneHeaderColors::ftpNotConnected();
        out.append({Kind::ftpDot, QStringLiteral("\u25CF"), PaneTitleRole::stateMark(dot), 0});
    }
    return out;
}

QString displayPath(const AppState &state, PaneSide side)
{
    // While a listing is on its way the bar already names the place it comes from.
    return state.readings().shownLocation(side).displayPath(state.showLocalizedNames(), state.showAllFileExtensions());
}

QString copyPath(const AppState &state, PaneSide side)
{
    const FilerLocation &location = state.location(side);
    if (state.showLocalizedNames())
        return location.displayPath(true, state.showAllFileExtensions());
    // Without localized names the path is built from its raw parts. A zip at "/a/b.zip" with the
    // inner path "docs" gives "/a/b.zip/docs".
    switch (location.kind) {
    case FilerLocation::Kind::directory: return location.url;
    case FilerLocation::Kind::zip:
        return location.url + QLatin1Char('/') + location.innerPath;
    case FilerLocation::Kind::ftp: return location.ftpLocation.displayPath();
    }
    return {};
}

QList<MenuEntry> titleMenuEntries(AppState &state, PaneSide side)
{
    // The path is fixed when the menu is built, and the copy entry takes that text. The other two
    // entries hold only the side and a pointer to the state, so they act on the pane as it is when
    // chosen, and the state must outlive the menu.
    const QString path = copyPath(state, side);
    const bool hasFolder = state.paneLocalFolder(side).has_value();
    AppState *s = &state;
    return {
        {QStringLiteral("menu.copy_full_path"), state.localized(QStringLiteral("menu.copy_full_path")), !path.isEmpty(),
         [path] { copyToClipboard(path); }},
        {QStringLiteral("menu.open_terminal"), state.localized(QStringLiteral("menu.open_terminal")), hasFolder,
         [s, side] { s->openTerminalAt(side); }},
        {QStringLiteral("menu.show_in_finder"), state.localized(QStringLiteral("menu.show_in_finder")), hasFolder,
         [s, side] { s->showPaneFolderInFileManager(side); }},
    };
}

} // namespace FilerHeaderModel
