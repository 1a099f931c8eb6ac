// The viewer pane's widgets: the text view and what it re-shows, the image fitted to the pane,
// the icon panel, the title bar and the hint shown without a file.
#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "Platform/KeyInput.h"
#include "Services/Preview/ImageDecoding.h"
#include "Services/Text/MarkdownPreview.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Views/Viewer/EditorPaneHeader.h"
#include "Views/Viewer/EditorPaneView.h"
#include "Views/Viewer/FixedFileIconView.h"
#include "Views/Viewer/StaticImagePreviewView.h"
#include "Views/Viewer/StillImagePreviewView.h"
#include "Views/Viewer/ViewerBody.h"
#include "Views/Viewer/ViewerPlainTextView.h"
#include "Views/Viewer/ViewerTextLayout.h"

#include "AppStateFixture.h"
#include "MediaFixture.h"
#include "HangBound.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <latch>

namespace {
QString lines(int count, const QString &prefix = "line")
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1 %2").arg(prefix).arg(i, 4, 10, QLatin1Char('0'));
    return out.join('\n');
}
QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, HangBound::milliseconds);
}
} // namespace

TEST(ViewerTextView, ShowsAgainOnlyWhatChanged)
{
    int focused = 0;
    ViewerPlainTextView view([&] { ++focused; });
    view.resize(300, 120);
    view.show();
    const QString first = lines(200);
    view.showText(first, false, 13);
    ASSERT_EQ(view.contentReplacements(), 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, HangBound::milliseconds));
    QCoreApplication::processEvents();
    QTextCursor selection(view.document());
    selection.setPosition(10);
    selection.setPosition(20, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    view.verticalScrollBar()->setValue(40);
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    // The same text again: nothing is touched, the selection and scroll position stay.
    view.showText(QString(first), false, 13);
    EXPECT_EQ(view.contentReplacements(), 1);
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(view.textCursor().selectedText().size(), 10);

    // Another file's text of the same length that starts alike is shown, not taken for the old.
    QString other = first;
    other.replace(other.size() - 4, 4, "XXXX");
    ASSERT_EQ(other.toUtf8().size(), first.toUtf8().size());
    view.showText(other, false, 13);
    EXPECT_EQ(view.contentReplacements(), 2);
    EXPECT_EQ(view.toPlainText(), other);

    // The styling or the size alone changes what is drawn.
    view.showText(other, true, 13);
    view.showText(other, true, 16);
    EXPECT_EQ(view.contentReplacements(), 4);
    EXPECT_EQ(view.objectName(), "QuorinViewerText");

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_GE(focused, 1) << "a click focuses the pane";
}

TEST(ViewerTextView, MarkdownIsStyled)
{
    DOSTheme::setCurrentTheme(ColorTheme::dark);
    ViewerPlainTextView view({});
    view.showText("# Title\n|a|b|\n|---|---|\n|x|y|", true, 13);
    EXPECT_EQ(view.toPlainText(), "# Title\n| a   | b   |\n| --- | --- |\n| x   | y   |");
    const QTextBlock heading = view.document()->firstBlock();
    EXPECT_EQ(heading.begin().fragment().charFormat().foreground().color(), MarkdownPreview::headingColor(1));
    // Everything else is drawn in the text colour, which is the base colour.
    const QTextBlock row = heading.next();
    EXPECT_FALSE(row.begin().fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(view.palette().color(QPalette::Text), MarkdownPreview::baseColor());

    // Another theme colours the same text anew.
    DOSTheme::setCurrentTheme(ColorTheme::retro);
    view.showText("# Title\n|a|b|\n|---|---|\n|x|y|", true, 13);
    EXPECT_EQ(view.document()->firstBlock().begin().fragment().charFormat().foreground().color(),
              MarkdownPreview::headingColor(1));
}

TEST(ViewerTextView, WideCharactersInMarkdownTakeExactlyTwoCells)
{
    ViewerPlainTextView view({});
    view.resize(600, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, HangBound::milliseconds));
    // Ideographs, Hangul and full-width letters, whose glyphs come from the fallback font.
    view.showText(QString::fromUtf8("|\xE6\xBC\xA2\xE5\xAD\x97\xED\x95\x9C\xEF\xBC\xA1|x|\n|---|---|\n|abcdefgh|y|"), true, 13);
    const QStringList lines = view.toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 3);
    // The bar before the second column stands at the same place in every row.
    const auto barX = [&](int line) {
        QTextCursor cursor(view.document()->findBlockByNumber(line));
        cursor.setPosition(cursor.position() + int(lines[line].indexOf('|', 1)));
        return view.cursorRect(cursor).left();
    };
    EXPECT_NEAR(barX(0), barX(2), 1);
    EXPECT_NEAR(barX(1), barX(2), 1);
}

