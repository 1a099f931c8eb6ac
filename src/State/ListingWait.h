// How long a pane's new listing is waited for on the main thread before the pane shows
// "reading…" and takes the rows when they come: long enough that a quick local folder is in
// place in the same turn, without a flash; short enough that no key waits noticeably.
#pragma once

#include <chrono>

namespace ListingWait {

inline constexpr std::chrono::milliseconds standard{8};

std::chrono::milliseconds current();
// Tests: Jobs::waitUntilDone makes every listing arrive before the call that asked for it returns.
void setForTesting(std::chrono::milliseconds wait);

} // namespace ListingWait
