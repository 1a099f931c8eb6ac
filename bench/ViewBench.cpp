// `quorin-bench view FILE`: the viewer opens a text file as Return on it does; timed from the
// open request until its text is set in the document of the viewer pane's text view, and, of
// that, what the open request holds the main thread, what decoding the 64 KiB head takes (on a
// worker) and what setting the text into the document takes. The legacy code pages follow the
// user's languages (LANGUAGE=ja for Shift_JIS). A picture is timed until it is drawn fitted in
// the pane (an animated one: until its first frame is drawn, and until all its frames are
// decoded), any other
// preview (a movie, the generic preview) until it and all the open started have settled; both
// with how far the resident size rose during each open, the resident size after each open and
// the peak of all opens.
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
#include <functional>
#include <memory>
#include <optional>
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

// What a round waits for: whether the pane shows what the open makes yet, or why it never will;
// and the picture's size in pixels.
struct Shown {
    enum { waiting, drawn, failed } state = waiting;
    QSize pixels;
    QString failure;
    bool firstFrame = false; // an animation shows a frame, whether or not all are decoded
};

// A picture: drawn, or its icon because it did not decode. An animation is shown by the
// animation's view, which takes the still view's place once the viewer knows the frame count;
// until then the still view may stand in.
Shown pictureShown(EditorPaneView &pane, bool animated)
{
    const QString failure = QStringLiteral("the picture shows its icon: it did not decode");
    if (animated) {
        const StaticImagePreviewView *frames = pane.body()->animatedImage();
        if (!frames)
            return {};
        const bool some = frames->decodedFrameCount() > 0;
        if (frames->isLoading())
            return {Shown::waiting, {}, {}, some};
        return {some ? Shown::drawn : Shown::failed, frames->pixelSize(), failure, some};
    }
    const StillImagePreviewView *still = pane.body()->stillImage();
    if (!still || still->isLoading() || (!still->hasImage() && !still->failed()))
        return {};
    return {still->failed() ? Shown::failed : Shown::drawn, still->pixelSize(), failure};
}

// Any other preview (a movie, a PDF, the generic preview): placed, and everything the open started
// ended (the preview's picture, a movie's opening, the media label), also after the results of
// those that ended came in.
Shown previewShown(EditorPaneView &pane)
{
    const ViewerBody::Content content = pane.body()->content();
    if (content == ViewerBody::Content::none)
        return {};
    if (content == ViewerBody::Content::text)
        return {Shown::failed, {}, QStringLiteral("the viewer shows the file as text")};
    const auto idle = [] { return Jobs::waitForIdle(std::chrono::milliseconds(0)); };
    if (!idle())
        return {};
    QCoreApplication::processEvents();
    return {idle() ? Shown::drawn : Shown::waiting, {}, {}};
}

struct Opens {
    std::vector<double> first, shown, rise, resident; // ms; MB
    qint64 peak = 0;                           // KB
    QSize pixels;
};

// Five opens of the file in a fresh pane each (a pane that shows the file already would not read
// it again), each until `shown` says it is there; none when one failed.
std::optional<Opens> measureOpens(const QString &path, AppState &state,
                                  const std::function<Shown(EditorPaneView &)> &shown)
{
    QTextStream err(stderr);
    constexpr int opens = 5;
    Opens out;
    for (int i = 0; i < opens; ++i) {
        state.viewer().clearViewerPreview();
        EditorPaneView pane(state, PaneSide::right);
        pane.resize(800, 700);
        pane.show();
        QCoreApplication::processEvents();
        ResidentSize::resetPeak();
        const qint64 before = ResidentSize::currentKilobytes();
        QElapsedTimer timer;
        timer.start();
        state.viewer().openViewerForFile(path);
        Shown seen;
        std::optional<double> first;
        while ((seen = shown(pane)).state == Shown::waiting) {
            if (seen.firstFrame && !first) {
                pane.repaint();
                first = milliseconds(timer);
            }
            if (timer.elapsed() > 120000) {
                err << "the preview did not arrive\n";
                return std::nullopt;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        if (seen.state == Shown::failed) {
            err << seen.failure << "\n";
            return std::nullopt;
        }
        pane.repaint();
        out.shown.push_back(milliseconds(timer));
        if (seen.firstFrame)
            out.first.push_back(first.value_or(out.shown.back()));
        out.rise.push_back(double(ResidentSize::peakKilobytes() - before) / 1024);
        out.resident.push_back(double(ResidentSize::currentKilobytes()) / 1024);
        out.peak = std::max(out.peak, ResidentSize::peakKilobytes());
        out.pixels = seen.pixels;
    }
    return out;
}

void printOpens(QTextStream &out, const QString &what, Opens opens)
{
    if (!opens.first.empty())
        out << "open to first frame drawn:  " << summary(opens.first) << "\n";
    out << what << summary(opens.shown) << "\n";
    std::sort(opens.rise.begin(), opens.rise.end());
    out << QString::asprintf("resident size rise (peak):  median %7.1f MB   worst %7.1f MB",
                             opens.rise[opens.rise.size() / 2], opens.rise.back())
        << "\n";
    // A later open of the same file costs no more than the first: what one let go of, the next
    // takes again.
    out << "resident size when shown:  ";
    for (double each : opens.resident)
        out << QString::asprintf(" %.0f", each);
    out << QString::asprintf(" MB; peak of all opens %.0f MB", double(opens.peak) / 1024) << "\n";
    out << opens.shown.size() << " rounds\n";
}

int runPicture(const QString &path, AppState &state)
{
    QTextStream out(stdout);
    const auto animation = AnimatedImageSupport::info(path);
    const auto opens =
        measureOpens(path, state, [&](EditorPaneView &pane) { return pictureShown(pane, animation.has_value()); });
    if (!opens)
        return 1;
    out << "picture: " << path << " (" << opens->pixels.width() << "x" << opens->pixels.height();
    if (animation)
        out << ", " << animation->frameCount << " frames, " << animation->formatLabel;
    out << ")\n";
    printOpens(out, animation ? QStringLiteral("open to all frames decoded: ") : QStringLiteral("open to picture drawn:      "),
               *opens);
    Jobs::waitForIdle(std::chrono::seconds(10));
    return 0;
}

int runPreview(const QString &path, AppState &state)
{
    QTextStream out(stdout);
    const auto opens = measureOpens(path, state, previewShown);
    if (!opens)
        return 1;
    out << "preview: " << path << "\n";
    printOpens(out, QStringLiteral("open to preview settled:    "), *opens);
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
    if (FilePreviewSupport::kind(QFileInfo(path).fileName(), path) == ViewerContentKind::preview)
        return runPreview(path, state);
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
                                       QStringLiteral("view FILE     the viewer opens a text file, a picture, still or animated, or another preview: time until it is in the view"),
                                       runView, BenchMode::Needs::widgets);

} // namespace
