/*
 * Runs a list of items through a caller's work function on a bounded number of threads and prints
 * and counts the outcomes. Workers take the next index from a shared counter, wait for their share
 * of memory, and publish the file's turn in their slot while the work runs. The thread that called
 * run loops in watch, where it gives up files past their deadline, reports them in the worker's
 * stead and starts replacement threads. One mutex covers slots, reserved memory and printing, so a
 * file is reported by its worker or by the watcher, not by both.
 */
#include "mellarin-render/batch.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "mellarin-render/path_names.h"
#include "mellarin-render/run_report.h"

namespace mellarin {
namespace {

void drawBar(std::FILE* err, size_t done, size_t total) {
    constexpr size_t kWidth = 30;
    // Rounds down, so the bar is full at the last file: 3 of 4 gives 90 / 4 = 22 marks and 8
    // dashes. An empty batch shows a full bar instead of dividing by zero.
    const size_t filled = total == 0 ? kWidth : done * kWidth / total;
    std::string bar(filled, '#');
    bar.append(kWidth - filled, '-');
    std::fprintf(err, "\r\033[K[%s] %zu/%zu", bar.c_str(), done, total);
    std::fflush(err);
}

void eraseBar(std::FILE* err) {
    std::fputs("\r\033[K", err);
}

}  // namespace

// One per thread started. Held by pointer in slots_, so the address a worker keeps stays good
// while the vector grows.
struct BatchRun::Slot {
    std::thread thread;
    FileTurn* turn = nullptr;  // the file being worked on, or null
    size_t index = 0;
    SteadyTime started{};
};

BatchRun::BatchRun(std::vector<BatchItem> items, BatchOptions options, BatchWork work,
                   std::FILE* out, std::FILE* err)
    : items_(std::move(items)),
      options_(std::move(options)),
      work_(std::move(work)),
      out_(out),
      err_(err),
      start_(std::chrono::steady_clock::now()) {}

BatchRun::~BatchRun() {
    for (auto& slot : slots_) {
        if (slot->thread.joinable()) slot->thread.join();
    }
}

// The caller must hold lock_: the streams, the error strings and the slot are used here without
// taking it.
void BatchRun::report(const Slot& slot, bool ok, const FileResult& result) {
    const BatchItem& item = items_[slot.index];
    if (options_.progress) eraseBar(err_);
    ++done_;
    if (ok && result.skipped) ++skipped_;
    if (ok) {
        for (const std::string& warning : result.warnings) {
            std::fprintf(err_, "mellarin-render: %s: warning: %s\n",
                         displayName(item.input).c_str(), escapeControlCharacters(warning).c_str());
        }
        if (!result.line.empty()) std::fprintf(out_, "%s\n", result.line.c_str());
        // A closed output (a pipe into head, a full disk) ends the batch as an error instead
        // of going on unseen.
        if (std::fflush(out_) != 0 && output_error_.empty()) {
            output_error_ = std::strerror(errno);
            stopping_ = true;
        }
    } else {
        ++failed_;
        std::fprintf(err_, "mellarin-render: %s: %s\n", displayName(item.input).c_str(),
                     escapeControlCharacters(result.error).c_str());
    }
    if (options_.report != nullptr && report_error_.empty()) {
        ReportEntry entry;
        entry.input = item.input;
        entry.output = item.output;
        entry.status = !ok ? "failed" : result.skipped ? "skipped" : "ok";
        if (!ok) entry.error = result.error;
        if (ok && !result.skipped) entry.triangles = result.triangles;
        entry.milliseconds = std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - slot.started)
                                 .count();
        std::string why;
        if (!options_.report->write(entry, &why)) {
            report_error_ = why;
            stopping_ = true;
        }
    }
    if (options_.progress) drawBar(err_, done_.load(), items_.size());
}

void BatchRun::startSlot() {
    slots_.push_back(std::make_unique<Slot>());
    Slot* slot = slots_.back().get();
    slot->thread = std::thread(&BatchRun::worker, this, slot);
}

