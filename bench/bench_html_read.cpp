// The HTML reader's phases without Python: source rewriting, the scan
// before parsing, the parse, the whole read (which repeats the first three)
// and the JSON text of the tree, each the best of several runs, with the
// heap each leaves in use.
//
//     build/bench/bench_html_read FILE.html [rounds]
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ast/json.hpp"
#include "bench/bench_util.hpp"
#include "html/read/dom.hpp"
#include "html/read/read.hpp"
#include "html/read/read_internal.hpp"

namespace {

// Returns seconds on the steady clock; only differences between two calls are used.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Returns the heap bytes in use, from glibc's mallinfo2: ordinary chunks plus blocks mapped on
// their own. The difference between two calls is what a phase leaves allocated.
size_t heap() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Counts the bytes of JSON text without storing them, so the JSON timing does not include growing
// an output string.
class CountingSink final : public quillery::ast::JsonSink {
public:
    void append(std::string_view piece) override { size += piece.size(); }
    size_t size = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_html_read FILE.html [rounds]\n");
        return 2;
    }
    const std::string input = quillery::bench::read_file(argv[1]);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const double mb = static_cast<double>(input.size()) / 1e6;
    using namespace quillery::html;
    // Every time starts at 1e9 so that the first round's value replaces it through min.
    double t_scan = 1e9, t_rewrite = 1e9, t_prepare = 1e9, t_parse = 1e9, t_read = 1e9, t_json = 1e9;
    size_t dom_heap = 0, tree_heap = 0, out_size = 0;
    for (int r = 0; r < rounds; ++r) {
        {
            double a = now();
            auto plain = detail::prepare_for_parsing(input, false);
            t_scan = std::min(t_scan, now() - a);
        }
        double t0 = now();
        std::string source = rewrite_html_source(input);
        double t1 = now();
        auto prepared = detail::prepare_for_parsing(source, true);
        double t2 = now();
        if (prepared.refusal) {
            std::fprintf(stderr, "refused: %s\n", prepared.refusal->display().c_str());
            return 1;
        }
        // The baseline is taken after preparing, and the DOM heap is read before the parsed
        // document leaves scope, so it holds only what the parsed document keeps.
        size_t h0 = heap();
        double t3 = now();
        {
            // Parses the prepared text when preparing produced one, and the rewritten source
            // otherwise.
            std::string_view text = prepared.text.empty() ? std::string_view(source) : prepared.text;
            dom::ParsedDocument parsed(text, std::move(prepared.renamed), std::move(prepared.hidden), source.size());
            if (!parsed.text_restored()) std::fprintf(stderr, "markers not restored\n");
            double t4 = now();
            dom_heap = heap() - h0;
            t_parse = std::min(t_parse, t4 - t3);
        }
        t_rewrite = std::min(t_rewrite, t1 - t0);
        t_prepare = std::min(t_prepare, t2 - t1);
        // Releases the rewritten source's buffer before the baseline for the whole read is taken.
        source.clear();
        source.shrink_to_fit();
        size_t h1 = heap();
        double t5 = now();
        auto doc = read_html_default(input);
        double t6 = now();
        tree_heap = heap() - h1;
        CountingSink sink;
        // The read's document is moved into the JSON writer, so the JSON time covers a writer that
        // takes the tree.
        quillery::ast::write_json_consuming(std::move(doc).value(), sink);
        double t7 = now();
        out_size = sink.size;
        t_read = std::min(t_read, t6 - t5);
        t_json = std::min(t_json, t7 - t6);
    }
    // The conversion time is the whole read minus its three phases: a 100 ms read with 10 ms
    // rewrite, 5 ms prepare and 40 ms parse leaves 45 ms. Each term is a best-of-rounds value, and
    // the terms may come from different rounds.
    double rest = t_read - t_rewrite - t_prepare - t_parse;
    std::printf("input %.1f MB; best of %d (wall)\n", mb, rounds);
    std::printf("rewrite  %7.1f ms  (rounds %d)\nprepare  %7.1f ms  (%.1f ms hiding no text)\nparse    %7.1f ms  (%.1f MB/s alone)\nconvert  %7.1f ms  (read minus the three above)\n"
                "read     %7.1f ms  (%.1f MB/s)\njson     %7.1f ms\nread+json %6.1f ms  (%.1f MB/s)\n",
                t_rewrite * 1e3, rounds, t_prepare * 1e3, t_scan * 1e3, t_parse * 1e3, mb / t_parse, rest * 1e3, t_read * 1e3,
                mb / t_read, t_json * 1e3, (t_read + t_json) * 1e3, mb / (t_read + t_json));
    // Rewrites the input once more, outside the timings, only to report whether the rewriting
    // changes it.
    std::printf("the rewriting %s the text\n", rewrite_html_source(input) == input ? "keeps" : "changes");
    // The heap figures come from the last round. Each ratio is megabytes over input megabytes: a
    // 30 MB DOM on a 10 MB input prints 3.0x.
    std::printf("heap: DOM %.1f MB (%.1fx input), tree %.1f MB (%.1fx), JSON %.1f MB\n", dom_heap / 1e6,
                dom_heap / 1e6 / mb, tree_heap / 1e6, tree_heap / 1e6 / mb, out_size / 1e6);
}
