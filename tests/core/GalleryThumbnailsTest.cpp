// The thumbnails of the gallery's cells: made small from real picture files on the io lane,
// kept for the session, never landing on a cell that shows something else by then, never
// reading anything but a regular file, and made from an archive member's bytes in memory.
#include "Features/Gallery/Gallery.h"
#include "Features/Gallery/GalleryThumbnails.h"
#include "KeyBench.h"
#include "SettledJobs.h"
#include "State/AppState.h"
#include "HangBound.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

QByteArray encoded(int width, int height, QColor color, const char *format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

using Outcome = ImageThumbnailLoader::Thumbnail::Outcome;

class GalleryThumbs : public ::testing::Test {
protected:
    void open(const QString &folder)
    {
        bench = std::make_unique<KeyBench>(folder);
        gallery().openGallery(PaneSide::left);
        ASSERT_TRUE(gallery().isGallery(PaneSide::left));
    }
    Gallery &gallery() { return bench->state->gallery(); }
    GalleryThumbnails &thumbnails() { return gallery().thumbnails(); }
    const QList<GalleryItem> &cells() { return gallery().galleryItems(PaneSide::left); }
    int cellOf(const QString &name) { return bench->rowOf(name); }
    const GalleryThumbnails::Thumbnail *thumbnailOf(const QString &name) { return thumbnails().cached(cells()[cellOf(name)]); }
    // Asks for the named cells and waits until every job has ended and been delivered.
    void load(const QStringList &names)
    {
        QList<int> indexes;
        for (const QString &name : names)
            indexes << cellOf(name);
        thumbnails().want(PaneSide::left, indexes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails().pendingCount() == 0; }, HangBound::milliseconds));
        ASSERT_TRUE(settleJobs());
    }

    TestDir dir;
    std::unique_ptr<KeyBench> bench;
};

} // namespace

TEST_F(GalleryThumbs, SmallPicturesOfWhatTheCellsShow)
{
    dir.file("wide.png", encoded(1200, 300, QColor(200, 30, 160)));
    dir.file("photo.jpg", encoded(900, 1600, QColor(20, 160, 40), "JPG"));
    dir.file("small.png", encoded(16, 12, Qt::blue));
    dir.file("png-without-name", encoded(64, 64, Qt::red));
    dir.file("plain", "just words, no picture");
    dir.file("broken.png", "not a PNG at all");
    dir.fifo("pipe.png");
    open(dir.path());
    QSignalSpy ready(&thumbnails(), &GalleryThumbnails::cellReady);
    const QStringList names{"wide.png", "photo.jpg", "small.png", "png-without-name", "plain", "broken.png", "pipe.png"};
    load(names);
    EXPECT_EQ(ready.count(), names.size());

    struct Row {
        const char *name;
        Outcome outcome;
        QSize size;
    };
    const Row rows[] = {
        {"wide.png", Outcome::image, QSize(240, 60)},
        {"photo.jpg", Outcome::image, QSize(135, 240)},
        {"small.png", Outcome::image, QSize(16, 12)},
        {"png-without-name", Outcome::image, QSize(64, 64)},
        {"plain", Outcome::notImage, QSize()},
        {"broken.png", Outcome::failed, QSize()},
        {"pipe.png", Outcome::failed, QSize()}, // never opened: a pipe would block the read
    };
    for (const Row &row : rows) {
        const auto *thumbnail = thumbnailOf(row.name);
        ASSERT_TRUE(thumbnail) << row.name;
        EXPECT_EQ(thumbnail->outcome, row.outcome) << row.name;
        EXPECT_EQ(thumbnail->image.isNull() ? QSize() : thumbnail->image.size(), row.size) << row.name;
    }
    EXPECT_EQ(thumbnailOf("plain")->typeName, "text/plain") << "its icon is that of its content";
    EXPECT_EQ(thumbnailOf("wide.png")->image.pixelColor(120, 30), QColor(200, 30, 160));

    // Scrolling back to made cells starts nothing again.
    thumbnails().want(PaneSide::left, {cellOf("wide.png"), cellOf("photo.jpg")});
    EXPECT_EQ(thumbnails().pendingCount(), 0);

    // A changed file is made anew.
    dir.file("wide.png", encoded(100, 100, Qt::yellow));
    dir.setModificationTime("wide.png", QDateTime::currentDateTime().addSecs(60));
    bench->state->refresh(PaneSide::left, true, false);
    EXPECT_FALSE(thumbnailOf("wide.png"));
    load({"wide.png"});
    EXPECT_EQ(thumbnailOf("wide.png")->image.size(), QSize(100, 100));
}

