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

// The sort compares collation keys it writes itself, by their first bytes where it can; the order
// must be the one the collator's own comparison gives, for names whose keys are long, share long
// beginnings, or come from text that is not plain ASCII.
TEST(SortOrder, NamesSortAsTheCollatorComparesThem)
{
    const QString longStem = QStringLiteral("a-very-long-common-beginning-of-names-");
    const QStringList names = {
        "report-0000123.txt", "report-123.txt", "report-0123.txt", "Report-124.TXT", "report-1000.txt",
        longStem + "b", longStem + "B", longStem + "a2", longStem + "a10", longStem + "a02", longStem + "á",
        "Zebra", "zebra", "Äpfel", "apfel", "Apfel", "école", "ecole", "Ecole", "ß", "ss", "straße", "strasse",
        "日本語.txt", "にほんご", "ニホンゴ", "😀 smile", "_under", "-dash", "#hash", " lead space", "~tilde",
        "x9", "x09", "x9.5", "x10", "99 balloons", "1e10", "ﬁle", "file", "\u0301accent first",
        // Bytes that are not UTF-8 live in a name as lone surrogates.
        QString(QChar(0xDCFF)) + "raw", "raw" + QString(QChar(0xDC80)), "raw",
    };
    QList<FileEntry> input;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Every name twice, so that equal keys show the order stays stable.
        for (int copy = 0; copy < 2; ++copy) {
            FileEntry e = make(names[i]);
            e.id = QString::number(input.size());
            input.append(e);
        }
    }
    // Scrambled, so that no order of the table's own helps.
    for (qsizetype i = 0; i < input.size(); ++i)
        input.swapItemsAt(i, (i * 37) % input.size());
    QList<FileEntry> expected = input;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const FileEntry &a, const FileEntry &b) { return FilerSortModes::compareNames(a.name, b.name) < 0; });
    const QList<FileEntry> sorted = FilerSortModes::sort(input, FilerSortMode::name, false, false);
    ASSERT_EQ(sorted.size(), expected.size());
    for (qsizetype i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(sorted[i].id, expected[i].id) << "at " << i << ": " << sorted[i].name.toStdString() << " where "
                                                << expected[i].name.toStdString() << " belongs";
}
