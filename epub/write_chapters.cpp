// The EPUB writer's chapters: images fetched and named for the package,
// relative links reduced to their text, raw HTML kept only when it is
// well-formed XML, headers wrapped into sections and cut at level 1.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <span>
#include <stdexcept>

#include "ast/layout.hpp"
#include "ast/url.hpp"
#include "package/media.hpp"
#include "package/raw_html.hpp"
#include "package/xml.hpp"
#include "epub/walk.hpp"
#include "epub/write_internal.hpp"
#include "html/attributes.hpp"
#include "html/read/read.hpp"
#include "highlight/highlight.hpp"
#include "html/write/write.hpp"
#include "unicode/unicode.hpp"
#include "xml/tokenizer.hpp"

namespace quillery::epub {

using namespace ast;

namespace {

// Sections nest by header level; HTML has six, and deeper levels would
// only nest sections without end, so levels beyond are sectioned as this.
constexpr int64_t MAX_SECTION_LEVEL = 6;

struct Kind {
    std::string_view extension, media_type;
};

std::optional<Kind> image_kind(std::string_view b) {
    if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return Kind{"png", "image/png"};
    if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xD8") return Kind{"jpg", "image/jpeg"};
    if (b.size() < 4) return std::nullopt;
    if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return Kind{"gif", "image/gif"};
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return Kind{"webp", "image/webp"};
    if (b.starts_with("<svg") || b.starts_with("<?xml")) return Kind{"svg", "image/svg+xml"};
    return std::nullopt;
}

// An SVG image whose root element does not bind the SVG namespace (and the
// XLink one, when it uses xlink: names) is no SVG to a reading system: the
// bindings go into the root's start tag. Anything else stays as it is.
std::string svg_with_namespaces(std::string svg) {
    const std::string_view s = svg;
    size_t at = 0;
    while (true) {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
        size_t end = std::string_view::npos;
        bool in_quote = false;
        if (s.substr(at, 2) == "<?") {
            end = s.find("?>", at + 2);
            if (end != std::string_view::npos) end += 1;
        } else if (s.substr(at, 4) == "<!--") {
            end = s.find("-->", at + 4);
            if (end != std::string_view::npos) end += 2;
        } else if (s.substr(at, 2) == "<!") {
            end = xml::find_markup_end(s, at + 2, true, in_quote);
        } else {
            break;
        }
        if (end == std::string_view::npos) return svg;
        at = end + 1;
    }
    const size_t name_end = at + 4;
    if (s.substr(at, 4) != "<svg" || name_end >= s.size() ||
        std::string_view(" \t\n\r/>").find(s[name_end]) == std::string_view::npos)
        return svg;
    bool in_quote = false;
    const size_t close = xml::find_markup_end(s, name_end, false, in_quote);
    if (close == std::string_view::npos) return svg;
    const std::string_view tag = s.substr(name_end, close - name_end);
    std::string bindings;
    if (!package::svg_root_attribute(tag, "xmlns")) bindings += " xmlns=\"http://www.w3.org/2000/svg\"";
    if (!package::svg_root_attribute(tag, "xmlns:xlink") && s.find("xlink:") != std::string_view::npos)
        bindings += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    svg.insert(name_end, bindings);
    return svg;
}

// Raw HTML goes into an XHTML chapter only when it is well-formed XML
// (comments that XML refuses removed first) made of plain formatting
// elements with harmless attributes; anything else (an unclosed tag, an
// HTML-only entity, a script, a table cell out of its table, a link to a
// file the package lacks) would make the chapter invalid, so it is dropped.
constexpr std::string_view kPhrasing[] = {"b", "i", "em", "strong", "span", "code", "sub", "sup", "small", "mark",
                                          "abbr", "kbd", "samp", "var", "s", "u", "br", "cite", "dfn", "del", "ins", "q"};
constexpr std::string_view kFlow[] = {"div", "p", "blockquote", "pre", "hr"};
constexpr std::string_view kAttributes[] = {"class", "title", "lang", "dir"};

// True when the text still holds a declaration or CDATA section once
// comments are set aside.
bool strip_comment_free(std::string_view text) {
    size_t at = 0;
    while ((at = text.find("<!", at)) != std::string_view::npos) {
        if (text.substr(at, 4) != "<!--") return true;
        size_t end = text.find("-->", at + 4);
        if (end == std::string_view::npos) return false;
        at = end + 3;
    }
    return false;
}

bool listed(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The index in kPhrasing, then kFlow, of a listed element name.
std::optional<size_t> element_index(std::string_view name, bool block) {
    for (size_t k = 0; k < std::size(kPhrasing); ++k)
        if (kPhrasing[k] == name) return k;
    if (block)
        for (size_t k = 0; k < std::size(kFlow); ++k)
            if (kFlow[k] == name) return std::size(kPhrasing) + k;
    return std::nullopt;
}

std::optional<std::string> xhtml_safe_raw(std::string_view text, bool block) {
    std::string stripped = strip_html_comments(text);
    if (stripped.find("<!") != std::string::npos && strip_comment_free(stripped)) return std::nullopt;
    auto root = package::parse_xml_document("<x>" + stripped + "</x>");
    if (!root) return std::nullopt;
    // Which listed names the elements use; an element name that also
    // follows a ":" anywhere in the fragment may be a prefixed one.
    std::array<bool, std::size(kPhrasing) + std::size(kFlow)> used{};
    std::vector<const package::XmlElement*> todo{&root.value()};
    bool top = true;
    while (!todo.empty()) {
        const package::XmlElement* e = todo.back();
        todo.pop_back();
        if (!top) {
            auto index = element_index(e->name, block);
            if (!index) return std::nullopt;
            used[*index] = true;
            for (const auto& [k, v] : e->attributes)
                if (!listed(k, kAttributes)) return std::nullopt;
        }
        top = false;
        for (const auto& child : e->children)
            if (const package::XmlElement* c = child.element()) todo.push_back(c);
    }
    for (size_t colon = stripped.find(':'); colon != std::string::npos; colon = stripped.find(':', colon + 1)) {
        std::string_view after = std::string_view(stripped).substr(colon + 1);
        for (size_t k = 0; k < used.size(); ++k)
            if (used[k] && after.starts_with(k < std::size(kPhrasing) ? kPhrasing[k] : kFlow[k - std::size(kPhrasing)]))
                return std::nullopt;
    }
    return stripped;
}

// What raw HTML read as HTML keeps of its attributes: classes and the
// harmless ones kept raw HTML may hold. Its identifiers could repeat the
// book's, and other attributes (style, language, ...) may be ones a chapter
// cannot hold.
struct DropAttributes {
    template <class X>
    void operator()(X& x) const {
        if constexpr (requires { x.attr; }) {
            const Attr& seen = x.attr;
            auto foreign = [](const auto& kv) { return !listed(kv.first, kAttributes); };
            if (seen.identifier.empty() && std::none_of(seen.attributes.begin(), seen.attributes.end(), foreign))
                return;
            Attr& attr = [&]() -> Attr& {
                if constexpr (requires { x.attr.mut(); }) return x.attr.mut();
                else return x.attr;
            }();
            attr.identifier.clear();
            std::erase_if(attr.attributes, foreign);
        }
    }
};

template <class List>
void keep_harmless_attributes(List& list) {
    walk_blocks(
        list, [](Block& b) { b.visit(DropAttributes{}); },
        [](Inline& i) {
            i.visit(DropAttributes{});
            return true;
        });
}

// Raw HTML blocks are kept where they are safe XHTML; elsewhere their text
// stays, read as HTML into blocks in their place (in a division when it
// holds a header, which must not start a section the chapter plan never
// saw).
void rewrite_raw_blocks(Blocks& list) {
    if (std::none_of(list.begin(), list.end(), [](const Block& b) {
            const RawBlock* r = b.get_if<RawBlock>();
            return r && r->format.text == "html";
        }))
        return;
    Blocks out;
    out.reserve(list.size());
    for (Block& b : list) {
        RawBlock* r = b.get_if<RawBlock>();
        if (!r || r->format.text != "html") {
            out.push_back(std::move(b));
            continue;
        }
        if (auto safe = xhtml_safe_raw(r->text, true)) {
            r->text = std::move(*safe);
            out.push_back(std::move(b));
            continue;
        }
        auto read = html::read_html(r->text, false, false);
        if (!read) continue;
        Blocks& text = read.value().blocks;
        keep_harmless_attributes(text);
        if (std::any_of(text.begin(), text.end(), [](const Block& x) { return x.is<Header>(); })) {
            out.push_back(Div{Attr{}, std::move(text)});
            continue;
        }
        for (Block& x : text) out.push_back(std::move(x));
    }
    list = std::move(out);
}

// The text of unsafe raw HTML inlines, read as HTML: a paragraph's inlines;
// none when it reads as anything else or as no words (an open or end tag
// alone reads as an empty element).
std::optional<Inlines> raw_inline_text(const std::string& raw) {
    auto read = html::read_html(raw, false, false);
    if (!read || read.value().blocks.size() != 1) return std::nullopt;
    Block& only = read.value().blocks.front();
    Inlines* text = nullptr;
    if (Plain* p = only.get_if<Plain>()) text = &p->content;
    else if (Para* p = only.get_if<Para>()) text = &p->content;
    if (!text) return std::nullopt;
    std::string words;
    stringify_inlines(*text, words);
    if (words.empty()) return std::nullopt;
    keep_harmless_attributes(*text);
    return std::move(*text);
}

// The value of the first "id" pair of an Attr without identifier, when it
// is not empty.
const std::string* id_pair(const Attr& a) {
    if (!a.identifier.empty()) return nullptr;
    for (const auto& [k, v] : a.attributes)
        if (k == "id") return v.empty() ? nullptr : &v;
    return nullptr;
}

// The identifier a node is written with: its own, or its "id" pair's.
const std::string* written_id(const Attr& a) { return a.identifier.empty() ? id_pair(a) : &a.identifier; }

// The walk that prepares a chapter's blocks, in document order: raw HTML
// kept or read, images packaged (numbered in the order met) or reduced to
// their alternative text, links counted, escaped or reduced to their text,
// at any depth (images and links nested in other inlines or in notes left
// alone would name files the package does not hold).
//
// An inline that goes away, or gives way to its contents, is marked where
// it is met, and its list rebuilt once the walk leaves the node holding the
// list. The open lists and their marks are stacks: a list's marks run from
// where it was entered to where the next open list was.
class PrepareWalk {
public:
    PrepareWalk(EpubMedia& media, const ResourceLookup& lookup) : media_(media), lookup_(lookup) {}

    void block_list(Blocks& list, Container) { rewrite_raw_blocks(list); }
    void inline_list(Inlines& list, Container) { lists_.push_back(OpenList{&list, marks_.size()}); }

    void enter_block(Block& b) {
        const bool top = opened_.empty();
        opened_.push_back(lists_.size());
        if (DefinitionList* d = b.get_if<DefinitionList>()) terms_first(*d);
        else if (Header* h = b.get_if<Header>(); h && !(top && h->level >= 1)) count(h->attr);
        else if (Div* v = b.get_if<Div>()) count(v->attr);
        else if (CodeBlock* c = b.get_if<CodeBlock>()) count(c->attr);
        else if (Table* t = b.get_if<Table>()) count(t->attr);
        else if (Figure* f = b.get_if<Figure>()) count(f->attr);
    }
    void leave_block(Block& b) {
        close_lists();
        if (DefinitionList* d = b.get_if<DefinitionList>()) terms_back(*d);
    }
    // A cell's identifier is written (its other attributes are not).
    void enter_cell(Cell& c) {
        if (!c.attr->identifier.empty()) ++media_.identifiers;
    }
    void enter_inline(Inline& i);
    void leave_inline(Inline&) { close_lists(); }

private:
    // Drop; give way to its contents; drop, leaving a space between the
    // words on either side (a block or break tag: the words stay apart).
    enum class Change : uint8_t { Drop, Unwrap, Space };
    struct Mark {
        size_t at;
        Change change;
    };
    struct OpenList {
        Inlines* list;
        size_t first_mark;
    };

    // An "id" pair stands for a missing identifier (the HTML writer writes
    // it as one): it becomes the identifier, to be made unique like one.
    void count(Attr& a) {
        if (a.identifier.empty())
            if (const std::string* id = id_pair(a)) a.identifier = *id;
        if (!a.identifier.empty()) ++media_.identifiers;
    }
    void mark(Inline& i, Change change) {
        const OpenList& here = lists_.back();
        marks_.push_back(Mark{static_cast<size_t>(&i - here.list->data()), change});
    }
    void close_lists();

    // A definition list's terms were prepared before any of its
    // definitions: the walk is handed every term first (each in an item of
    // its own), then every item's definitions, and they go back together
    // when the walk leaves the list.
    static void terms_first(DefinitionList& d) {
        const size_t n = d.items.size();
        std::vector<DefinitionItem> split(2 * n);
        for (size_t k = 0; k < n; ++k) {
            split[k].term = std::move(d.items[k].term);
            split[n + k].definitions = std::move(d.items[k].definitions);
        }
        d.items = std::move(split);
    }
    // A term without a definition gets an empty one: XHTML wants a
    // definition after every term.
    static void terms_back(DefinitionList& d) {
        const size_t n = d.items.size() / 2;
        std::vector<DefinitionItem> items(n);
        for (size_t k = 0; k < n; ++k) {
            items[k].term = std::move(d.items[k].term);
            items[k].definitions = std::move(d.items[n + k].definitions);
            if (items[k].definitions.empty()) items[k].definitions.emplace_back();
        }
        d.items = std::move(items);
    }

    EpubMedia& media_;
    const ResourceLookup& lookup_;
    std::vector<OpenList> lists_;  // the inline lists being walked, outermost first
    std::vector<Mark> marks_;      // theirs, in the same order
    std::vector<size_t> opened_;   // for each node being walked, the lists open before it
};

void PrepareWalk::enter_inline(Inline& i) {
    opened_.push_back(lists_.size());
    if (Span* s = i.get_if<Span>()) count(s->attr);
    else if (Code* c = i.get_if<Code>(); c && !c->attr.empty()) count(c->attr.mut());
    if (RawInline* r = i.get_if<RawInline>()) {
        if (r->format.text != "html") return;
        if (auto safe = xhtml_safe_raw(r->text, false)) {
            r->text = std::move(*safe);
        } else if (auto text = raw_inline_text(r->text)) {
            // Its words take its place, prepared like the rest.
            i = Span{Attr{}, std::move(*text)};
            mark(i, Change::Unwrap);
        } else {
            mark(i, package::is_html_block_or_break(r->format.text, r->text) ? Change::Space : Change::Drop);
        }
    } else if (Link* l = i.get_if<Link>()) {
        count(l->attr);
        const std::string& url = l->target.url;
        if (!url.empty() && url[0] == '#') ++media_.internal_links;
        if (url.empty() || (url[0] != '#' && !ast::has_url_scheme(url))) {
            mark(i, Change::Unwrap);
        } else if (url[0] != '#') {
            // A URL with characters no URI may hold would make the chapter
            // invalid: those alone are percent-encoded.
            l->target.url = uri_escape(url);
        }
    } else if (Image* m = i.get_if<Image>()) {
        count(m->attr);
        auto known = media_.by_source.find(m->target.url);
        if (known != media_.by_source.end()) {
            m->target.url = "../" + media_.records[known->second].name;
            return;
        }
        std::optional<std::string> bytes;
        if (auto fetched = media_.fetched.find(m->target.url); fetched != media_.fetched.end()) {
            bytes = std::move(fetched->second);
            media_.fetched.erase(fetched);
        } else {
            bytes = lookup_(m->target.url);
        }
        auto kind = bytes ? image_kind(*bytes) : std::nullopt;
        if (!kind) {
            media_.fetched.emplace(m->target.url, std::nullopt);
            mark(i, Change::Unwrap);
            return;
        }
        std::string name = "media/image" + std::to_string(media_.records.size()) + "." + std::string(kind->extension);
        media_.by_source.emplace(m->target.url, media_.records.size());
        if (kind->extension == "svg") *bytes = svg_with_namespaces(std::move(*bytes));
        media_.records.push_back(MediaRecord{name, m->target.url, std::move(*bytes), kind->media_type});
        m->target.url = "../" + name;
    }
}

// The node being left is done with: its inline lists lose the inlines
// marked to go and take the contents of those marked to unwrap (already
// prepared: the walk went through them first).
void PrepareWalk::close_lists() {
    const size_t first = opened_.back();
    opened_.pop_back();
    for (size_t k = first; k < lists_.size(); ++k) {
        const size_t begin = lists_[k].first_mark;
        const size_t end = k + 1 < lists_.size() ? lists_[k + 1].first_mark : marks_.size();
        if (begin == end) continue;
        Inlines& list = *lists_[k].list;
        Inlines out;
        out.reserve(list.size());
        // A space left by dropped tags goes in only between two words: not
        // at either end of the list, nor beside a space or break.
        bool space = false;
        auto white = [](const Inline& x) { return x.is<ast::Space>() || x.is<SoftBreak>() || x.is<LineBreak>(); };
        auto keep = [&](Inline&& x) {
            if (space && !out.empty() && !white(out.back()) && !white(x)) out.push_back(ast::Space{});
            space = false;
            out.push_back(std::move(x));
        };
        size_t next = begin;
        for (size_t at = 0; at < list.size(); ++at) {
            if (next == end || marks_[next].at != at) {
                keep(std::move(list[at]));
                continue;
            }
            const Change change = marks_[next++].change;
            if (change == Change::Drop) continue;
            if (change == Change::Space) {
                space = true;
                continue;
            }
            list[at].visit([&](auto& x) {
                if constexpr (requires { x.content; }) {
                    if constexpr (std::is_same_v<decltype(x.content), Inlines>)
                        for (Inline& c : x.content) keep(std::move(c));
                }
            });
        }
        list = std::move(out);
    }
    if (first < lists_.size()) {
        marks_.resize(lists_[first].first_mark);
        lists_.resize(first);
    }
}

std::string section_base(const Header& h) {
    if (!h.attr.identifier.empty()) return h.attr.identifier;
    std::string text;
    stringify_inlines(h.content, text);
    std::string lower = unicode::to_lower(text);
    std::string out, piece;
    for (size_t i = 0; i < lower.size();) {
        size_t at = i;
        char32_t c = unicode::decode_utf8(lower, i);
        if (unicode::is_white_space(c)) {
            if (!piece.empty()) {
                if (!out.empty()) out += '-';
                out += piece;
                piece.clear();
            }
        } else {
            piece.append(lower, at, i - at);
        }
    }
    if (!piece.empty()) {
        if (!out.empty()) out += '-';
        out += piece;
    }
    return out.empty() ? "section" : out;
}

// Attribute names in a chapter must be XML names without a colon, and strict
// readers know only the older XML name tables, so a pair's name keeps ASCII
// letters, digits, "-", "." and "_". A name that loses characters keeps the
// "data-" prefix it would have been written with: it cannot turn into a
// known attribute (an event handler, say).
bool xml_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// The attributes of HTML a chapter's elements may carry: those of every
// element, and a link's and an image's own. Others (the presentational
// attributes of older HTML such as border, width or bgcolor on a table,
// an "id" pair beside the identifier) would make the chapter invalid, and
// event handlers would make the book scripted. Names HTML does not know are
// written as "data-" attributes and always stay.
constexpr std::string_view kEveryElement[] = {
    "about",     "accesskey", "autocapitalize", "autofocus",  "class",    "content",  "contenteditable",
    "datatype",  "dir",       "draggable",      "hidden",     "inputmode", "is",      "itemid",
    "itemprop",  "itemref",   "itemscope",      "itemtype",   "lang",     "nonce",    "prefix",
    "property",  "rel",       "resource",       "rev",        "role",     "slot",     "spellcheck",
    "style",     "tabindex",  "title",          "translate",  "typeof",   "vocab"};
constexpr std::string_view kLink[] = {"download", "hreflang", "name", "ping", "referrerpolicy", "target", "type"};
constexpr std::string_view kImage[] = {"alt",   "crossorigin", "decoding", "height", "ismap", "referrerpolicy",
                                       "sizes", "srcset",      "usemap",   "width"};

template <class X>
bool allowed_attribute(std::string_view name) {
    if (!html::is_html_attribute(name)) return true;
    if constexpr (std::is_same_v<X, Link>) {
        if (name == "rev") return false;
        if (listed(name, kLink)) return true;
    } else if constexpr (std::is_same_v<X, Image>) {
        if (listed(name, kImage)) return true;
    }
    return listed(name, kEveryElement);
}

// Identifiers written as XML names, attribute names as XML names, and only
// the attributes the element may carry.
void xhtml_attributes(Blocks& blocks) {
    auto fix = [](auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (requires { x.attr; }) {
            if (x.attr.empty()) return;
            const Attr& seen = x.attr;
            const bool id_ok = is_xml_id(seen.identifier);
            if (id_ok && std::all_of(seen.attributes.begin(), seen.attributes.end(), [](const auto& kv) {
                    return std::all_of(kv.first.begin(), kv.first.end(), xml_name_byte) &&
                           allowed_attribute<X>(kv.first);
                }))
                return;
            // Code holds its attributes compactly: changing them is asked for.
            Attr& attr = [&]() -> Attr& {
                if constexpr (requires { x.attr.mut(); }) return x.attr.mut();
                else return x.attr;
            }();
            if (!id_ok) attr.identifier = xml_id(attr.identifier);
            std::erase_if(attr.attributes, [](const auto& kv) { return !allowed_attribute<X>(kv.first); });
            for (auto& [k, v] : attr.attributes) {
                if (std::all_of(k.begin(), k.end(), xml_name_byte)) continue;
                std::string_view rest = k;
                if (rest.starts_with("data-")) rest.remove_prefix(5);
                std::string name = "data-";
                for (char c : rest)
                    if (xml_name_byte(c)) name += c;
                k = std::move(name);
            }
        }
    };
    walk_blocks(
        blocks, [&](Block& b) { b.visit(fix); },
        [&](Inline& i) {
            i.visit(fix);
            return true;
        });
}

std::string write_chapter_xhtml(Blocks blocks) {
    xhtml_attributes(blocks);
    return xhtml_page("bodymatter", html::write_html_for_epub(document_from_blocks(std::move(blocks))));
}

bool contains(const std::vector<std::string>& classes, std::string_view c) {
    return std::find(classes.begin(), classes.end(), c) != classes.end();
}

// Links that become their text when the blocks are prepared.
bool unwrapped_link(const std::string& url) { return url.empty() || (url[0] != '#' && !ast::has_url_scheme(url)); }

// Whether the image will be packaged; the fetched bytes are kept for
// preparing the blocks.
bool image_kept(const std::string& url, EpubMedia& media, const ResourceLookup& lookup) {
    if (media.by_source.contains(url)) return true;
    auto it = media.fetched.find(url);
    if (it == media.fetched.end()) {
        auto bytes = lookup(url);
        if (bytes && !image_kind(*bytes)) bytes.reset();
        it = media.fetched.emplace(url, std::move(bytes)).first;
    }
    return it->second.has_value();
}

// Where a link to "#fragment" goes: the identifier as written, or failing
// that, percent-decoded ("#a%20b" to "a b"), as a browser looks for it.
const LinkTarget* find_link_target(const ChapterPlan& plan, std::string_view fragment) {
    auto it = plan.where.find(std::string(fragment));
    if (it == plan.where.end()) {
        if (const auto decoded = ast::percent_decoded(fragment)) it = plan.where.find(*decoded);
    }
    return it == plan.where.end() ? nullptr : &it->second;
}

// Internal links point into one chapter file each: "#id" goes to the
// identifier the document names (or, failing that, a section identifier as
// written out), as written out, with "chNNN.xhtml" in front when it lives in
// another chapter; a link whose identifier is nowhere in the book keeps only
// its text and its own identifier (a reading system could not follow it).
void link_chapter(Blocks& chapter, size_t k, const ChapterPlan& plan) {
    walk_inlines(chapter, [&](Inline& i) {
        Link* l = i.get_if<Link>();
        if (!l || l->target.url.empty() || l->target.url[0] != '#') return true;
        const LinkTarget* to = find_link_target(plan, std::string_view(l->target.url).substr(1));
        if (!to) {
            i = Span{Attr{std::move(l->attr.identifier), {}, {}}, std::move(l->content)};
            return true;
        }
        std::string fragment = uri_escape("#" + to->id);
        if (to->chapter != k) fragment.insert(0, plan.chapters[to->chapter].file_name);
        l->target.url = std::move(fragment);
        return true;
    });
}

}  // namespace

void stringify_inlines(const Inlines& inlines, std::string& out) { ast::append_inline_text(out, inlines); }

std::string uri_escape(std::string_view url) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // The host of "scheme://host/...": the one place "[" and "]" belong.
    size_t host_begin = 0, host_end = 0;
    if (ast::has_url_scheme(url)) {
        const size_t colon = url.find(':');
        if (url.substr(colon + 1, 2) == "//") {
            host_begin = colon + 3;
            host_end = std::min(url.find_first_of("/?#", host_begin), url.size());
        }
    }
    const size_t fragment = url.find('#');
    static constexpr std::string_view kNever = " \"<>\\^`{|}";
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        const auto u = static_cast<unsigned char>(c);
        const bool escape = u < 0x20 || u == 0x7f || kNever.find(c) != std::string_view::npos ||
                            (c == '%' && !(i + 2 < url.size() && hex(url[i + 1]) && hex(url[i + 2]))) ||
                            ((c == '[' || c == ']') && !(i >= host_begin && i < host_end)) ||
                            (c == '#' && i != fragment);
        if (escape) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// The letters XML names may start with and hold (the colon aside: an
// identifier is a name without one).
bool xml_name_start(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool xml_name_char(char32_t c) {
    return xml_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool is_xml_id(std::string_view id) {
    for (size_t i = 0; i < id.size();) {
        const bool first = i == 0;
        const char32_t c = unicode::decode_utf8(id, i);
        if (!(first ? xml_name_start(c) : xml_name_char(c))) return false;
    }
    return true;
}

std::string xml_id(std::string_view id) {
    if (is_xml_id(id)) return std::string(id);
    std::string out;
    for (size_t i = 0; i < id.size();) {
        const char32_t c = unicode::decode_utf8(id, i);
        if (out.empty() && !xml_name_start(c)) {
            out += '_';
            if (xml_name_char(c)) unicode::append_utf8(out, c);
        } else if (xml_name_char(c)) {
            unicode::append_utf8(out, c);
        } else {
            out += '_';
        }
    }
    return out;
}

void escape_xml(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
}

void prepare_epub_blocks(Blocks& blocks, EpubMedia& media, const ResourceLookup& lookup) {
    // The walk rewrites the block lists it enters; the one it starts from is
    // rewritten here.
    rewrite_raw_blocks(blocks);
    PrepareWalk walk(media, lookup);
    walk_tree(blocks, kChapterContainers, walk);
}

std::string strip_html_comments(std::string_view text) {
    std::string out;
    while (true) {
        size_t open = text.find("<!--");
        if (open == std::string_view::npos) {
            out += text;
            return out;
        }
        out += text.substr(0, open);
        size_t close = text.find("-->", open + 4);
        // XML refuses a comment holding "--" or ending in "-" (as "--->").
        auto xml_comment = [](std::string_view body) {
            return body.find("--") == std::string_view::npos && !body.ends_with('-');
        };
        if (close == std::string_view::npos) {
            std::string_view rest = text.substr(open + 4);
            if (xml_comment(rest)) {
                out += "<!--";
                out += rest;
                out += "-->";
            }
            return out;
        }
        std::string_view body = text.substr(open + 4, close - open - 4);
        if (xml_comment(body)) out += text.substr(open, close + 3 - open);
        text.remove_prefix(close + 3);
    }
}

std::string unique_section_id(std::string base, UsedIds& used) {
    if (used.ids.insert(base).second) return base;
    uint64_t& k = used.next_suffix.try_emplace(base, 1).first->second;
    std::string out;
    do out = base + "-" + std::to_string(k++);
    while (used.ids.contains(out));
    used.ids.insert(out);
    return out;
}

Blocks make_sections(Blocks blocks, SectionIds& ids) {
    // Iterative: the open sections form a stack, each with its level.
    struct Open {
        int64_t level;
        Div div;
    };
    Blocks out;
    std::vector<Open> open;
    auto close_top = [&] {
        Div done = std::move(open.back().div);
        open.pop_back();
        (open.empty() ? out : open.back().div.content).push_back(std::move(done));
    };
    for (Block& b : blocks) {
        Header* h = b.get_if<Header>();
        if (!h) {
            (open.empty() ? out : open.back().div.content).push_back(std::move(b));
            continue;
        }
        int64_t level = std::min(h->level, MAX_SECTION_LEVEL);
        while (!open.empty() && open.back().level >= level) close_top();
        if (level < 1) {
            (open.empty() ? out : open.back().div.content).push_back(std::move(b));
            continue;
        }
        Div div;
        if (ids.empty()) throw std::logic_error("EPUB sections: a header the chapter plan did not see");
        div.attr.identifier = *ids.front();
        ids = ids.subspan(1);
        div.attr.classes = {"section", "level" + std::to_string(level)};
        for (const std::string& c : h->attr.classes) div.attr.classes.push_back(c);
        Header copy{level, Attr{"", h->attr.classes, {}}, std::move(h->content)};
        div.content.push_back(std::move(copy));
        open.push_back(Open{level, std::move(div)});
    }
    while (!open.empty()) close_top();
    return out;
}

namespace {

// The numbers the HTML writer counts in the names it gives: decimal, from 1,
// without leading zeros.
bool is_count(std::string_view s) {
    return !s.empty() && s[0] >= '1' && s[0] <= '9' &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether an identifier has the form of a name the HTML writer gives in a
// chapter: the notes' section, their entries and references ("notes"), and
// highlighted code blocks without an identifier and their lines ("code").
bool note_name(std::string_view id) {
    return id == "footnotes" || (id.starts_with("fnref") && is_count(id.substr(5))) ||
           (id.starts_with("fn") && is_count(id.substr(2)));
}
bool code_name(std::string_view id) {
    if (!id.starts_with("cb")) return false;
    id.remove_prefix(2);
    const size_t dash = id.find('-');
    return is_count(id.substr(0, dash)) && (dash == std::string_view::npos || is_count(id.substr(dash + 1)));
}

// The lines a highlighted code block gives a name of their own ("{id}-{n}");
// none when it is not highlighted.
bool highlighted(const CodeBlock& c) {
    return std::any_of(c.attr.classes.begin(), c.attr.classes.end(),
                       [](const std::string& k) { return highlight::highlight_language(k) != nullptr; });
}
uint64_t highlighted_lines(const CodeBlock& c) {
    if (!highlighted(c)) return 0;
    std::string_view text = c.text;
    if (text.ends_with('\n')) text.remove_suffix(1);
    return text.empty() ? 0 : 1 + static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// Whether raw HTML holds a pre element, which may be read into a
// highlighted code block.
bool holds_pre(std::string_view html) {
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1))
        if (html.size() - at >= 4 && (html[at + 1] | 0x20) == 'p' && (html[at + 2] | 0x20) == 'r' &&
            (html[at + 3] | 0x20) == 'e')
            return true;
    return false;
}

// Whether `id` is a name the HTML writer gives in chapter k, found from the
// chapter's blocks as the document has them (raw HTML holding a pre element
// may turn into a highlighted code block, so it counts as one).
bool writer_name(ChapterPlan& plan, const Blocks& blocks, size_t k, std::string_view id) {
    const bool note = note_name(id), code = !note && code_name(id);
    if (!note && !code) return false;
    if (!plan.names[k]) {
        ChapterPlan::Names names;
        const size_t begin = plan.starts[k], end = k + 1 < plan.starts.size() ? plan.starts[k + 1] : blocks.size();
        const std::span<const Block> chapter(blocks.data() + begin, end - begin);
        walk_blocks(
            chapter,
            [&](const Block& b) {
                if (const CodeBlock* c = b.get_if<CodeBlock>())
                    names.code = names.code || (c->attr.identifier.empty() && highlighted(*c));
                else if (const RawBlock* r = b.get_if<RawBlock>())
                    names.code = names.code || (r->format.text == "html" && holds_pre(r->text));
            },
            [&](const Inline& i) {
                names.notes = names.notes || i.is<Note>();
                return true;
            });
        plan.names[k] = names;
    }
    return note ? plan.names[k]->notes : plan.names[k]->code;
}

// The base of the identifiers made of `base` in chapter k: "cb{n}" with a
// suffix is still a code line's name, so a "cb{n}" the writer gives there
// is made into "cb{n}_" first.
std::string free_base(ChapterPlan& plan, const Blocks& blocks, size_t k, std::string base) {
    if (base.find('-') == std::string::npos && code_name(base) && writer_name(plan, blocks, k, base)) base += '_';
    return base;
}

}  // namespace

// Follows the sectioning of the top level without building it: where each
// chapter starts, its title and identifier, and each top-level header's
// section identifier (given out here once, in document order, past the
// names the HTML writer gives in its chapter).
ChapterPlan plan_chapters(const Blocks& blocks) {
    ChapterPlan plan;
    struct Planned {
        const Header* header;
        size_t chapter;
        bool starts;
    };
    std::vector<Planned> headers;
    std::vector<int64_t> open;  // the levels of the open sections
    auto start_chapter = [&](size_t at) {
        char name[32];
        std::snprintf(name, sizeof name, "ch%03zu.xhtml", plan.chapters.size() + 1);
        plan.chapters.push_back(RenderedChapter{name, "", "", ""});
        plan.starts.push_back(at);
    };
    auto section = [&](size_t at, const Header& h) {
        int64_t level = std::min(h.level, MAX_SECTION_LEVEL);
        while (!open.empty() && open.back() >= level) open.pop_back();
        const bool starts = open.empty() && (plan.chapters.empty() || level == 1 || contains(h.attr.classes, "level1"));
        if (starts) {
            start_chapter(at);
            stringify_inlines(h.content, plan.chapters.back().title);
        }
        headers.push_back(Planned{&h, plan.chapters.size() - 1, starts});
        open.push_back(level);
    };
    const Header leading{1, Attr{"", {"unnumbered"}, {}}, {}};
    if (!blocks.empty()) {
        const Header* first = blocks.front().get_if<Header>();
        plan.leading_header = !first || first->level != 1;
        if (plan.leading_header) section(0, leading);
    }
    for (size_t at = 0; at < blocks.size(); ++at) {
        const Block& b = blocks[at];
        if (const Header* h = b.get_if<Header>()) {
            if (h->level >= 1) {
                section(at, *h);
                continue;
            }
            open.clear();
        }
        if (open.empty()) {
            const Div* d = b.get_if<Div>();
            if (plan.chapters.empty() || (d && contains(d->attr.classes, "level1"))) {
                start_chapter(at);
                // Its identifier is known once the chapter is named.
                if (d && !d->content.empty())
                    if (const Header* h = d->content.front().get_if<Header>())
                        stringify_inlines(h->content, plan.chapters.back().title);
            }
        }
    }
    plan.names.resize(plan.chapters.size());
    plan.first_header.assign(plan.chapters.size(), headers.size());
    for (size_t n = headers.size(); n-- > 0;) plan.first_header[headers[n].chapter] = n;
    for (size_t k = plan.chapters.size(); k-- > 1;)
        plan.first_header[k - 1] = std::min(plan.first_header[k - 1], plan.first_header[k]);
    for (const Planned& p : headers) {
        std::string base = free_base(plan, blocks, p.chapter, xml_id(section_base(*p.header)));
        std::string id;
        do id = unique_section_id(base, plan.section_ids);
        while (writer_name(plan, blocks, p.chapter, id));
        const std::string& kept = *plan.section_ids.ids.find(id);
        plan.header_ids.push_back(&kept);
        if (p.starts) plan.chapters[p.chapter].identifier = kept;
    }
    return plan;
}

namespace {

// The identifiers of one chapter as written out: each an XML name, unique
// in the chapter (beside its section identifiers and the names the HTML
// writer gives), in document order; "{id}-{n}" when "{id}" is taken. A
// highlighted code block's name also leaves room for its lines' names,
// when the writer gives them (not after a long name).
class ChapterIds {
public:
    ChapterIds(ChapterPlan& plan, const Blocks& blocks, size_t chapter)
        : plan_(plan), blocks_(blocks), chapter_(chapter) {
        const size_t end =
            chapter + 1 < plan.first_header.size() ? plan.first_header[chapter + 1] : plan.header_ids.size();
        for (size_t n = plan.first_header[chapter]; n < end; ++n) take(*plan.header_ids[n]);
    }

    std::string name(std::string_view id, uint64_t lines) {
        const std::string base = free_base(plan_, blocks_, chapter_, xml_id(id));
        std::string out = base;
        auto named_lines = [&] { return html::code_lines_named(out) ? lines : 0; };
        while (used_.ids.contains(out) || writer_name(plan_, blocks_, chapter_, out) ||
               !lines_free(out, named_lines())) {
            uint64_t& k = used_.next_suffix.try_emplace(base, 1).first->second;
            out = base + "-" + std::to_string(k++);
        }
        take(out);
        for (uint64_t n = 1, last = named_lines(); n <= last; ++n) take(out + "-" + std::to_string(n));
        return out;
    }

private:
    // Whether "{id}-1" to "{id}-{lines}" are all free.
    bool lines_free(const std::string& id, uint64_t lines) const {
        if (lines == 0) return true;
        auto it = least_number_.find(id);
        return it == least_number_.end() || it->second > lines;
    }
    void take(const std::string& id) {
        used_.ids.insert(id);
        const size_t dash = id.rfind('-');
        if (dash == std::string::npos || !is_count(std::string_view(id).substr(dash + 1)) || id.size() - dash > 20)
            return;
        const uint64_t n = std::stoull(id.substr(dash + 1));
        auto [it, added] = least_number_.try_emplace(id.substr(0, dash), n);
        if (!added) it->second = std::min(it->second, n);
    }

    ChapterPlan& plan_;
    const Blocks& blocks_;
    size_t chapter_;
    UsedIds used_;
    // For each "{id}" of a taken "{id}-{n}", the least such n.
    std::unordered_map<std::string, uint64_t> least_number_;
};

// The identifier of a node (none for nodes without one), and the lines a
// code block names.
template <class Node>
std::string* identifier_of(Node& node, uint64_t& lines) {
    lines = 0;
    std::string* out = nullptr;
    node.visit([&](auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Code>) {
            if (!x.attr.empty() && !x.attr->identifier.empty()) out = &x.attr.mut().identifier;
        } else if constexpr (requires { x.attr.identifier; }) {
            if (!x.attr.identifier.empty()) out = &x.attr.identifier;
            if constexpr (std::is_same_v<X, CodeBlock>) lines = highlighted_lines(x);
        }
    });
    return out;
}

// Names every identifier of a prepared chapter, before it is sectioned (a
// top-level header's is its section's).
template <class Node>
void rename(Node& node, ChapterIds& ids) {
    uint64_t lines;
    if (std::string* id = identifier_of(node, lines)) *id = ids.name(*id, lines);
}

void name_chapter(Blocks& chapter, ChapterIds& ids) {
    struct Naming {
        const Block* top;
        const Block* top_end;
        ChapterIds& ids;
        void enter_block(Block& b) {
            if (&b >= top && &b < top_end)
                if (const Header* h = b.get_if<Header>(); h && h->level >= 1) return;
            rename(b, ids);
        }
        void enter_inline(Inline& i) { rename(i, ids); }
        void enter_cell(Cell& c) {
            if (!c.attr->identifier.empty()) c.attr.mut().identifier = ids.name(c.attr->identifier, 0);
        }
    };
    walk_tree(chapter, kChapterContainers, Naming{chapter.data(), chapter.data() + chapter.size(), ids});
}

// The walk of index_identifiers: every identifier the chapters will hold,
// named as name_chapter will name it, with the chapter it goes to, which
// the top-level blocks move on. A top-level header's identifier is its
// section's.
struct IdentifierIndex {
    const Blocks& top;
    ChapterPlan& plan;
    EpubMedia& media;
    const ResourceLookup& lookup;
    size_t chapter = 0, header = 0, depth = 0;
    std::optional<ChapterIds> ids{};

    void note(const std::string& key, const std::string& id, bool exact) {
        auto [it, added] = plan.where.try_emplace(key, LinkTarget{chapter, id, exact});
        if (!added && exact && !it->second.exact) it->second = LinkTarget{chapter, id, exact};
    }
    void section(const std::string* explicit_id) {
        const std::string& id = *plan.header_ids[header++];
        if (explicit_id && !explicit_id->empty()) note(*explicit_id, id, true);
        note(id, id, false);
    }
    void named(const std::string& id, uint64_t lines) { note(id, ids->name(id, lines), true); }
    void enter_block(const Block& b) {
        if (depth++ == 0) {
            const auto at = static_cast<size_t>(&b - top.data());
            while (chapter + 1 < plan.starts.size() && plan.starts[chapter + 1] <= at) {
                ++chapter;
                ids.reset();
            }
            if (!ids) ids.emplace(plan, top, chapter);
            const Header* h = b.get_if<Header>();
            if (h && h->level >= 1) {
                section(&h->attr.identifier);
                return;
            }
        }
        b.visit([&](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (requires { x.attr.identifier; }) {
                const std::string* id = written_id(x.attr);
                if (!id) return;
                uint64_t lines = 0;
                if constexpr (std::is_same_v<X, CodeBlock>) lines = highlighted_lines(x);
                named(*id, lines);
            }
        });
    }
    void leave_block(const Block&) { --depth; }
    void enter_cell(const Cell& c) {
        if (!c.attr->identifier.empty()) named(c.attr->identifier, 0);
    }
    void enter_inline(const Inline& i) {
        const std::string* id = nullptr;
        if (const Link* l = i.get_if<Link>()) {
            if (!unwrapped_link(l->target.url)) id = written_id(l->attr);
        } else if (const Image* m = i.get_if<Image>()) {
            if ((id = written_id(m->attr)) && !image_kept(m->target.url, media, lookup)) id = nullptr;
        } else if (const Code* c = i.get_if<Code>()) {
            if (!c->attr.empty()) id = written_id(*c->attr);
        } else if (const Span* s = i.get_if<Span>()) {
            id = written_id(s->attr);
        }
        if (id) named(*id, 0);
    }
};

}  // namespace

// Where every identifier the prepared, sectioned chapters will hold lives,
// and how it is written out: a top-level header's is its section
// identifier.
void index_identifiers(const Blocks& blocks, ChapterPlan& plan, EpubMedia& media, const ResourceLookup& lookup) {
    IdentifierIndex index{blocks, plan, media, lookup};
    if (plan.leading_header) index.section(nullptr);
    walk_tree(blocks, kChapterContainers, index);
}

// One chapter at a time: its blocks copied, prepared, named, sectioned,
// linked and rendered, so the whole tree is never copied at once.
std::vector<RenderedChapter> render_chapters(const Blocks& blocks, EpubMedia& media, const ResourceLookup& lookup) {
    ChapterPlan plan = plan_chapters(blocks);
    SectionIds sections = plan.header_ids;
    bool indexed = false;
    for (size_t k = 0; k < plan.chapters.size(); ++k) {
        const size_t begin = plan.starts[k], end = k + 1 < plan.starts.size() ? plan.starts[k + 1] : blocks.size();
        Blocks chapter;
        chapter.reserve(end - begin + 1);
        if (k == 0 && plan.leading_header) chapter.push_back(Header{1, Attr{"", {"unnumbered"}, {}}, {}});
        chapter.insert(chapter.end(), blocks.begin() + static_cast<ptrdiff_t>(begin),
                       blocks.begin() + static_cast<ptrdiff_t>(end));
        const size_t links_before = media.internal_links, identifiers_before = media.identifiers;
        prepare_epub_blocks(chapter, media, lookup);
        // Only a chapter holding identifiers (its sections' aside) is walked
        // to name them.
        if (media.identifiers != identifiers_before) {
            ChapterIds ids(plan, blocks, k);
            name_chapter(chapter, ids);
        }
        // A chapter that starts with a division is found by its identifier.
        if (!chapter.empty() && !(k == 0 && plan.leading_header))
            if (const Div* d = chapter.front().get_if<Div>()) plan.chapters[k].identifier = d->attr.identifier;
        Blocks sectioned = make_sections(std::move(chapter), sections);
        // Identifiers are indexed, and a chapter's links walked, only once
        // a chapter holds an internal link.
        if (media.internal_links != links_before) {
            if (!indexed) {
                index_identifiers(blocks, plan, media, lookup);
                indexed = true;
            }
            link_chapter(sectioned, k, plan);
        }
        plan.chapters[k].xhtml = write_chapter_xhtml(std::move(sectioned));
    }
    // The links inside SVG images, written from media/ as the chapters'
    // are: a "#" link to the chapter holding its identifier.
    auto target = [&](std::string_view url) -> std::optional<std::string> {
        if (url.empty()) return std::nullopt;
        if (url[0] != '#') {
            if (!ast::has_url_scheme(url)) return std::nullopt;
            return uri_escape(url);
        }
        if (!indexed) {
            index_identifiers(blocks, plan, media, lookup);
            indexed = true;
        }
        const LinkTarget* to = find_link_target(plan, url.substr(1));
        if (!to) return std::nullopt;
        return "../text/" + plan.chapters[to->chapter].file_name + uri_escape("#" + to->id);
    };
    for (MediaRecord& r : media.records)
        if (r.media_type == "image/svg+xml")
            if (auto linked = svg_with_book_links(r.bytes, target)) r.bytes = std::move(*linked);
    return std::move(plan.chapters);
}

std::string xhtml_page(std::string_view body_type, std::string_view body) {
    static constexpr std::string_view kHead =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
        "<head>\n<meta charset=\"utf-8\" />\n<title>quillery</title>\n</head>\n<body epub:type=\"";
    static constexpr std::string_view kTail = "</body>\n</html>\n";
    std::string out;
    out.reserve(kHead.size() + body_type.size() + 3 + body.size() + kTail.size());
    out += kHead;
    out += body_type;
    out += "\">\n";
    out += body;
    out += kTail;
    return out;
}

}  // namespace quillery::epub
