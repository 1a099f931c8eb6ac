// The bound of every wait of the tests on a condition, a signal or a helper process (a mount, a
// server, a probe, a tool). Load only ever makes what is awaited come later, and the suite runs
// on busy machines, on two cores and under the sanitizers: a wait ends as soon as its condition
// holds, and fails only at a bound that a hung process alone reaches. It lies under ctest's own
// limit of a test (--timeout 600), so that a hang is named by the wait that met it.
#pragma once

#include <chrono>

namespace HangBound {

inline constexpr int milliseconds = 300000;
inline constexpr std::chrono::milliseconds duration{milliseconds};

} // namespace HangBound