TEST_F(GalleryThumbs, AResultForACellThatShowsSomethingElseByThenIsDropped)
{
    dir.file("b.png", encoded(40, 40, Qt::red));
    dir.file("other/c.png", encoded(40, 40, Qt::green));
    open(dir.path());
    QSignalSpy ready(&thumbnails(), &GalleryThumbnails::cellReady);
    const int cell = cellOf("b.png");

    // The job for b.png is under way when a new file, listed first, moves b.png one cell on.
    thumbnails().want(PaneSide::left, {cell});
    dir.file("a.png", encoded(40, 40, Qt::blue));
    bench->state->refresh(PaneSide::left, true, false);
    ASSERT_EQ(cells()[cell].entry.name, "a.png");
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(ready.count(), 0);
    EXPECT_FALSE(thumbnailOf("a.png")) << "b.png's picture never stands for a.png";
    EXPECT_FALSE(thumbnailOf("b.png"));

    // Another folder: the jobs of the one before stop, and nothing of it arrives.
    thumbnails().want(PaneSide::left, {cellOf("a.png"), cellOf("b.png")});
    bench->state->navigate(FilerLocation::directory(dir("other")), PaneSide::left);
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(thumbnails().pendingCount(), 0);

    load({"c.png"});
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready[0][1].toInt(), cellOf("c.png"));
}

// Archive members: their bytes are read into memory by the archive's reader, once per member for
// the session, and a member too large to hold is not read at all.
TEST_F(GalleryThumbs, ArchiveMembersAreMadeFromTheirBytesInMemoryOnce)
{
    open(dir.path());
    std::atomic<int> reads{0};
    const QByteArray picture = encoded(480, 480, QColor(10, 20, 200));
    thumbnails().setMemberReader([&](const QString &archive, const QString &entryPath, qint64 maxBytes) -> std::optional<QByteArray> {
        ++reads;
        if (archive != dir("pack.zip") || maxBytes != GalleryThumbnails::memberByteLimit)
            return std::nullopt;
        if (entryPath == "photos/good.png")
            return picture;
        return QByteArray("damaged");
    });
    const auto member = [&](const QString &name, qint64 size) {
        FileEntry entry;
        entry.id = entry.name = name;
        entry.url = dir("pack.zip") + "/photos/" + name;
        entry.setZipArchiveURL(dir("pack.zip"));
        entry.setZipEntryPath("photos/" + name);
        entry.size = size;
        return entry;
    };
    bench->state->setLocation(FilerLocation::zip(dir("pack.zip"), "photos/"), PaneSide::left);
    bench->state->installEntries({member("good.png", picture.size()), member("damaged.png", 7),
                                  member("huge.png", GalleryThumbnails::memberByteLimit + 1)},
                                 PaneSide::left, 0);
    load({"good.png", "damaged.png", "huge.png"});
    EXPECT_EQ(reads.load(), 2) << "the huge member is not read";
    EXPECT_EQ(thumbnailOf("good.png")->outcome, Outcome::image);
    EXPECT_EQ(thumbnailOf("good.png")->image.size(), QSize(240, 240));
    EXPECT_EQ(thumbnailOf("damaged.png")->outcome, Outcome::failed);
    EXPECT_EQ(thumbnailOf("huge.png")->outcome, Outcome::failed);

    load({"good.png", "damaged.png", "huge.png"});
    EXPECT_EQ(reads.load(), 2) << "scrolling back reads no member again";
}

// A few jobs run at once, the most wanted first; cells scrolled away before their turn are
// never read, and one scrolled away while it is read does not arrive.
TEST_F(GalleryThumbs, CellsScrolledAwayAreNotMade)
{
    open(dir.path());
    std::mutex lock;
    std::condition_variable wake;
    bool released = false;
    QStringList read;
    thumbnails().setMemberReader([&](const QString &, const QString &entryPath, qint64) -> std::optional<QByteArray> {
        std::unique_lock<std::mutex> guard(lock);
        read << entryPath;
        wake.wait(guard, [&] { return released; });
        return encoded(8, 8, Qt::red);
    });
    QList<FileEntry> members;
    // More cells than any machine runs jobs at once.
    constexpr int count = 300;
    for (int i = 0; i < count; ++i) {
        FileEntry entry;
        entry.id = entry.name = entry.url = QStringLiteral("m%1.png").arg(i, 3, 10, QLatin1Char('0'));
        entry.setZipArchiveURL(dir("pack.zip"));
        entry.setZipEntryPath(entry.name);
        members << entry;
    }
    bench->state->setLocation(FilerLocation::zip(dir("pack.zip"), {}), PaneSide::left);
    bench->state->installEntries(members, PaneSide::left, 0);
    QSignalSpy ready(&thumbnails(), &GalleryThumbnails::cellReady);

    QList<int> firstScreen;
    for (int i = 0; i < count - 1; ++i)
        firstScreen << i;
    thumbnails().want(PaneSide::left, firstScreen);
    const auto readCount = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return read.size();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return readCount() > 0; }, HangBound::milliseconds));
    thumbnails().want(PaneSide::left, {count - 1});
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    wake.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails().pendingCount() == 0; }, HangBound::milliseconds));
    ASSERT_TRUE(settleJobs());

    std::lock_guard<std::mutex> guard(lock);
    EXPECT_LT(read.size(), count / 2) << "the cells waiting their turn were never read";
    // A job already past its last check when the cells changed may still read after the new
    // cell's job began; only that the wanted cell was read is certain.
    EXPECT_TRUE(read.contains(QStringLiteral("m299.png")));
    ASSERT_EQ(ready.count(), 1) << "only the cell still wanted gets its thumbnail";
    EXPECT_EQ(ready[0][1].toInt(), count - 1);
}
