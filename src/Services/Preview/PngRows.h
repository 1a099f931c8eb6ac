// A PNG read a row at a time and shrunk while it is read: the whole picture is never held, so a
// picture of any size decodes in the memory of its fitted copy and a few rows. Qt's own reader
// shrinks while reading only 8-bit colour PNGs that are not interlaced, and slowly; every other
// kind it decodes whole first, which its allocation limit refuses for big pictures.
// Blocking and stateless: for a worker thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <functional>

class QIODevice;

namespace PngRows {

// The picture read from the device's current position, each pixel of `target` the average of
// the source pixels it covers (interlaced pictures are sampled from their last pass, every other
// row). Null when the data is no PNG, is damaged or cut short, or `cancelled` says so between
// rows.
QImage decodeFitted(QIODevice &device, const QSize &target, const std::function<bool()> &cancelled = {});

// Whether libpng takes the data of this IHDR chunk: its sizes within libpng's limits (a million
// pixels a side), a known bit depth and colour type that go together, and known compression,
// filter and interlace methods. Reads nothing else; cheap.
bool acceptsHeader(const QByteArray &ihdr);

} // namespace PngRows
