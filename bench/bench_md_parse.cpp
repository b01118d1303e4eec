// Markdown parse speed and memory: the Pro Git corpus (shared/corpus) and a
// set of hostile inputs that must stay linear.
//
//   bench_md_parse [file.md | file.md.xz]
//
// Prints MB/s of parse alone and the parse's peak memory (resident set growth
// and arena size) relative to the input size.
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.hpp"
#include "markdown/parse/parser.hpp"

namespace md = quillery::markdown;

namespace {

// A path ending in ".xz" is decompressed by running xz through popen and reading its output in 64
// KiB chunks; if popen fails the result is empty, and any other path goes to the shared reader.
std::string read_file(const std::string& path) {
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".xz") == 0) {
        std::string cmd = "xz -dc '" + path + "'";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return {};
        std::string out;
        char buf[1 << 16];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
        return out;
    }
    return quillery::bench::read_file(path);
}

// ru_maxrss is the highest resident size over the whole process lifetime and never falls, so only
// the first parse's growth above the earlier current size can be read from it.
long peak_rss_kb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// The second field of /proc/self/statm is resident pages, turned into kilobytes at 4 KB a page.
long current_rss_kb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * 4;
}

md::ParseOptions gfm() {
    md::ParseOptions o;
    o.strikethrough = o.tables = o.task_lists = o.footnotes = o.math_dollars = o.autolinks = true;
    return o;
}

// Starts from the GFM set, turns autolinks off and adds the extended syntax options on top.
md::ParseOptions pandoc() {
    md::ParseOptions o = gfm();
    o.autolinks = false;
    o.superscript = o.subscript = o.inline_footnotes = o.description_lists = o.heading_attributes =
        o.fenced_code_attributes = o.inline_code_attributes = o.link_attributes = o.front_matter = o.smart = true;
    return o;
}

