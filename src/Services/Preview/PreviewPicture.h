// The picture of the viewer's generic preview, for a file no other preview view takes: the
// file itself when Qt reads it as an image, the first page of a PDF, or a frame from the start of
// a video; none when there is nothing to draw (the preview then shows the type icon, name, type
// and size). Scaled down to at most `longestSide` pixels. Only regular files are read.
// Blocking: for a worker. Never throws.
#pragma once

#include <QImage>
#include <QString>
#include <functional>

namespace PreviewPicture {

QImage render(const QString &path, int longestSide);

// The first decodable frame of the first video track, turned as the track is shown.
QImage videoFrame(const QString &path, int longestSide);
// The first page of a PDF on white.
QImage pdfFirstPage(const QString &path, int longestSide);

// Tests: runs `gate` on the worker before each picture is rendered (a test holds it there to watch
// the window while the picture is made); an empty one takes the gate away.
void gateForTesting(std::function<void()> gate);

} // namespace PreviewPicture