TEST(ViewerTextView, TruncationLineAndMarkdownNames)
{
    EXPECT_EQ(ViewerTextLayout::truncationText(100000), QString::fromUtf8("\xE2\x80\x94 preview 64.0 KB / 97.7 KB \xE2\x80\x94"));
    EXPECT_EQ(ViewerTextLayout::truncationText(5 << 20), QString::fromUtf8("\xE2\x80\x94 preview 64.0 KB / 5.00 MB \xE2\x80\x94"));
    for (const char *name : {"README.MD", "/x/notes.Markdown"})
        EXPECT_TRUE(ViewerTextLayout::isMarkdownName(name)) << name;
    for (const char *name : {"notes.mdown", "notes.txt", "md", ".md"})
        EXPECT_FALSE(ViewerTextLayout::isMarkdownName(name)) << name;
}

TEST(ImagePreview, FitsIntoThePaneWithoutEnlarging)
{
    struct Row {
        QSizeF pixels, offered;
        QRectF frame;
    };
    const Row rows[] = {
        {{100, 50}, {400, 300}, {150, 125, 100, 50}},        // smaller: one pixel per point, centred
        {{4000, 3000}, {816, 616}, {8, 8, 800, 600}},        // scaled by 0.2
        {{10, 10}, {10, 10}, {4.5, 4.5, 1, 1}},              // room counts as at least 1
    };
    for (const Row &row : rows)
        EXPECT_EQ(FitImagePreviewView::frame(row.pixels, row.offered), row.frame) << row.pixels.width();
}

