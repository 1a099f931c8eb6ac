// Pictures too big to hold, written a row at a time by libpng: every kind of PNG that Qt's
// reader would decode whole, at any size, with a left half and a right half of two colours, or
// of one colour at zlib's best compression, as small as a PNG of that size can be.
#pragma once

#include <QString>

namespace BigPicture {

enum class Kind { rgba8, grey8, palette, rgb16 };

struct Png {
    int width = 0;
    int height = 0;
    Kind kind = Kind::rgba8;
    bool interlaced = false;
    bool flat = false; // all black, compressed as tightly as zlib can
};

// Left half black, right half white (opaque), or all black; true when written.
bool writePng(const QString &path, const Png &spec);

// The peak resident size of this process since the last reset, in bytes (the kernel's own
// account); 0 when it cannot be read.
qint64 peakResidentBytes();
void resetPeakResident();

} // namespace BigPicture
