// The ODT reader and writer without Python, for bench_odt.py and for
// profiling (perf, callgrind):
//   bench_odt read FILE.odt [RUNS]   ODT -> document -> HTML, and the read alone
//   bench_odt write FILE.md [RUNS]   Markdown -> document -> ODT, split into
//                                    building the parts and DEFLATE
// Times are the best of RUNS (default 5).
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/package.hpp"
#include "bench/bench_util.hpp"
#include "html/write/write.hpp"
#include "markdown/read/read.hpp"
#include "odt/read.hpp"
#include "odt/write.hpp"
#include "zip/zip.hpp"

namespace {

// Answers every resource name with nothing, so the writer is given no image bytes.
class NoImages final : public quillery::ast::ResourceLookup {
public:
    std::optional<std::string> operator()(std::string_view) const override { return std::nullopt; }
};

// Minimum wall time over runs calls; with runs of 0 or less the 1e30 starting value is returned.
template <class F>
double best_of(int runs, F f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

// The uncompressed size of one part of a package.
size_t part_size(const std::string& package, std::string_view name) {
    // Opens the package afresh on each call; a package that cannot be opened or a missing part
    // gives 0.
    auto archive = quillery::package::open_package(package);
    if (!archive) return 0;
    auto bytes = quillery::package::read_part_bytes(archive.value(), name);
    return bytes ? bytes->size() : 0;
}

int read_mode(const std::string& package, int runs) {
    using namespace quillery;
    // Throughput below is per megabyte of uncompressed content.xml; if that part is absent the
    // MB/s figures print as zero.
    const double content_mb = static_cast<double>(part_size(package, "content.xml")) / 1e6;
    size_t html_size = 0;
    double read = 1e30, whole = 1e30;
    for (int i = 0; i < runs; ++i) {
        // Each iteration times the read alone and then read plus HTML once each, taking the
        // minimum of each over all iterations.
        read = std::min(read, best_of(1, [&] {
            // A failed read ends the process with status 1, so a timing never covers a failure
            // path.
            if (!odt::read_odt_without_media(package)) std::exit(1);
        }));
        whole = std::min(whole, best_of(1, [&] {
            auto doc = odt::read_odt_without_media(package);
            if (!doc) std::exit(1);
            std::string out;
            html::write_html_default(out, doc.value());
            // Only the last run's HTML size is kept; it is printed once after the loop.
            html_size = out.size();
        }));
    }
    std::printf("content.xml %.2f MB -> HTML %.2f MB\n", content_mb, html_size / 1e6);
    std::printf("read alone   %7.1f ms  %6.1f MB/s of content.xml\n", read * 1e3, content_mb / read);
    std::printf("odt -> html  %7.1f ms  %6.1f MB/s of content.xml\n", whole * 1e3, content_mb / whole);
    return 0;
}

int write_mode(const std::string& md, int runs) {
    using namespace quillery;
    // The input is read as Pandoc Markdown once, outside any timing; only the ODT write is
    // measured.
    auto read = markdown::read_pandoc_markdown(md);
    if (!read) return 1;
    const ast::Pandoc& doc = read.value();
    NoImages none;
    std::string package;
    auto write = [&] {
        auto r = odt::write_odt_entry(doc, none);
        if (!r) std::exit(1);
        package = std::move(r.value());
    };
    // One untimed write produces the package whose parts are unpacked below for the DEFLATE
    // comparison.
    write();
    // The same parts through libdeflate at the writer's level, with their
    // CRC-32: what the package costs beyond building its text.
    auto archive = package::open_package(package);
    if (!archive) return 1;
    std::vector<std::string> parts;
    size_t raw = 0;
    for (size_t i = 0; i < archive.value().size(); ++i) {
        const std::string_view name = archive.value().entry(i).name;
        // The mimetype entry is left out of the parts that are compressed again.
        if (name == "mimetype") continue;
        auto bytes = package::read_part_bytes(archive.value(), name);
        if (!bytes) return 1;
        raw += bytes->size();
        parts.push_back(std::move(*bytes));
    }
    size_t packed = 0;
    auto deflate_parts = [&] {
        // Level 6 is the compression level used here; allocating and freeing the compressor falls
        // inside the timing.
        libdeflate_compressor* c = libdeflate_alloc_compressor(6);
        packed = 0;
        std::string buffer;
        for (const std::string& p : parts) {
            // Sizing the buffer to the compression bound lets each part compress in one call
            // without running out of room.
            buffer.resize(libdeflate_deflate_compress_bound(c, p.size()));
            // Compressed sizes are summed across parts; the CRC-32 result is discarded and only
            // its cost counts.
            packed += libdeflate_deflate_compress(c, p.data(), p.size(), buffer.data(), buffer.size());
            (void)libdeflate_crc32(0, p.data(), p.size());
        }
        libdeflate_free_compressor(c);
    };
    // Alternated, so both see the same load on a shared machine.
    double whole = 1e30, deflate = 1e30;
    for (int i = 0; i < runs; ++i) {
        // Each side of the pair is the minimum over all iterations, taken separately.
        whole = std::min(whole, best_of(1, write));
        deflate = std::min(deflate, best_of(1, deflate_parts));
    }
    const double mb = static_cast<double>(md.size()) / 1e6;
    std::printf("Markdown %.2f MB -> parts %.2f MB -> package %.2f MB (DEFLATE alone: %.2f MB)\n", mb, raw / 1e6,
                package.size() / 1e6, packed / 1e6);
    std::printf("whole write   %7.1f ms  %6.1f MB/s of Markdown\n", whole * 1e3, mb / whole);
    std::printf("DEFLATE+CRC   %7.1f ms  %6.1f MB/s of parts\n", deflate * 1e3, raw / 1e6 / deflate);
    // Building the parts is estimated as the whole write minus DEFLATE; the two minimums come from
    // different iterations, so the difference is approximate.
    std::printf("building parts %6.1f ms\n", (whole - deflate) * 1e3);
    std::printf("DEFLATE's share of the write: %.0f%%\n", 100 * deflate / whole);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: bench_odt read FILE.odt [RUNS] | bench_odt write FILE.md [RUNS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    // The input file is read before the mode is checked; in read mode its bytes are the ODT
    // package, in write mode the Markdown text.
    const std::string input = quillery::bench::read_file(argv[2]);
    // RUNS is parsed with atoi, so text that is not a number gives 0 and no timing loop runs.
    const int runs = argc == 4 ? std::atoi(argv[3]) : 5;
    if (mode == "read") return read_mode(input, runs);
    if (mode == "write") return write_mode(input, runs);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
