#include "mellarin-render/file_turn.h"

namespace mellarin {

bool FileTurn::claimOutput() {
    int expected = kRunning;
    return state_.compare_exchange_strong(expected, kClaimed) || expected == kClaimed;
}

bool FileTurn::giveUp() {
    int expected = kRunning;
    return state_.compare_exchange_strong(expected, kGivenUp);
}

}  // namespace mellarin
