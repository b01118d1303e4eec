#include "src/memory.hpp"

#include <malloc.h>

#include <atomic>

namespace quillery::src {
namespace {

// A conversion that handled fewer bytes leaves too little behind to matter,
// and trimming after every small call would cost more than it returns.
constexpr size_t kTrimAfterBytes = size_t{4} << 20;

std::atomic<int> g_running{0};
// Set by a big conversion, cleared by whoever trims.
std::atomic<bool> g_owed{false};

}  // namespace

Working::Working() { g_running.fetch_add(1, std::memory_order_relaxed); }

Working::~Working() {
    if (!finished_) {
        // Failed conversions free their memory too.
        if (bytes_ >= kTrimAfterBytes || out_of_memory_) g_owed.store(true, std::memory_order_relaxed);
        g_running.fetch_sub(1, std::memory_order_acq_rel);
    }
}

bool Working::finish() {
    if (finished_) return false;
    finished_ = true;
    if (bytes_ >= kTrimAfterBytes || out_of_memory_) g_owed.store(true, std::memory_order_relaxed);
    const bool last = g_running.fetch_sub(1, std::memory_order_acq_rel) == 1;
    return last && g_owed.exchange(false, std::memory_order_acq_rel);
}

// glibc hands back the free memory inside every arena and the main arena's
// top, but not the tops of threads' arenas: those go back only past the
// trim threshold, a setting of the whole process left to the program.
void return_freed_memory() { malloc_trim(0); }

bool running_alone() { return g_running.load(std::memory_order_acquire) == 1; }

void return_freed_memory_while_alone() {
    if (running_alone()) malloc_trim(0);
}

}  // namespace quillery::src
