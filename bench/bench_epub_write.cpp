// The EPUB writer's time split: the whole write, the package identifier
// alone, DEFLATE of the very entries the write produced (the same archive
// writer, compressed against stored), and Markdown to HTML as the floor,
// best of five in thread CPU time, on one Markdown file read as GFM.
//   bench_epub_write FILE.md
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "epub/epub.hpp"
#include "bench/bench_util.hpp"
#include "html/write/write.hpp"
#include "markdown/read/read.hpp"
#include "src/resources.hpp"
#include "zip/zip.hpp"

namespace {

// The thread's CPU time: on a machine shared with other work it varies
// less than the wall clock.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double best_of_five(F f) {
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const double t0 = cpu_seconds();
        f();
        const double s = cpu_seconds() - t0;
        if (s < best) best = s;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillery;
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_epub_write FILE.md\n");
        return 2;
    }
    const std::string md = quillery::bench::read_file(argv[1]);
    auto read = markdown::read_gfm(md);
    if (!read) return 1;
    const ast::Pandoc& doc = read.value();
    src::NoMediaLookup none;
    std::string package;
    const double whole = best_of_five([&] {
        auto r = epub::write_epub(doc, none);
        if (r) package = std::move(r).value();
    });
    std::string id;
    const double identifier = best_of_five([&] { id = epub::epub_identifier(doc); });
    // The entries of the package just written, compressed again as it did.
    auto zip = zip::ZipReader::open(package);
    if (!zip) return 1;
    std::vector<std::pair<std::string, std::string>> entries;
    size_t text_size = 0;
    for (size_t i = 0; i < zip.value().size(); ++i) {
        auto data = zip.value().read(i);
        if (!data) return 1;
        entries.emplace_back(std::string(zip.value().entry(i).name), std::move(data).value());
        text_size += entries.back().second.size();
    }
    auto archive = [&](bool deflate) {
        return best_of_five([&] {
            zip::ZipWriter w;
            for (size_t i = 0; i < entries.size(); ++i)
                (void)w.add(entries[i].first, entries[i].second,
                            deflate && i > 0 ? zip::Method::Deflate : zip::Method::Stored);
            (void)w.finish();
        });
    };
    const double deflated = archive(true), stored = archive(false);
    size_t html_size = 0;
    const double html = best_of_five([&] {
        std::string out;
        html::write_html_default(out, doc);
        html_size = out.size();
    });
    const double mb = static_cast<double>(md.size()) / 1e6;
    const double compression = deflated - stored;
    const double rest = whole - compression;
    const double chapters = rest - identifier;
    std::printf("input %.2f MB; package %.2f MB holding %.2f MB; HTML %.2f MB\n", mb, package.size() / 1e6,
                text_size / 1e6, html_size / 1e6);
    std::printf("whole EPUB write        %7.1f ms  %6.1f MB/s of input\n", whole * 1e3, mb / whole);
    std::printf("  DEFLATE of its entries %6.1f ms  %3.0f%%  (stored archive %.1f ms)\n", compression * 1e3,
                100 * compression / whole, stored * 1e3);
    std::printf("  identifier             %6.1f ms  %3.0f%%  (Debug text of the blocks, hashed)\n", identifier * 1e3,
                100 * identifier / whole);
    std::printf("  chapters and package   %6.1f ms  %3.0f%%\n", chapters * 1e3, 100 * chapters / whole);
    std::printf("everything but DEFLATE = %.2f x DEFLATE (DEFLATE-bound at 1 or less)\n", rest / compression);
    std::printf("HTML writer alone       %7.1f ms  %6.1f MB/s of input; chapters and package cost %.2f x it\n",
                html * 1e3, mb / html, chapters / html);
    return 0;
}
