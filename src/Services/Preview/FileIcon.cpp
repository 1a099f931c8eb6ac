/*
 * Turns a MIME type name into pixels. The desktop theme is asked first, for the type's own icon
 * and then for its generic one; when neither gives an image, a folder or page is painted with
 * QPainter, so a caller gets a picture even without an icon theme.
 */
#include "Services/Preview/FileIcon.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

namespace FileIcon {

namespace {

QImage drawnStandIn(bool folder, int pixels)
{
    // Shapes are laid out on a 16-unit grid and scaled by `s`: at 64 pixels `s` is 4 and the pen 2
    // wide, at 16 the pen would be 0.5 and is held at 1.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = pixels / 16.0;
    p.setPen(QPen(QColor(70, 70, 80), std::max(1.0, s * 0.5)));
    if (folder) {
        QPainterPath path;
        path.moveTo(1.5 * s, 3 * s);
        path.lineTo(6 * s, 3 * s);
        path.lineTo(7.5 * s, 4.5 * s);
        path.lineTo(14.5 * s, 4.5 * s);
        path.lineTo(14.5 * s, 13.5 * s);
        path.lineTo(1.5 * s, 13.5 * s);
        path.closeSubpath();
        p.setBrush(QColor(232, 190, 90));
        p.drawPath(path);
    } else {
        QPainterPath page;
        page.moveTo(3 * s, 1 * s);
        page.lineTo(10 * s, 1 * s);
        page.lineTo(13 * s, 4 * s);
        page.lineTo(13 * s, 15 * s);
        page.lineTo(3 * s, 15 * s);
        page.closeSubpath();
        p.setBrush(QColor(245, 245, 245));
        p.drawPath(page);
        p.drawPolyline(QPolygonF({QPointF(10 * s, 1 * s), QPointF(10 * s, 4 * s), QPointF(13 * s, 4 * s)}));
    }
    return image;
}

} // namespace

QImage image(const QString &typeName, int pixels)
{
    // A zero or negative size would give a null image that cannot be painted on.
    pixels = std::max(pixels, 1);
    const QMimeType type = QMimeDatabase().mimeTypeForName(typeName);
    for (const QString &name : {type.iconName(), type.genericIconName()}) {
        if (name.isEmpty() || !QIcon::hasThemeIcon(name))
            continue;
        const QImage themed = QIcon::fromTheme(name).pixmap(pixels, pixels).toImage();
        if (!themed.isNull())
            return themed;
    }
    // Only this exact name draws the folder; any other string draws the page.
    return drawnStandIn(typeName == QLatin1String("inode/directory"), pixels);
}

} // namespace FileIcon
