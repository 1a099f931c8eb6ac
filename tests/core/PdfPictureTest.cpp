// The first page of a PDF is drawn by the media module, which the program loads on first use.
#include "Services/Preview/PreviewPicture.h"

#include "TestDir.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

TEST(PdfPicture, TheFirstPageIsDrawnOnWhiteWithinTheLimitAndABrokenFileGivesNone)
{
    TestDir dir;
    {
        QPdfWriter writer(dir("page.pdf"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 400, 400), Qt::black);
    }
    const QImage page = PreviewPicture::render(dir("page.pdf"), 200);
    ASSERT_FALSE(page.isNull());
    // A4 stands upright: its height is the limit.
    EXPECT_EQ(page.height(), 200);
    EXPECT_NEAR(page.width(), 141, 1);
    EXPECT_EQ(page.pixelColor(page.width() - 2, page.height() - 2), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(2, 2), QColor(Qt::black));

    dir.file("broken.pdf", "%PDF-1.4\nnot a document");
    EXPECT_TRUE(PreviewPicture::render(dir("broken.pdf"), 200).isNull());
}
