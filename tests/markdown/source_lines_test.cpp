/*
 * Checks split_source_lines against a reference splitter that walks the text one LF at a time;
 * expect_lines compares the two line by line. One test places a single LF at each offset of texts
 * whose lengths lie on and beside 16, 32, 64 and 128, then adds a second LF as the last byte. The
 * other feeds 2000 seeded random texts of y, space and LF.
 */
#include "markdown/read/reader.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillery::markdown {
namespace {

// The lines as a search for each LF in turn finds them.
std::vector<std::string_view> lines_one_by_one(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t p = 0;
    // No line follows a final LF: "a\n" gives one line, "\n\n\n" gives three empty ones and ""
    // gives none, while a tail without an LF is kept as the last line.
    while (p < text.size()) {
        const size_t lf = text.find('\n', p);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(p));
            break;
        }
        lines.push_back(text.substr(p, lf - p));
        p = lf + 1;
    }
    return lines;
}

void expect_lines(std::string_view text) {
    const SourceLines lines = split_source_lines(text);
    const auto expected = lines_one_by_one(text);
    ASSERT_EQ(lines.size(), expected.size()) << text;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
}

TEST(SourceLines, LineFeedsAtEveryOffsetOfABlock) {
    expect_lines("");
    expect_lines("\n");
    expect_lines("\n\n\n");
    for (size_t n : {1, 15, 16, 17, 31, 32, 33, 50, 63, 64, 65, 80, 127, 128, 130}) {
        for (size_t at = 0; at < n; ++at) {
            std::string text(n, 'a');
            text[at] = '\n';
            expect_lines(text);
            // When at is n-1 this writes the same byte again, so that text is checked twice.
            text[n - 1] = '\n';
            expect_lines(text);
        }
    }
}

TEST(SourceLines, RandomTexts) {
    // The fixed seed makes every run see the same 2000 texts.
    std::mt19937 rng(42);
    for (int round = 0; round < 2000; ++round) {
        std::string text(rng() % 300, 'x');
        for (char& c : text) c = rng() % 5 == 0 ? '\n' : rng() % 7 == 0 ? ' ' : 'y';
        expect_lines(text);
    }
}

}  // namespace
}  // namespace quillery::markdown
