#include "src/memory.hpp"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillery::src {
namespace {

using Clock = std::chrono::steady_clock;

// A conversion that handled fewer bytes leaves too little behind to matter,
// and trimming after every small call would cost more than it returns.
constexpr size_t kTrimAfterBytes = size_t{4} << 20;
// A conversion that starts this soon after a big one ended is part of a run
// of conversions: handing the memory back between them would only make the
// next one fault all its pages in again.
constexpr Clock::duration kBurstGap = std::chrono::seconds(1);
// During a run, the memory goes back once no conversion has ended for this
// long.
constexpr Clock::duration kBurstTrimDelay = std::chrono::milliseconds(500);

std::atomic<int> g_running{0};
// Set by a big conversion, cleared by whoever trims.
std::atomic<bool> g_owed{false};
// When the last big conversion ended (steady-clock ticks; 0: none yet).
std::atomic<Clock::rep> g_last_big_end{0};

// The thread that trims after a run of conversions. Never destroyed: it may
// still wait while the process exits.
struct Trimmer {
    std::mutex mutex;
    std::condition_variable wake;
    Clock::time_point deadline{};
    bool pending = false;
    bool started = false;
};
std::atomic<Trimmer*> g_trimmer{nullptr};
std::once_flag g_fork_hook;

void trim_now() { malloc_trim(0); }

void trimmer_loop(Trimmer* t) {
    std::unique_lock lock(t->mutex);
    while (true) {
        if (!t->pending) {
            t->wake.wait(lock);
            continue;
        }
        if (t->wake.wait_until(lock, t->deadline) != std::cv_status::timeout || Clock::now() < t->deadline) continue;
        t->pending = false;
        // A conversion still running keeps the debt; the last one to end
        // settles it.
        if (g_running.load(std::memory_order_acquire) != 0) continue;
        if (!g_owed.exchange(false, std::memory_order_acq_rel)) continue;
        lock.unlock();
        trim_now();
        lock.lock();
    }
}

// A forked child has none of the parent's threads, nor its conversions.
void after_fork_in_child() {
    g_trimmer.store(nullptr, std::memory_order_relaxed);
    g_running.store(0, std::memory_order_relaxed);
}

// Asks the trimmer thread to trim after kBurstTrimDelay; false when it
// cannot run (then the caller trims at once).
bool trim_later() {
    std::call_once(g_fork_hook, [] { pthread_atfork(nullptr, nullptr, after_fork_in_child); });
    Trimmer* t = g_trimmer.load(std::memory_order_acquire);
    if (!t) {
        auto* fresh = new Trimmer;
        if (g_trimmer.compare_exchange_strong(t, fresh, std::memory_order_acq_rel)) t = fresh;
        else delete fresh;
    }
    std::lock_guard lock(t->mutex);
    if (!t->started) {
        try {
            std::thread(trimmer_loop, t).detach();
        } catch (...) {
            return false;
        }
        t->started = true;
    }
    t->deadline = Clock::now() + kBurstTrimDelay;
    t->pending = true;
    t->wake.notify_one();
    return true;
}

}  // namespace

Working::Working() : start_(Clock::now().time_since_epoch().count()) {
    g_running.fetch_add(1, std::memory_order_relaxed);
}

Working::~Working() {
    if (!finished_) {
        // Failed conversions free their memory too.
        if (bytes_ >= kTrimAfterBytes) g_owed.store(true, std::memory_order_relaxed);
        g_running.fetch_sub(1, std::memory_order_acq_rel);
    }
}

bool Working::finish() {
    if (finished_) return false;
    finished_ = true;
    const bool big = bytes_ >= kTrimAfterBytes;
    if (big) g_owed.store(true, std::memory_order_relaxed);
    const Clock::rep last_big_end = g_last_big_end.load(std::memory_order_relaxed);
    if (big) g_last_big_end.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    const bool last = g_running.fetch_sub(1, std::memory_order_acq_rel) == 1;
    if (!last || !g_owed.load(std::memory_order_acquire)) return false;
    const bool in_burst = last_big_end != 0 && Clock::duration(start_ - last_big_end) < kBurstGap;
    if (in_burst && trim_later()) return false;
    return g_owed.exchange(false, std::memory_order_acq_rel);
}

void return_freed_memory() { trim_now(); }

}  // namespace quillery::src
