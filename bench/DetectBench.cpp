// `quorin-bench detect FILE`: the encoding label of the file's 64 KiB preview head and how long
// detecting and decoding it takes.
#include "BenchMode.h"

#include "Services/Text/TextDecoding.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace {

int runDetectBench(const QStringList &arguments)
{
    QTextStream out(stdout), err(stderr);
    if (arguments.size() != 1) {
        err << "usage: quorin-bench detect FILE\n";
        return 2;
    }
    QFile file(arguments.first());
    if (!file.open(QIODevice::ReadOnly)) {
        err << "cannot open " << file.fileName() << ": " << file.errorString() << "\n";
        return 1;
    }
    // The same head the viewer reads.
    const QByteArray head = file.read(65536);
    // Tells the decoder whether the head was cut from a longer file, where a character may be
    // split at the end: a 100 KiB file gives true, a 10 KiB one false.
    const bool partial = head.size() < file.size();

    constexpr int runs = 200;
    std::vector<qint64> nanoseconds;
    nanoseconds.reserve(runs);
    QString label;
    qsizetype characters = 0;
    // The bound is inclusive: 201 passes with the first left out give the 200 stored times.
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // A failure is caught inside the timed pass, so undecodable input still yields a label and
        // a median; the character count then stays 0.
        try {
            const DecodedText decoded = TextDecoding::decode(head, partial);
            label = decoded.encodingLabel;
            characters = decoded.text.size();
        } catch (const TextDecoding::DecodeError &) {
            label = QStringLiteral("(decoding failed)");
        }
        if (i > 0) // the first run warms the converters up
            nanoseconds.push_back(timer.nsecsElapsed());
    }
    std::sort(nanoseconds.begin(), nanoseconds.end());
    out << label << "\n";
    out << "bytes: " << head.size() << ", UTF-16 units: " << characters << ", runs: " << runs << "\n";
    // With 200 sorted times this takes index 100, the upper of the two middle ones, and turns
    // nanoseconds into microseconds.
    out << QString::number(nanoseconds[nanoseconds.size() / 2] / 1000.0, 'f', 1) << " us (median)\n";
    return 0;
}

} // namespace

static const BenchMode::Registration detectMode(
    QStringLiteral("detect"), QStringLiteral("detect FILE   encoding label of a file's preview head; time to detect and decode it"),
    runDetectBench);
