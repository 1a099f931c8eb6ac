#include "Models/FilerSortMode.h"

#include <gtest/gtest.h>

namespace {

FileEntry make(const QString &name, bool dir = false, std::optional<qint64> size = std::nullopt,
               std::optional<int> day = std::nullopt)
{
    FileEntry e;
    e.id = e.url = "/t/" + name;
    e.name = e.localizedName = name;
    e.isDirectory = dir;
    e.size = size;
    if (day)
        e.modificationDate = QDateTime(QDate(2024, 1, *day), QTime(12, 0));
    return e;
}

FileEntry parentRow()
{
    FileEntry e = make("..", true);
    e.isParent = true;
    return e;
}

QStringList names(const QList<FileEntry> &entries)
{
    QStringList out;
    for (const FileEntry &e : entries)
        out << e.name;
    return out;
}

} // namespace

TEST(SortOrder, RawValues)
{
    EXPECT_EQ(FilerSortModes::fromRaw("timestamp"), FilerSortMode::timestamp);
    EXPECT_FALSE(FilerSortModes::fromRaw("Name"));
    EXPECT_EQ(FilerSortModes::rawValue(FilerSortMode::size), "size");
}

TEST(SortOrder, ThreeModes)
{
    // Input order is deliberately scrambled; the parent row is last to show that it moves first.
    FileEntry pkg = make("Tool.app", true);
    pkg.isPackage = true;
    const QList<FileEntry> input = {
        make("b10.txt", false, 5, 3), make("B2.txt", false, 500, 1), make("zdir", true, std::nullopt, 9),
        make("adir", true, std::nullopt, std::nullopt), make("a.txt", false, std::nullopt, 3), make("empty", false, 0, 2),
        pkg, parentRow(),
    };
    struct Row {
        FilerSortMode mode;
        bool packagesAsFolders;
        QStringList expected;
    };
    const Row rows[] = {
        {FilerSortMode::name, false, {"..", "adir", "zdir", "a.txt", "B2.txt", "b10.txt", "empty", "Tool.app"}},
        {FilerSortMode::name, true, {"..", "adir", "Tool.app", "zdir", "a.txt", "B2.txt", "b10.txt", "empty"}},
        // Newest first; a missing date counts as the distant past; same date → by name.
        {FilerSortMode::timestamp, false, {"..", "zdir", "adir", "a.txt", "b10.txt", "empty", "B2.txt", "Tool.app"}},
        // Largest first; a folder without size is -1, a file without size 0 (ties by name).
        {FilerSortMode::size, false, {"..", "adir", "zdir", "B2.txt", "b10.txt", "a.txt", "empty", "Tool.app"}},
        {FilerSortMode::size, true, {"..", "adir", "Tool.app", "zdir", "B2.txt", "b10.txt", "a.txt", "empty"}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(names(FilerSortModes::sort(input, r.mode, false, r.packagesAsFolders)), r.expected)
            << FilerSortModes::rawValue(r.mode).toStdString() << " packagesAsFolders=" << r.packagesAsFolders;
}

TEST(SortOrder, PackageWithKnownSizeJoinsFiles)
{
    FileEntry pkg = make("Tool.app", true, 100);
    pkg.isPackage = true;
    const QList<FileEntry> input = {make("big", false, 1000), make("small", false, 1), pkg};
    EXPECT_EQ(names(FilerSortModes::sort(input, FilerSortMode::size, false, false)),
              (QStringList{"big", "Tool.app", "small"}));
}

TEST(SortOrder, NumericCaseInsensitiveAndStable)
{
    // Holds under the C locale too: the collator falls back to English there.
    const QList<FileEntry> input = {make("a10"), make("A2"), make("a2"), make("a1")};
    EXPECT_EQ(names(FilerSortModes::sort(input, FilerSortMode::name, false, false)),
              (QStringList{"a1", "A2", "a2", "a10"}));
    EXPECT_LT(FilerSortModes::compareNames("file2", "file10"), 0);

    FileEntry x = make("x"), y = make("y");
    x.localizedName = y.localizedName = "same";
    EXPECT_EQ(names(FilerSortModes::sort({y, x}, FilerSortMode::name, true, false)), (QStringList{"y", "x"}));
}

// A big folder is sorted in parts on several threads and the parts merged: the result must be
// the one order a plain stable sort gives, equal names keeping their first order, every entry
// there exactly once.
TEST(SortOrder, ABigListSortedInPartsIsTheOneStableOrder)
{
    constexpr int count = 50000;
    QList<FileEntry> input;
    input.reserve(count + 1);
    for (int i = 0; i < count; ++i) {
        // Names repeat (every 997th) so stability shows; sizes and dates too, for the other modes.
        FileEntry e = make(QStringLiteral("f%1").arg((i * 7919) % 997), i % 13 == 0, i % 5, 1 + i % 28);
        e.id = QString::number(i);
        input.append(e);
    }
    input.append(parentRow());
    for (FilerSortMode mode : FilerSortModes::all) {
        QList<FileEntry> expected = input;
        std::stable_sort(expected.begin(), expected.end(), [mode](const FileEntry &a, const FileEntry &b) {
            if (a.isParent != b.isParent)
                return a.isParent;
            if (a.isDirectory != b.isDirectory)
                return a.isDirectory;
            const auto size = [](const FileEntry &e) { return e.size ? *e.size : (e.isDirectory ? -1 : 0); };
            if (mode == FilerSortMode::size && size(a) != size(b))
                return size(a) > size(b);
            if (mode == FilerSortMode::timestamp && *a.modificationDate != *b.modificationDate)
                return *a.modificationDate > *b.modificationDate;
            return FilerSortModes::compareNames(a.name, b.name) < 0;
        });
        const QList<FileEntry> sorted = FilerSortModes::sort(input, mode, false, false);
        ASSERT_EQ(sorted.size(), expected.size());
        for (qsizetype i = 0; i < sorted.size(); ++i)
            ASSERT_EQ(sorted[i].id, expected[i].id) << "mode " << int(mode) << " at " << i;
    }
}
