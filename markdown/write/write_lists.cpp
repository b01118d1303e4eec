// Ordered and bullet lists, with GitHub task items.
#include "ast/labels.hpp"
#include "markdown/write/write_internal.hpp"

namespace quillery::markdown::mdw {
namespace {

using namespace ast;

const Inlines* block_inlines(const Block& b) {
    if (auto* p = b.get_if<Plain>()) return &p->content;
    if (auto* p = b.get_if<Para>()) return &p->content;
    return nullptr;
}

bool is_text(const Block& b) { return b.is<Plain>() || b.is<Para>(); }

bool is_loose(const std::vector<Blocks>& items) {
    for (const Blocks& item : items) {
        for (size_t i = 0; i < item.size(); ++i) {
            const Block& b = item[i];
            auto k = b.kind();
            if (k == BlockKind::Para || k == BlockKind::Table) return true;
            if (i > 0 && is_text(item[i - 1]) && cannot_follow_text(b)) return true;
        }
    }
    return false;
}

// A line of three or more "-", "*" or "_" (one kind) and spaces is a rule.
bool makes_thematic_break(std::string_view marker, std::string_view piece) {
    char kind = 0;
    int count = 0;
    for (std::string_view part : {marker, piece}) {
        for (char c : part) {
            if (c == ' ' || c == '\t') continue;
            if (c != '-' && c != '*' && c != '_') return false;
            if (kind && c != kind) return false;
            kind = c;
            ++count;
        }
    }
    return count >= 3;
}

// One item under the outer prefix; `first` replaces the item's first block.
// The blocks are written in place under the continuation prefix (the outer
// prefix and the marker's width in spaces); then the first line takes the
// marker in place of that prefix, and blank lines at the end go (unfilled,
// the blank lines of the prefix; filled, empty lines only).
void write_item(Settings& s, std::string& out, const Blocks& item, const Block* first, std::string_view marker,
                bool loose, std::string_view prefix) {
    size_t n = marker.size();
    if (size_t sp = marker.find(' '); sp != std::string_view::npos) {
        n = marker.find_first_not_of(' ', sp);
        if (n == std::string_view::npos) n = marker.size();
    }
    std::string cont(prefix);
    cont.append(n, ' ');

    const size_t start = out.size();
    const std::string_view saved_cont = s.item_cont;
    if (!s.wrap_width) s.item_cont = cont;
    s.item_start = true;
    if (loose) {
        write_md_block_list(s, out, item, cont, first);
    } else {
        for (size_t i = 0; i < item.size(); ++i) {
            const Block& b = (i == 0 && first) ? *first : item[i];
            BlockContext ctx;
            if (i > 0) {
                auto k = item[i - 1].kind();
                ctx.after_container =
                    k == BlockKind::BlockQuote || k == BlockKind::OrderedList || k == BlockKind::BulletList;
                // With no blank line between them, only another bullet
                // character keeps two bullet lists apart.
                if (k == BlockKind::BulletList && b.is<BulletList>()) s.bullet = s.bullet == '-' ? '*' : '-';
                ctx.after_code = k == BlockKind::CodeBlock;
                ctx.after_text = is_text(item[i - 1]);
            }
            ctx.item_start = s.item_start;
            s.item_start = false;
            write_md_block(s, out, b, cont, ctx);
        }
    }
    s.item_start = false;
    s.item_cont = saved_cont;

    // Blank lines at the end.
    const std::string_view blank = s.wrap_width ? std::string_view() : trim_prefix_end(prefix);
    while (out.size() > start) {
        const size_t end = out.size() - 1;  // the last line's line feed
        size_t ls = end;
        while (ls > start && out[ls - 1] != '\n') --ls;
        if (std::string_view(out.data() + ls, end - ls) != blank) break;
        out.resize(ls);
    }

    // The first line: its continuation prefix (or, unfilled, the whole
    // blank line) gives way to the prefix and the marker.
    size_t replaced = 0;
    std::string_view piece;
    if (out.size() > start) {
        const size_t end = out.find('\n', start);
        const std::string_view line(out.data() + start, end - start);
        if (line.starts_with(cont)) {
            replaced = cont.size();
            piece = line.substr(cont.size());
        } else if (!s.wrap_width) {
            replaced = line.size();
        } else {
            piece = line;
        }
    } else {
        out.push_back('\n');
    }
    if (makes_thematic_break(marker, piece)) {
        // Nested empty items ("- - -") would read as a rule: the content
        // starts on the next line instead.
        std::string head(prefix);
        head.append(marker.substr(0, marker.find(' '))).push_back('\n');
        head.append(cont);
        out.replace(start, replaced, head);
    } else if (replaced == prefix.size() + marker.size()) {
        out.replace(start + prefix.size(), marker.size(), marker);
    } else {
        std::string head(prefix);
        head.append(marker);
        out.replace(start, replaced, head);
    }
}

}  // namespace

bool cannot_follow_text(const Block& b) {
    // Only a list starting at 1 with a first item that has content may
    // interrupt a paragraph.
    if (auto* ol = b.get_if<OrderedList>())
        return !ol->items.empty() && (ol->list_attributes.start != 1 || ol->items.front().empty());
    if (auto* bl = b.get_if<BulletList>()) return !bl->items.empty() && bl->items.front().empty();
    return false;
}

void write_ordered_list(Settings& s, std::string& out, const OrderedList& list, std::string_view prefix) {
    if (list.items.empty()) return;
    const bool loose = is_loose(list.items);
    const ListAttributes& la = list.list_attributes;
    ListNumberStyle style = s.pandoc() ? la.style : ListNumberStyle::Decimal;
    for (size_t i = 0; i < list.items.size(); ++i) {
        if (i && loose) write_prefixed_line(out, prefix, "");
        // Numbers past the largest 64-bit value stay at it.
        int64_t number = la.start;
        if (__builtin_add_overflow(la.start, static_cast<int64_t>(i), &number)) number = INT64_MAX;
        std::string label = list_number_label(style, number);
        std::string marker;
        if (la.delim == ListNumberDelim::OneParen || (la.delim == ListNumberDelim::TwoParens && !s.pandoc())) {
            marker = label + ")";
        } else if (la.delim == ListNumberDelim::TwoParens) {
            marker = "(" + label + ")";
        } else {
            marker = label + ".";
        }
        size_t width = std::max<size_t>(marker.size(), 3) + 1;
        marker.append(width - marker.size(), ' ');
        write_item(s, out, list.items[i], nullptr, marker, loose, prefix);
    }
}

void write_bullet_list(Settings& s, std::string& out, const BulletList& list, std::string_view prefix) {
    const char bullet = s.bullet;
    if (list.items.empty()) return;
    // Task states: 0 open box, 1 ticked box, 2 none.
    std::vector<uint8_t> states(list.items.size(), 2);
    bool any_box = false;
    if (!s.commonmark()) {
        for (size_t i = 0; i < list.items.size(); ++i) {
            const Blocks& item = list.items[i];
            if (item.empty()) continue;
            const Inlines* xs = block_inlines(item.front());
            if (!xs || xs->empty()) continue;
            const Str* str = xs->front().get_if<Str>();
            if (!str) continue;
            if (str->text == "\u2610") states[i] = 0;
            else if (str->text == "\u2612") states[i] = 1;
            any_box = any_box || states[i] != 2;
        }
    }
    const bool loose = is_loose(list.items);
    for (size_t i = 0; i < list.items.size(); ++i) {
        if (i && loose) write_prefixed_line(out, prefix, "");
        const Blocks& item = list.items[i];
        std::string marker(1, bullet);
        if (!any_box || states[i] == 2) {
            marker.push_back(' ');
            write_item(s, out, item, nullptr, marker, loose, prefix);
            continue;
        }
        marker.append(states[i] == 0 ? " [ ] " : " [x] ");
        // The first block without its box (and the space after it).
        Block first = item.front();
        Inlines* xs = first.get_if<Plain>() ? &first.as<Plain>().content : &first.as<Para>().content;
        bool space = xs->size() >= 2 && (*xs)[1].is<Space>();
        xs->erase(xs->begin(), xs->begin() + (space ? 2 : 1));
        write_item(s, out, item, &first, marker, loose, prefix);
    }
    s.bullet = bullet;
}

}  // namespace quillery::markdown::mdw
