// The DOCX writer's own work against the whole write: the body text alone
// (blocks, inlines, relationships, numbering, footnotes) and the complete
// package (parts plus DEFLATE), best of five, on one Markdown file.
//   bench_docx_write FILE.md
#include <chrono>
#include <cstdio>
#include <string>

#include "docx/write.hpp"
#include "bench/bench_util.hpp"
#include "docx/write_state.hpp"
#include "markdown/read/read.hpp"
#include "src/resources.hpp"

namespace {

// Runs `f` five times and keeps the shortest wall time in seconds, so one slow run caused by other
// work on the machine does not count. The steady clock never jumps with clock adjustments, and the
// 1e30 start is replaced by the first run.
template <class F>
double best_of_five(F f) {
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillery;
    // The program exits with 2 when the arguments are wrong and with 1 when the Markdown read
    // fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_docx_write FILE.md\n");
        return 2;
    }
    const std::string md = quillery::bench::read_file(argv[1]);
    auto read = markdown::read_pandoc_markdown(md);
    if (!read) return 1;
    const ast::Pandoc& doc = read.value();
    src::NoMediaLookup none;
    size_t body_size = 0, package_size = 0;
    // Each run builds a fresh writer state, so footnotes from earlier runs do not pile up. The
    // body size is the block text plus every footnote's text.
    const double body = best_of_five([&] {
        docx::DocxWriterState state(none);
        std::string out;
        docx::write_docx_block_list(state, out, doc.blocks);
        body_size = out.size();
        for (const auto& f : state.footnotes) body_size += f.size();
    });
    // The package size stays 0 when the write fails.
    const double whole = best_of_five([&] {
        auto r = docx::write_docx_entry(doc, none);
        package_size = r ? r.value().size() : 0;
    });
    const double mb = static_cast<double>(md.size()) / 1e6;
    std::printf("input %.2f MB; body text %.2f MB; package %.2f MB\n", mb, body_size / 1e6, package_size / 1e6);
    std::printf("body only   %7.1f ms  %7.1f MB/s of input\n", body * 1e3, mb / body);
    std::printf("whole write %7.1f ms  %7.1f MB/s of input\n", whole * 1e3, mb / whole);
    // The writer's share is body time over whole time: a 40 ms body in a 160 ms write prints 25%.
    std::printf("writer's own share of the write: %.0f%% (the rest is parts and DEFLATE)\n", 100 * body / whole);
    return 0;
}
