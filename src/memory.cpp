#include "src/memory.hpp"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace quillery::src {
namespace {

// A conversion that handled fewer bytes leaves too little behind to matter.
constexpr size_t kTrimAfterBytes = size_t{4} << 20;
// Pause after the last conversion before memory goes back: long enough for
// a loop of conversions to keep its memory, short enough to look immediate.
constexpr auto kTrimDelay = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

// One per process, never destroyed: its thread may still wait when the
// process exits.
struct Trimmer {
    std::mutex m;
    std::condition_variable cv;
    int active = 0;
    bool pending = false;
    Clock::time_point due;
    pid_t pid = getpid();

    void run() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [&] { return pending; });
            if (active > 0) {
                cv.wait(lock);  // the running conversion's end sets a new time
                continue;
            }
            if (Clock::now() < due) {
                cv.wait_until(lock, due);
                continue;
            }
            pending = false;
            lock.unlock();
            malloc_trim(0);
            lock.lock();
        }
    }
};

std::atomic<Trimmer*> g_trimmer{nullptr};

// The process's trimmer, started on first use, and again in a forked child,
// where the parent's thread did not come along.
Trimmer* trimmer() {
    Trimmer* t = g_trimmer.load(std::memory_order_acquire);
    if (t && t->pid == getpid()) return t;
    auto* fresh = new Trimmer;
    if (!g_trimmer.compare_exchange_strong(t, fresh, std::memory_order_acq_rel)) {
        delete fresh;
        return t;
    }
    try {
        std::thread([fresh] { fresh->run(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: trim right away instead.
        g_trimmer.store(nullptr, std::memory_order_release);
        return nullptr;
    }
    return fresh;
}

}  // namespace

Working::Working() {
    if (Trimmer* t = trimmer()) {
        std::lock_guard<std::mutex> lock(t->m);
        ++t->active;
    }
}

Working::~Working() {
    Trimmer* t = g_trimmer.load(std::memory_order_acquire);
    if (!t || t->pid != getpid()) {
        if (bytes_ >= kTrimAfterBytes) malloc_trim(0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(t->m);
        if (t->active > 0) --t->active;
        if (bytes_ >= kTrimAfterBytes || t->pending) {
            t->pending = true;
            t->due = Clock::now() + kTrimDelay;
        }
    }
    t->cv.notify_one();
}

}  // namespace quillery::src
