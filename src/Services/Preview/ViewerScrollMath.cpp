/*
 * Turns a scroll request into a new top offset, clamped between 0 and the furthest the document
 * can scroll. Line, page and edge moves end in moveTo, which answers none for a tiny change; the
 * PDF path clamps for itself and always returns a number.
 */
#include "Services/Preview/ViewerScrollMath.h"

#include <algorithm>
#include <cmath>

namespace ViewerScrollMath {

namespace {
// At an end within this much, a move towards it does nothing.
constexpr double endTolerance = 0.5;
// A move of this much or less is not made.
constexpr double smallestMove = 0.25;

std::optional<double> moveTo(const Extent &extent, double target)
{
    target = std::clamp(target, 0.0, maximum(extent));
    if (std::abs(target - extent.top) <= smallestMove)
        return std::nullopt;
    return target;
}
} // namespace

double maximum(const Extent &extent)
{
    // A document shorter than the view gives 0, which also keeps std::clamp's upper bound from
    // falling below its lower one.
    return std::max(extent.document - extent.clip, 0.0);
}

std::optional<double> lineTarget(const Extent &extent, double lineHeight, int direction)
{
    if (direction == 0 || lineHeight <= endTolerance)
        return std::nullopt;
    // From a top of 0.4, moveTo would still go to 0, as 0.4 exceeds smallestMove.
    if (direction < 0 && extent.top <= endTolerance)
        return std::nullopt;
    if (direction > 0 && extent.top >= maximum(extent) - endTolerance)
        return std::nullopt;
    return moveTo(extent, extent.top + lineHeight * direction);
}

std::optional<double> pageTarget(const Extent &extent, double lineHeight, int direction)
{
    // With lines of 20, a clip of 100 steps 80; a clip of 30 steps 20, not 10.
    const double step = std::max(extent.clip - lineHeight, lineHeight);
    if (direction == 0 || step <= endTolerance)
        return std::nullopt;
    return moveTo(extent, extent.top + step * direction);
}

std::optional<double> edgeTarget(const Extent &extent, bool start)
{
    return moveTo(extent, start ? 0 : maximum(extent));
}

double pdfPageStep(double clipHeight)
{
    return std::max(0.9 * clipHeight, 40.0);
}

double pdfTarget(const Extent &extent, int direction, bool byPage)
{
    const double amount = byPage ? pdfPageStep(extent.clip) : pdfLineStep;
    return std::clamp(extent.top + amount * direction, 0.0, maximum(extent));
}

} // namespace ViewerScrollMath
