// Fuzzes the LaTeX, reStructuredText, AsciiDoc and plain-text writers on documents read from the JSON
// form: every document must give a text in every wrap mode, UTF-8 kept, and
// LaTeX without markers or characters TeX refuses. Seeds:
// fuzz/seeds/fuzz_text_writers (tables spanning rows and columns, cells of
// blocks and notes, cells of paragraphs taller than a page and notes of
// code, nested lists, notes citing notes, links to identifiers).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "asciidoc/asciidoc.hpp"
#include "ast/json.hpp"
#include "fuzz/json_input.hpp"
#include "latex/latex.hpp"
#include "rst/rst.hpp"
#include "text/plain.hpp"
#include "unicode/unicode.hpp"

namespace {

// LaTeX output holds no character below U+0020 but tab, line feed and
// carriage return: neither markers nor characters TeX refuses.
bool has_refused(const std::string& s) {
    for (char c : s) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return true;
    }
    return false;
}

void check(const std::string& out) {
    if (has_refused(out)) std::abort();
    if (!quillery::unicode::is_valid_utf8(out)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery;
    const fuzz::JsonInput read(data, size);
    if (!read) return 0;
    const ast::Pandoc& doc = read.document();
    const uint64_t columns = size % 50;
    check(latex::document_to_latex(doc));
    check(latex::write_latex(doc.blocks, ast::WrapMode::none(), false));
    check(latex::write_latex(doc.blocks, ast::WrapMode::automatic(columns), true));
    for (const std::string& out : {rst::document_to_rst(doc), rst::write_rst(doc, ast::WrapMode::automatic(columns)),
                                   asciidoc::document_to_asciidoc(doc),
                                   asciidoc::write_asciidoc(doc, ast::WrapMode::automatic(columns))}) {
        if (!unicode::is_valid_utf8(out)) std::abort();
    }
    // Plain text copies code blocks as they are, control characters and all.
    for (const std::string& out : {text::document_to_plain(doc), text::write_plain(doc.blocks, columns, size & 1),
                                   text::write_plain(doc.blocks, std::nullopt, true)}) {
        if (!unicode::is_valid_utf8(out)) std::abort();
    }
    return 0;
}