TEST(ImagePreview, DecodesOnAWorkerAndKeepsThePreviousImageMeanwhile)
{
    TestDir dir;
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    // A name that is not UTF-8: the file is opened by its exact bytes.
    const QString redPath = dir.rawFile("red-\xff.png", pngBytes(red));
    QImage blue(30, 60, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const QString bluePath = dir("blue.png");
    ASSERT_TRUE(blue.save(bluePath, "PNG"));

    StillImagePreviewView view;
    view.resize(200, 200);
    view.setFacts(PreviewFacts::guess(redPath));
    EXPECT_FALSE(view.hasImage()) << "decoded in the background, not in the call";
    ASSERT_TRUE(waitFor([&] { return view.hasImage(); }));
    EXPECT_EQ(view.pixelSize(), QSize(40, 20));
    EXPECT_EQ(view.grab().toImage().pixelColor(100, 100), QColor(Qt::red));

    view.setFacts(PreviewFacts::guess(bluePath));
    EXPECT_EQ(view.pixelSize(), QSize(40, 20)) << "the first image stays until the second is ready";
    ASSERT_TRUE(waitFor([&] { return view.pixelSize() == QSize(30, 60); }));
    EXPECT_EQ(view.grab().toImage().pixelColor(100, 100), QColor(Qt::blue));

    // Not an image, and not a regular file: the icon instead.
    view.setFacts(PreviewFacts::guess(dir.file("fake.png", "not an image")));
    ASSERT_TRUE(waitFor([&] { return view.failed(); }));
    EXPECT_TRUE(ImageDecoding::decodeFitted(dir.fifo("pipe.png"), 4096).image.isNull());
}

TEST(ImagePreview, LargeImagesAreDecodedScaledDown)
{
    TestDir dir;
    QImage wide(5000, 100, QImage::Format_RGB32);
    wide.fill(Qt::green);
    ASSERT_TRUE(wide.save(dir("wide.png"), "PNG"));
    const auto decoded = ImageDecoding::decodeFitted(dir("wide.png"), 1000);
    EXPECT_EQ(decoded.pixelSize, QSize(5000, 100));
    EXPECT_EQ(decoded.image.size(), QSize(1000, 20));
}

TEST(IconPanel, ShowsTheReasonAndTheName)
{
    FixedFileIconView view;
    view.resize(300, 300);
    PreviewFacts facts = PreviewFacts::guess("/some/where/disk.dmg");
    view.setFacts(facts);
    view.setReason(QString("Cannot be shown."));
    EXPECT_EQ(view.lines(), QStringList({"Cannot be shown.", "disk.dmg"}));
    view.setReason(QString());
    EXPECT_EQ(view.lines(), QStringList({"disk.dmg"})) << "an empty reason shows no line";
    EXPECT_EQ(PreviewFacts::guess("/").caption, "/");
    EXPECT_EQ(view.iconRect().size(), QSize(96, 96));
    const QImage drawn = view.grab().toImage();
    EXPECT_NE(drawn.pixelColor(view.iconRect().center()), DOSTheme::background()) << "an icon is drawn";
}

namespace {
class ViewerPane : public ::testing::Test {
protected:
    void SetUp() override { DOSTheme::setCurrentTheme(ColorTheme::retro); }
    AppState &state() { return *f.state; }
    // An APNG of three frames: cyan, magenta, white.
    QString threeFrames()
    {
        using MediaFixture::filled;
        return f.dir.file("three.png", MediaFixture::apng(16, 16, {{filled(16, 16, Qt::cyan)},
                                                                   {filled(16, 16, Qt::magenta)},
                                                                   {filled(16, 16, Qt::white)}}));
    }
    // The right pane, shown and holding the keyboard.
    std::unique_ptr<EditorPaneView> focusedPane()
    {
        auto pane = std::make_unique<EditorPaneView>(state(), PaneSide::right);
        pane->resize(400, 300);
        pane->show();
        state().setFocusedSide(PaneSide::right);
        return pane;
    }
    AppStateInTestDir f;
};

QStringList texts(const QList<PaneHeaderRow::Piece> &pieces)
{
    QStringList out;
    for (const auto &piece : pieces)
        out << piece.text;
    return out;
}

// The colour in the middle of the frame shown.
QColor drawn(StaticImagePreviewView *view)
{
    return view->grab().toImage().pixelColor(view->imageFrame().center().toPoint());
}

// Holds every animation decode started meanwhile once it has handed on `frames` frames, until
// released.
class HeldDecode {
public:
    explicit HeldDecode(int frames)
    {
        StaticImagePreviewView::setFrameGateForTesting([gate = m_gate, frames](int made) {
            if (made == frames)
                gate->wait();
        });
    }
    ~HeldDecode()
    {
        release();
        StaticImagePreviewView::setFrameGateForTesting({});
    }
    void release()
    {
        if (!std::exchange(m_released, true))
            m_gate->count_down();
    }

private:
    std::shared_ptr<std::latch> m_gate = std::make_shared<std::latch>(1);
    bool m_released = false;
};
} // namespace

TEST_F(ViewerPane, HeaderNamesTheFileAndItsOrigin)
{
    EditorPaneView pane(state(), PaneSide::right);
    EditorPaneHeader &header = *pane.header();
    EXPECT_EQ(texts(header.leadingPieces()), QStringList({"VIEWER", "(no file)"}));
    const QList<MenuEntry> none = header.menuEntries();
    EXPECT_FALSE(none[0].enabled);
    EXPECT_FALSE(none[1].enabled);

    state().editor().editorURL = QString("/top.txt");
    EXPECT_EQ(header.presentedHeaderPath(), "/top.txt") << "one slash before a name in the root";
    state().editor().editorURL = QString("/");
    EXPECT_EQ(header.presentedHeaderPath(), "/");

    const QString inside = f.dir.file("docs/readme.md", "x");
    state().editor().editorURL = inside;
    EXPECT_EQ(header.presentedHeaderPath(), inside);
    header.copyViewerTitle(false);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "readme.md");
    header.copyViewerTitle(true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), inside);

    // A remote file is named as stored; only its last component is its name.
    Viewer &viewer = state().viewer();
    viewer.viewerFromFTP = true;
    FTPDirectoryLocation site;
    site.host = "example.org";
    site.user = "me";
    viewer.ftpEditSite = site;
    viewer.ftpEditPath = "pub/notes.txt";
    EXPECT_EQ(header.presentedHeaderPath(), "ftp://me@example.org/pub/notes.txt");
    header.copyViewerTitle(false);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "notes.txt");
    viewer.viewerFromFTP = false;

    // Archive badges by the archive's format.
    const std::pair<std::optional<QString>, const char *> badges[] = {
        {std::nullopt, "ARCH"}, {QString("/a/x.ZIP"), "ZIP"}, {QString("/a/x.tgz"), "TGZ"},
        {QString("/a/x.tar.gz"), "TGZ"}, {QString("/a/x.lha"), "LZH"}, {QString("/a/x.tar"), "TAR"},
    };
    viewer.viewerFromZip = true;
    for (const auto &[archive, badge] : badges) {
        viewer.viewerZipArchive = archive;
        EXPECT_EQ(texts(header.trailingPieces()), QStringList({badge})) << badge;
    }
    viewer.animatedPreviewInfo = AnimatedImageInfo{12, "GIF"};
    viewer.animatedFrameIndex = 2;
    EXPECT_EQ(texts(header.trailingPieces()).last(), "GIF 3/12");

    // The page-flip glyph of 14 points stands 6 points before the frame label, after the badge.
    pane.resize(700, 300);
    pane.layout()->activate();
    const QList<PaneHeaderRow::Placed> placed = header.layoutPieces();
    const QRectF glyph = placed.last().glyphRect;
    ASSERT_EQ(glyph.size(), QSizeF(14, 14));
    EXPECT_NEAR(placed.last().textRect.left() - glyph.right(), 6, 0.01);
    EXPECT_GT(glyph.left(), placed[placed.size() - 2].textRect.right());
    // Its front page, in the glyph's own dark blue, is drawn.
    const QImage drawn = header.grab().toImage();
    const QColor page = drawn.pixelColor(QPointF(glyph.left() + 0.3 * glyph.width(), glyph.top() + 0.65 * glyph.height()).toPoint());
    EXPECT_LT(page.red() + page.green(), 40) << page.name().toStdString();
    EXPECT_NEAR(page.blue(), 107, 25) << page.name().toStdString();
}

