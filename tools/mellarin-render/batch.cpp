#include "mellarin-render/batch.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace mellarin {
namespace {

void drawBar(std::FILE* err, size_t done, size_t total) {
    constexpr size_t kWidth = 30;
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

BatchSummary runBatch(const std::vector<BatchItem>& items, int jobs, bool progress,
                      const BatchWork& work, std::FILE* out, std::FILE* err) {
    const auto start = std::chrono::steady_clock::now();
    std::atomic<size_t> next{0};
    std::mutex print_lock;
    size_t done = 0, failed = 0;
    if (progress) drawBar(err, 0, items.size());

    auto worker = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= items.size()) return;
            std::string line, error;
            bool ok = false;
            try {
                ok = work(items[i], &line, &error);
            } catch (const std::exception& e) {
                error = std::string("internal error: ") + e.what();
            }
            std::lock_guard<std::mutex> hold(print_lock);
            if (progress) eraseBar(err);
            ++done;
            if (ok) {
                if (!line.empty()) std::fprintf(out, "%s\n", line.c_str());
                std::fflush(out);
            } else {
                ++failed;
                std::fprintf(err, "mellarin-render: %s: %s\n", items[i].input.c_str(),
                             error.c_str());
            }
            if (progress) drawBar(err, done, items.size());
        }
    };

    size_t threads = jobs > 0 ? size_t(jobs) : 1;
    if (threads > items.size()) threads = items.size();
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    if (progress) {
        eraseBar(err);
        std::fflush(err);
    }

    BatchSummary summary;
    summary.failed = failed;
    summary.rendered = done - failed;
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return summary;
}

std::string formatSummary(const BatchSummary& s) {
    char text[160];
    std::snprintf(text, sizeof text, "%zu of %zu files rendered, %zu failed, %.1f s", s.rendered,
                  s.rendered + s.failed, s.failed, s.seconds);
    return text;
}

}  // namespace mellarin
