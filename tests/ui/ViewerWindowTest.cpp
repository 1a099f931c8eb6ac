// The real window: Return on a file in the file pane shows it in the viewer pane beside it, in
// each colour theme, and what is drawn is checked in the window's pixels.
#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "RunningQuorin.h"
#include "ScopedLanguage.h"
#include "Services/Text/MarkdownPreview.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Theme/ColorTheme.h"
#include "Views/RootView.h"
#include "Views/Viewer/EditorPaneHeader.h"
#include "Views/Viewer/EditorPaneView.h"
#include "Views/Viewer/StillImagePreviewView.h"
#include "Views/Viewer/ViewerBody.h"
#include "Views/Viewer/ViewerPlainTextView.h"
#include "Views/Viewer/ViewerTextLayout.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"
#include "HangBound.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Compared exactly after a round trip through PNG, which is lossless, so the centre of the drawn
// picture must give back these very values.
const QColor pictureColor(200, 30, 160);

// Each test gets its own directory of sample files and a running app opened on it. A test calls
// view() for a file, polls with waitFor() until the pane shows the content, then grabs a widget
// and inspects its pixels.
class ViewerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.file("a-utf8.txt", "Grüße aus dem Viewer\nzweite Zeile");
        // Eight characters of two bytes each. The first byte, 0x93, cannot start a UTF-8 sequence,
        // so the file is not valid UTF-8 and has to be recognised as another encoding.
        dir.file("b-sjis.txt", QByteArrayLiteral("\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67"));
        dir.file("c-notes.md", "# Heading\n\n| key | value |\n|---|---|\n| a | \xE6\xBC\xA2\xE5\xAD\x97 |\n");
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(pictureColor);
        picture.save(dir("d-picture.png"), "PNG");
        DOSTheme::setCurrentFontSize(13);
        app = startQuorin(settings, dir.path());
    }
    void TearDown() override
    {
        endQuorin(app);
        // The theme is set through a static call and outlives the app, and the test leaves the
        // last one of its loop in force. TearDown also runs after a failed ASSERT.
        DOSTheme::setCurrentTheme(ColorTheme::retro);
    }

    AppState &state() { return app->state(); }
    EditorPaneView *viewerPane()
    {
        // Gives null while the right pane is of another type, so polling code must check it.
        return qobject_cast<EditorPaneView *>(app->window().rootView()->pane(PaneSide::right));
    }
    void settle() { processPendingEvents(); }

    void view(const QString &name) { returnOn(*app, name); }
    QString shownText()
    {
        EditorPaneView *pane = viewerPane();
        ViewerTextLayout *text = pane ? pane->body()->textLayout() : nullptr;
        // A missing pane or text layout reads as empty text, which lets a wait keep polling while
        // the viewer is being built.
        return text ? text->textView()->toPlainText() : QString();
    }
    // Qt events are processed while waiting, so the window stays live. The result is false if the
    // condition still fails when the time runs out.
    bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, HangBound::milliseconds); }

    // Pixels of the widget within a small distance of the colour.
    static int pixelsNear(const QImage &image, const QColor &color)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The three channel differences are summed: 10 + 10 + 5 = 25 counts, 10 + 10 + 10
                // = 30 does not. The slack admits slightly blended glyph edges.
                if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                        std::abs(c.blue() - color.blue()) < 30)
                    ++count;
            }
        return count;
    }

    // Members are destroyed in reverse order, so the app pointer goes first, while the settings,
    // directory and language still exist.
    ScopedLanguage japanese{"ja"};
    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<QuorinApp> app;
};

} // namespace

TEST_F(ViewerWindow, ShowsTextMarkdownAndPicturesInEveryTheme)
{
    for (ColorTheme theme : ColorThemes::all) {
        state().setColorTheme(theme);
        settle();
        const std::string themeName = ColorThemes::rawValue(theme).toStdString();

        view("a-utf8.txt");
        // The pane and layout are used below without null checks; only a match on this non-empty
        // text proves that both exist, hence ASSERT.
        ASSERT_TRUE(waitFor([&] { return shownText() == QString::fromUtf8("Grüße aus dem Viewer\nzweite Zeile"); }))
            << themeName;
        settle();
        EditorPaneView *pane = viewerPane();
        QWidget *textArea = pane->body()->textLayout()->textView()->viewport();
        QImage drawn = textArea->grab().toImage();
        // Two short lines of text leave the bottom right corner empty, so the pixel there is plain
        // background.
        EXPECT_EQ(drawn.pixelColor(drawn.width() - 2, drawn.height() - 2).rgb(), DOSTheme::background().rgb()) << themeName;
        EXPECT_GT(pixelsNear(drawn, DOSTheme::foreground()), 20) << "the text is drawn in the text colour, " << themeName;
        EXPECT_EQ(pane->header()->leadingPieces().value(0).text, "VIEWER");
        EXPECT_EQ(pane->header()->presentedHeaderPath(), dir("a-utf8.txt"));

        view("b-sjis.txt");
        ASSERT_TRUE(waitFor([&] { return shownText() == QString::fromUtf8("日本語のテキスト"); })) << themeName;
        EXPECT_EQ(state().editor().textEncodingLabel.get(), "Shift_JIS");

        view("c-notes.md");
        ASSERT_TRUE(waitFor([&] { return shownText().startsWith("# Heading"); })) << themeName;
        // Cells are padded by display width: "a" gets two spaces to match "key", while the two
        // kanji take four columns and need one more to match "value". The remaining space precedes
        // the bar.
        EXPECT_TRUE(shownText().contains(QString::fromUtf8("| a   | \xE6\xBC\xA2\xE5\xAD\x97  |"))) << shownText().toStdString();
        settle();
        drawn = viewerPane()->body()->textLayout()->textView()->viewport()->grab().toImage();
        // The heading is the first line, so the top sixth of the view is enough to find its
        // colour.
        const QImage headingLine = drawn.copy(0, 0, drawn.width(), drawn.height() / 6);
        EXPECT_GT(pixelsNear(headingLine, MarkdownPreview::headingColor(1)), 10) << "the heading's colour, " << themeName;

        view("d-picture.png");
        ASSERT_TRUE(waitFor([&] {
            EditorPaneView *p = viewerPane();
            return p && p->body()->stillImage() && p->body()->stillImage()->hasImage();
        })) << themeName;
        settle();
        StillImagePreviewView *image = viewerPane()->body()->stillImage();
        drawn = image->grab().toImage();
        const QRectF frame = image->imageFrame();
        EXPECT_EQ(frame.size(), QSizeF(64, 48)) << "a small picture is not enlarged";
        EXPECT_EQ(drawn.pixelColor(frame.center().toPoint()).rgb(), pictureColor.rgb()) << themeName;
        // This corner lies outside the centred picture only while the pane is clearly larger than
        // 64 by 48.
        EXPECT_EQ(drawn.pixelColor(2, 2).rgb(), DOSTheme::background().rgb()) << themeName;
    }
}
