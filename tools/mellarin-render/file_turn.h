// One file's turn in a run: its deadline, and the moment its picture is committed, after
// which a deadline no longer gives it up. Shared by the batch, which watches the deadline, and
// the file's work, which checks it between steps and claims the output before writing.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace mellarin {

using SteadyTime = std::chrono::steady_clock::time_point;

// One file's turn, as its work sees it.
class FileTurn {
  public:
    // seconds: the limit the deadline stands for, for messages.
    FileTurn(SteadyTime deadline, double seconds) : deadline_(deadline), seconds_(seconds) {}
    // SteadyTime::max() when there is none.
    SteadyTime deadline() const { return deadline_; }
    // "gave up after the deadline of 15 s for one file"
    std::string deadlineMessage() const;
    // Called right before the picture is put in place: true when it may be, and from then on
    // the file is no longer given up at its deadline; false when it was given up already.
    bool claimOutput();
    // For the batch: gives the file up unless its output was claimed; true when it did.
    bool giveUp();
    bool givenUp() const { return state_.load() == kGivenUp; }

  private:
    static constexpr int kRunning = 0, kClaimed = 1, kGivenUp = 2;
    SteadyTime deadline_;
    double seconds_;
    std::atomic<int> state_{kRunning};
};

}  // namespace mellarin
