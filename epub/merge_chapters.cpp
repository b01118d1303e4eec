// The rewrites that merge one EPUB chapter into the book's block list.
#include "epub/merge.hpp"

#include <algorithm>

#include "epub/walk.hpp"
#include "html/read/read.hpp"

namespace quillery::epub {

using namespace ast;

namespace {

bool has_class(const Attr& a, std::string_view c) {
    return std::find(a.classes.begin(), a.classes.end(), c) != a.classes.end();
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only the given list is searched, not nested ones: a Div is dropped when an epub:type attribute
// equals `type` exactly or when it carries `type` as a class.
void remove_sections_of_type(Blocks& blocks, std::string_view type) {
    std::erase_if(blocks, [&](const Block& b) {
        const Div* d = b.get_if<Div>();
        if (!d) return false;
        for (const auto& [k, v] : d->attr.attributes)
            if (k == "epub:type" && v == type) return true;
        return has_class(d->attr, type);
    });
}

// The blocks and inlines of a note's copy, itself included.
uint64_t count_nodes(const Blocks& blocks) {
    // Starts at 1 and adds one per block and per inline the walk reaches; returning true from the
    // inline callback lets the walk go on below that inline.
    uint64_t n = 1;
    walk_blocks(
        blocks, [&](const Block&) { ++n; },
        [&](const Inline&) {
            ++n;
            return true;
        });
    return n;
}

void prefix(std::string& id, std::string_view prefix, BookBudget& budget) {
    // An empty identifier is neither changed nor charged; otherwise the charge is the prefix plus
    // the underscore, e.g. prefix "ch1.xhtml" and id "intro" give "ch1.xhtml_intro" for 10 bytes.
    // Once the budget is exceeded, no identifier changes.
    if (!id.empty() && budget.charge(prefix.size() + 1)) id = std::string(prefix) + "_" + id;
}

// The walk of copy_cost.
struct CopyCost {
    uint64_t total = 0;
    void attr(const Attr& a) {
        total += a.identifier.size();
        for (const std::string& c : a.classes) total += c.size();
        for (const auto& [k, v] : a.attributes) total += k.size() + v.size();
    }
    // Picks up whichever of an attribute set, a text and a link or image target the node type has,
    // so one template serves every block and inline kind.
    template <class X>
    void fields(const X& x) {
        if constexpr (requires { x.attr; }) attr(static_cast<const Attr&>(x.attr));
        if constexpr (requires { x.text.size(); }) total += x.text.size();
        if constexpr (requires { x.target; }) total += x.target.url.size() + x.target.title.size();
    }
    void enter_block(const Block& b) {
        total += 32;
        b.visit([&](const auto& x) { fields(x); });
        if (const Table* t = b.get_if<Table>()) {
            // Head, foot and each body's head and body rows are counted, so a table with one head
            // row and two bodies of three rows adds 7 × 64 = 448 on top of its 32.
            uint64_t rows = t->head.rows.size() + t->foot.rows.size();
            for (const TableBody& body : t->bodies) rows += body.head.size() + body.body.size();
            total += 64 * rows;
        }
    }
    void enter_inline(const Inline& i) {
        total += 24;
        i.visit([&](const auto& x) { fields(x); });
    }
    // A cell's block list costs 128; any other block list costs 24.
    void block_list(const Blocks&, Container where) { total += where == Container::TableCell ? 128 : 24; }
    void inline_list(const Inlines&, Container) { total += 24; }
};

}  // namespace

// Drops the fragment and keeps the last path segment: "Text/ch01.xhtml#s2" gives "ch01.xhtml". A
// path ending in '/' gives an empty prefix.
std::string chapter_prefix(std::string_view href) {
    href = href.substr(0, href.find('#'));
    size_t slash = href.rfind('/');
    return std::string(slash == std::string_view::npos ? href : href.substr(slash + 1));
}

// The fragment is dropped, then the folder's segments and the href's are taken in turn. Empty and
// "." segments vanish, and ".." removes the last kept segment or does nothing at the top.
// "OEBPS/Text" with "../Images/a.png" gives "OEBPS/Images/a.png", and a leading '/' never
// survives.
std::string join_package_path(std::string_view folder, std::string_view href) {
    href = href.substr(0, href.find('#'));
    std::vector<std::string_view> kept;
    auto take = [&](std::string_view path) {
        while (true) {
            size_t slash = path.find('/');
            std::string_view piece = path.substr(0, slash);
            if (piece == "..") {
                if (!kept.empty()) kept.pop_back();
            } else if (!piece.empty() && piece != ".") {
                kept.push_back(piece);
            }
            if (slash == std::string_view::npos) break;
            path.remove_prefix(slash + 1);
        }
    };
    take(folder);
    take(href);
    std::string out;
    for (size_t k = 0; k < kept.size(); ++k) {
        if (k) out += '/';
        out += kept[k];
    }
    return out;
}

// True when a scheme is present: a letter, then letters, digits, '+', '-' or '.' up to the first
// colon. "mailto:x" passes, while "1x:y" and "a/b:c" do not.
bool is_absolute_url(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return false;
    for (char c : text.substr(0, colon))
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

NoteMap extract_footnote_asides(std::string_view text) {
    constexpr std::string_view kOpen = "<aside";
    constexpr std::string_view kClose = "</aside";
    // Every aside is paired with its own end tag in one pass over the open
    // and close texts: an open text waits on a stack until a close text
    // takes it. That is the end counting from each aside would find (the
    // asides opened after it are closed first), without a search per aside.
    std::vector<size_t> opens, ends;
    {
        std::vector<size_t> waiting;
        // "<aside" is matched as a text prefix. A close text with nothing waiting is ignored, and
        // an open that is never closed keeps npos as its end.
        for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
            if (text.substr(at, kOpen.size()) == kOpen) {
                waiting.push_back(opens.size());
                opens.push_back(at);
                ends.push_back(std::string_view::npos);
            } else if (text.substr(at, kClose.size()) == kClose && !waiting.empty()) {
                ends[waiting.back()] = at;
                waiting.pop_back();
            }
        }
    }
    NoteMap notes;
    size_t pos = 0, next = 0;
    // The ">" that ends a start tag: the starts only move on, so a ">"
    // found once serves every aside that starts before it.
    size_t gt = std::string_view::npos;
    while (true) {
        while (next < opens.size() && opens[next] < pos) ++next;
        if (next == opens.size()) break;
        const size_t start = opens[next];
        const size_t match = ends[next];
        if (gt == std::string_view::npos || start + kOpen.size() > gt) gt = text.find('>', start + kOpen.size());
        // With no '>' after this start, no later aside can have a start tag either, so the search
        // stops.
        if (gt == std::string_view::npos) break;
        if (match == std::string_view::npos) {
            // An unclosed aside is passed over up to its start tag's '>'.
            pos = gt;
            continue;
        }
        // An aside whose start tag runs past its own end holds nothing;
        // its tag is not read either (tags that overlap would be read
        // again and again).
        std::string_view tag = text.substr(start, gt + 1 - start);
        // The footnote type is found as a substring of the start tag, and only in its
        // double-quoted form.
        if (match > gt && tag.find("epub:type=\"footnote\"") != std::string_view::npos) {
            std::optional<std::string_view> id;
            // The first "id=" followed by a double quote is used; failing that, the first followed
            // by a single quote. An aside without an id yields no note.
            for (char quote : {'"', '\''}) {
                std::string key = std::string("id=") + quote;
                size_t at = tag.find(key);
                if (at == std::string_view::npos) continue;
                size_t from = at + key.size();
                size_t to = tag.find(quote, from);
                if (to == std::string_view::npos) continue;
                id = tag.substr(from, to - from);
                break;
            }
            if (id) {
                // The text between the start tag's '>' and the close tag is read as HTML. A failed
                // read gives no note, and a later aside with the same id replaces an earlier one.
                auto doc = html::read_html_for_epub(text.substr(gt + 1, match - gt - 1));
                if (doc) {
                    Blocks blocks = std::move(doc).value().blocks;
                    remove_footnote_back_links(blocks);
                    notes.insert_or_assign(std::string(*id), FootnoteBody{std::move(blocks), false, std::nullopt});
                }
            }
        }
        // Moving to the aside's own end skips every aside nested inside it.
        pos = match;
    }
    return notes;
}

void footnote_refs_to_notes(Blocks& blocks, NoteMap& notes, uint64_t& copy_allowance) {
    // With no notes there is nothing to match, so the walk is skipped entirely.
    if (notes.empty()) return;
    walk_inlines(blocks, [&](Inline& i) {
        const Link* l = i.get_if<Link>();
        if (!l || !has_class(l->attr, "footnote-ref") || l->target.url.empty() || l->target.url[0] != '#')
            return true;
        auto it = notes.find(std::string_view(l->target.url).substr(1));
        if (it == notes.end()) return true;
        FootnoteBody& body = it->second;
        // The first citation takes the note free. Each later one pays the note's node count,
        // counted once and kept, from the shared allowance; a 50-node note cited three times costs
        // 100.
        if (body.cited) {
            if (!body.nodes) body.nodes = count_nodes(body.blocks);
            if (*body.nodes > copy_allowance) return true;
            copy_allowance -= *body.nodes;
        }
        body.cited = true;
        // The link becomes a Note holding a copy of the blocks. Returning false keeps the walk out
        // of the new note.
        i = Note{body.blocks};
        return false;
    });
}

void remove_footnote_back_links(Blocks& blocks) {
    // The links are removed from paragraphs in quotes, divisions, list
    // items and the notes those paragraphs hold.
    using C = Container;
    struct DropBackLinks {
        void inline_list(Inlines& list, Container) {
            erase_if(list, [](const Inline& i) {
                const Link* l = i.get_if<Link>();
                return l && has_class(l->attr, "footnote-back");
            });
        }
    };
    walk_tree(blocks, {C::Plain, C::Para, C::BlockQuote, C::Div, C::OrderedList, C::BulletList, C::Note},
              DropBackLinks{});
}

void remove_footnotes_sections(Blocks& blocks) { remove_sections_of_type(blocks, "footnotes"); }
void remove_title_page_sections(Blocks& blocks) { remove_sections_of_type(blocks, "titlepage"); }

void prefix_chapter_identifiers(Blocks& blocks, std::string_view p, BookBudget& budget) {
    struct Prefix {
        std::string_view p;
        BookBudget& budget;
        void enter_block(Block& b) {
            // Only the identifier-bearing blocks listed here are prefixed, so anchors keep
            // matching the "#prefix_id" links that prefix_internal_links writes.
            if (auto* x = b.get_if<CodeBlock>()) prefix(x->attr.identifier, p, budget);
            else if (auto* h = b.get_if<Header>()) prefix(h->attr.identifier, p, budget);
            else if (auto* t = b.get_if<Table>()) prefix(t->attr.identifier, p, budget);
            else if (auto* f = b.get_if<Figure>()) prefix(f->attr.identifier, p, budget);
            else if (auto* d = b.get_if<Div>()) prefix(d->attr.identifier, p, budget);
        }
        void enter_inline(Inline& i) {
            // The code's attributes are touched only when present, so absent ones stay absent.
            if (auto* c = i.get_if<Code>()) { if (!c->attr.empty()) prefix(c->attr.mut().identifier, p, budget); }
            else if (auto* l = i.get_if<Link>()) prefix(l->attr.identifier, p, budget);
            else if (auto* m = i.get_if<Image>()) prefix(m->attr.identifier, p, budget);
            else if (auto* s = i.get_if<Span>()) prefix(s->attr.identifier, p, budget);
        }
        // A cell's identifier is a place links land on too.
        void enter_cell(Cell& c) {
            if (!c.attr.empty() && !c.attr->identifier.empty()) prefix(c.attr.mut().identifier, p, budget);
        }
    };
    walk_tree(blocks, kChapterContainers, Prefix{p, budget});
}

void resolve_chapter_image_paths(Blocks& blocks, std::string_view chapter_folder, BookBudget& budget) {
    walk_inlines(blocks, [&](Inline& i) {
        Image* m = i.get_if<Image>();
        if (!m) return true;
        std::string& src = m->target.url;
        // Empty sources, fragment-only, root-absolute and scheme URLs stay as written. Any other
        // source is joined to the chapter's folder, with its fragment put back when non-empty.
        if (src.empty() || src[0] == '#' || src[0] == '/' || is_absolute_url(src)) return true;
        size_t hash = src.find('#');
        std::string out = join_package_path(chapter_folder, std::string_view(src).substr(0, hash));
        if (hash != std::string::npos && hash + 1 < src.size()) {
            out += '#';
            out += std::string_view(src).substr(hash + 1);
        }
        // Only growth is charged: "../img/a.png" under folder "Text" becomes the shorter
        // "img/a.png" free. When the charge fails, the source is left unchanged.
        if (out.size() <= src.size() || budget.charge(out.size() - src.size())) src = std::move(out);
        return true;
    });
}

void prefix_internal_links(Blocks& blocks, std::string_view own, BookBudget& budget) {
    walk_inlines(blocks, [&](Inline& i) {
        Link* l = i.get_if<Link>();
        if (!l) return true;
        std::string& url = l->target.url;
        size_t hash = url.find('#');
        if (hash == std::string::npos || is_absolute_url(url)) return true;
        // "#x" becomes "#own_x", and "ch2.xhtml#x" becomes "#ch2.xhtml_x", matching the
        // identifiers that chapter_prefix gave the other chapter. Links without '#' are untouched.
        std::string target = hash == 0 ? std::string(own) : chapter_prefix(url);
        std::string out = "#" + target + "_" + url.substr(hash + 1);
        if (out.size() <= url.size() || budget.charge(out.size() - url.size())) url = std::move(out);
        return true;
    });
}

uint64_t copy_cost(std::span<const Block> blocks) {
    CopyCost cost;
    walk_tree(blocks, kChapterContainers, cost);
    return cost.total;
}

std::vector<std::string> collect_epub_image_sources(Blocks& blocks) {
    // Every image's source is gathered in document order, duplicates included; read_epub skips
    // sources it already holds.
    std::vector<std::string> out;
    walk_inlines(blocks, [&](Inline& i) {
        if (const Image* m = i.get_if<Image>()) out.push_back(m->target.url);
        return true;
    });
    return out;
}

}  // namespace quillery::epub
