// Pictures too big to hold, written a row at a time by libpng: every kind of PNG that Qt's
// reader would decode whole, at any size, with a left half and a right half of two colours.
#pragma once

#include <QString>

namespace BigPicture {

enum class Kind { rgba8, grey8, palette, rgb16 };

struct Png {
    int width = 0;
    int height = 0;
    Kind kind = Kind::rgba8;
    bool interlaced = false;
};

// Left half black, right half white (opaque); true when written.
bool writePng(const QString &path, const Png &spec);

// The peak resident size of this process since the last reset, in bytes (the kernel's own
// account); 0 when it cannot be read.
qint64 peakResidentBytes();
void resetPeakResident();

} // namespace BigPicture
