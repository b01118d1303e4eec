// Paragraph and code-block nodes into blocks, with the dialects' repairs.
#include <string>
#include <utility>

#include "markdown/read/reader.hpp"
#include "unicode/unicode.hpp"

namespace quillery::markdown {

namespace {

bool is_dash_line(const ast::Inlines& inlines) {
    if (inlines.size() != 1) return false;
    const auto* s = inlines[0].get_if<ast::Str>();
    return s && s->text.size() >= 3 && s->text.find_first_not_of('-') == std::string::npos;
}

// A dash line the parser took for text stands on a line that opens with "["
// (after quote markers): a rule whose line the parser read differently.
bool dash_line_is_rule(const Node* para, const ReadContext& ctx) {
    std::string_view line = source_line(ctx.lines, para->start_line);
    size_t i = line.find_first_not_of(" >");
    return i != std::string_view::npos && line[i] == '[';
}

ast::Block implicit_figure(ast::Image image) {
    ast::Figure fig;
    fig.attr.identifier = std::move(image.attr.identifier);
    image.attr.identifier.clear();
    fig.caption.blocks.emplace_back(ast::Plain{image.content});
    fig.content.emplace_back(ast::Plain{ast::Inlines{ast::Inline(std::move(image))}});
    return fig;
}

// The `markdown` dialect reads a paragraph that runs straight into the next block as Plain.
bool pandoc_paragraph_is_para(const Node* para, const ReadContext& ctx) {
    if (const Node* p = para->parent) {
        switch (p->kind) {
            case NodeKind::Item:
            case NodeKind::TaskItem:
            case NodeKind::DescriptionTerm:
            case NodeKind::DescriptionDetails:
            case NodeKind::FootnoteDefinition: return true;
            default: break;
        }
    }
    std::string_view next = trim_white_space(source_line(ctx.lines, uint64_t{para->end_line} + 1));
    if (next.empty()) return true;
    if (next.find_first_not_of("> ") == std::string_view::npos) return true;
    if (next.starts_with("```") || next.starts_with("~~~")) return true;
    return unicode::ascii_iequal(next, "</div>");
}

// The literal cut into lines at LF, a final CR of each dropped, no empty
// final piece.
std::vector<std::string_view> literal_lines(std::string_view literal) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < literal.size()) {
        size_t nl = literal.find('\n', start);
        size_t end = nl == std::string_view::npos ? literal.size() : nl;
        std::string_view line = literal.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// An unclosed fence in the `markdown` dialect is paragraph text.
ast::Block unclosed_fence_paragraph(const Node* code, const ReadContext& ctx) {
    ast::Inlines inlines;
    std::string_view opening = line_from_column(source_line(ctx.lines, code->start_line), code->start_column);
    split_text_inlines(trim_white_space_end(opening), inlines);
    std::string_view literal = code->literal;
    while (!literal.empty() && literal.back() == '\n') literal.remove_suffix(1);
    size_t start = 0;
    while (!literal.empty()) {
        size_t nl = literal.find('\n', start);
        size_t end = nl == std::string_view::npos ? literal.size() : nl;
        std::string_view line = literal.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        inlines.emplace_back(ast::SoftBreak{});
        split_text_inlines(line, inlines);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return ast::Para{std::move(inlines)};
}

// CommonMark and GFM keep the final LF of a fence left open at the end of
// the document (nothing but blank lines after its content).
bool keeps_final_line_feed(const Node* code, bool in_block_quote, const ReadContext& ctx) {
    if (!code->fenced || code->closed || in_block_quote) return false;
    std::string_view literal = code->literal;
    uint64_t pieces = 1;
    for (char c : literal) pieces += c == '\n';
    uint64_t n = pieces;
    if (literal.empty() || literal.back() == '\n') --n;
    uint64_t last = uint64_t{code->start_line} + n;
    if (last > ctx.lines.size()) return true;
    return ctx.lines.last_non_blank <= last;
}

// Whether the paragraph goes to the receiver in pieces: as decided when
// its parse handed its beginning over, else asked now.
bool in_pieces(const Node* para, const ReadContext& ctx) {
    if (!ctx.budget.pieces) return false;
    const Node* first = para->first_child;
    if (first && first->kind == NodeKind::Converted) return ctx.budget.converted_inlines[first->start].in_pieces;
    return ctx.budget.pieces->takes(para);
}

}  // namespace

ast::Block convert_md_paragraph(const Node* para, const ReadContext& ctx) {
    ast::Inlines inlines = in_pieces(para, ctx) ? convert_md_inlines_in_pieces(para, ctx)
                                                : convert_md_inlines(para->first_child, ctx);
    if (is_dash_line(inlines) && dash_line_is_rule(para, ctx)) return ast::HorizontalRule{};
    if (ctx.pandoc() && inlines.size() == 1) {
        if (auto* image = inlines[0].get_if<ast::Image>(); image && !image->content.empty()) {
            return implicit_figure(std::move(*image));
        }
    }
    if (!ctx.pandoc()) return ast::Para{std::move(inlines)};
    if (auto table = paragraph_pipe_table(para, ctx)) return std::move(*table);
    if (pandoc_paragraph_is_para(para, ctx)) return ast::Para{std::move(inlines)};
    return ast::Plain{std::move(inlines)};
}

bool code_fence_is_inline_code(const Node* code) {
    if (!code->fenced || !code->closed || code->attributes) return false;
    if (split_white_space_words(code->info).size() < 2) return false;
    for (std::string_view line : literal_lines(code->literal)) {
        if (is_white_space_text(line)) return false;
    }
    return true;
}

ast::Block convert_md_code_block(const Node* code, bool in_block_quote, const ReadContext& ctx) {
    if (ctx.pandoc() && code->fenced && !code->closed) return unclosed_fence_paragraph(code, ctx);
    if (ctx.pandoc() && code_fence_is_inline_code(code)) {
        std::string text(trim_white_space(code->info));
        text += ' ';
        text.append(code->literal);
        for (char& c : text) {
            if (c == '\n') c = ' ';
        }
        text.resize(trim_white_space_end(text).size());
        return ast::Para{ast::Inlines{ast::Inline(ast::Code{ast::Attr{}, std::move(text)})}};
    }
    ast::CodeBlock block;
    if (code->attributes) {
        block.attr = attr_from_parser_attributes(code);
    } else {
        auto words = split_white_space_words(code->info);
        if (!words.empty()) {
            block.attr.classes.push_back(ctx.pandoc() ? unicode::to_lower(words[0]) : std::string(words[0]));
        }
    }
    block.text = std::string(code->literal);
    bool keep_line_feed = !ctx.pandoc() && keeps_final_line_feed(code, in_block_quote, ctx);
    if (!keep_line_feed && !block.text.empty() && block.text.back() == '\n') block.text.pop_back();
    return block;
}

}  // namespace quillery::markdown
