/*
 * Decides how a gallery entry looks and paints its cell. The grid asks for caption, colour,
 * selection and icon type, then passes the results to paint, which takes its rectangles from
 * GalleryGridLayout and reads no application state. Painting goes from back to front: selection
 * tint, frame, picture, caption.
 */
#include "Views/Gallery/GalleryThumbCell.h"

#include "Models/PathDisplay.h"
#include "Services/Listing/ContentType.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Views/FilerRowRules.h"
#include "Views/Gallery/GalleryGridLayout.h"

#include <QFontMetrics>
#include <QPainter>

namespace GalleryThumbCell {

namespace {
// Room between the frame and a thumbnail, and between the frame and the icon of a failed one.
constexpr int imagePadding = 4;
// The larger margin makes a failed picture's icon visibly smaller than an ordinary one.
constexpr int failedIconPadding = 16;
constexpr double selectionOpacity = 0.35;

void drawFitted(QPainter &painter, const QRect &box, const QImage &image)
{
    // A very narrow column leaves no room inside the paddings, and then nothing is drawn.
    if (image.isNull() || box.isEmpty())
        return;
    // The whole picture, a very tall or wide one too, in its own proportions.
    const QSize size = image.size().scaled(box.size(), Qt::KeepAspectRatio);
    // Centres the scaled picture: 400 by 200 in a box of 82 by 100 becomes 82 by 41, placed 29
    // pixels down. Small images are enlarged the same way.
    const QRect target(box.left() + (box.width() - size.width()) / 2, box.top() + (box.height() - size.height()) / 2,
                       size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}
} // namespace

QString caption(const AppState &state, PaneSide side, const FileEntry &entry)
{
    // Any mark other than "*" is dropped.
    const QString mark = FilerRowRules::tagMark(state, side, entry) == QLatin1String("*") ? QStringLiteral("*") : QString();
    return mark + VisibleText::line(entry.listDisplayName(state.showLocalizedNames(), state.showAllFileExtensions()));
}

QColor captionColor(const AppState &state, const FileEntry &entry)
{
    return FilerRowRules::nameColor(entry, state.showLocalizedNames(), state.showAllFileExtensions());
}

bool isSelected(const AppState &state, PaneSide side, int index, const FileEntry &entry)
{
    if (state.pane(side).gallerySelection.get() == index)
        return true;
    return !entry.isParent && state.mouseSelection(side).contains(AppState::mouseSelectionKey(entry));
}

QString iconType(const FileEntry &entry)
{
    // Tested before the extension, so a folder named "trip.png" still gets the folder icon.
    if (entry.isDirectory || entry.isParent)
        return QStringLiteral("inode/directory");
    const auto declared = ContentType::declaredForExtension(FilePreviewSupport::extensionOf(entry.name));
    return declared ? declared->name() : QStringLiteral("application/octet-stream");
}

void paint(QPainter &painter, const QRect &cell, const Picture &picture, const QString &caption,
           const QColor &captionColor, bool selected, const QString &loadingText)
{
    if (selected) {
        QColor fill = DOSTheme::cursor();
        fill.setAlphaF(float(selectionOpacity));
        painter.fillRect(cell, fill);
    }
    const QRect box = GalleryGridLayout::pictureRect(cell);
    painter.fillRect(box, selected ? DOSTheme::accent() : DOSTheme::frame());
    // The frame grows inwards, so selecting a cell shrinks the picture slightly but never shifts
    // the box or caption.
    const int frame = selected ? 2 : 1;
    const QRect inside = box.adjusted(frame, frame, -frame, -frame);
    painter.fillRect(inside, DOSTheme::background());

    switch (picture.kind) {
    case Picture::Kind::image:
    case Picture::Kind::icon:
        drawFitted(painter, inside.adjusted(imagePadding, imagePadding, -imagePadding, -imagePadding), picture.image);
        break;
    case Picture::Kind::failedIcon:
        drawFitted(painter, inside.adjusted(failedIconPadding, failedIconPadding, -failedIconPadding, -failedIconPadding),
                   picture.image);
        break;
    case Picture::Kind::loading:
        painter.setPen(DOSTheme::dim());
        painter.drawText(inside, Qt::AlignCenter, loadingText);
        break;
    }

    // The painter's font must be the one that gave the layout its line height, or the caption will
    // not fit the space kept for it.
    const QFontMetrics metrics(painter.font());
    const QRect line = GalleryGridLayout::captionRect(cell, metrics.height());
    painter.setPen(captionColor);
    // Eliding in the middle keeps both the start of a long name and its extension readable.
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(caption, Qt::ElideMiddle, line.width()));
}

} // namespace GalleryThumbCell
