// `quorin-bench media-open FILE [ROUNDS]`: a movie opened as the previews open it (the player's
// view, the media label and the poster each open it so), its packets read ahead of the probe
// and the probe run where the container does not state its tracks, against ffprobe's open and
// probe of its streams. Rounds alternate between the two; the figures are medians.
#include "BenchMode.h"
#include "ToolTiming.h"

#include "Services/Preview/MediaDemuxer.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int runMediaOpen(const QStringList &args)
{
    QTextStream out(stdout), err(stderr);
    const int rounds = args.size() == 2 ? args[1].toInt() : 5;
    if (args.isEmpty() || args.size() > 2 || rounds < 1) {
        err << "usage: quorin-bench media-open FILE [ROUNDS]\n";
        return 2;
    }
    const QString file = args.first();
    std::vector<double> ours, theirs;
    bool playable = false;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto demuxer = MediaDemuxer::open(file);
        if (!demuxer) {
            err << "not opened as a movie: " << file << "\n";
            return 1;
        }
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        playable = demuxer->picturesWithinLimit();
        const double tool = ToolTiming::milliseconds(QStringLiteral("ffprobe"),
                                                     {QStringLiteral("-v"), QStringLiteral("quiet"),
                                                      QStringLiteral("-show_streams"), QStringLiteral("--"), file});
        if (tool < 0) {
            err << "ffprobe failed on " << file << "\n";
            return 1;
        }
        theirs.push_back(tool);
    }
    out << "file: " << file << (playable ? "" : " (refused: pictures past the limit)") << "\n";
    out << QString::asprintf("ffprobe -show_streams   %10.1f ms\n", median(theirs));
    out << QString::asprintf("MediaDemuxer::open      %10.1f ms  (%.2f x ffprobe's time)\n", median(ours),
                             median(ours) / median(theirs));
    out << "median of " << rounds << " rounds each, " << ToolTiming::loadAverage() << "\n";
    return 0;
}

const BenchMode::Registration mediaOpenMode(
    QStringLiteral("media-open"),
    QStringLiteral("media-open FILE [ROUNDS]  a movie opened as the previews open it, against ffprobe -show_streams"),
    runMediaOpen);

} // namespace
