// The text writers alone on one parsed tree: a Markdown file is read once
// (CommonMark), then each named writer writes the tree --runs times; the
// best time, MB/s of input and the heap peak the writer adds above the tree
// are printed, one JSON object per writer.
//   bench_text_write FILE.md [--runs N] [--writers html,latex,plain,rst,asciidoc]
// Under callgrind, --toggle-collect=run_writer counts the writer alone.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "asciidoc/asciidoc.hpp"
#include "bench/bench_util.hpp"
#include "html/write/write.hpp"
#include "latex/latex.hpp"
#include "markdown/read/read.hpp"
#include "rst/rst.hpp"
#include "text/plain.hpp"

// Live and peak heap bytes, counted by the global allocation functions
// (single-threaded use; relaxed atomics keep it well-defined anyway).
namespace {
std::atomic<size_t> g_live{0}, g_peak{0};

void* counted_alloc(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const size_t live = g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    if (live > g_peak.load(std::memory_order_relaxed)) g_peak.store(live, std::memory_order_relaxed);
    return p;
}
void counted_free(void* p) {
    if (!p) return;
    g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

void* operator new(size_t n) { return counted_alloc(n); }
void* operator new[](size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

namespace {

using namespace quillery;

// Not inlined, so that callgrind can collect exactly this call.
__attribute__((noinline)) std::string run_writer(std::string_view name, const ast::Pandoc& doc) {
    if (name == "html") {
        std::string out;
        html::write_html_default(out, doc);
        return out;
    }
    if (name == "latex") return latex::document_to_latex(doc);
    if (name == "plain") return text::document_to_plain(doc);
    if (name == "rst") return rst::document_to_rst(doc);
    if (name == "asciidoc") return asciidoc::document_to_asciidoc(doc);
    std::fprintf(stderr, "unknown writer %.*s\n", static_cast<int>(name.size()), name.data());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string path, writers = "html,latex,plain,rst,asciidoc";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--writers" && i + 1 < argc) writers = argv[++i];
        else path = argv[i];
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: bench_text_write FILE.md [--runs N] [--writers html,latex,...]\n");
        return 2;
    }
    const std::string md = quillery::bench::read_file(path);
    auto read = markdown::read_commonmark(md);
    if (!read) return 1;
    const ast::Pandoc& doc = read.value();
    size_t start = 0;
    while (start <= writers.size()) {
        size_t comma = writers.find(',', start);
        if (comma == std::string::npos) comma = writers.size();
        const std::string name = writers.substr(start, comma - start);
        start = comma + 1;
        double best = 1e30;
        size_t out_size = 0, peak = 0;
        for (int r = 0; r < runs; ++r) {
            const size_t base = g_live.load();
            g_peak.store(base);
            const auto t0 = std::chrono::steady_clock::now();
            {
                const std::string out = run_writer(name, doc);
                out_size = out.size();
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            best = std::min(best, s);
            peak = std::max(peak, g_peak.load() - base);
        }
        std::printf("{\"writer\": \"%s\", \"in\": %zu, \"out\": %zu, \"s\": %.6f, \"peak_bytes\": %zu}\n", name.c_str(),
                    md.size(), out_size, best, peak);
        std::fflush(stdout);
    }
    return 0;
}
