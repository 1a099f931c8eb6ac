// `quorin-bench view FILE`: the viewer opens a text file as Return on it does; timed from the
// open request until its text is set in the document of the viewer pane's text view, and, of
// that, what the open request holds the main thread, what decoding the 64 KiB head takes (on a
// worker) and what setting the text into the document takes. The legacy code pages follow the
// user's languages (LANGUAGE=ja for Shift_JIS). A picture is timed until it is drawn fitted in
// the pane (an animated one: until all its frames are decoded and the first is drawn), with how
// far the resident size rose while it was decoded.
#include "BenchMode.h"
#include "ResidentSize.h"

#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "Platform/JobRuntime.h"
#include "Platform/SettingsStore.h"
#include "Services/Preview/AnimatedImageSupport.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Preview/RegularFile.h"
#include "Services/Text/TextDecoding.h"
#include "State/AppState.h"
#include "Views/Viewer/EditorPaneView.h"
#include "Views/Viewer/StaticImagePreviewView.h"
#include "Views/Viewer/StillImagePreviewView.h"
#include "Views/Viewer/ViewerBody.h"
#include "Views/Viewer/ViewerPlainTextView.h"
#include "Views/Viewer/ViewerTextLayout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int rounds = 50;

struct Timings {
    std::vector<double> open, shown, decode, document;
};

double milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

QString summary(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::min(values.size() - 1, size_t(q * double(values.size())))]; };
    return QString::asprintf("median %7.3f ms   p95 %7.3f ms   best %7.3f ms", at(0.5), at(0.95), values.front());
}

ViewerPlainTextView *textViewOf(EditorPaneView &pane)
{
    ViewerTextLayout *layout = pane.body()->textLayout();
    return layout ? layout->textView() : nullptr;
}

// What the pane shows of a picture being opened: nothing yet, the picture, or its icon because it
// did not decode; and its size in pixels.
struct PictureShown {
    enum { waiting, drawn, failed } state = waiting;
    QSize pixels;
};

// An animation is shown by the animation's view, which takes the still view's place once the
// viewer knows the frame count; until then the still view may stand in.
PictureShown pictureShown(EditorPaneView &pane, bool animated)
{
    if (animated) {
        const StaticImagePreviewView *frames = pane.body()->animatedImage();
        if (!frames || frames->isLoading())
            return {};
        return {frames->decodedFrameCount() > 0 ? PictureShown::drawn : PictureShown::failed, frames->pixelSize()};
    }
    const StillImagePreviewView *still = pane.body()->stillImage();
    if (!still || still->isLoading() || (!still->hasImage() && !still->failed()))
        return {};
    return {still->failed() ? PictureShown::failed : PictureShown::drawn, still->pixelSize()};
}

int runPicture(const QString &path, AppState &state)
{
    QTextStream out(stdout), err(stderr);
    constexpr int pictureRounds = 5;
    const auto animation = AnimatedImageSupport::info(path);
    std::vector<double> shown, rise;
    QSize pixels;
    for (int i = 0; i < pictureRounds; ++i) {
        state.viewer().clearViewerPreview();
        // A fresh pane each round: a pane that shows the picture already would not decode it again.
        EditorPaneView pane(state, PaneSide::right);
        pane.resize(800, 700);
        pane.show();
        QCoreApplication::processEvents();
        ResidentSize::resetPeak();
        const qint64 before = ResidentSize::currentKilobytes();
        QElapsedTimer timer;
        timer.start();
        state.viewer().openViewerForFile(path);
        PictureShown seen;
        while ((seen = pictureShown(pane, animation.has_value())).state == PictureShown::waiting) {
            if (timer.elapsed() > 120000) {
                err << "the picture did not arrive\n";
                return 1;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        if (seen.state == PictureShown::failed) {
            err << "the picture shows its icon: it did not decode\n";
            return 1;
        }
        pane.repaint();
        shown.push_back(milliseconds(timer));
        rise.push_back(double(ResidentSize::peakKilobytes() - before) / 1024);
        pixels = seen.pixels;
    }
    std::sort(rise.begin(), rise.end());
    out << "picture: " << path << " (" << pixels.width() << "x" << pixels.height();
    if (animation)
        out << ", " << animation->frameCount << " frames, " << animation->formatLabel;
    out << ")\n";
    out << "open to picture drawn:      " << summary(shown) << "\n";
    out << QString::asprintf("resident size rise (peak):  median %7.1f MB   worst %7.1f MB", rise[rise.size() / 2],
                             rise.back())
        << "\n";
    out << pictureRounds << " rounds\n";
    Jobs::waitForIdle(std::chrono::seconds(10));
    return 0;
}

int runView(const QStringList &args)
{
    QTextStream out(stdout), err(stderr);
    if (args.size() != 1) {
        err << "usage: quorin-bench view FILE\n";
        return 2;
    }
    const QString path = QFileInfo(args[0]).absoluteFilePath();
    const auto head = RegularFile::head(path, Viewer::previewByteLimit);
    if (!head) {
        err << "not a readable regular file: " << path << "\n";
        return 1;
    }
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    AppState state;
    if (FilePreviewSupport::isImageFile(QFileInfo(path).fileName(), path))
        return runPicture(path, state);
    EditorPaneView pane(state, PaneSide::right);
    pane.resize(800, 700);
    pane.show();
    QCoreApplication::processEvents();

    Timings t;
    for (int i = 0; i <= rounds; ++i) {
        state.viewer().clearViewerPreview();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        state.viewer().openViewerForFile(path);
        const double open = milliseconds(timer);
        // Until the loaded text, not the empty one the open starts with, is in the document.
        while (state.viewer().previewLoadTask || !textViewOf(pane) || textViewOf(pane)->document()->isEmpty()) {
            if (timer.elapsed() > 10000) {
                err << "the text did not arrive: " << state.viewer().viewerSkipReason->value_or(QString()) << "\n";
                return 1;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const double shown = milliseconds(timer);

        QElapsedTimer decode;
        decode.start();
        try {
            TextDecoding::decode(*head, QFileInfo(path).size() > head->size());
        } catch (const TextDecoding::DecodeError &) {
        }
        const double decodeTime = milliseconds(decode);
        // Of the main thread's share, what putting the loaded text into the document takes.
        const QString text = state.editor().editorText;
        const bool markdown = ViewerTextLayout::isMarkdownName(path);
        ViewerPlainTextView scratch({});
        scratch.resize(pane.size());
        QElapsedTimer document;
        document.start();
        scratch.showText(text, markdown, state.uiFontSize());
        const double documentTime = milliseconds(document);
        if (i == 0)
            continue; // the first round warms caches and converters
        t.document.push_back(documentTime);
        t.open.push_back(open);
        t.shown.push_back(shown);
        t.decode.push_back(decodeTime);
    }
    out << "file: " << path << " (" << head->size() << " bytes read, "
        << state.editor().textEncodingLabel.get() << ", " << state.editor().editorText->size() << " UTF-16 units shown)\n";
    out << "open request (main thread): " << summary(t.open) << "\n";
    out << "decode of the head:         " << summary(t.decode) << "\n";
    out << "text into the document:     " << summary(t.document) << "\n";
    out << "open to text in the view:   " << summary(t.shown) << "\n";
    out << rounds << " rounds\n";
    Jobs::waitForIdle(std::chrono::seconds(10));
    return 0;
}

const BenchMode::Registration viewMode(QStringLiteral("view"),
                                       QStringLiteral("view FILE     the viewer opens a text file or a picture, still or animated: time until it is in the view"),
                                       runView, BenchMode::Needs::widgets);

} // namespace
