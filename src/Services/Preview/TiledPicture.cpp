#include "Services/Preview/TiledPicture.h"

#include "Platform/MemoryRelease.h"

#include <QPainter>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unordered_map>
#include <vector>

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

// Tiles let go, kept for the next picture instead of unmapped at once: fresh pages cost a fault
// each, which on some machines doubles the time an animation takes to open, and the next
// animation usually follows within moments. A pool of the whole process (not a heap of one
// thread), so a tile freed on the main thread serves a decode on any worker; what it keeps is
// bounded, and it is emptied once the previews settle (MemoryRelease).
class SpareTiles {
public:
    static SpareTiles &instance()
    {
        static SpareTiles *spare = [] {
            auto *made = new SpareTiles; // lives to the end: tiles may be let go during exit
            MemoryRelease::alsoRelease([made] { made->releaseAll(); });
            return made;
        }();
        return *spare;
    }

    // A mapping of `bytes`, zeroed when `clear`, or null when none is spare.
    void *take(size_t bytes, bool clear)
    {
        void *pages = nullptr;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_spare.find(bytes);
            if (found == m_spare.end() || found->second.empty())
                return nullptr;
            pages = found->second.back();
            found->second.pop_back();
            m_bytes -= bytes;
            m_lastUse = std::chrono::steady_clock::now();
        }
        if (clear)
            std::memset(pages, 0, bytes);
        return pages;
    }

    void give(void *pages, size_t bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_lastUse = std::chrono::steady_clock::now();
            if (m_bytes + bytes <= keptBytes) {
                m_spare[bytes].push_back(pages);
                m_bytes += bytes;
                return;
            }
        }
        ::munmap(pages, bytes);
    }

    // Keeps the spares while tiles are still being taken or let go: a release asked when one
    // picture closed must not unmap what the decode of the next one is about to reuse. The next
    // release, asked when that one is shown or closed, takes them.
    bool releaseAll()
    {
        std::unordered_map<size_t, std::vector<void *>> spare;
        {
            std::lock_guard lock(m_mutex);
            if (std::chrono::steady_clock::now() - m_lastUse < quietBeforeRelease)
                return false;
            spare.swap(m_spare);
            m_bytes = 0;
        }
        for (const auto &[bytes, list] : spare)
            for (void *pages : list)
                ::munmap(pages, bytes);
        return true;
    }

    qint64 bytes()
    {
        std::lock_guard lock(m_mutex);
        return qint64(m_bytes);
    }

private:
    // As much as the frames of one animation may take.
    static constexpr size_t keptBytes = size_t(512) << 20;
    static constexpr std::chrono::milliseconds quietBeforeRelease{250};
    std::mutex m_mutex; // guards every member below: tiles are taken and let go on any thread
    std::chrono::steady_clock::time_point m_lastUse;
    std::unordered_map<size_t, std::vector<void *>> m_spare;
    size_t m_bytes = 0;
};

void letGo(void *info)
{
    const auto *mapping = static_cast<Mapping *>(info);
    SpareTiles::instance().give(mapping->pages, mapping->bytes);
    delete mapping;
}

// A tile in pages of its own (see the header): transparent, or left as it comes for a caller that
// writes every pixel.
QImage newTile(const QSize &size, bool clear = true)
{
    const qsizetype bytesPerLine = 4 * qsizetype(size.width());
    const size_t bytes = size_t(bytesPerLine) * size_t(size.height());
    if (!bytes)
        return transparentImage(size);
    void *pages = SpareTiles::instance().take(bytes, clear);
    if (!pages) {
        // Every page of a tile is written as soon as it exists: fault them in with one call.
        pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (pages == MAP_FAILED)
            return transparentImage(size);
    }
    // New or cleared pages are zero, which is transparent.
    return QImage(static_cast<uchar *>(pages), size.width(), size.height(), bytesPerLine,
                  QImage::Format_ARGB32_Premultiplied, letGo, new Mapping{pages, bytes});
}

// An own copy of a tile that a copy of the picture shares, in pages of its own too: Qt's copy on
// write would take it from the heap.
QImage ownCopy(const QImage &tile)
{
    // A copy byte for byte writes every pixel, so its pages need no clearing first.
    const bool byteForByte =
        tile.format() == QImage::Format_ARGB32_Premultiplied && tile.bytesPerLine() == 4 * qsizetype(tile.width());
    QImage copy = newTile(tile.size(), !byteForByte);
    if (byteForByte && copy.bytesPerLine() == tile.bytesPerLine()) {
        std::memcpy(copy.bits(), tile.constBits(), size_t(tile.sizeInBytes()));
    } else {
        QPainter painter(&copy);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, tile);
    }
    return copy;
}

} // namespace

qint64 TiledPicture::spareBytes()
{
    return SpareTiles::instance().bytes();
}

bool TiledPicture::releaseSpareTiles()
{
    return SpareTiles::instance().releaseAll();
}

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
