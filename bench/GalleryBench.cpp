// `quorin-bench gallery DIR`: a pane showing DIR opens the gallery in a view of a usual size;
// timed from G until every cell of the first screen shows its thumbnail (or its icon). Then the
// grid is scrolled a page at a time to the end: what each step holds the main thread tells that
// no picture is decoded there, and the time until the last screen is ready is noted too. How far
// the resident size rose during a round tells what the decodes held (a folder of huge pictures).
#include "BenchMode.h"
#include "ResidentSize.h"

#include "Features/Gallery/Gallery.h"
#include "Features/Gallery/GalleryThumbnails.h"
#include "Platform/JobRuntime.h"
#include "Platform/SettingsStore.h"
#include "Services/Preview/ImageThumbnailLoader.h"
#include "State/AppState.h"
#include "Views/Gallery/GalleryGridView.h"
#include "Views/Gallery/GalleryView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int rounds = 5;
constexpr int timeoutMs = 60000;

double milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

QString summary(std::vector<double> values)
{
    // A folder whose cells fit on one screen has no scroll steps.
    if (values.empty())
        return QStringLiteral("none");
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::min(values.size() - 1, size_t(q * double(values.size())))]; };
    return QString::asprintf("median %8.1f ms   p95 %8.1f ms   best %8.1f ms   worst %8.1f ms", at(0.5), at(0.95),
                             values.front(), values.back());
}

// Every cell in the viewport shows its picture: a thumbnail, an icon, or the icon of a failure.
bool screenReady(const GalleryGridView &grid)
{
    const int height = grid.viewport()->height();
    for (int index : grid.wantedCells()) {
        const QRect cell = grid.cellRect(index);
        if (cell.bottom() < 0 || cell.top() >= height)
            continue;
        if (grid.picture(index).kind == GalleryThumbCell::Picture::Kind::loading)
            return false;
    }
    return true;
}

bool waitForScreen(const GalleryGridView &grid)
{
    QElapsedTimer timer;
    timer.start();
    while (!screenReady(grid)) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

struct Round {
    double firstScreen = 0;
    double lastScreen = 0;
    std::vector<double> steps; // main-thread time of each scroll step
    double residentRise = 0;   // MB, the peak over the round against its start
    int cells = 0;
    int pages = 0;
    int images = 0;
};

std::optional<Round> runRound(const QString &folder, QTextStream &err)
{
    AppState state;
    state.navigate(FilerLocation::directory(folder), PaneSide::left);
    if (state.errorMessage->has_value()) {
        err << state.errorMessage->value() << "\n";
        return std::nullopt;
    }
    GalleryView view(state, PaneSide::left);
    view.resize(900, 700);
    view.show();
    QCoreApplication::processEvents();
    GalleryGridView &grid = *view.grid();

    Round round;
    ResidentSize::resetPeak();
    const qint64 residentBefore = ResidentSize::currentKilobytes();
    QElapsedTimer timer;
    timer.start();
    state.gallery().toggleGallery();
    QCoreApplication::processEvents();
    if (!waitForScreen(grid)) {
        err << "the first screen was not ready within " << timeoutMs / 1000 << " s\n";
        return std::nullopt;
    }
    round.firstScreen = milliseconds(timer);
    round.cells = int(state.gallery().galleryItems(PaneSide::left).size());
    for (int index : grid.wantedCells())
        if (grid.cellRect(index).top() < grid.viewport()->height() &&
            grid.picture(index).kind == GalleryThumbCell::Picture::Kind::image)
            ++round.images;

    // A page down at a time, as fast as the main thread takes it: each step is the scroll and the
    // painting of the new screen; the thumbnails come later from the workers.
    QScrollBar *bar = grid.verticalScrollBar();
    QElapsedTimer scrolling;
    scrolling.start();
    while (bar->value() < bar->maximum()) {
        QElapsedTimer step;
        step.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        grid.viewport()->repaint();
        QCoreApplication::processEvents();
        round.steps.push_back(milliseconds(step));
        ++round.pages;
    }
    if (!waitForScreen(grid)) {
        err << "the last screen was not ready within " << timeoutMs / 1000 << " s\n";
        return std::nullopt;
    }
    round.lastScreen = milliseconds(scrolling);
    round.residentRise = double(ResidentSize::peakKilobytes() - residentBefore) / 1024;
    return round;
}

int runGallery(const QStringList &args)
{
    QTextStream out(stdout), err(stderr);
    if (args.size() != 1) {
        err << "usage: quorin-bench gallery DIR\n";
        return 2;
    }
    const QString folder = QDir(args[0]).absolutePath();
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());

    std::vector<double> first, last, steps, rise;
    Round shown;
    for (int i = 0; i < rounds; ++i) {
        // A fresh state each round: the thumbnail cache lives for a session.
        const auto round = runRound(folder, err);
        if (!round)
            return 1;
        first.push_back(round->firstScreen);
        last.push_back(round->lastScreen);
        steps.insert(steps.end(), round->steps.begin(), round->steps.end());
        rise.push_back(round->residentRise);
        shown = *round;
        Jobs::waitForIdle(std::chrono::seconds(30));
    }
    out << "folder: " << folder << " (" << shown.cells << " cells with \"..\", " << shown.images
        << " thumbnails on the first screen, " << shown.pages << " pages)\n";
    out << "G to the first screen ready:     " << summary(first) << "\n";
    out << "scroll step (main thread):       " << summary(steps) << "\n";
    out << "scrolled to the end, last ready: " << summary(last) << "\n";
    std::sort(rise.begin(), rise.end());
    out << QString::asprintf("resident size rise in a round:   median %8.1f MB   worst %8.1f MB", rise[rise.size() / 2],
                             rise.back())
        << "\n";
    // For scale: one thumbnail made here, as a worker makes it. A scroll step far shorter than
    // this decoded nothing.
    std::vector<double> decodes;
    const QStringList pictures = QDir(folder).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"),
                                                         QStringLiteral("*.tif"), QStringLiteral("*.tiff")},
                                                        QDir::Files, QDir::Name);
    for (int i = 0; i < std::min<qsizetype>(rounds, pictures.size()); ++i) {
        QElapsedTimer decode;
        decode.start();
        ImageThumbnailLoader::fromFile(folder + QLatin1Char('/') + pictures[i], pictures[i]);
        decodes.push_back(milliseconds(decode));
    }
    if (!decodes.empty())
        out << "one thumbnail (for scale):       " << summary(decodes) << "\n";
    out << rounds << " rounds, a fresh session each, warm file cache\n";
    out.flush();
    return 0;
}

const BenchMode::Registration galleryMode(QStringLiteral("gallery"),
                                          QStringLiteral("gallery DIR   G on a folder of pictures: time until the first screen of thumbnails is ready"),
                                          runGallery, BenchMode::Needs::widgets);

} // namespace
