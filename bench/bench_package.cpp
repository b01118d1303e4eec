// The package foundations without Python: writing and reading an archive of
// text parts, tokenizing and tree-parsing one large XML part. Driven by
// bench/bench_package.py, which times Python's zipfile and xml.etree on the
// same files in the same run.
//   bench_package write DIR OUT.zip   archive every file of DIR (best of 3)
//   bench_package read IN.zip         read every entry (best of 3)
//   bench_package peak IN.zip         one whole read; peak memory it added
//   bench_package bomb IN.zip         open and read every entry once, failures
//                                     allowed: time, failures, peak memory
//   bench_package xml PART.xml        tokenize, then build the tree (best of 3)
// Each prints one JSON object.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.hpp"
#include "package/package.hpp"
#include "package/xml.hpp"
#include "xml/tokenizer.hpp"
#include "zip/zip.hpp"

namespace {

using namespace quillery;
using Clock = std::chrono::steady_clock;

long peak_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

template <class F>
double best_of(int n, F&& f) {
    double best = 1e30;
    for (int i = 0; i < n; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (mode == "write" && argc == 4) {
        std::vector<std::pair<std::string, std::string>> parts;
        for (const auto& e : std::filesystem::directory_iterator(argv[2])) parts.emplace_back(e.path().filename(), bench::read_file(e.path()));
        std::sort(parts.begin(), parts.end());
        size_t in = 0;
        for (auto& p : parts) in += p.second.size();
        std::string out;
        double s = best_of(3, [&] {
            zip::ZipWriter w;
            for (auto& [name, bytes] : parts)
                if (w.add(name, bytes, zip::Method::Deflate)) std::abort();
            out = w.finish().value();
        });
        std::ofstream(argv[3], std::ios::binary) << out;
        std::printf("{\"in\": %zu, \"out\": %zu, \"s\": %.6f}\n", in, out.size(), s);
        return 0;
    }
    if (mode == "read" || mode == "peak") {
        const std::string bytes = bench::read_file(argv[2]);
        size_t total = 0;
        long base = peak_kb();
        double s = best_of(mode == "read" ? 3 : 1, [&] {
            auto z = package::open_package(bytes);
            if (!z) std::abort();
            std::vector<std::string> parts;  // every part held at once, as a reader would
            total = 0;
            for (size_t i = 0; i < z.value().size(); ++i) {
                parts.push_back(z.value().read(i).value());
                total += parts.back().size();
            }
        });
        std::printf("{\"in\": %zu, \"out\": %zu, \"s\": %.6f, \"peak_kb\": %ld}\n", bytes.size(), total, s, peak_kb() - base);
        return 0;
    }
    if (mode == "bomb") {
        const std::string bytes = bench::read_file(argv[2]);
        long base = peak_kb();
        size_t failed = 0, entries = 0;
        std::string refused;
        double s = best_of(1, [&] {
            auto z = package::open_package(bytes);
            if (!z) {
                refused = package::display_package_error(z.error(), "docx");
                return;
            }
            entries = z.value().size();
            for (size_t i = 0; i < entries; ++i) failed += !z.value().read(i);
        });
        std::printf("{\"in\": %zu, \"entries\": %zu, \"failed\": %zu, \"refused\": \"%s\", \"s\": %.6f, \"peak_kb\": %ld}\n",
                    bytes.size(), entries, failed, refused.c_str(), s, peak_kb() - base);
        return 0;
    }
    if (mode == "xml") {
        const std::string text = bench::read_file(argv[2]);
        size_t events = 0;
        double tokenize = best_of(3, [&] {
            xml::Tokenizer t(text);
            xml::Event e;
            events = 0;
            for (;;) {
                auto k = t.next(e);
                if (k == xml::EventKind::End) break;
                if (k == xml::EventKind::Fault) std::abort();
                ++events;
            }
        });
        double tree = best_of(3, [&] {
            if (!package::parse_xml_document(text)) std::abort();
        });
        std::printf("{\"in\": %zu, \"events\": %zu, \"tokenize_s\": %.6f, \"tree_s\": %.6f}\n", text.size(), events, tokenize, tree);
        return 0;
    }
    return 2;
}
