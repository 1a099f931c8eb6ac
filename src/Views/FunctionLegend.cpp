/*
 * Turns the application state into plain data for the key legend, with no drawing and nothing
 * remembered between calls. The modifiers choose a fixed list of items through row and items;
 * facts then gathers the location and block flags once, and isEnabled tests each item's predicate
 * against them. The mode indicators and the toggles are read from the state separately, and
 * runToggle carries a click on a toggle back into it.
 */
#include "Views/FunctionLegend.h"

#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/Gallery/Gallery.h"
#include "Features/Navigation/Navigation.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"

namespace FunctionLegend {

// The function key wins: with both modifiers held the F-key row is shown, not the shift row.
Row row(bool functionKeyDown, bool shiftKeyDown)
{
    if (functionKeyDown)
        return Row::functionKeys;
    return shiftKeyDown ? Row::shift : Row::letters;
}

// The lists are built on the first call and live until the program ends, so callers may keep the
// reference. Their order is the order on screen.
const QList<Item> &items(Row row)
{
    using P = Predicate;
    static const QList<Item> functionKeys{
        {"F3", "toolbar.enter", P::always},  {"F4", "toolbar.edit", P::notArchive},
        {"F5", "toolbar.copy", P::always},   {"F6", "toolbar.move", P::movable},
        {"F7", "toolbar.mkdir", P::notArchive}, {"F8", "toolbar.delete", P::deletable},
    };
    // An escape with a small u takes exactly four hex digits, so the character after them is text
    // of its own: the entry for the viewer reads as the shift arrow followed by 1.
    static const QList<Item> shift{
        {"\u21E7D", "toolbar.delete_folder", P::deletable},
        {"\u21E7Space", "toolbar.tag_clear", P::always},
        {"\u21E7.", "toolbar.extensions", P::always},
        {"\u21E7O", "toolbar.startup_set", P::local},
        {"\u21E7J", "toolbar.pair", P::always},
        {"\u21E7\u2190", "toolbar.left_pane", P::always},
        {"\u21E7\u2192", "toolbar.right_pane", P::always},
        {"\u21E71", "toolbar.viewer", P::always},
        {"\u21E72", "toolbar.dual_filer", P::always},
    };
    static const QList<Item> letters{
        {"C", "toolbar.copy", P::always},        {"M", "toolbar.move", P::movable},
        {"D", "toolbar.delete", P::deletable},   {"N", "toolbar.rename", P::notArchive},
        {"K", "toolbar.mkdir", P::notArchive},   {"I", "toolbar.new_file", P::notArchive},
        {"A", "toolbar.attr", P::local},         {"X", "toolbar.open", P::local},
        {"Z", "toolbar.zip", P::local},          {"E", "toolbar.edit", P::notArchive},
        {"T", "toolbar.tree", P::local},         {"G", "toolbar.gallery", P::gallery},
        {"P", "toolbar.preview", P::always},     {"W", "toolbar.window", P::always},
        {"F", "toolbar.filter", P::always},      {"S", "toolbar.sort", P::always},
        {"L", "toolbar.local_name", P::always},  {"J", "toolbar.jump", P::always},
        {"H", "toolbar.home", P::always},        {"O", "toolbar.startup_go", P::always},
        {"U", "toolbar.extract", P::local},      {"V", "toolbar.volume", P::always},
        {"Y", "toolbar.wild", P::notFTP},        {"Q", "toolbar.quit", P::always},
    };
    switch (row) {
    case Row::functionKeys: return functionKeys;
    case Row::shift: return shift;
    case Row::letters: return letters;
    }
    return letters;
}

// Without a focused file pane the archive and FTP flags keep their false defaults, so items that
// depend on the location alone stay enabled. The other three flags are asked for in either case.
Facts facts(const AppState &state)
{
    Facts f;
    if (const auto side = state.focusedFilerSide()) {
        f.archive = state.location(*side).isZip();
        f.ftp = state.location(*side).isFTP();
    }
    f.moveBlocked = state.isFocusedMoveBlocked();
    f.deleteBlocked = state.archives().isFocusedArchiveDeleteBlocked();
    f.canToggleGallery = state.gallery().canToggleGallery();
    return f;
}

// Takes the gathered facts instead of the state, so one repaint can test a whole row against a
// single reading. A new predicate needs a case here, since the fallback would leave its items
// enabled.
bool isEnabled(Predicate predicate, const Facts &f)
{
    switch (predicate) {
    case Predicate::always: return true;
    case Predicate::notArchive: return !f.archive;
    case Predicate::local: return !f.archive && !f.ftp;
    case Predicate::notFTP: return !f.ftp;
    case Predicate::movable: return !f.moveBlocked;
    case Predicate::deletable: return !f.deleteBlocked;
    case Predicate::gallery: return f.canToggleGallery;
    }
    return true;
}

// Several modes may be open at once, and each adds its own key. The gallery counts once, whether
// one pane or both show it.
QStringList modeIndicatorKeys(const AppState &s)
{
    const std::pair<bool, const char *> table[] = {
        {s.fileSearch().isFileSearchMode, "status.search"},
        {s.fileSearch().isSearchTreeBoxOpen, "status.tree"},
        {s.isSortPickerOpen, "status.sort"},
        {s.navigation().isJumpDialogOpen, "status.jump"},
        {s.navigation().isPairDialogOpen, "status.pair"},
        {s.navigation().isVolumePickerOpen, "status.volume"},
        {s.navigation().isOpenWithPickerOpen, "status.open"},
        {s.gallery().isGallery(PaneSide::left) || s.gallery().isGallery(PaneSide::right), "status.gallery"},
        {s.fileOperations().isRenamePromptOpen, "status.rename"},
        {s.archives().isZipNamePromptOpen, "status.zip"},
        {s.fileOperations().isAttributePromptOpen, "status.attr"},
        {s.fileOperations().isWildcardPromptOpen, "status.wild"},
    };
    QStringList keys;
    for (const auto &[open, key] : table)
        if (open)
            keys << QLatin1String(key);
    return keys;
}

// The text names the present setting, not what a click would bring, and is shown as it stands;
// only the help key gets localized. Callers match toggles by their place in this list, so every
// call must return the same order.
QList<Toggle> toggles(const AppState &s)
{
    using W = Toggle::Which;
    return {
        {W::preview, s.alwaysPreviewMode() ? "PREV:ON" : "PREV:OFF", s.alwaysPreviewMode(), "help.preview"},
        {W::hiddenFiles, s.showHiddenFiles() ? ".*:ON" : ".*:OFF", s.showHiddenFiles(), "help.hidden"},
        {W::extensions, s.showAllFileExtensions() ? "EXT:ALL" : "EXT:SYS", s.showAllFileExtensions(), "help.extensions"},
    };
}

void runToggle(AppState &state, Toggle::Which which)
{
    switch (which) {
    case Toggle::Which::preview: state.viewer().toggleAlwaysPreviewMode(); break;
    case Toggle::Which::hiddenFiles: state.toggleShowHiddenFiles(); break;
    case Toggle::Which::extensions: state.toggleShowAllFileExtensions(); break;
    }
}

// Packs row and language into one number: the modifiers add 20 and 10, and the language adds its
// place in the list. Shift with the third language gives 12, and the function key with the first
// gives 20. The values stay distinct as long as the places stay below 10; a language not in the
// list gets the place after the last.
int scrollEpoch(bool functionKeyDown, bool shiftKeyDown, AppLanguage language)
{
    int position = 0;
    for (AppLanguage l : AppLanguages::all) {
        if (l == language)
            break;
        ++position;
    }
    return (functionKeyDown ? 20 : 0) + (shiftKeyDown ? 10 : 0) + position;
}

// Near-black on light themes and white on the others, so that the keys stand out from the
// background.
QColor keyColor()
{
    return ColorThemes::isLight(DOSTheme::currentTheme()) ? QColor::fromRgbF(0.08f, 0.08f, 0.10f) : QColor(Qt::white);
}

} // namespace FunctionLegend
