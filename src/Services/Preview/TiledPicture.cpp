#include "Services/Preview/TiledPicture.h"

#include <QPainter>
#include <cstring>
#include <sys/mman.h>

namespace {

// What one entry of the tile table costs beside its tile, about.
constexpr qint64 tableEntryBytes = 64;

QImage transparentImage(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

struct Mapping {
    void *pages;
    size_t bytes;
};

void unmap(void *info)
{
    const auto *mapping = static_cast<Mapping *>(info);
    ::munmap(mapping->pages, mapping->bytes);
    delete mapping;
}

// A transparent tile in pages of its own (see the header).
QImage newTile(const QSize &size)
{
    const qsizetype bytesPerLine = 4 * qsizetype(size.width());
    const size_t bytes = size_t(bytesPerLine) * size_t(size.height());
    void *pages = bytes ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    if (pages == MAP_FAILED)
        return transparentImage(size);
    // New pages are zero, which is transparent.
    return QImage(static_cast<uchar *>(pages), size.width(), size.height(), bytesPerLine,
                  QImage::Format_ARGB32_Premultiplied, unmap, new Mapping{pages, bytes});
}

// An own copy of a tile that a copy of the picture shares, in pages of its own too: Qt's copy on
// write would take it from the heap.
QImage ownCopy(const QImage &tile)
{
    QImage copy = newTile(tile.size());
    if (tile.format() == copy.format() && tile.bytesPerLine() == copy.bytesPerLine()) {
        std::memcpy(copy.bits(), tile.constBits(), size_t(tile.sizeInBytes()));
    } else {
        QPainter painter(&copy);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, tile);
    }
    return copy;
}

} // namespace

TiledPicture::TiledPicture(const QSize &size) : m_size(size), m_tile(tileSide, tileSide) {}

TiledPicture TiledPicture::whole(const QImage &image)
{
    TiledPicture picture;
    if (image.isNull())
        return picture;
    picture.m_size = picture.m_tile = image.size();
    picture.m_tiles.insert(0, image);
    return picture;
}

QRect TiledPicture::tileRect(Key key) const
{
    const int column = int(key & 0xFFFFFFFFu), row = int(key >> 32);
    return QRect(QPoint(column * m_tile.width(), row * m_tile.height()), m_tile) & QRect(QPoint(0, 0), m_size);
}

template <typename Visit>
void TiledPicture::forTilesOf(const QRect &rect, Visit visit) const
{
    const QRect within = rect & QRect(QPoint(0, 0), m_size);
    if (within.isEmpty())
        return;
    for (Key row = Key(within.top() / m_tile.height()); row <= Key(within.bottom() / m_tile.height()); ++row)
        for (Key column = Key(within.left() / m_tile.width()); column <= Key(within.right() / m_tile.width()); ++column)
            visit(row << 32 | column);
}

QImage &TiledPicture::tileForWriting(Key key)
{
    QImage &tile = m_tiles[key];
    if (tile.isNull())
        tile = newTile(tileRect(key).size());
    else if (!tile.isDetached())
        tile = ownCopy(tile);
    return tile;
}

qint64 TiledPicture::changeCost(const QRect &rect) const
{
    qint64 bytes = 0;
    forTilesOf(rect, [&](Key key) {
        const QRect tile = tileRect(key);
        bytes += 4 * qint64(tile.width()) * tile.height() + tableEntryBytes;
    });
    return bytes ? bytes + tableEntryBytes * m_tiles.size() : 0;
}

void TiledPicture::draw(const QPoint &at, const QImage &image, bool over)
{
    forTilesOf(QRect(at, image.size()), [&](Key key) {
        QPainter painter(&tileForWriting(key));
        painter.setCompositionMode(over ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
        painter.drawImage(at - tileRect(key).topLeft(), image);
    });
}

void TiledPicture::clear(const QRect &rect)
{
    forTilesOf(rect, [&](Key key) {
        // A tile that was never drawn on is transparent already.
        if (!m_tiles.contains(key))
            return;
        const QRect tile = tileRect(key);
        QPainter painter(&tileForWriting(key));
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect.translated(-tile.topLeft()), Qt::transparent);
    });
}

QImage TiledPicture::copy(const QRect &rect) const
{
    QImage out = transparentImage(rect.size());
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    forTilesOf(rect, [&](Key key) {
        const auto tile = m_tiles.constFind(key);
        if (tile != m_tiles.cend())
            painter.drawImage(tileRect(key).topLeft() - rect.topLeft(), *tile);
    });
    return out;
}

QImage TiledPicture::scaled(const QSize &pixels) const
{
    if (isNull() || pixels.isEmpty())
        return {};
    QImage out = transparentImage(pixels);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const auto x = [&](qint64 at) { return int(at * pixels.width() / m_size.width()); };
    const auto y = [&](qint64 at) { return int(at * pixels.height() / m_size.height()); };
    for (auto tile = m_tiles.cbegin(); tile != m_tiles.cend(); ++tile) {
        const QRect from = tileRect(tile.key());
        const QRect to(QPoint(x(from.left()), y(from.top())), QPoint(x(from.right() + 1) - 1, y(from.bottom() + 1) - 1));
        // Shrunk to less than a pixel: the neighbours' pixels stand for it.
        if (to.isEmpty())
            continue;
        painter.drawImage(to.topLeft(), to.size() == from.size() ? tile.value()
                                                                 : tile.value().scaled(to.size(), Qt::IgnoreAspectRatio,
                                                                                       Qt::SmoothTransformation));
    }
    return out;
}
