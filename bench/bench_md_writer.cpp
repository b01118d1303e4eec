// The Markdown writer alone on one tree read from a JSON document (convert a
// book to "json" first, from Markdown or HTML): each named flavour writes the
// tree --runs times; best time and output size printed, one JSON object per
// flavour. Under callgrind, --toggle-collect=run_writer counts the writer
// alone:
//   bench_md_writer FILE.json [--runs N] [--flavours gfm,commonmark,markdown,cell,cell72]
// With --dump, writes every document of the JSON files given in every
// flavour and wrap width to standard output, to compare the outputs of two
// builds byte for byte:
//   bench_md_writer --dump FILE.json ...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "bench/bench_util.hpp"
#include "markdown/write/write.hpp"

namespace {

using namespace quillery;

// Not inlined, so that callgrind can collect exactly this call.
__attribute__((noinline)) std::string run_writer(std::string_view name, const ast::Pandoc& doc) {
    if (name == "gfm") return markdown::write_gfm(doc);
    if (name == "commonmark") return markdown::write_commonmark(doc);
    if (name == "markdown") return markdown::write_pandoc_markdown(doc);
    if (name == "cell") return markdown::write_cell_markdown(doc);
    if (name.starts_with("cell")) {
        return markdown::write_cell_markdown_wrapped(doc, std::strtoull(std::string(name.substr(4)).c_str(), nullptr, 10));
    }
    std::fprintf(stderr, "unknown flavour %.*s\n", static_cast<int>(name.size()), name.data());
    std::exit(2);
}

int dump(int argc, char** argv) {
    const char* flavours[] = {"gfm", "commonmark", "markdown", "cell", "cell72", "cell17", "cell1"};
    for (int i = 2; i < argc; ++i) {
        auto doc = ast::read_json(bench::read_file(argv[i]));
        if (!doc) {
            std::printf("== %s: unreadable\n", argv[i]);
            continue;
        }
        for (const char* f : flavours) {
            std::printf("== %s %s\n", argv[i], f);
            const std::string out = run_writer(f, doc.value());
            std::fwrite(out.data(), 1, out.size(), stdout);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--dump") return dump(argc, argv);
    std::string path, flavours = "gfm,commonmark,markdown";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--flavours" && i + 1 < argc) flavours = argv[++i];
        else path = argv[i];
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: bench_md_writer FILE.json [--runs N] [--flavours gfm,commonmark,...]\n");
        return 2;
    }
    auto read = ast::read_json(bench::read_file(path));
    if (!read) return 1;
    const ast::Pandoc& doc = read.value();
    size_t start = 0;
    while (start <= flavours.size()) {
        size_t comma = flavours.find(',', start);
        if (comma == std::string::npos) comma = flavours.size();
        const std::string name = flavours.substr(start, comma - start);
        start = comma + 1;
        double best = 1e30;
        size_t out_size = 0;
        for (int r = 0; r < runs; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            out_size = run_writer(name, doc).size();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        std::printf("{\"flavour\": \"%s\", \"out\": %zu, \"s\": %.6f}\n", name.c_str(), out_size, best);
        std::fflush(stdout);
    }
    return 0;
}
