// Folding the run items of one paragraph (each run's inlines already
// wrapped in its formatting) into one inline list: neighbours with equal
// outer formatting share a wrapper, spaces at the edges of a formatted
// stretch move outside it, texts join and spaces and breaks collapse. Also
// joins the block lists of consecutive body elements (code blocks with equal
// attributes, block quotes).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast/tree.hpp"

namespace quillery::docx {

// One level of formatting, outermost first in a stack.
struct FormattingWrapper {
    enum Kind : uint8_t { Emph, Strong, SmallCaps, Strikeout, Underline, Superscript, Subscript, Link, Span };
    Kind kind = Emph;
    ast::Attr attr;      // link and span
    ast::Target target;  // link
};
using WrapperStack = std::vector<FormattingWrapper>;

bool formatting_wrapper_equal(const FormattingWrapper& a, const FormattingWrapper& b);

// The content wrapped by the stack. Formatting and links around nothing
// vanish; a span around nothing stays (bookmark anchors).
ast::Inlines stack_wrappers(const WrapperStack& stack, ast::Inlines content);

// Peels single formatting inlines off a list: the stack and what is under it.
struct Unstacked {
    WrapperStack stack;
    ast::Inlines content;
};
Unstacked unstack_wrappers(ast::Inlines inlines);

// Appends `more` to `acc`, joining texts, merging equal formatting and
// collapsing spaces and breaks.
void append_inlines(ast::Inlines& acc, ast::Inlines more);

// Two lists joined at their seam.
ast::Inlines combine_two(ast::Inlines x, ast::Inlines y);

// The whole fold of one paragraph, heading or hyperlink.
ast::Inlines combine_runs(std::vector<ast::Inlines> items);

// Joins the next block list onto the accumulated one. Where two code
// blocks with identifiers join, `joined_ids` (when given) maps the later
// identifier to the one the joined block keeps.
void combine_two_blocks(ast::Blocks& acc, ast::Blocks next,
                        std::unordered_map<std::string, std::string>* joined_ids = nullptr);
ast::Blocks combine_blocks(std::vector<ast::Blocks> lists,
                           std::unordered_map<std::string, std::string>* joined_ids = nullptr);

}  // namespace quillery::docx
