// The LaTeX writer: content of a table cell taller than a page, cut into
// pieces that each go in a row of their own. A row is one box, which cannot
// break across pages: what stands past the page's foot is lost. Pages break
// between rows, so each piece is kept to about kTallLines lines.
#include <algorithm>
#include <string>
#include <vector>

#include "ast/labels.hpp"
#include "latex/latex.hpp"
#include "latex/writer.hpp"

namespace quillery::latex::detail {
namespace {

const ast::Inlines* own_inlines(const ast::Block& b) {
    if (const auto* p = b.get_if<ast::Plain>()) return &p->content;
    if (const auto* q = b.get_if<ast::Para>()) return &q->content;
    return nullptr;
}

// Where runs of lines start, each run about kTallLines lines at most as
// estimated_lines counts them at `per_line` characters a line (each line at
// least one): 0, then the index of the first line of each later run.
template <class LineOf>
std::vector<size_t> line_runs(size_t n, size_t per_line, LineOf&& line_of) {
    std::vector<size_t> starts{0};
    LineCount run{.per_line = per_line};
    for (size_t i = 0; i < n; ++i) {
        LineCount line{.lines = 1, .per_line = per_line};
        count_lines(line_of(i), line);
        LineCount longer = run;
        longer += line;
        if (i > starts.back() && longer.total() > kTallLines) {
            starts.push_back(i);
            run = line;
        } else {
            run = longer;
        }
    }
    return starts;
}

bool is_word_space(const ast::Inline& i) { return i.is<ast::Space>() || i.is<ast::SoftBreak>(); }

// A line of inlines cut between its words (at its own spaces and soft
// breaks) into runs that each fill about kTallLines lines `width` points
// wide, filled as a ragged line is: a word that does not fit starts the
// next line. One run where the line fits; the spaces between runs dropped.
std::vector<std::span<const ast::Inline>> word_runs(std::span<const ast::Inline> line, double width) {
    const size_t room = chars_in_width(width);
    std::vector<std::span<const ast::Inline>> runs;
    size_t from = 0, space = 0, lines = 1, used = 0;
    auto place = [&](size_t chars) {
        if (used == 0) used = chars;
        else if (used + 1 + chars <= room) used += 1 + chars;
        else ++lines, used = chars;
        // A word wider than the line runs on over the next ones.
        while (used > room) ++lines, used -= room;
    };
    for (size_t i = 0; i < line.size();) {
        if (is_word_space(line[i])) {
            if (i == 0 || !is_word_space(line[i - 1])) space = i;
            ++i;
            continue;
        }
        const size_t start = i;
        LineCount word;
        for (; i < line.size() && !is_word_space(line[i]); ++i) count_lines(line.subspan(i, 1), word);
        // An image or a line break takes lines of its own.
        const size_t chars = word.chars + word.lines * room;
        place(chars);
        if (lines > kTallLines && start > from) {
            runs.push_back(line.subspan(from, space - from));
            from = start;
            lines = 1, used = 0;
            place(chars);
        }
    }
    runs.push_back(line.subspan(from));
    return runs;
}

// The words of emphasis and the like, whose macro a piece of them can stand
// in again (a link, a quotation or a span, which would repeat its target,
// marks or label, is no such wrapper).
const ast::Inlines* rewrappable(const ast::Inline& in) {
    switch (in.kind()) {
        case ast::InlineKind::Emph: return &in.as<ast::Emph>().content;
        case ast::InlineKind::Strong: return &in.as<ast::Strong>().content;
        case ast::InlineKind::Underline: return &in.as<ast::Underline>().content;
        case ast::InlineKind::Strikeout: return &in.as<ast::Strikeout>().content;
        case ast::InlineKind::SmallCaps: return &in.as<ast::SmallCaps>().content;
        default: return nullptr;
    }
}

ast::Inline rewrapped(const ast::Inline& in, ast::Inlines content) {
    switch (in.kind()) {
        case ast::InlineKind::Emph: return ast::Emph{std::move(content)};
        case ast::InlineKind::Strong: return ast::Strong{std::move(content)};
        case ast::InlineKind::Underline: return ast::Underline{std::move(content)};
        case ast::InlineKind::Strikeout: return ast::Strikeout{std::move(content)};
        default: return ast::SmallCaps{std::move(content)};
    }
}

// Wrappers nested deeper than this in one another are not cut inside: each
// level counts the words below it again.
constexpr int kWrapperLevels = 8;

// A wrapper (see rewrappable) taller than a page cut between the words it
// holds, and inside the wrappers among them that are taller than a page
// too, each run in copies of the wrappers around it; empty where it has no
// such place.
std::vector<ast::Inline> wrapper_runs(const ast::Inline& in, double width, int level) {
    std::vector<ast::Inline> runs;
    const ast::Inlines* content = rewrappable(in);
    if (!content || level > kWrapperLevels) return runs;
    for (const auto& w : word_runs(*content, width)) {
        std::vector<ast::Inline> inner;
        if (w.size() == 1) inner = wrapper_runs(w.front(), width, level + 1);
        if (inner.empty()) {
            runs.push_back(rewrapped(in, ast::Inlines(w.begin(), w.end())));
            continue;
        }
        for (ast::Inline& i : inner) runs.push_back(rewrapped(in, ast::Inlines{std::move(i)}));
    }
    if (runs.size() < 2) runs.clear();
    return runs;
}

// Each piece from `at` on ends with one newline; empty ones are dropped.
void settle_pieces(std::vector<std::string>& pieces, size_t at) {
    size_t kept = at;
    for (size_t k = at; k < pieces.size(); ++k) {
        strip_trailing_newlines(pieces[k], 0);
        if (pieces[k].empty()) continue;
        pieces[k] += '\n';
        if (kept != k) pieces[kept] = std::move(pieces[k]);
        ++kept;
    }
    pieces.resize(kept);
}

}  // namespace

std::vector<std::span<const ast::Inline>> break_lines(std::span<const ast::Inline> in) {
    std::vector<std::span<const ast::Inline>> lines;
    size_t from = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i].is<ast::LineBreak>()) {
            lines.push_back(in.subspan(from, i - from));
            from = i + 1;
        }
    }
    lines.push_back(in.subspan(from));
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    return lines;
}

