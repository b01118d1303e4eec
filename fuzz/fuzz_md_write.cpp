// Fuzz target for the Markdown writer. An even first byte reads the rest as
// Markdown (CommonMark, GFM or the `markdown` dialect) and writes the reader's
// tree; an odd one builds a tree from the bytes directly, reaching shapes no
// reader makes. Every tree is written in every flavour (and filled as
// notebook cells); no break marker may escape and the text ends with one
// line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ast/tree.hpp"
#include "fuzz/free_tree.hpp"
#include "fuzz/md_write_tree.hpp"
#include "markdown/read/read.hpp"
#include "unicode/unicode.hpp"
#include "markdown/write/write.hpp"

namespace {

using namespace quillery::ast;

// Markdown made of syntax-bearing pieces, so that random bytes make
// documents with structure.
std::string markdown_text(const uint8_t* p, size_t n) {
    static const char* const kTokens[] = {
        "a", "b c", "\n", "\n\n", "> ", "- ", "* ", "+ ", "1. ", "2) ", "    ", "  ", "```", "~~~", "`", "*", "_",
        "**", "~~", "[", "]", "(", ")", "](u)", "![", "<", ">", "<div>", "</div>", "<span>", "&amp;", "&#x41;",
        "\\", "|", "| --- |", "---", "===", "#", "## ", "[x] ", "[^1]", "[^1]: ", "$", "$$", "{#i .c}", ":::",
        ": ", "http://x.y", "a@b.c", "www.x", "\t", "\u2019", "\"", "'", "1", "=", "^", "~", "!"};
    std::string t;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= 240 && i + 1 < n) {
            // A raw byte, valid when ASCII.
            t.push_back(static_cast<char>(p[++i] & 0x7F));
            continue;
        }
        t += kTokens[p[i] % (sizeof kTokens / sizeof *kTokens)];
    }
    return t;
}

void check(const std::string& out) {
    if (out.find('\0') != std::string::npos) std::abort();
    if (!out.empty() && out.back() != '\n') std::abort();
    if (out.size() >= 2 && out[out.size() - 2] == '\n') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery::markdown;
    if (size == 0) return 0;
    Pandoc doc;
    if (data[0] % 2 == 0) {
        std::string text = markdown_text(data + 1, size - 1);
        auto read = read_markdown(text, static_cast<MarkdownFlavour>((data[0] / 2) % 3));
        if (!read) return 0;
        doc = std::move(read).value();
    } else {
        doc = document_from_blocks(quillery::fuzz::MdWriteTree(data + 1, size - 1).document());
    }
    check(write_commonmark(doc));
    check(write_gfm(doc));
    check(write_pandoc_markdown(doc));
    check(write_cell_markdown(doc));
    check(write_cell_markdown_wrapped(doc, 1 + (size % 30)));
    quillery::fuzz::free_tree(std::move(doc.blocks));
    return 0;
}
