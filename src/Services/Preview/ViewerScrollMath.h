// Where the viewer's scroll keys move a view, as pure arithmetic on its vertical extent: by a line,
// by a page (the visible height less one line, at least one line), to the start or the end; and
// the fixed steps of a PDF (28 points a line, nine tenths of the view a page). Tiny moves are not
// made. Units are the view's own: pixels, or lines for a view that scrolls by lines.
#pragma once

#include <optional>

namespace ViewerScrollMath {

struct Extent {
    double top = 0;      // the offset shown at the top of the view
    double clip = 0;     // the visible height
    double document = 0; // the height of everything
};

double maximum(const Extent &extent);
// The new top, or none when the view is at that end already or the move would be too small.
std::optional<double> lineTarget(const Extent &extent, double lineHeight, int direction);
std::optional<double> pageTarget(const Extent &extent, double lineHeight, int direction);
std::optional<double> edgeTarget(const Extent &extent, bool start);

inline constexpr double pdfLineStep = 28;
double pdfPageStep(double clipHeight);
// The new top of a PDF view, kept within its document.
double pdfTarget(const Extent &extent, int direction, bool byPage);

} // namespace ViewerScrollMath