void cut_code(std::string& text, size_t at, std::vector<std::string>& rows) {
    // The code is written once and cut as written, so highlighting runs on
    // across the cuts.
    static constexpr std::pair<std::string_view, std::string_view> kinds[] = {
        {"\\begin{verbatim}\n", "\\end{verbatim}\n"},
        {"\\begin{Shaded}\n\\begin{Highlighting}[]\n", "\\end{Highlighting}\n\\end{Shaded}\n"},
        {"{\\ttfamily\\par\n", "}\n"}};
    const std::string_view code = std::string_view(text).substr(at);
    for (const auto& [open, close] : kinds) {
        const size_t begin = code.find(open);
        if (begin == std::string_view::npos || !code.ends_with(close)) continue;
        const size_t body = begin + open.size(), body_end = code.size() - close.size();
        // Where each chunk after the first starts, in `code`.
        std::vector<size_t> starts;
        size_t lines = 0;
        for (size_t i = body; i < body_end; ++i) {
            if (code[i] != '\n') continue;
            if (++lines % kTallLines == 0 && i + 1 < body_end) starts.push_back(i + 1);
        }
        if (starts.empty()) return;
        starts.push_back(body_end);
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            std::string chunk(open);
            chunk.append(code.substr(starts[k], starts[k + 1] - starts[k]));
            chunk.append(close);
            rows.push_back(std::move(chunk));
        }
        text.resize(at + starts.front());
        text += close;
        return;
    }
}

bool LatexWriter::cuttable(const ast::Block& b) {
    switch (b.kind()) {
        case ast::BlockKind::Plain:
        case ast::BlockKind::Para:
        case ast::BlockKind::LineBlock:
        case ast::BlockKind::CodeBlock:
        case ast::BlockKind::BlockQuote:
        case ast::BlockKind::OrderedList:
        case ast::BlockKind::BulletList:
        case ast::BlockKind::DefinitionList:
        case ast::BlockKind::Table:
        case ast::BlockKind::Figure:
        case ast::BlockKind::Div: return true;
        default: return false;
    }
}

void LatexWriter::line_stack(std::span<const std::span<const ast::Inline>> lines, std::string& out) {
    if (lines.size() == 1) {
        latex_inline(lines.front(), out);
        return;
    }
    out += "\\vtop{";
    for (const auto& l : lines) {
        // A box does not wrap: what stood past the column's edge was lost.
        // A line of words wider than the column is a paragraph that wraps.
        const bool wraps = std::any_of(l.begin(), l.end(), is_word_space) && natural_width(l, highlight_) > line_width_;
        out += wraps ? "\\vtop{\\strut " : "\\hbox{\\strut ";
        latex_inline(l, out);
        out += '}';
    }
    out += '}';
}

