// What the function-key legend shows: which row of key legends for the modifiers held, which
// items are dimmed for the focused pane's location, the indicators of open modes and the
// three setting toggles. Everything is recomputed from the state on every repaint.
#pragma once

#include "Models/AppLanguage.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class AppState;

namespace FunctionLegend {

enum class Row { functionKeys, shift, letters };
enum class Predicate { always, notArchive, local, notFTP, movable, deletable, gallery };

struct Item {
    QString key;      // shown verbatim
    QString labelKey; // localization key of the label
    Predicate predicate;
};

// The location tests and flags the predicates read.
struct Facts {
    bool archive = false;
    bool ftp = false;
    bool moveBlocked = false;
    bool deleteBlocked = false;
    bool canToggleGallery = true;
};

Row row(bool functionKeyDown, bool shiftKeyDown);
const QList<Item> &items(Row row);
Facts facts(const AppState &state);
bool isEnabled(Predicate predicate, const Facts &facts);

// Localization keys of the indicators of the modes open now, in their fixed order.
QStringList modeIndicatorKeys(const AppState &state);

struct Toggle {
    enum class Which { preview, hiddenFiles, extensions };
    Which which;
    QString text;
    bool active;
    QString helpKey;
};
QList<Toggle> toggles(const AppState &state);
void runToggle(AppState &state, Toggle::Which which);

// Changes whenever the shown row or the language changes; the item row then starts again at
// its first item.
int scrollEpoch(bool functionKeyDown, bool shiftKeyDown, AppLanguage language);

// Colour of an enabled item's key text; labels use the theme's title colour.
QColor keyColor();
inline constexpr double disabledOpacity = 0.55;

} // namespace FunctionLegend
