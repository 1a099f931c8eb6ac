// The numbers and the bar of the transfer panel.
#include "Services/Transfer/TransferMeter.h"
#include "Views/TransferPanelView.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>

TEST(TransferPanel, ByteTextsUseAPointInEveryLocale)
{
    // The unit is chosen before rounding: 1048575 bytes is one short of a megabyte, so it stays in
    // KB and reads 1024.0. GB has two decimals and is the largest unit here, so 5 × 2^40 bytes
    // reads 5120.00 GB.
    const std::pair<qint64, const char *> rows[] = {
        {0, "0 B"},           {-5, "-5 B"},          {1023, "1023 B"},          {1024, "1.0 KB"},
        {1536, "1.5 KB"},     {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},      {qint64(1) << 30, "1.00 GB"},
        {5 * (qint64(1) << 40), "5120.00 GB"},
    };
    // A default-constructed QLocale takes the current default, so this must come before the loop
    // changes it. German writes a decimal comma, which would show up in the texts if they followed
    // the locale.
    const QLocale previous;
    for (const char *locale : {"C", "de_DE"}) {
        QLocale::setDefault(QLocale(locale));
        for (const auto &[bytes, text] : rows)
            EXPECT_EQ(TransferPanel::formatTransferBytes(bytes), text) << bytes << " in " << locale;
    }
    QLocale::setDefault(previous);
}

TEST(TransferPanel, FilledCells)
{
    struct Row {
        int inner;
        double ratio;
        int filled;
    };
    // The product is rounded down, so 0.99 of ten cells gives 9 and the bar is full only from 1.0.
    // Progress above zero still shows a cell: 0.001 gives 1. NaN counts as nothing done.
    const Row rows[] = {
        {10, 0.0, 0}, {10, 0.001, 1}, {10, 0.5, 5}, {10, 0.99, 9}, {10, 1.0, 10},
        {10, 3.0, 10}, {10, -0.2, 0}, {10, std::nan(""), 0}, {6, 0.5, 3},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TransferBar::filledCells(r.inner, r.ratio), r.filled) << r.inner << " cells at " << r.ratio;

    EXPECT_EQ(TransferBar::text(3, 0.5), "[###---]") << "fewer than eight columns still draw six cells";
    EXPECT_EQ(TransferBar::text(12, 0.0), "[----------]");
}

TEST(TransferPanel, FractionPercentageAndDetailLines)
{
    const QString items = QStringLiteral("Item %1 of %2");
    struct Row {
        const char *label;
        TransferProgress progress;
        double fraction;
        QStringList lines;
    };
    // Bytes decide the fraction when their total is known, otherwise items do: 2 of 4 gives 0.5.
    // An item total of 0 is shown as 1. The byte line is left out when both byte numbers are 0. 1
    // of 8 bytes is 12.5 %, which tells 13 from the 12 of rounding to even.
    const Row rows[] = {
        {"nothing yet, no count", {"COPY", "a", 0, 0, 0, 0}, 0.0, {"a", "Item 0 of 1"}},
        {"no bytes: items decide", {"COPY", "a", 0, 0, 1, 4}, 0.25, {"a", "Item 1 of 4"}},
        {"bytes without a total", {"COPY", "a", 2048, 0, 2, 4}, 0.5, {"a", "2.0 KB  50%", "Item 2 of 4"}},
        {"half of the bytes", {"COPY", "a", 1572864, 3145728, 1, 1}, 0.5, {"a", "1.5 MB / 3.0 MB  50%", "Item 1 of 1"}},
        {"more than the total stops at 100 %", {"MOVE", "b", 300, 200, 1, 1}, 1.0, {"b", "300 B / 200 B  100%", "Item 1 of 1"}},
        {"halves round away from zero", {"COPY", "c", 1, 8, 1, 1}, 0.125, {"c", "1 B / 8 B  13%", "Item 1 of 1"}},
    };
    for (const Row &r : rows) {
        EXPECT_DOUBLE_EQ(TransferPanel::fractionDone(r.progress), r.fraction) << r.label;
        EXPECT_EQ(TransferPanel::detailLines(r.progress, items), r.lines) << r.label;
    }
}