void LatexWriter::paragraph_pieces(std::span<const ast::Inline> content, bool stack, std::vector<std::string>& pieces) {
    const auto lines = break_lines(content);
    const auto starts = line_runs(lines.size(), line_chars(), [&](size_t i) { return lines[i]; });
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : lines.size();
        // The run's lines with the breaks between them; the last run of a
        // paragraph keeps a break that ends it.
        const ast::Inline* first = lines[from].data();
        const ast::Inline* last = to == lines.size() && !stack ? content.data() + content.size()
                                                               : lines[to - 1].data() + lines[to - 1].size();
        std::string text;
        if (to == from + 1) {
            // One line, alone as taller than a run's share or the
            // paragraph's only one: where it is taller than a page in the
            // line it is set in, cut between its words.
            const auto words = word_runs(lines[from], line_width_);
            for (size_t w = 0; w + 1 < words.size(); ++w) word_pieces(words[w], pieces);
            word_pieces(std::span(words.back().data(), last), pieces);
            continue;
        }
        if (stack) line_stack(std::span(lines).subspan(from, to - from), text);
        else latex_inline(std::span(first, last), text);
        text += '\n';
        pieces.push_back(std::move(text));
    }
}

void LatexWriter::word_pieces(std::span<const ast::Inline> run, std::vector<std::string>& pieces) {
    // A run of one word taller than a page: emphasis or the like around
    // many words, cut inside.
    std::vector<ast::Inline> inner;
    if (run.size() == 1 && !too_deep()) inner = wrapper_runs(run.front(), line_width_, 1);
    auto piece = [&](std::span<const ast::Inline> words) {
        std::string text;
        latex_inline(words, text);
        text += '\n';
        pieces.push_back(std::move(text));
    };
    if (inner.empty()) return piece(run);
    // The copies live as long as the writer: the notes, labels and anchors
    // they hold are kept by their address until the document is written.
    cut_wrappers_.push_back(std::move(inner));
    for (const ast::Inline& words : cut_wrappers_.back()) piece({&words, 1});
}

template <class Items>
void LatexWriter::item_pieces(const Items& items, std::vector<std::string>& pieces) {
    // Runs of items of about kTallLines lines, each in an environment of its
    // own that goes on from the items before it; an item taller than that
    // is cut, its pieces after the first going on under an empty label.
    std::string text;
    size_t used = 0;
    auto flush = [&] {
        if (text.empty()) return;
        text += items.close();
        pieces.push_back(std::move(text));
        text.clear();
        used = 0;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const size_t e = std::max<size_t>(1, items.estimate(i));
        if (e > kTallLines) {
            flush();
            std::vector<std::string> cut;
            items.cut(i, cut);
            for (size_t k = 0; k < cut.size(); ++k) {
                std::string piece;
                items.open(k == 0 ? i : i + 1, piece);
                piece += cut[k];
                piece += items.close();
                pieces.push_back(std::move(piece));
            }
            continue;
        }
        if (!text.empty() && used + e > kTallLines) flush();
        if (text.empty()) items.open(i, text);
        items.write(i, text);
        used += e;
    }
    flush();
}

void LatexWriter::cut_blocks(std::span<const std::span<const ast::Block>> runs, unsigned enum_depth,
                             std::vector<std::string>& pieces) {
    // Runs of blocks of about kTallLines lines each; a block taller than
    // that is cut on its own, where it can be.
    std::string text;
    size_t used = 0;
    auto flush = [&] {
        if (!text.empty()) pieces.push_back(std::move(text));
        text.clear();
        used = 0;
    };
    for (const auto run : runs) {
        for (const ast::Block& b : run) {
            const size_t e = estimated_lines({&b, 1}, kTallLines, line_chars());
            if (e > kTallLines && cuttable(b)) {
                flush();
                const size_t at = pieces.size();
                cut_block(b, enum_depth, pieces);
                settle_pieces(pieces, at);
                continue;
            }
            if (!text.empty() && used + e > kTallLines) flush();
            if (joined_block(b, enum_depth, !text.empty(), text)) used += e;
        }
    }
    flush();
}

