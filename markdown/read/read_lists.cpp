// List nodes into list blocks: runs of task items, tightness, task boxes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "markdown/read/reader.hpp"
#include "unicode/unicode.hpp"

namespace quillery::markdown {

namespace {

// A line that separates blocks: beyond the text, empty, or only quote
// markers and spaces.
bool separates(const SourceLines& lines, uint64_t number) {
    // Line numbers count from 1, so 0 and any number past the last line count as separating. A
    // line made only of '>' and spaces also counts, so a blank line inside a block quote still
    // parts two blocks.
    if (number == 0 || number > lines.size()) return true;
    return lines[number - 1].find_first_not_of("> ") == std::string_view::npos;
}

bool blank_between(const SourceLines& lines, uint64_t end_line, uint64_t start_line) {
    for (uint64_t n = end_line + 1; n < start_line; ++n) {
        if (separates(lines, n)) return true;
    }
    return false;
}

// A run is loose when a separating line falls between two neighbouring items or between two
// neighbouring children of one item; lines before an item's first child or after its last are not
// looked at.
bool list_group_is_loose(const std::vector<const Node*>& items, const SourceLines& lines) {
    for (size_t i = 1; i < items.size(); ++i) {
        if (blank_between(lines, items[i - 1]->end_line, items[i]->start_line)) return true;
    }
    for (const Node* item : items) {
        for (const Node* c = item->first_child; c && c->next; c = c->next) {
            if (blank_between(lines, c->end_line, c->next->start_line)) return true;
        }
    }
    return false;
}

// True for no blocks at all or only empty Plain and Para blocks; any other kind of block makes the
// item non-empty.
bool is_empty_item(const ast::Blocks& blocks) {
    for (const ast::Block& b : blocks) {
        if (const auto* p = b.get_if<ast::Plain>()) {
            if (!p->content.empty()) return false;
        } else if (const auto* q = b.get_if<ast::Para>()) {
            if (!q->content.empty()) return false;
        } else {
            return false;
        }
    }
    return true;
}

std::vector<ast::Blocks> convert_list_items(const std::vector<const Node*>& items, bool tight, const Node* list,
                                            bool in_block_quote, const ReadContext& ctx) {
    std::vector<ast::Blocks> result;
    result.reserve(items.size());
    bool ordered = list->list_type == ListType::Ordered;
    for (const Node* item : items) {
        ast::Blocks blocks = convert_md_blocks(item->first_child, in_block_quote, ctx);
        // Only the item's top-level paragraphs become Plain; blocks nested deeper keep what
        // convert_md_blocks made of them.
        if (tight) {
            for (ast::Block& b : blocks) {
                if (auto* p = b.get_if<ast::Para>()) b = ast::Plain{std::move(p->content)};
            }
        }
        if (item->kind == NodeKind::TaskItem) {
            // The box is built after conversion so that emptiness is judged on the converted
            // blocks.
            ast::Inlines box = task_box_inlines(item->box_symbol, ordered, ctx.flavour, is_empty_item(blocks));
            insert_task_box(blocks, std::move(box), tight);
        }
        result.push_back(std::move(blocks));
    }
    return result;
}

}  // namespace

ast::Inlines task_box_inlines(char32_t symbol, bool ordered, MarkdownFlavour flavour, bool empty) {
    // Pandoc keeps the bracket text only for an empty item, and other flavours only in ordered
    // lists. Otherwise a ballot box stands in: checked for a nonzero symbol. Example: Pandoc,
    // empty item, symbol 'x' gives Str "[x]" then Space; symbol 0 gives "[", Space, "]", Space.
    bool literal = flavour == MarkdownFlavour::Pandoc ? empty : ordered;
    ast::Inlines box;
    if (!literal) {
        box.emplace_back(ast::Str{symbol ? "\u2612" : "\u2610"});
    } else if (!symbol) {
        box.emplace_back(ast::Str{"["});
        box.emplace_back(ast::Space{});
        box.emplace_back(ast::Str{"]"});
    } else {
        std::string text = "[";
        unicode::append_utf8(text, symbol);
        text += ']';
        box.emplace_back(ast::Str{std::move(text)});
    }
    box.emplace_back(ast::Space{});
    return box;
}

void insert_task_box(ast::Blocks& blocks, ast::Inlines box, bool tight) {
    ast::Inlines* first = nullptr;
    if (!blocks.empty()) {
        if (auto* p = blocks[0].get_if<ast::Plain>()) first = &p->content;
        else if (auto* q = blocks[0].get_if<ast::Para>()) first = &q->content;
    }
    // The box's trailing Space stays only before text that does not already begin with a Space;
    // otherwise it is dropped.
    bool whole_box = first && !first->empty() && !first->front().is<ast::Space>();
    if (!whole_box) {
        while (!box.empty() && box.back().is<ast::Space>()) box.pop_back();
    }
    // With no Plain or Para in front, the box becomes its own first block, Plain when tight and
    // Para when loose.
    if (first) {
        first->insert(first->begin(), std::make_move_iterator(box.begin()), std::make_move_iterator(box.end()));
    } else if (tight) {
        blocks.insert(blocks.begin(), ast::Block(ast::Plain{std::move(box)}));
    } else {
        blocks.insert(blocks.begin(), ast::Block(ast::Para{std::move(box)}));
    }
}

ast::Blocks convert_md_list(const Node* list, bool in_block_quote, const ReadContext& ctx) {
    // Runs: a GFM bullet list is cut wherever task and plain items meet.
    std::vector<std::vector<const Node*>> runs;
    bool split = ctx.flavour == MarkdownFlavour::Gfm && list->list_type == ListType::Bullet;
    for (const Node* item = list->first_child; item; item = item->next) {
        bool task = item->kind == NodeKind::TaskItem;
        // A new run starts at the first item and, in a split list, wherever task-ness changes:
        // task, task, plain, task makes three runs.
        if (runs.empty() || (split && (runs.back().back()->kind == NodeKind::TaskItem) != task)) runs.emplace_back();
        runs.back().push_back(item);
    }
    ast::Blocks out;
    for (const auto& run : runs) {
        // An unsplit list takes the parser's tightness; once split, a run of a loose list may
        // still be tight when its own lines hold no separator.
        bool tight = list->tight || (runs.size() >= 2 && !list_group_is_loose(run, ctx.lines));
        std::vector<ast::Blocks> items = convert_list_items(run, tight, list, in_block_quote, ctx);
        if (list->list_type == ListType::Ordered) {
            ast::ListAttributes attrs;
            // The unsigned start is capped at INT64_MAX so it fits the signed field.
            attrs.start = list->start > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(list->start);
            attrs.style = ast::ListNumberStyle::Decimal;
            attrs.delim = list->delimiter == ListDelim::Paren ? ast::ListNumberDelim::OneParen : ast::ListNumberDelim::Period;
            out.emplace_back(ast::OrderedList{attrs, std::move(items)});
        } else {
            out.emplace_back(ast::BulletList{std::move(items)});
        }
    }
    return out;
}

}  // namespace quillery::markdown