TEST_F(ViewerPane, HintWithoutAFile)
{
    state().refreshAllFilers(false);
    f.dir.file("notes.txt", "plain");
    f.dir.folder("sub");
    state().refreshAllFilers(false);
    EditorPaneView pane(state(), PaneSide::right);
    const auto cursorOn = [&](const QString &name) {
        const QList<FileEntry> shown = state().displayedEntries(PaneSide::left);
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i].name == name)
                state().setSelection(i, PaneSide::left, true);
    };
    cursorOn("notes.txt");
    ASSERT_TRUE(waitFor([&] { return pane.placeholderMessage() == "Enter: view  /  E: edit"; }))
        << pane.placeholderMessage().toStdString();
    cursorOn("sub");
    ASSERT_TRUE(waitFor([&] { return pane.placeholderMessage() == "Enter: view"; }));
}

TEST_F(ViewerPane, BodyFollowsTheKindOfTheFile)
{
    EditorPaneView pane(state(), PaneSide::right);
    pane.resize(400, 300);
    pane.show();
    Viewer &viewer = state().viewer();

    viewer.openViewerForFile(f.dir.file("a.txt", "alpha"));
    ASSERT_TRUE(waitFor([&] { return pane.body()->textLayout() && pane.body()->textLayout()->textView()->toPlainText() == "alpha"; }));
    EXPECT_TRUE(pane.body()->textLayout()->truncationLine().isEmpty());

    viewer.openViewerForFile(f.dir.file("long.txt", QByteArray(70000, 'z')));
    ASSERT_TRUE(waitFor([&] { return !pane.body()->textLayout()->truncationLine().isEmpty(); }));
    EXPECT_EQ(pane.body()->textLayout()->truncationLine(), ViewerTextLayout::truncationText(70000));

    viewer.openViewerForFile(f.dir.file("disk.iso", "x"));
    ASSERT_TRUE(waitFor([&] { return pane.body()->content() == ViewerBody::Content::icon; }));
    EXPECT_EQ(pane.body()->iconView()->lines().first(), state().localized("preview.no_disk_image"));

    viewer.openViewerForFile(f.dir.file("data.bin", QByteArray(100, '\0')));
    ASSERT_TRUE(waitFor([&] { return pane.body()->content() == ViewerBody::Content::generic && !pane.body()->isReadingFacts(); }));
    EXPECT_EQ(pane.body()->iconView()->lines().last(), "100 B") << "the generic preview names the size";

    viewer.openViewerForFile(f.dir.fifo("pipe.txt"));
    ASSERT_TRUE(waitFor([&] { return pane.body()->content() == ViewerBody::Content::icon && !pane.body()->isReadingFacts(); }));
    EXPECT_EQ(pane.body()->iconView()->lines(), QStringList({"pipe.txt"}));

    // A click into the body focuses its pane.
    state().setFocusedSide(PaneSide::left);
    QTest::mouseClick(pane.body()->current(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(state().focusedSide(), PaneSide::right);
}

// Down pressed the instant an animation opens, before the viewer has learnt its frame count, is
// kept and steps once the count is known: the frame shown is the second, not the first scrolled.
TEST_F(ViewerPane, DownPressedAsAnAnimationOpensStepsToItsSecondFrame)
{
    const QString three = threeFrames();
    const auto pane = focusedPane();
    Viewer &viewer = state().viewer();
    const auto animation = [&] { return pane->body()->animatedImage(); };

    HeldDecode afterOne(1);
    viewer.openViewerForFile(three);
    ASSERT_FALSE(viewer.animatedPreviewInfo->has_value()) << "the count is not known yet";
    EXPECT_EQ(viewer.handleViewerScrollKey(KeyCode::down), Viewer::ViewerScrollAction::consumed);
    ASSERT_TRUE(waitFor([&] { return animation() && animation()->decodedFrameCount() == 1; }));
    EXPECT_EQ(viewer.animatedFrameIndex.get(), 1);
    afterOne.release();
    ASSERT_TRUE(waitFor([&] { return animation()->frameIndex() == 1; }));
    EXPECT_EQ(animation()->positionText(), "2/3");
    EXPECT_EQ(drawn(animation()), QColor(Qt::magenta));
}

// An animation shows its first frame as soon as it is decoded, while the others still are. A step
// to a frame not decoded yet waits for it: the frame shown and its number stay until it comes,
// rather than the step wrapping round the frames decoded so far. Another file while one is decoded
// shows only its own frames.
TEST_F(ViewerPane, AnAnimationShowsItsFirstFrameWhileTheOthersAreDecoded)
{
    using MediaFixture::filled;
    const QString three = threeFrames();
    const QString four = f.dir.file("four.png", MediaFixture::apng(16, 16,
                                                                   {{filled(16, 16, Qt::red)},
                                                                    {filled(16, 16, Qt::blue)},
                                                                    {filled(16, 16, Qt::green)},
                                                                    {filled(16, 16, Qt::yellow)}}));
    const auto shown = focusedPane();
    EditorPaneView &pane = *shown;
    Viewer &viewer = state().viewer();
    const auto animation = [&] { return pane.body()->animatedImage(); };
    const auto framesIn = [&](const QString &path, int count) {
        return waitFor([&] {
            return animation() && animation()->url() == path && animation()->decodedFrameCount() == count;
        });
    };

    HeldDecode afterOne(1);
    viewer.openViewerForFile(three);
    ASSERT_TRUE(framesIn(three, 1));
    EXPECT_TRUE(animation()->isLoading());
    EXPECT_EQ(animation()->positionText(), "1/3");
    EXPECT_EQ(drawn(animation()), QColor(Qt::cyan));

    HeldDecode afterTwo(2);
    viewer.openViewerForFile(four);
    afterOne.release();
    ASSERT_TRUE(framesIn(four, 2));
    StaticImagePreviewView *anim = animation();
    EXPECT_EQ(anim->positionText(), "1/4");
    EXPECT_EQ(drawn(anim), QColor(Qt::red));

    // Up from the first frame asks for the last, which is not decoded.
    ASSERT_TRUE(viewer.advanceAnimatedFrame(-1));
    processPendingEvents();
    ASSERT_EQ(texts(pane.header()->trailingPieces()).last(), "APNG 4/4") << "the step reached the pane";
    EXPECT_EQ(anim->frameIndex(), 0);
    EXPECT_EQ(anim->positionText(), "1/4");
    EXPECT_EQ(drawn(anim), QColor(Qt::red));

    afterTwo.release();
    ASSERT_TRUE(waitFor([&] { return anim->frameIndex() == 3; }));
    EXPECT_EQ(anim->positionText(), "4/4");
    EXPECT_EQ(drawn(anim), QColor(Qt::yellow));
    ASSERT_TRUE(waitFor([&] { return !anim->isLoading(); }));
    EXPECT_EQ(animation(), anim);
    EXPECT_EQ(anim->decodedFrameCount(), 4);
    EXPECT_EQ(viewer.animatedPreviewInfo->value_or(AnimatedImageInfo{}).frameCount, 4);
    ASSERT_TRUE(viewer.advanceAnimatedFrame(-1));
    ASSERT_TRUE(waitFor([&] { return anim->positionText() == "3/4"; }));
    EXPECT_EQ(drawn(anim), QColor(Qt::green));
}

// An animation none of whose frames is decoded, its canvas past the cap, shows its icon with the
// note a still picture too large to show has.
TEST_F(ViewerPane, AnAnimationPastTheCanvasCapSaysItIsTooLarge)
{
    using MediaFixture::filled;
    // A few hundred bytes that claim a canvas of 100000 × 100000.
    QByteArray huge = MediaFixture::apng(4, 4, {{filled(2, 2, Qt::red)}, {filled(2, 2, Qt::blue)}});
    huge.replace(16, 8, QByteArray::fromHex("000186a0000186a0"));
    const QString path = f.dir.file("huge.png", huge);
    const auto pane = focusedPane();
    state().viewer().openViewerForFile(path);
    const auto animation = [&] { return pane->body()->animatedImage(); };
    ASSERT_TRUE(waitFor([&] { return animation() && !animation()->isLoading(); }));
    const FixedFileIconView *icon = animation()->findChild<FixedFileIconView *>();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_TRUE(icon->lines().contains(state().localized("preview.picture_too_large")))
        << icon->lines().join(" | ").toStdString();
}
