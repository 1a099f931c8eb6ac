// A picture held in tiles that exist only where something was drawn: the rest is transparent and
// takes no memory. Copies share their tiles until one of them draws on a tile (Qt's implicit
// sharing), so the composited frames of an animation, each a copy of the canvas, cost the parts
// each frame changed, not a canvas each, however large the canvas a file claims.
// Tiles take pages of their own from the system, not the C library's heaps: the frames of an
// animation are decoded on a worker and let go on the main thread, and the heaps keep what is
// freed for the thread that took it (each worker has its own), so the next animation, decoded on
// another worker, would take as much again. A tile let go waits, zeroed again when taken, for the
// next tile of its size in any thread, until the next MemoryRelease hands the spares back.
// A value type; a copy may go to another thread.
#pragma once

#include <QImage>
#include <QMap>
#include <QRect>
#include <QSize>

class TiledPicture {
public:
    static constexpr int tileSide = 256;

    TiledPicture() = default;
    // Transparent; nothing is allocated.
    explicit TiledPicture(const QSize &size);
    // The image as the one tile of a picture of its size.
    static TiledPicture whole(const QImage &image);

    // The pages of tiles let go that wait for reuse, and handing them back to the system; the
    // release keeps them while tiles were taken or let go in the last moments (a decode running).
    // Any thread.
    static qint64 spareBytes();
    static bool releaseSpareTiles();

    QSize size() const { return m_size; }
    bool isNull() const { return m_size.isEmpty(); }

    // The most that a change of `rect` may newly allocate: its tiles that do not exist yet or that
    // a copy still shares, and the tile table when a copy shares it.
    qint64 changeCost(const QRect &rect) const;
    // The image at `at`, drawn over what is there, or replacing it (transparency included).
    void draw(const QPoint &at, const QImage &image, bool over);
    void clear(const QRect &rect);
    // The pixels of `rect` (within the picture), transparent where nothing was drawn.
    QImage copy(const QRect &rect) const;

    // The whole picture at `pixels`: each tile scaled smoothly into whole pixels of its own, so
    // that the tiles meet without seams; the full size gives the pixels unchanged.
    QImage scaled(const QSize &pixels) const;
    QImage toImage() const { return scaled(m_size); }

private:
    using Key = quint64;
    QRect tileRect(Key key) const;
    // The keys of the existing or possible tiles that `rect` (clipped to the picture) touches.
    template <typename Visit>
    void forTilesOf(const QRect &rect, Visit visit) const;
    QImage &tileForWriting(Key key);

    QSize m_size;
    QSize m_tile;
    QMap<Key, QImage> m_tiles;
};