void LatexWriter::cut_block(const ast::Block& b, unsigned enum_depth, std::vector<std::string>& pieces) {
    const size_t at = pieces.size();
    // A block that cannot be cut, or past the depth limit, is one piece.
    auto whole = [&] {
        pieces.resize(at);
        latex_block(b, enum_depth, pieces.emplace_back());
    };
    if (!cuttable(b) || depth_ >= kMaxRenderDepth || (b.is<ast::Figure>() && no_float_ == 0)) return whole();
    if (b.is<ast::CodeBlock>()) {
        std::string text;
        latex_block(b, enum_depth, text);
        std::vector<std::string> rest;
        cut_code(text, 0, rest);
        pieces.push_back(std::move(text));
        for (std::string& r : rest) pieces.push_back(std::move(r));
        return;
    }
    Level level(depth_);
    switch (b.kind()) {
        case ast::BlockKind::Plain:
        case ast::BlockKind::Para: paragraph_pieces(*own_inlines(b), false, pieces); break;
        case ast::BlockKind::LineBlock: {
            const auto& lines = b.as<ast::LineBlock>().lines;
            const auto starts = line_runs(lines.size(), line_chars(),
                                          [&](size_t i) { return std::span<const ast::Inline>(lines[i]); });
            for (size_t k = 0; k < starts.size(); ++k) {
                const size_t from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : lines.size();
                std::string text;
                for (size_t i = from; i < to; ++i) {
                    // In a table cell "\\\\" would end the row.
                    if (i > from) text += in_cell_ > 0 ? "\\newline\n" : "\\\\\n";
                    latex_inline(lines[i], text);
                }
                text += "\n\n";
                pieces.push_back(std::move(text));
            }
            break;
        }
        case ast::BlockKind::Table: {
            std::string text;
            std::vector<std::string> rows;
            table_block(b.as<ast::Table>(), text, &rows);
            pieces.push_back(std::move(text));
            for (std::string& r : rows) pieces.push_back(std::move(r));
            break;
        }
        case ast::BlockKind::BlockQuote: {
            const std::span<const ast::Block> content = b.as<ast::BlockQuote>().content;
            cut_blocks({&content, 1}, enum_depth, pieces);
            for (size_t k = at; k < pieces.size(); ++k) pieces[k] = "\\begin{quote}\n" + pieces[k] + "\\end{quote}\n";
            break;
        }
        case ast::BlockKind::Div: {
            const auto& d = b.as<ast::Div>();
            const std::span<const ast::Block> content = d.content;
            cut_blocks({&content, 1}, enum_depth, pieces);
            if (pieces.size() > at && !d.attr.identifier.empty()) {
                pieces[at].insert(0, "\\protect\\phantomsection\\label{" + latex_label_id(d.attr.identifier) + "}\n");
            }
            break;
        }
        case ast::BlockKind::Figure: {
            // No float here: the content, then the caption, as blocks.
            const auto& f = b.as<ast::Figure>();
            const ast::Inlines* caption = nullptr;
            if (f.caption.blocks.size() == 1) caption = own_inlines(f.caption.blocks.front());
            const ast::Inlines* outer_caption = std::exchange(figure_caption_, caption);
            const std::span<const ast::Block> content = f.content;
            cut_blocks({&content, 1}, enum_depth, pieces);
            figure_caption_ = outer_caption;
            std::string text;
            latex_blocks(f.caption.blocks, 0, text);
            if (!text.empty()) {
                if (pieces.size() == at) pieces.push_back(std::move(text));
                else pieces.back() += '\n' + text;
            }
            break;
        }
        case ast::BlockKind::BulletList: {
            struct Items {
                LatexWriter& w;
                const std::vector<ast::Blocks>& items;
                unsigned depth;
                bool tight;
                size_t size() const { return items.size(); }
                size_t estimate(size_t i) const { return estimated_lines(items[i], kTallLines, w.line_chars()); }
                void write(size_t i, std::string& out) const { w.latex_list(items[i], depth, out); }
                void cut(size_t i, std::vector<std::string>& out) const { w.item_cut(items[i], depth, out); }
                void open(size_t, std::string& out) const {
                    out += "\\begin{itemize}\n";
                    if (tight) out += "\\tightlist\n";
                }
                std::string_view close() const { return "\\end{itemize}\n"; }
            };
            const auto& items = b.as<ast::BulletList>().items;
            item_pieces(Items{*this, items, enum_depth, all_tight(items)}, pieces);
            break;
        }
        case ast::BlockKind::OrderedList: {
            struct Items {
                LatexWriter& w;
                const ast::OrderedList& list;
                unsigned depth;
                bool tight;
                bool own = !counter_labels(list.list_attributes, list.items.size());
                std::string number(size_t i) const {
                    return own ? ast::list_item_label(list.list_attributes, i) : std::string();
                }
                size_t size() const { return list.items.size(); }
                size_t estimate(size_t i) const { return estimated_lines(list.items[i], kTallLines, w.line_chars()); }
                void write(size_t i, std::string& out) const {
                    w.latex_list(list.items[i], depth + 1, out, number(i));
                }
                void cut(size_t i, std::vector<std::string>& out) const {
                    w.item_cut(list.items[i], depth + 1, out, number(i));
                }
                void open(size_t before, std::string& out) const { w.list_opening(list, depth, before, tight, out); }
                std::string_view close() const { return "\\end{enumerate}\n"; }
            };
            const auto& l = b.as<ast::OrderedList>();
            item_pieces(Items{*this, l, enum_depth, all_tight(l.items)}, pieces);
            break;
        }
        case ast::BlockKind::DefinitionList: {
            struct Items {
                LatexWriter& w;
                const std::vector<ast::DefinitionItem>& items;
                unsigned depth;
                bool tight;
                size_t size() const { return items.size(); }
                size_t estimate(size_t i) const {
                    // The term's line, then the definitions.
                    const size_t per_line = w.line_chars();
                    LineCount term{.lines = 1, .per_line = per_line};
                    count_lines(items[i].term, term);
                    size_t lines = term.total();
                    for (const ast::Blocks& d : items[i].definitions) {
                        if (lines > kTallLines) break;
                        lines += estimated_lines(d, kTallLines - lines, per_line);
                    }
                    return lines;
                }
                void write(size_t i, std::string& out) const {
                    w.definition_label(items[i], out);
                    const size_t count = items[i].definitions.size();
                    for (size_t k = 0; k < count; ++k) {
                        if (k) out += '\n';
                        if (k + 1 == count) w.closing_blocks(items[i].definitions[k], depth, out);
                        else w.latex_blocks(items[i].definitions[k], depth, out);
                    }
                }
                void cut(size_t i, std::vector<std::string>& out) const {
                    std::string label;
                    w.definition_label(items[i], label);
                    std::vector<std::span<const ast::Block>> runs(items[i].definitions.begin(),
                                                                  items[i].definitions.end());
                    std::vector<std::string> bodies;
                    w.cut_blocks(runs, depth, bodies);
                    if (bodies.empty()) bodies.emplace_back();
                    for (size_t k = 0; k < bodies.size(); ++k) {
                        out.push_back(k == 0 ? std::move(label) : std::string("\\item[]\n"));
                        out.back() += bodies[k];
                    }
                }
                void open(size_t, std::string& out) const {
                    out += "\\begin{description}\n";
                    if (tight) out += "\\tightlist\n";
                }
                std::string_view close() const { return "\\end{description}\n"; }
            };
            const auto& l = b.as<ast::DefinitionList>();
            item_pieces(Items{*this, l.items, enum_depth, tight_definitions(l)}, pieces);
            break;
        }
        default: break;
    }
    settle_pieces(pieces, at);
    if (pieces.size() == at) whole();
}

void LatexWriter::item_cut(const ast::Blocks& item, unsigned enum_depth, std::vector<std::string>& pieces,
                           std::string_view number) {
    std::string label;
    std::optional<ast::Blocks> task;
    item_label(item, task, number, label);
    std::vector<std::span<const ast::Block>> runs;
    if (task) {
        runs.emplace_back(*task);
        runs.push_back(std::span<const ast::Block>(item).subspan(1));
    } else {
        runs.emplace_back(item);
    }
    std::vector<std::string> bodies;
    cut_blocks(runs, enum_depth, bodies);
    if (bodies.empty()) bodies.emplace_back();
    for (size_t k = 0; k < bodies.size(); ++k) {
        std::string text = k == 0 ? std::move(label) : std::string("\\item[]\n");
        indent_body_lines(bodies[k], true, true, text);
        pieces.push_back(std::move(text));
    }
}

}  // namespace quillery::latex::detail
