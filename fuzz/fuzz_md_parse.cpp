// Fuzz target for the Markdown parser: any bytes, with the extension set
// picked by the first two bytes; checks that the tree's links hang together and
// that positions stay inside the input. Seeds: fuzz/seeds/fuzz_md_parse
// (shapes that once took quadratic time); dictionary: fuzz/fuzz_md.dict.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "markdown/parse/parser.hpp"

namespace md = quillery::markdown;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint16_t bits = data[0] | (size > 1 ? uint16_t(data[1] << 8) : 0);
    std::string_view text(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 2), size - std::min<size_t>(size, 2));
    md::ParseOptions o;
    bool* flags[] = {&o.strikethrough, &o.tables, &o.task_lists, &o.footnotes, &o.math_dollars, &o.autolinks,
                     &o.superscript, &o.subscript, &o.inline_footnotes, &o.description_lists,
                     &o.heading_attributes, &o.fenced_code_attributes, &o.inline_code_attributes,
                     &o.link_attributes, &o.front_matter, &o.smart};
    for (size_t i = 0; i < 16; ++i) *flags[i] = (bits >> i) & 1;
    md::Tree tree = md::parse(text, o);
    uint32_t lines = 1;
    for (char c : text)
        if (c == '\n' || c == '\r') ++lines;
    // Walk without recursion, checking the links of every node.
    const md::Node* n = tree.root();
    check(n && n->kind == md::NodeKind::Document && !n->parent);
    while (n) {
        check(n->start_line <= lines + 1 && n->end_line <= lines + 1);
        const md::Node* prev = nullptr;
        for (const md::Node* c = n->first_child; c; c = c->next) {
            check(c->parent == n && c->prev == prev);
            prev = c;
        }
        check(n->last_child == prev);
        if (n->kind == md::NodeKind::Heading) check(n->heading_level >= 1 && n->heading_level <= 6);
        if (n->kind == md::NodeKind::HtmlBlock) check(n->html_block_kind >= 1 && n->html_block_kind <= 7);
        if (n->first_child) {
            n = n->first_child;
            continue;
        }
        while (n && !n->next) n = n->parent;
        if (n) n = n->next;
    }
    return 0;
}
