// JSON reader and writer throughput without Python: reads a JSON document
// (a file given as argument, or copies of tests/fixtures/canonical.json
// making about 50 MB), then reports MB/s of user CPU time and of wall time
// for reading, writing and the Debug text form, and the tree's heap size.
//
//     cmake -DQUILLERY_BENCH=ON ... && build/bench/bench_json [file.json]
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <iostream>
#include <string>

#include "ast/debug.hpp"
#include "bench/bench_util.hpp"
#include "ast/json.hpp"

namespace {

// User CPU seconds of this process, from getrusage; only the difference between two calls is used,
// and kernel time is left out.
double user_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keeps the fixture's text up to and including ",\"blocks\":[" and cuts out its block list: 11
// skips that marker and 2 drops the closing "]}", so the fixture must end with exactly those two
// bytes.
std::string build_input() {
    const std::string canonical = quillery::bench::read_file(std::string(QUILLERY_FIXTURES) + "/canonical.json");
    const size_t blocks_at = canonical.find(",\"blocks\":[");
    const std::string head = canonical.substr(0, blocks_at) + ",\"blocks\":[";
    const std::string blocks = canonical.substr(blocks_at + 11, canonical.size() - blocks_at - 11 - 2);
    std::string out = head;
    // Copies are appended until the size reaches 50,000,000 bytes, so the result overshoots by
    // less than one block list.
    while (out.size() < 50'000'000) {
        // On the first pass out still equals head, so commas go only between copies.
        if (out.size() > head.size()) out += ',';
        out += blocks;
    }
    out += "]}";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string input = argc > 1 ? quillery::bench::read_file(argv[1]) : build_input();
    const double mb = static_cast<double>(input.size()) / 1e6;
    std::cout << "input: " << mb << " MB\n";
    for (int run = 0; run < 3; ++run) {
        // uordblks counts bytes malloc has handed out; the previous run's document is freed at the
        // end of its iteration, so each run starts from a similar baseline.
        const size_t heap0 = mallinfo2().uordblks;
        double u0 = user_seconds(), w0 = wall_seconds();
        auto doc = quillery::ast::read_json(input);
        double u1 = user_seconds(), w1 = wall_seconds();
        if (!doc) {
            std::cerr << doc.error().display() << "\n";
            return 1;
        }
        const size_t tree = mallinfo2().uordblks - heap0;
        std::string out;
        quillery::ast::write_json_document(doc.value(), out);
        double u2 = user_seconds(), w2 = wall_seconds();
        const std::string dump = quillery::ast::debug_blocks(doc.value().blocks);
        double u3 = user_seconds(), w3 = wall_seconds();
        // Debug throughput is divided by the dump's own size, not the input's; "identical size"
        // compares byte counts only.
        std::cout << "read " << mb / (u1 - u0) << " MB/s user (" << mb / (w1 - w0) << " wall), write "
                  << mb / (u2 - u1) << " MB/s user (" << mb / (w2 - w1) << " wall), debug "
                  << static_cast<double>(dump.size()) / 1e6 / (u3 - u2) << " MB/s user (" << static_cast<double>(dump.size()) / 1e6 / (w3 - w2) << " wall); tree "
                  << static_cast<double>(tree) / 1e6 << " MB (" << static_cast<double>(tree) / 1e6 / mb
                  << "x input), output " << (out.size() == input.size() ? "identical size" : "differs") << "\n";
    }
}
