// Highlighter throughput: ordinary code in each language (many short
// lines), and single 10 MB lines built from openers that invite
// look-ahead or nesting. Prints MB/s (of processor time) per case and the
// peak memory.
#include <sys/resource.h>

#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "highlight/highlight.hpp"

namespace {

using namespace quillery::highlight;

// Each sample is repeated until the text reaches at least this size (20 << 20 = 20,971,520 bytes),
// so the last copy may overshoot it.
constexpr size_t kCodeBytes = 20u << 20;   // ordinary code per language
constexpr size_t kLineBytes = 10u << 20;   // one huge line

struct Sample {
    const char* lang;
    const char* code;
};

// Every snippet ends in a newline, so the repeated copies split into whole lines.
const Sample kSamples[] = {
    {"c", "#include <stdio.h>\n/* A comment. TODO: more */\nstatic int add(int a, int b) {\n"
          "    printf(\"%d + %d\\n\", a, b); // sum\n    return a + b * 0x1F - 1.5e3f;\n}\n"},
    {"bash", "#!/bin/sh\nfor f in *.txt; do\n  if [ -f \"$f\" ]; then echo \"${f%.txt}\" >> out.log; fi\ndone\n"
             "x=$(ls -la | wc -l) # count\ncat <<EOF\nbody $x\nEOF\n"},
    {"ruby", "class Foo < Bar\n  def initialize(name:)\n    @name = name # TODO\n  end\n"
             "  def greet = puts \"Hello, #{@name}!\" if @name =~ /\\w+/\nend\n"},
    {"rust", "#[derive(Debug)]\nfn main() -> Result<(), String> {\n    let v: Vec<u8> = vec![1, 2, 3];\n"
             "    println!(\"{:?}\", v); /* note */ Ok(())\n}\n"},
    {"python", "@dataclass\nclass Point:\n    \"\"\"A point.\"\"\"\n    def norm(self) -> float:\n"
               "        return f\"{self.x!r:>10}\" % (1, 2) + r'\\d+(?P<n>x)'  # FIXME\n"},
};

struct Huge {
    const char* lang;
    const char* unit;
};

// Each unit is repeated with no newline, so a whole 10 MB string goes to a single highlight_line
// call.
const Huge kHuge[] = {
    {"bash", "$("}, {"bash", "${a["}, {"bash", "[x"}, {"bash", "a[b]"}, {"bash", "`"},
    {"ruby", "\"#{"}, {"ruby", "%w("}, {"ruby", "a "}, {"python", "f'{"}, {"python", "r'(?P<"},
    {"python", "'{"}, {"c", "/*"}, {"c", "\"%"}, {"rust", "r#\""}, {"rust", "'a"},
};

// Processor time, so that other work on the machine does not skew the figures.
double seconds_since(std::clock_t t0) { return static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC; }

}  // namespace

int main() {
    for (const Sample& s : kSamples) {
        std::string text;
        while (text.size() < kCodeBytes) text += s.code;
        // One state per sample, passed to every line's call in order, so nothing from an earlier
        // sample carries over.
        HighlightState st;
        size_t tokens = 0;
        // The clock starts after the text is built, so only highlighting is timed.
        std::clock_t t0 = std::clock();
        size_t start = 0;
        // The text ends in a newline, so the last find lands on size() - 1 and start becomes
        // size(): no empty line follows.
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            tokens += highlight_line(std::string_view(text).substr(start, end - start), s.lang, st).size();
            start = end + 1;
        }
        double secs = seconds_since(t0);
        // The rate counts the newlines too, in decimal megabytes per processor second.
        std::printf("%-7s code      %7.1f MB/s  (%zu tokens)\n", s.lang, text.size() / 1e6 / secs, tokens);
    }
    for (const Huge& h : kHuge) {
        std::string line;
        while (line.size() < kLineBytes) line += h.unit;
        HighlightState st;
        std::clock_t t0 = std::clock();
        HighlightTokens toks = highlight_line(line, h.lang, st);
        double secs = seconds_since(t0);
        std::printf("%-7s 10 MB of %-8s %7.1f MB/s  (%zu tokens)\n", h.lang, h.unit, line.size() / 1e6 / secs,
                    toks.size());
    }
    rusage ru{};
    // ru_maxrss is in kilobytes on Linux, hence the division by 1024; it is the peak of the whole
    // run, not of one case.
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak memory %.1f MB\n", ru.ru_maxrss / 1024.0);
}
