// The reStructuredText and AsciiDoc writers against the HTML writer on one
// parsed Markdown document: user-space instructions (counted around the
// writer call alone, so machine load does not blur them) and best-of-N time.
// Where the kernel gives no counter (virtual machines), count with callgrind:
//   valgrind --tool=callgrind --toggle-collect='quillery::rst::document_to_rst*'
//            bench_text_writers FILE.md 1 rst
//   bench_text_writers FILE.md [RUNS] [html|rst|asciidoc ...]
// With --dump, writes every document of the JSON files given in the
// reStructuredText, AsciiDoc, LaTeX and plain-text writers, each in three
// wrap modes, to standard output, to compare the outputs of two builds
// byte for byte:
//   bench_text_writers --dump FILE.json ...
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asciidoc/asciidoc.hpp"
#include "bench/bench_util.hpp"
#include "ast/json.hpp"
#include "html/write/write.hpp"
#include "latex/latex.hpp"
#include "markdown/read/read.hpp"
#include "rst/rst.hpp"
#include "text/plain.hpp"

namespace {

// A user-space instruction counter for this thread; -1 when the kernel
// refuses one (the figures are then times alone).
int open_counter() {
    perf_event_attr a;
    std::memset(&a, 0, sizeof a);
    a.type = PERF_TYPE_HARDWARE;
    a.size = sizeof a;
    a.config = PERF_COUNT_HW_INSTRUCTIONS;
    a.disabled = 1;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
}

int dump(int argc, char** argv) {
    using namespace quillery;
    for (int i = 2; i < argc; ++i) {
        auto doc = ast::read_json(quillery::bench::read_file(argv[i]));
        if (!doc) {
            std::printf("== %s: unreadable\n", argv[i]);
            continue;
        }
        const ast::WrapMode modes[] = {ast::WrapMode::preserve(), ast::WrapMode::automatic(72),
                                       ast::WrapMode::automatic(17)};
        for (const auto& mode : modes) {
            std::printf("== %s rst %d %llu\n", argv[i], static_cast<int>(mode.kind),
                        static_cast<unsigned long long>(mode.columns));
            const std::string r = rst::write_rst(doc.value(), mode);
            std::fwrite(r.data(), 1, r.size(), stdout);
            std::printf("== %s asciidoc %d %llu\n", argv[i], static_cast<int>(mode.kind),
                        static_cast<unsigned long long>(mode.columns));
            const std::string a = asciidoc::write_asciidoc(doc.value(), mode);
            std::fwrite(a.data(), 1, a.size(), stdout);
            for (const bool highlight : {false, true}) {
                std::printf("== %s latex %d %llu %d\n", argv[i], static_cast<int>(mode.kind),
                            static_cast<unsigned long long>(mode.columns), highlight);
                const std::string l = latex::write_latex(doc.value().blocks, mode, highlight);
                std::fwrite(l.data(), 1, l.size(), stdout);
            }
            const std::optional<uint64_t> columns =
                mode.kind == ast::WrapMode::Kind::Auto ? std::optional<uint64_t>(mode.columns) : std::nullopt;
            for (const bool preserve : {false, true}) {
                std::printf("== %s plain %d %llu %d\n", argv[i], static_cast<int>(mode.kind),
                            static_cast<unsigned long long>(mode.columns), preserve);
                const std::string t = text::write_plain(doc.value().blocks, columns, preserve);
                std::fwrite(t.data(), 1, t.size(), stdout);
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillery;
    if (argc >= 2 && std::string_view(argv[1]) == "--dump") return dump(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_text_writers FILE.md [RUNS] [html|rst|asciidoc ...]\n");
        return 2;
    }
    const std::string md = quillery::bench::read_file(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<std::string> writers;
    for (int i = 3; i < argc; ++i) writers.emplace_back(argv[i]);
    if (writers.empty()) writers = {"html", "rst", "asciidoc"};
    auto parsed = markdown::read_commonmark(md);
    if (!parsed) return 1;
    const ast::Pandoc& doc = parsed.value();
    const int fd = open_counter();
    std::printf("%-9s %10s %8s %8s %14s %8s\n", "writer", "out MB", "ms", "MB/s", "instructions", "vs html");
    uint64_t html_ins = 0;
    for (const std::string& w : writers) {
        double best = 1e30;
        uint64_t ins = UINT64_MAX;
        size_t size = 0;
        for (int r = 0; r < runs; ++r) {
            if (fd >= 0) {
                ioctl(fd, PERF_EVENT_IOC_RESET, 0);
                ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
            }
            const auto t0 = std::chrono::steady_clock::now();
            std::string out;
            if (w == "html") html::write_html_default(out, doc);
            else if (w == "rst") out = rst::document_to_rst(doc);
            else if (w == "asciidoc") out = asciidoc::document_to_asciidoc(doc);
            else return 2;
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (fd >= 0) {
                ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
                uint64_t n = 0;
                if (::read(fd, &n, sizeof n) == sizeof n && n < ins) ins = n;
            }
            size = out.size();
            best = std::min(best, s);
        }
        if (w == "html") html_ins = ins;
        const double mb = static_cast<double>(md.size()) / 1e6;
        const std::string count = fd >= 0 ? std::to_string(ins) : "n/a";
        const std::string ratio =
            fd >= 0 && html_ins ? std::to_string(static_cast<double>(ins) / static_cast<double>(html_ins)).substr(0, 5) : "-";
        std::printf("%-9s %10.2f %8.1f %8.1f %14s %8s\n", w.c_str(), static_cast<double>(size) / 1e6, best * 1e3,
                    mb / best, count.c_str(), ratio.c_str());
    }
    return 0;
}
