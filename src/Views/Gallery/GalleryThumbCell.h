// One cell of the gallery: its caption (the list name, "*" before a tagged file), the caption's
// colour, whether it is drawn selected, and its painting: a framed picture box (the thumbnail,
// the item's icon, or "…" while the thumbnail is made) with the caption under it.
#pragma once

#include "Models/GalleryItem.h"
#include "Models/PaneMode.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class AppState;
class QPainter;

namespace GalleryThumbCell {

QString caption(const AppState &state, PaneSide side, const FileEntry &entry);
QColor captionColor(const AppState &state, const FileEntry &entry);
// The highlighted cell, and every entry the mouse selected (never the ".." row).
bool isSelected(const AppState &state, PaneSide side, int index, const FileEntry &entry);
// The content type whose icon stands for an entry, told from its kind and name alone.
QString iconType(const FileEntry &entry);

// What the picture box shows.
struct Picture {
    enum class Kind { image, icon, failedIcon, loading };
    Kind kind = Kind::loading;
    QImage image; // image, icon and failedIcon
};

void paint(QPainter &painter, const QRect &cell, const Picture &picture, const QString &caption,
           const QColor &captionColor, bool selected, const QString &loadingText);

} // namespace GalleryThumbCell