void BatchRun::worker(Slot* slot) {
    for (;;) {
        if (stopping_) return;
        // Each index goes to one thread. The counter runs past the end as workers find nothing
        // left.
        const size_t i = next_.fetch_add(1);
        if (i >= items_.size()) return;
        const uint64_t need_mb = options_.file_memory_mb ? options_.file_memory_mb(items_[i]) : 0;
        {
            // Waits for room in the memory beside the files running, in the order taken.
            std::unique_lock<std::mutex> hold(lock_);
            // A file larger than the whole budget still starts once nothing is reserved. With a
            // budget of 1000, 600 reserved and 500 needed, 1100 does not fit, so the worker sleeps
            // until a finishing file gives back its share.
            changed_.wait(hold, [&] {
                return stopping_ || reserved_mb_ == 0 || options_.memory_budget_mb == 0 ||
                       reserved_mb_ + need_mb <= options_.memory_budget_mb;
            });
            if (stopping_) return;
            reserved_mb_ += need_mb;
        }
        // The clock starts after the wait for memory, which therefore does not use up the file's
        // time.
        const auto now = std::chrono::steady_clock::now();
        const SteadyTime deadline =
            options_.file_deadline_seconds > 0
                ? now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(options_.file_deadline_seconds))
                : SteadyTime::max();
        // Lives for one pass of the loop; slot->turn must be cleared under the lock before it
        // goes, since watch follows that pointer.
        FileTurn turn(deadline, options_.file_deadline_seconds);
        {
            std::lock_guard<std::mutex> hold(lock_);
            slot->turn = &turn;
            slot->index = i;
            slot->started = now;
        }
        FileResult result;
        bool ok = false;
        try {
            ok = work_(items_[i], turn, &result);
        } catch (const std::exception& e) {
            result.error = std::string("internal error: ") + e.what();
        }
        std::lock_guard<std::mutex> hold(lock_);
        // A given-up file keeps its share reserved until its work returns here, so its replacement
        // may have to wait for that memory.
        reserved_mb_ -= need_mb;
        slot->turn = nullptr;
        changed_.notify_all();
        // A file given up at its deadline was reported then, and its place went to a new
        // thread: this one ends.
        if (turn.givenUp()) return;
        report(*slot, ok, result);
    }
}

void BatchRun::watch() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        size_t running = 0;
        const auto now = std::chrono::steady_clock::now();
        // By index: a given-up file's replacement is appended while going through them.
        for (size_t s = 0; s < slots_.size(); ++s) {
            Slot& slot = *slots_[s];
            FileTurn* turn = slot.turn;
            if (turn == nullptr || turn->givenUp()) continue;
            // When giveUp returns false the file still counts as running and its own worker
            // reports it.
            if (now >= turn->deadline() && turn->giveUp()) {
                FileResult result;
                result.error = turn->deadlineMessage();
                report(slot, false, result);
                if (!stopping_ && next_ < items_.size()) startSlot();
                continue;
            }
            ++running;
        }
        // After a stop, items not started leave done_ short of the total, so the end is then
        // judged by no file running.
        if (done_ == items_.size() || (stopping_ && running == 0)) return;
        // Releases the lock so that workers can report. The timeout lets a passed deadline be
        // noticed even if no file ends.
        changed_.wait_for(hold, std::chrono::milliseconds(50));
    }
}

BatchSummary BatchRun::run() {
    if (options_.progress) drawBar(err_, 0, items_.size());
    size_t threads = options_.jobs > 0 ? size_t(options_.jobs) : 1;
    if (threads > items_.size()) threads = items_.size();
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (size_t t = 0; t < threads; ++t) startSlot();
    }
    watch();
    std::vector<std::thread*> to_join;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;  // every file is done: threads waiting for memory leave
        changed_.notify_all();
        for (auto& slot : slots_) {
            if (slot->turn != nullptr && slot->turn->givenUp()) {
                // Still inside a render the library cannot interrupt: not waited for.
                slot->thread.detach();
                // The detached thread goes on using this object's items, work and lock, so the
                // object must outlive it; the count tells the caller.
                ++abandoned_;
            } else {
                to_join.push_back(&slot->thread);
            }
        }
    }
    // Joined without the lock, which a worker may still need before it can leave; holding it here
    // could deadlock.
    for (std::thread* t : to_join) t->join();
    std::lock_guard<std::mutex> hold(lock_);
    if (options_.progress) {
        eraseBar(err_);
        std::fflush(err_);
    }
    return countsSoFar();
}

BatchSummary BatchRun::stopAndSummarize() {
    stopping_ = true;
    // Kept locked once taken: the process exits next.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Gives up on the lock after 100 tries 10 ms apart, about a second.
        if (lock_.try_lock()) {
            if (options_.progress) {
                eraseBar(err_);
                std::fflush(err_);
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return countsSoFar();
}

BatchSummary BatchRun::countsSoFar() const {
    BatchSummary summary;
    // With 10 items, 7 done, 2 failed and 1 skipped, 4 count as rendered and 3 as not finished.
    const size_t done = done_, failed = failed_, skipped = skipped_;
    summary.failed = failed;
    summary.skipped = skipped;
    summary.rendered = done - failed - skipped;
    summary.jobs = options_.jobs;
    summary.not_finished = items_.size() - done;
    summary.abandoned = abandoned_;
    summary.output_error = output_error_;
    summary.report_error = report_error_;
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return summary;
}

std::string formatSummary(const BatchSummary& s) {
    char text[200];
    // The total leaves out skipped and unfinished files: 4 rendered and 2 failed read as 4 of 6.
    std::snprintf(text, sizeof text, "%zu of %zu files rendered, %zu failed, %.1f s", s.rendered,
                  s.rendered + s.failed, s.failed, s.seconds);
    std::string summary = text;
    if (s.skipped > 0) summary += ", " + std::to_string(s.skipped) + " skipped";
    if (s.not_finished > 0) summary += ", " + std::to_string(s.not_finished) + " not finished";
    return summary;
}

}  // namespace mellarin
