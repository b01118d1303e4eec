// Block nodes of the parse tree into document blocks.
#include <string>
#include <utility>

#include "markdown/read/reader.hpp"
#include "unicode/unicode.hpp"

namespace quillery::markdown {

namespace {

bool is_plain_or_para(const ast::Block& b) { return b.is<ast::Plain>() || b.is<ast::Para>(); }

ast::Inlines& block_inlines(ast::Block& b) {
    if (auto* p = b.get_if<ast::Plain>()) return p->content;
    return b.as<ast::Para>().content;
}

// Replaces the last block (a Plain or Para) by a Para of its inlines, a
// SoftBreak and `more`.
void join_paragraph(ast::Blocks& out, ast::Inlines more) {
    ast::Inlines joined = std::move(block_inlines(out.back()));
    joined.emplace_back(ast::SoftBreak{});
    joined.insert(joined.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    out.back() = ast::Para{std::move(joined)};
}

// The source of a block quote with its first marker escaped, so that a
// re-parse reads it as the paragraph text it continues.
std::string escaped_block_quote_text(const Node* quote, const ReadContext& ctx) {
    std::string text;
    for (uint64_t n = quote->start_line; n <= quote->end_line; ++n) {
        std::string_view line = line_from_column(source_line(ctx.lines, n), quote->start_column);
        size_t gt = line.find('>');
        if (gt != std::string_view::npos && is_white_space_text(line.substr(0, gt))) {
            text.append(line.substr(0, gt));
            text += "\\>";
            text.append(line.substr(gt + 1));
        } else {
            text.append(line);
        }
        text += '\n';
    }
    return text;
}

// A block quote directly under a paragraph line continues that paragraph
// when its text re-reads as one paragraph.
bool join_block_quote(const Node* quote, ast::Blocks& out, const ReadContext& ctx) {
    std::string text = escaped_block_quote_text(quote, ctx);
    auto blocks = parse_markdown_blocks(text, ctx, node_depth(ctx, quote));
    if (!blocks || blocks->size() != 1 || !(*blocks)[0].is<ast::Para>()) return false;
    join_paragraph(out, std::move((*blocks)[0].as<ast::Para>().content));
    return true;
}

void make_plain(ast::Blocks& blocks) {
    for (ast::Block& b : blocks) {
        if (auto* p = b.get_if<ast::Para>()) b = ast::Plain{std::move(p->content)};
    }
}

ast::Block convert_description_list(const Node* list, bool in_block_quote, const ReadContext& ctx) {
    ast::DefinitionList result;
    for (const Node* item = list->first_child; item; item = item->next) {
        bool tight = item->kind == NodeKind::DescriptionItem && item->tight;
        ast::Inlines term;
        std::vector<ast::Blocks> definitions;
        for (const Node* c = item->first_child; c; c = c->next) {
            if (c->kind == NodeKind::DescriptionTerm) {
                term = c->first_child ? convert_md_inlines(c->first_child->first_child, ctx) : ast::Inlines{};
            } else if (c->kind == NodeKind::DescriptionDetails) {
                ast::Blocks def = convert_md_blocks(c->first_child, in_block_quote, ctx);
                if (tight) make_plain(def);
                definitions.push_back(std::move(def));
            }
        }
        if (term.empty() && !result.items.empty()) {
            auto& prev = result.items.back().definitions;
            prev.insert(prev.end(), std::make_move_iterator(definitions.begin()),
                        std::make_move_iterator(definitions.end()));
        } else {
            result.items.push_back(ast::DefinitionItem{std::move(term), std::move(definitions)});
        }
    }
    return result;
}

}  // namespace

ast::Attr attr_from_parser_attributes(const Node* node) {
    ast::Attr attr;
    const ParserAttributes* a = node->attributes;
    if (!a) return attr;
    if (a->has_id) attr.identifier = std::string(a->id);
    for (std::string_view c : a->classes) attr.classes.emplace_back(c);
    for (const auto& [k, v] : a->pairs) attr.attributes.emplace_back(std::string(k), std::string(v));
    return attr;
}

std::string html_block_text(const Node* node, bool in_block_quote, const ReadContext& ctx) {
    std::string text(node->literal);
    int kind = node->html_block_kind;
    if (in_block_quote || kind < 1 || kind > 5) return text;
    bool ended;
    switch (kind) {
        case 1: {
            std::string lower = text;
            for (char& c : lower) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            ended = lower.find("</style>") != std::string::npos || lower.find("</script>") != std::string::npos ||
                    lower.find("</pre>") != std::string::npos || lower.find("</textarea>") != std::string::npos;
            break;
        }
        case 2: ended = text.find("-->") != std::string::npos; break;
        case 3: ended = text.find("?>") != std::string::npos; break;
        case 4: ended = text.find('>') != std::string::npos; break;
        default: ended = text.find("]]>") != std::string::npos; break;
    }
    if (ended) return text;
    // The block ran to the end of its container: it keeps a final LF when
    // nothing but blank lines follows it.
    uint64_t newlines = 0;
    for (char c : text) newlines += c == '\n';
    uint64_t last = node->start_line + newlines;
    if (!text.empty() && text.back() == '\n') --last;
    if (ctx.lines.last_non_blank > last) return text;
    text += '\n';
    return text;
}

namespace {

// Converts one block node and appends what it makes to `out`, the blocks
// of its list so far (a node may join the last of them, make several or
// none). `previous_end` is the last line of the node before.
void convert_md_block(const Node* node, bool in_block_quote, const ReadContext& ctx, ast::Blocks& out,
                      uint64_t& previous_end) {
    bool follows_paragraph = ctx.pandoc() && node->start_line == previous_end + 1 && !out.empty() &&
                             is_plain_or_para(out.back());
    previous_end = node->end_line;
    ast::Block produced;
    switch (node->kind) {
        case NodeKind::BlockQuote:
            // Tried before converting the quote, so a join does not
            // convert its content twice.
            if (follows_paragraph && join_block_quote(node, out, ctx)) return;
            produced = ast::BlockQuote{convert_md_blocks(node->first_child, true, ctx)};
            break;
        case NodeKind::List: {
            ast::Blocks lists = convert_md_list(node, in_block_quote, ctx);
            out.insert(out.end(), std::make_move_iterator(lists.begin()), std::make_move_iterator(lists.end()));
            return;
        }
        case NodeKind::DescriptionList: produced = convert_description_list(node, in_block_quote, ctx); break;
        case NodeKind::CodeBlock:
            produced = convert_md_code_block(node, in_block_quote, ctx);
            if (follows_paragraph && ctx.pandoc() && code_fence_is_inline_code(node) && produced.is<ast::Para>()) {
                join_paragraph(out, std::move(produced.as<ast::Para>().content));
                return;
            }
            break;
        case NodeKind::HtmlBlock:
            if (ctx.pandoc()) {
                convert_pandoc_html_block(node, in_block_quote, ctx, out);
                return;
            }
            produced = ast::RawBlock{ast::Format{"html"}, html_block_text(node, in_block_quote, ctx)};
            break;
        case NodeKind::Paragraph: produced = convert_md_paragraph(node, ctx); break;
        case NodeKind::Heading:
            produced = ast::Header{node->heading_level, attr_from_parser_attributes(node),
                                   convert_md_inlines(node->first_child, ctx)};
            break;
        case NodeKind::ThematicBreak: produced = ast::HorizontalRule{}; break;
        case NodeKind::Table: produced = convert_table_node(node, ctx); break;
        default: return;  // front matter, footnote definitions, stray parts: nothing here
    }
    if (ctx.pandoc() && is_plain_or_para(produced)) {
        const ast::Inlines& inl = block_inlines(produced);
        if (!inl.empty()) {
            const auto* raw = inl.front().get_if<ast::RawInline>();
            if (raw && raw->format.text == "html") {
                split_paragraph_at_block_tags(std::move(produced), out);
                return;
            }
        }
    }
    out.push_back(std::move(produced));
}

}  // namespace

ast::Blocks convert_md_blocks(const Node* first, bool in_block_quote, const ReadContext& ctx) {
    ast::Blocks out;
    uint64_t previous_end = 0;
    for (const Node* node = first; node; node = node->next) convert_md_block(node, in_block_quote, ctx, out, previous_end);
    if (ctx.pandoc()) return pair_html_divs(std::move(out), 0);
    return out;
}

void convert_md_blocks_in_batches(const Node* first, const ReadContext& ctx, BlockBatchSink& sink) {
    ast::Blocks out, batch;
    // The `markdown` dialect: the blocks from a raw div opener on, while it waits
    // for its closer, and how many openers are still unclosed.
    ast::Blocks held;
    uint64_t open = 0;
    auto settle = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            ast::Block& b = out[i];
            const int mark = ctx.pandoc() ? html_div_mark(b) : 0;
            if (open == 0 && mark <= 0) {
                batch.push_back(std::move(b));
                continue;
            }
            // Pairing matches each closer with the latest unclosed opener,
            // so a run that closes all it opened pairs the same alone as
            // within the whole list.
            if (mark > 0) ++open;
            else if (mark < 0) --open;
            held.push_back(std::move(b));
            if (open == 0) {
                ast::Blocks paired = pair_html_divs(std::move(held), 0);
                held.clear();
                batch.insert(batch.end(), std::make_move_iterator(paired.begin()),
                             std::make_move_iterator(paired.end()));
            }
        }
        out.erase(out.begin(), out.begin() + static_cast<ptrdiff_t>(count));
        if (!batch.empty()) {
            sink.take(batch);
            batch.clear();
        }
    };
    uint64_t previous_end = 0;
    for (const Node* node = first; node; node = node->next) {
        convert_md_block(node, false, ctx, out, previous_end);
        // Only the last block may still change (joined by what follows).
        if (out.size() > 1) settle(out.size() - 1);
    }
    settle(out.size());
    if (!held.empty()) {
        // An opener never closed takes every block after it.
        ast::Blocks paired = pair_html_divs(std::move(held), 0);
        sink.take(paired);
    }
}

}  // namespace quillery::markdown