// Wall time of one call; when f builds a tree inside the lambda, freeing that tree falls inside
// the timing.
double seconds(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    // Reserving the full size first keeps the loop free of reallocations.
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    if (argc > 1) {
        path = argv[1];
    } else {
        // Without an argument the corpus is looked up beside the source tree; if it is absent,
        // only the corpus figures are skipped and the floods and cases below still run.
        auto p = std::filesystem::path(QUILLERY_SOURCE_DIR) / ".." / "shared" / "corpus" / "progit.md.xz";
        if (std::filesystem::exists(p)) path = p.string();
    }
    if (!path.empty()) {
        std::string text = read_file(path);
        double mb = double(text.size()) / 1e6;
        long before = current_rss_kb();
        size_t arena = 0;
        // The first parse both records the arena size and counts as one of the five GFM timings;
        // it comes before any other parse so the peak memory reflects it alone.
        double first = seconds([&] {
            md::Tree t = md::parse(text, gfm());
            arena = t.arena_bytes();
        });
        long grown = peak_rss_kb() - before;
        double best = first;
        for (int i = 0; i < 4; ++i) best = std::min(best, seconds([&] { md::Tree t = md::parse(text, gfm()); }));
        // 1e9 is only a starting value for the minimum over three Pandoc-option parses.
        double best_pandoc = 1e9;
        for (int i = 0; i < 3; ++i)
            best_pandoc = std::min(best_pandoc, seconds([&] { md::Tree t = md::parse(text, pandoc()); }));
        std::printf("%s: %.1f MB\n", path.c_str(), mb);
        std::printf("  parse (GFM options):    %.0f MB/s\n", mb / best);
        std::printf("  parse (Pandoc options): %.0f MB/s\n", mb / best_pandoc);
        // Growth is in KB: 20480 KB prints as 20.0 MB, and against a 10,000,000-byte input 20480 ×
        // 1024 / 10,000,000 gives 2.10x.
        std::printf("  peak memory of one parse: %.1f MB resident growth (%.2fx input), arena %.1f MB (%.2fx input)\n",
                    grown / 1024.0, grown * 1024.0 / double(text.size()), arena / 1e6,
                    double(arena) / double(text.size()));
    } else {
        std::printf("corpus not found; pass a Markdown file\n");
    }

    // The parse structure of inline floods (each a 4 MB paragraph): the
    // arena's size against the input (the tree a reader builds comes on top).
    for (const char* unit : {"*a", "**a", "~a", "^a", "`a", "$a", "[a", "a "}) {
        // Each flood is about 4 MiB: for "**a", 4194304 / 3 = 1398101 copies make 4194303 bytes.
        std::string text = repeat(unit, (4u << 20) / std::strlen(unit));
        double t = 0;
        size_t arena = 0;
        t = seconds([&] {
            md::Tree tree = md::parse(text, pandoc());
            arena = tree.arena_bytes();
        });
        std::printf("  flood %-6s %8zu bytes  arena %6.1fx input  %.3f s (Pandoc options)\n", unit, text.size(),
                    double(arena) / double(text.size()), t);
    }

    const size_t n = 50000;
    std::vector<std::pair<std::string, std::string>> cases = {
        {"nested brackets", repeat("[", n) + "a" + repeat("]", n)},
        {"unclosed brackets", repeat("[a", n)},
        {"nested links", repeat("[", n) + "a" + repeat("](b)", n)},
        {"emphasis openers", repeat("*a ", n) + repeat("a* ", 1)},
        {"emphasis closers", repeat("a* ", n)},
        {"mixed emphasis", repeat("*_", n) + "a" + repeat("_*", n)},
        {"strong nesting", repeat("*", n) + "a" + repeat("*", n)},
        {"unclosed code spans", repeat("`a``", n)},
        {"block quotes", repeat(">", n) + " a\n"},
        {"block quote lines", repeat(repeat(">", 100) + " a\n", n / 100)},
        {"list items", [] {
             std::string s;
             // Each item is indented two spaces deeper than the last, up to 3998 spaces; the whole
             // text is 3,998,000 spaces plus 8000 bytes of "- a\n".
             for (size_t i = 0; i < 2000; ++i) s += std::string(i * 2, ' ') + "- a\n";
             return s;
         }()},
        {"flat list", repeat("- a\n", n)},
        {"nested list markers", repeat("- ", n) + "a\n" + repeat("\n", n) + repeat(" ", 2 * n) + "b\n"},
        {"nested ordered markers", repeat("1. ", n) + "a\n"},
        {"nested fence in list", repeat("- ", n) + "```\n" + repeat("\n", n)},
        {"nested quotes and lists", repeat("> - ", n / 2) + "a\n" + repeat("\n", n)},
        {"unclosed comments", repeat("a <!-- ", n)},
        {"unclosed declarations", repeat("a <!A ", n)},
        {"unclosed processing", repeat("a <? ", n)},
        {"unclosed CDATA", repeat("a <![CDATA[ ", n)},
        {"unclosed tags", repeat("<a b=\"c ", n)},
        {"link definitions", repeat("[a]: b \"c\n", n)},
        {"unclosed definition titles", "[a]: b \"" + repeat("\n[a]: b", n)},
        {"unclosed link destinations", repeat("[a](<b", n)},
        {"inline link openers", repeat("[a](b ", n)},
        {"unclosed inline links", repeat("[a](b", n)},
        {"autolink closing parens", "www.a.com" + repeat(")", n)},
        {"strong and emphasis runs", repeat("**a *a ", n)},
        {"links among emphasis", repeat("**x [a*b**c*](d)", n / 4)},
        {"dollar math", repeat("$a ", n)},
        {"display math", repeat("$$a ", n)},
        {"tildes", repeat("~a ", n) + repeat("~~b ", n)},
        {"carets", repeat("^a ", n) + repeat("^[", n)},
        {"quotes", repeat("'\"a ", n)},
        {"table rows", "|a|b|\n|-|-|\n" + repeat("|c|d|\n", n)},
        {"delimiter rows under a definition", "[a]: b 'x\n" + repeat("a|b\n|-|\n", n)},
        {"wide table", repeat("|a", n) + "\n" + repeat("|-", n) + "\n" + repeat("|b", n) + "\n"},
        {"autolink domains", repeat("www.a.", n)},
        {"e-mail addresses", repeat("a@", n)},
        {"attribute braces", "# a " + repeat("{", n) + "}\n"},
        {"description lists", repeat("term\n: def\n", n)},
        {"footnote references", "[^a]: b\n\n" + repeat("[^a]", n)},
        {"entities", repeat("&amp;&#123;&#xzz;", n)},
        {"backslashes", repeat("\\", 3 * n)},
        {"setext lines", repeat("a\n=\n", n)},
        {"fences", repeat("```\n", n)},
        {"html blocks", repeat("<div>\n\n", n)},
    };
    for (auto& c : cases) {
        const std::string& name = c.first;
        const std::string& text = c.second;
        md::Tree keep;
        // keep outlives the lambda, so the Pandoc timing leaves out freeing the tree, which
        // happens at the end of the iteration; the GFM timing frees x inside it.
        double t = seconds([&] { keep = md::parse(text, pandoc()); });
        double t2 = seconds([&] { md::Tree x = md::parse(text, gfm()); });
        std::printf("  %-28s %8zu bytes  %.3f s (Pandoc options)  %.3f s (GFM options)\n", name.c_str(), text.size(),
                    t, t2);
    }
    return 0;
}
