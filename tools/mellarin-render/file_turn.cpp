/*
 * Lets claimOutput and giveUp compete for one atomic state: whichever moves it out of kRunning
 * first wins, and the other returns false.
 */
#include "mellarin-render/file_turn.h"

#include <cstdio>

namespace mellarin {

bool FileTurn::claimOutput() {
    int expected = kRunning;
    // A failed exchange loads the current state into expected, so claiming twice still succeeds.
    return state_.compare_exchange_strong(expected, kClaimed) || expected == kClaimed;
}

std::string FileTurn::deadlineMessage() const {
    char text[96];
    std::snprintf(text, sizeof text, "gave up after the deadline of %g s for one file", seconds_);
    return text;
}

bool FileTurn::giveUp() {
    int expected = kRunning;
    return state_.compare_exchange_strong(expected, kGivenUp);
}

}  // namespace mellarin
