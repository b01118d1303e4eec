// Runs the CommonMark conformance examples (and the GFM extension examples)
// through the parser and a reference-style HTML rendering of its tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/parse/parser.hpp"
#include "html_render.hpp"

namespace md = quillery::markdown;

namespace {

// number counts examples from 1 in file order. line is the line of the opening fence, and section
// is the last heading line seen before it.
struct Example {
    int number;
    int line;
    std::string section;
    std::string extension;  // word after "example", empty for core examples
    std::string markdown;
    std::string html;
};

std::filesystem::path shared_dir() {
    // QUILLERY_SOURCE_DIR comes from the build. An empty result tells the tests to skip.
    std::filesystem::path repo = QUILLERY_SOURCE_DIR;
    auto p = repo / ".." / "shared";
    if (std::filesystem::is_directory(p / "conformance")) return p;
    return {};
}

// The conformance examples of a dialect ("commonmark" or "gfm") in the
// shared data; empty when absent.
std::filesystem::path suite_file(const std::filesystem::path& shared, const std::string& dialect) {
    std::filesystem::path found;
    // When several files match, the last one the iterator yields wins. Directory iteration order
    // is unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(shared / "conformance")) {
        std::string name = entry.path().filename().string();
        // rfind(prefix, 0) == 0 is a starts-with test.
        if (name.rfind(dialect + "-", 0) == 0 && entry.path().extension() == ".txt") found = entry.path();
    }
    return found;
}

std::string replace_arrows(const std::string& s) {
    const std::string_view arrow = "\xE2\x86\x92";  // "→" stands for a TAB
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (std::string_view(s).substr(i, arrow.size()) == arrow) {
            out += '\t';
            i += arrow.size();
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::vector<Example> load_examples(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<Example> out;
    std::string line, section;
    const std::string fence(32, '`');
    // state 0 is outside an example, state 1 collects markdown until a line holding only ".", and
    // state 2 collects HTML until the closing fence.
    int state = 0, number = 0, line_no = 0;
    Example cur;
    while (std::getline(in, line)) {
        ++line_no;
        if (state == 0) {
            // Any '#' line outside an example becomes the section label reported in failures.
            if (line.rfind("#", 0) == 0) section = line;
            if (line.rfind(fence + " example", 0) == 0) {
                cur = Example{++number, line_no, section, "", "", ""};
                // The offset skips the fence and the 8 characters of " example". Stripping leading
                // spaces then turns "```… example table" into the extension "table".
                std::string rest = line.substr(fence.size() + 8);
                while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
                cur.extension = rest;
                state = 1;
            }
        } else if (state == 1) {
            if (line == ".")
                state = 2;
            else
                cur.markdown += line + "\n";
        } else {
            if (line == fence) {
                // Arrows are replaced only once the example is complete, in both the input and the
                // expected HTML.
                cur.markdown = replace_arrows(cur.markdown);
                cur.html = replace_arrows(cur.html);
                out.push_back(cur);
                state = 0;
            } else {
                cur.html += line + "\n";
            }
        }
    }
    return out;
}

std::string render(const std::string& markdown, const md::ParseOptions& options) {
    md::Tree tree = md::parse(markdown, options);
    return md::testing::HtmlRenderer().render(tree.root());
}

// Entity spelling and the line breaks around block tags do not matter.
std::string normalize(std::string s) {
    static const std::pair<const char*, const char*> same[] = {
        {"&#x27;", "'"}, {"&#39;", "'"}, {"&quot;", "\""}, {"&#34;", "\""},
    };
    for (auto [from, to] : same) {
        size_t p;
        while ((p = s.find(from)) != std::string::npos) s.replace(p, std::strlen(from), to);
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

md::ParseOptions gfm_options() {
    md::ParseOptions o;
    // Five extensions are switched on together. The examples actually run are narrowed later by
    // the select filter.
    o.strikethrough = o.tables = o.task_lists = o.autolinks = o.footnotes = true;
    return o;
}

struct Outcome {
    int passed = 0;
    std::vector<std::string> failures;
};

Outcome run(const std::vector<Example>& examples, const md::ParseOptions& options,
            bool (*select)(const Example&)) {
    Outcome o;
    for (const Example& e : examples) {
        if (!select(e)) continue;
        std::string got = render(e.markdown, options);
        if (normalize(got) == normalize(e.html)) {
            ++o.passed;
        } else {
            // Each message carries the input, the expected HTML and the actual HTML, all before
            // normalizing, so a failure can be read without rerunning.
            o.failures.push_back("example " + std::to_string(e.number) + " (line " + std::to_string(e.line) +
                                 ", " + e.section + ")\n--- input\n" + e.markdown + "--- expected\n" + e.html +
                                 "--- got\n" + got);
        }
    }
    return o;
}

}  // namespace

TEST(MarkdownConformance, CommonMarkExamplesWithoutExtensions) {
    std::filesystem::path dir = shared_dir();
    if (dir.empty()) GTEST_SKIP() << "../shared (the shared test data beside the repository) is absent";
    auto examples = load_examples(suite_file(dir, "commonmark"));
    // If no suite file is found, the path is empty, nothing is read and this count check fails
    // instead of passing vacuously.
    ASSERT_EQ(examples.size(), 652u);
    // Default ParseOptions leaves every extension off for the core examples.
    Outcome o = run(examples, md::ParseOptions{}, [](const Example&) { return true; });
    // Every failing example is reported separately, and the test does not stop at the first one.
    for (const std::string& f : o.failures) ADD_FAILURE() << f;
    std::printf("CommonMark conformance: %d of %zu examples pass\n", o.passed, examples.size());
}

TEST(MarkdownConformance, GfmExtensionExamples) {
    std::filesystem::path dir = shared_dir();
    if (dir.empty()) GTEST_SKIP() << "../shared (the shared test data beside the repository) is absent";
    auto examples = load_examples(suite_file(dir, "gfm"));
    ASSERT_EQ(examples.size(), 673u);
    // "disabled" marks the task-list examples; the tag filter is not part of the dialect.
    Outcome o = run(examples, gfm_options(), [](const Example& e) {
        // Only examples tagged with these four extension words are run. All other extension tags
        // are left out.
        return e.extension == "table" || e.extension == "strikethrough" || e.extension == "autolink" ||
               e.extension == "disabled";
    });
    for (const std::string& f : o.failures) ADD_FAILURE() << f;
    std::printf("GFM extension conformance: %d of 23 examples pass\n", o.passed);
    // Besides reporting each failure, this requires exactly 23 passes, so an example that stops
    // matching the filter is also noticed.
    EXPECT_EQ(o.passed, 23);
}
