// The HTML writer's inlines, attribute sets and escaping.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

#include "ast/math.hpp"
#include "ast/run_writer.hpp"
#include "html/attributes.hpp"
#include "html/write/write_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::html::detail {
namespace {

// U+FFFD, what a marker character of the document's own text becomes.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

enum Esc : uint8_t { None = 0, Amp, Lt, Gt, Quot, Apos, Mark };

constexpr std::array<uint8_t, 256> make_table(bool attribute) {
    std::array<uint8_t, 256> t{};
    t['&'] = Amp;
    t['<'] = Lt;
    t['>'] = Gt;
    t[0] = t[1] = t[2] = Mark;
    if (attribute) {
        t['"'] = Quot;
        t['\''] = Apos;
    }
    return t;
}
constexpr auto content_table = make_table(false);
constexpr auto attribute_table = make_table(true);

// Whether any byte of `x` is `c`, or below 3 (the marker bytes).
constexpr uint64_t kOnes = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;
// The usual word-at-a-time zero-byte test: the XOR makes every byte equal to `c` zero, and
// subtracting one from each byte sets a byte's high bit only where it was zero (`~t` drops bytes
// already above 0x7F). For example, '&' (0x26) against '&' gives t = 0x00, then 0xFF & 0xFF & 0x80
// = 0x80, a hit. Borrows can mark bytes above a real match too, but the result is nonzero exactly
// when some byte matches.
inline uint64_t has_byte(uint64_t x, uint8_t c) {
    const uint64_t t = x ^ (kOnes * c);
    return (t - kOnes) & ~t & kHighBits;
}

// Whether the eight bytes at `p` hold anything the table escapes.
inline bool special8(const char* p, bool attribute) {
    // memcpy reads eight unaligned bytes without breaking aliasing rules; byte order does not
    // matter, since only whether any byte hits is asked.
    uint64_t x;
    std::memcpy(&x, p, 8);
    // The last term is the same trick for "any byte below 3": 0x01 - 3 = 0xFE, and ~0x01 keeps its
    // high bit, while 0x41 - 3 = 0x3E has none. This flags exactly the bytes the tables mark, so a
    // clean block can be skipped whole.
    uint64_t hit = has_byte(x, '&') | has_byte(x, '<') | has_byte(x, '>') | ((x - kOnes * 3) & ~x & kHighBits);
    if (attribute) hit |= has_byte(x, '"') | has_byte(x, '\'');
    return hit != 0;
}

// `run` is where the text not yet copied begins: plain bytes are copied in runs, and only the
// escaped bytes are written piece by piece. For example, "a<b" is written as "a", "&lt;", "b".
void escape_with(std::string& out, std::string_view text, const std::array<uint8_t, 256>& table) {
    const size_t n = text.size();
    size_t run = 0, i = 0;
    // On this path `run` stays 0, and `i` stops at the first byte to escape, so the main loop
    // starts there.
    if (n < 16) {
        // Short texts (most words): a plain scan to the first byte to
        // escape, most often to the end.
        while (i < n && table[static_cast<unsigned char>(text[i])] == None) ++i;
        if (i == n) {
            out.append(text);
            return;
        }
    }
    // The table is known by its address, so only these two tables can be passed: special8 must
    // flag the same bytes as the table in use.
    const bool attribute = &table == &attribute_table;
    while (true) {
        // Long texts mostly have nothing to escape: skip them eight bytes at
        // a time.
        while (i + 8 <= n && !special8(text.data() + i, attribute)) i += 8;
        if (i >= n) break;
        const uint8_t e = table[static_cast<unsigned char>(text[i])];
        // A plain byte inside a block that held a hit somewhere else.
        if (e == None) {
            ++i;
            continue;
        }
        out.append(text.data() + run, i - run);
        // The pending run is copied first; `run = ++i` steps past the escaped byte, so it is never
        // copied as it stands.
        run = ++i;
        switch (e) {
            case Amp: out += "&amp;"; break;
            case Lt: out += "&lt;"; break;
            case Gt: out += "&gt;"; break;
            case Quot: out += "&quot;"; break;
            case Apos: out += "&#39;"; break;
            // Mark bytes (0 to 2) become the three-byte U+FFFD.
            default: out += kReplacement; break;
        }
    }
    out.append(text.data() + run, n - run);
}

// Decodes one code point; a byte that does not start well-formed UTF-8 is
// returned alone as U+FFFD (`len` tells how many bytes were read).
char32_t decode_lenient(std::string_view s, size_t i, size_t& len) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        len = 1;
        return b;
    }
    // The length comes from the lead byte alone: 0xC3 gives 2 and 0xE2 gives 3. A continuation
    // byte (0x80 to 0xBF) gives 1, which is never decoded and falls through to U+FFFD.
    const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // The whole sequence is checked before decoding, so a sequence cut short by the end of `s`, or
    // an ill-formed one, yields U+FFFD.
    if (n > 1 && i + n <= s.size() && unicode::is_valid_utf8(s.substr(i, n))) {
        size_t j = i;
        const char32_t c = unicode::decode_utf8(s, j);
        len = n;
        return c;
    }
    // Only the bad byte is used up, so the byte after it is read as a fresh start.
    len = 1;
    return 0xFFFD;
}

bool drop_from_attr_name(char32_t c) {
    switch (c) {
        case '"': case '\'': case '<': case '>': case '=': case '/': case '&':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        // Bytes that do not decode arrive here as U+FFFD, so they are dropped from names rather
        // than copied.
        case 0xFFFD:
            return true;
        default:
            break;
    }
    // Control characters (White_Space's U+0009 to U+000D among them), the
    // space, and the typographic spaces.
    return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2000 && c <= 0x200A);
}

}  // namespace

void escape_html_content(std::string& out, std::string_view text) { escape_with(out, text, content_table); }

void escape_html(std::string& out, std::string_view text) { escape_with(out, text, attribute_table); }

}  // namespace quillery::html::detail

namespace quillery::html {

// Its answer is the same whatever the wrap mode, since escaping does not depend on it.
bool code_lines_named(std::string_view identifier) {
    // Escaping never shortens, so a long identifier is refused unescaped.
    if (identifier.size() > CODE_LINE_ID_MAX) return false;
    std::string escaped;
    detail::escape_html(escaped, identifier);
    // Escaping can push an identifier that fits past the limit: 60 bytes with two '"' grow to 70
    // bytes, and the answer is false.
    return escaped.size() <= CODE_LINE_ID_MAX;
}

}  // namespace quillery::html

namespace quillery::html::detail {

// Only bytes 0 to 2 are replaced; every other byte, markup included, is copied as it stands.
void push_raw_html(std::string& out, std::string_view text) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) > 2) continue;
        out.append(text.data() + run, i - run);
        out += kReplacement;
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

// Each code point that is kept is copied as its original bytes. The name may come out empty when
// every character is dropped.
void sanitize_attr_name(std::string& out, std::string_view name) {
    size_t i = 0;
    while (i < name.size()) {
        size_t len = 1;
        const char32_t c = decode_lenient(name, i, len);
        if (!drop_from_attr_name(c)) out.append(name.data() + i, len);
        i += len;
    }
}

// An empty identifier writes nothing, not even the space.
void write_tag_id(std::string& out, std::string_view identifier, char space) {
    if (identifier.empty()) return;
    out += space;
    out += "id=\"";
    escape_html(out, identifier);
    out += '"';
}

// The classes are joined by single spaces, each one escaped.
void write_tag_classes(std::string& out, std::span<const std::string> classes, char space) {
    if (classes.empty()) return;
    out += space;
    out += "class=\"";
    for (size_t i = 0; i < classes.size(); ++i) {
        if (i) out += ' ';
        escape_html(out, classes[i]);
    }
    out += '"';
}

namespace {

// Up to this many pairs, each written name is compared with the earlier ones;
// longer lists look names up in a hash set so they stay linear.
constexpr size_t kLinearNameLookup = 8;

// Only A to Z are folded; bytes of multibyte characters compare exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// HTML parsers fold ASCII case in attribute names, so "data-X" repeats "data-x".
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Appends the name a key is written under: unknown keys get "data-".
void append_attr_name(std::string& out, std::string_view key) {
    // The "data-" test is on the key as given, before sanitising, and it is case-sensitive. For
    // example, "foo" is written "data-foo".
    if (!key.starts_with("data-") && !is_html_attribute(key)) out += "data-";
    sanitize_attr_name(out, key);
}

void append_attr_value(std::string& out, std::string_view value) {
    out += "=\"";
    escape_html(out, value);
    out += '"';
}

// Each name once: a parser keeps the first of repeated names (and XML refuses
// them), so a pair whose name the tag already has, through `taken`, `id`,
// `cls` or an earlier pair, is dropped. Empty names in `taken` match nothing.
void write_keyvals_once(std::string& out, std::span<const std::pair<std::string, std::string>> keyvals, char space,
                        std::span<const std::string_view> taken, std::string_view id, std::string_view cls) {
    if (keyvals.empty()) return;
    // Against an empty `id` or `cls` (one not written), same_name matches only an empty name.
    auto carried = [&](std::string_view name) {
        if (same_name(name, id) || same_name(name, cls)) return true;
        for (std::string_view t : taken)
            if (same_name(name, t)) return true;
        return false;
    };
    // Lists longer than the threshold use the set for every pair. Shorter ones use the fixed
    // array, which cannot overflow because `count` is at most the number of pairs.
    const bool hashed = keyvals.size() > kLinearNameLookup;
    // Offsets rather than views, because `out` grows as pairs are appended and may move its
    // buffer, which would leave earlier views dangling.
    std::array<std::pair<size_t, size_t>, kLinearNameLookup> written;  // names' places in `out`
    size_t count = 0;
    std::unordered_set<std::string> seen;  // ASCII-lowered names, long lists only
    if (hashed) seen.reserve(keyvals.size());
    for (const auto& [k, v] : keyvals) {
        // The size before the space, so a dropped pair is undone whole.
        const size_t mark = out.size();
        out += space;
        const size_t at = out.size();
        append_attr_name(out, k);
        // This view into `out` is used only before anything more is appended.
        const std::string_view name(out.data() + at, out.size() - at);
        bool repeat = carried(name);
        if (!repeat && hashed) {
            // The set holds lowered copies, so its equality folds case as same_name does.
            std::string lowered(name);
            for (char& c : lowered) c = ascii_lower(c);
            repeat = !seen.insert(std::move(lowered)).second;
        } else if (!repeat) {
            for (size_t i = 0; i < count && !repeat; ++i)
                repeat = same_name(name, std::string_view(out.data() + written[i].first, written[i].second));
            // Only names that are kept are recorded for later comparison.
            if (!repeat) written[count++] = {at, name.size()};
        }
        if (repeat) {
            // For example, pairs "data-X" then "data-x": the second folds to the first and is cut
            // off, so the first value stands.
            out.resize(mark);
            continue;
        }
        append_attr_value(out, v);
    }
}

}  // namespace

// Name and value are written with no check for repeats.
void write_tag_keyvals(std::string& out, std::string_view key, std::string_view value, char space) {
    out += space;
    append_attr_name(out, key);
    append_attr_value(out, value);
}

void write_tag_keyval_list(std::string& out, std::span<const std::pair<std::string, std::string>> keyvals, char space,
                           std::span<const std::string_view> taken) {
    // No id or class is written here, so only `taken` and the earlier pairs can drop a pair.
    write_keyvals_once(out, keyvals, space, taken, {}, {});
}

// "id" and "class" count as taken only when written: a pair named "id" stays when the identifier
// is empty.
void write_tag_attrs(std::string& out, const ast::Attr& attr, char space, std::span<const std::string_view> taken) {
    write_tag_id(out, attr.identifier, space);
    write_tag_classes(out, attr.classes, space);
    write_keyvals_once(out, attr.attributes, space, taken, attr.identifier.empty() ? "" : "id",
                       attr.classes.empty() ? "" : "class");
}

// ---- inline rendering ----

void HtmlWriter::html_inlines(std::span<const ast::Inline> inlines) {
    // Once rendering without a plan has met a note, nothing more is written, because the text is
    // rendered again with a plan.
    if (note_seen_) return;
    Level level(depth_);
    // Past the rendering limit, the inlines are written as flat text by an iterative walk, so deep
    // nesting cannot overflow the stack.
    if (too_deep()) {
        flat_text({}, inlines);
        return;
    }
    // Words, spaces and line ends, most of any text, skip the general
    // dispatch, and a word with nothing to escape is stored whole.
    static constexpr ast::ByteRange kEscaped[] = {{0, 2}, {'&', '&'}, {'<', '<'}, {'>', '>'}};
    // The run writer must be finished before anything else writes to `out_` directly, and resumed
    // after, as each branch below does.
    ast::RunWriter w(out_);
    for (const auto& in : inlines) {
        // flush_at_ is SIZE_MAX outside streamed blocks, so this fires only there. Flushing may
        // find a note, which ends the rendering.
        if (w.written() >= flush_at_) [[unlikely]] {
            w.finish();
            flush_if_final();
            if (note_seen_) return;
            w.resume();
        }
        if (const auto* str = std::get_if<ast::Str>(&in.v)) {
            if (!ast::put_if_clean(w, str->text, kEscaped)) {
                w.finish();
                escape_html_content(out_, str->text);
                w.resume();
            }
        } else if (in.v.index() == size_t(ast::InlineKind::Space)) {
            w.put(space_);
        } else if (in.v.index() == size_t(ast::InlineKind::SoftBreak)) {
            w.put(soft_break_);
        } else {
            // Every other kind goes through the general dispatch, with the run writer paused.
            w.finish();
            html_inline(in);
            w.resume();
        }
    }
    w.finish();
}

void HtmlWriter::html_inline(const ast::Inline& in) {
    // Opens the tag, renders `content` recursively, then closes the same tag.
    auto wrapped = [this](std::string_view tag, const ast::Inlines& content) {
        out_ += '<';
        out_ += tag;
        out_ += '>';
        html_inlines(content);
        out_ += "</";
        out_ += tag;
        out_ += '>';
    };
    // Kinds that have no branch here write nothing.
    in.visit([&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, ast::Str>) {
            escape_html_content(out_, x.text);
        } else if constexpr (std::is_same_v<X, ast::Emph>) {
            wrapped("em", x.content);
        } else if constexpr (std::is_same_v<X, ast::Underline>) {
            wrapped("u", x.content);
        } else if constexpr (std::is_same_v<X, ast::Strong>) {
            wrapped("strong", x.content);
        } else if constexpr (std::is_same_v<X, ast::Strikeout>) {
            wrapped("del", x.content);
        } else if constexpr (std::is_same_v<X, ast::Superscript>) {
            wrapped("sup", x.content);
        } else if constexpr (std::is_same_v<X, ast::Subscript>) {
            wrapped("sub", x.content);
        } else if constexpr (std::is_same_v<X, ast::SmallCaps>) {
            out_ += "<span class=\"smallcaps\">";
            html_inlines(x.content);
            out_ += "</span>";
        } else if constexpr (std::is_same_v<X, ast::Quoted>) {
            const bool single = x.quote_type == ast::QuoteType::SingleQuote;
            out_ += single ? "\u2018" : "\u201C";
            html_inlines(x.content);
            out_ += single ? "\u2019" : "\u201D";
        } else if constexpr (std::is_same_v<X, ast::Cite>) {
            // All citation ids go into one data-cites value, separated by spaces.
            out_ += "<span class=\"citation\"";
            out_ += space_;
            out_ += "data-cites=\"";
            for (size_t i = 0; i < x.citations.size(); ++i) {
                if (i) out_ += ' ';
                escape_html(out_, x.citations[i].citation_id);
            }
            out_ += "\">";
            html_inlines(x.content);
            out_ += "</span>";
        } else if constexpr (std::is_same_v<X, ast::Code>) {
            inline_code(x);
        } else if constexpr (std::is_same_v<X, ast::Space>) {
            out_ += space_;
        } else if constexpr (std::is_same_v<X, ast::SoftBreak>) {
            out_ += soft_break_;
        } else if constexpr (std::is_same_v<X, ast::LineBreak>) {
            // A real newline, not a marker, so the layout pass leaves it as it is.
            out_ += "<br />\n";
        } else if constexpr (std::is_same_v<X, ast::Math>) {
            math(x);
        } else if constexpr (std::is_same_v<X, ast::RawInline>) {
            // Raw inlines of other formats are dropped.
            if (x.format.text == "html") push_raw_html(out_, x.text);
        } else if constexpr (std::is_same_v<X, ast::Link>) {
            out_ += "<a";
            target_attributes("href", x.target);
            // The link's own pairs may not repeat href, nor title when one was written.
            const std::string_view taken[] = {"href", x.target.title.empty() ? "" : "title"};
            write_tag_attrs(out_, x.attr, space_, taken);
            out_ += '>';
            html_inlines(x.content);
            out_ += "</a>";
        } else if constexpr (std::is_same_v<X, ast::Image>) {
            out_ += "<img";
            target_attributes("src", x.target);
            if (!x.content.empty()) {
                // The description is written as plain text, so a note in it
                // is met here or never.
                if (!planned_ && inlines_have_notes(x.content)) note_seen_ = true;
                out_ += space_;
                out_ += "alt=\"";
                escape_html(out_, ast::inline_text(x.content));
                out_ += '"';
            }
            const std::string_view taken[] = {"src", x.content.empty() ? "" : "alt",
                                              x.target.title.empty() ? "" : "title"};
            write_tag_attrs(out_, x.attr, space_, taken);
            out_ += " />";
        } else if constexpr (std::is_same_v<X, ast::Note>) {
            if (!planned_) {
                // The enclosing html_inlines calls return at their next check of note_seen_.
                note_seen_ = true;
                return;
            }
            // The lookup is by the note's address, so the plan must be built over the very tree
            // being rendered; a note not in the map gets no reference.
            auto it = notes_.numbers.find(&x);
            if (it != notes_.numbers.end()) note_ref(it->second);
        } else if constexpr (std::is_same_v<X, ast::Span>) {
            out_ += "<span";
            write_tag_attrs(out_, x.attr, space_);
            out_ += '>';
            html_inlines(x.content);
            out_ += "</span>";
        }
    });
}

void HtmlWriter::target_attributes(std::string_view name, const ast::Target& target) {
    out_ += space_;
    out_ += name;
    out_ += "=\"";
    escape_html(out_, target.url);
    out_ += '"';
    if (!target.title.empty()) {
        out_ += space_;
        out_ += "title=\"";
        escape_html(out_, target.title);
        out_ += '"';
    }
}

void HtmlWriter::inline_code(const ast::Code& code) {
    out_ += "<code";
    // Without classes, the usual order is kept: id, then class, then pairs. With classes, class
    // comes before id.
    if (code.attr->classes.empty()) {
        write_tag_attrs(out_, code.attr, space_);
    } else {
        // "sourceCode" first, then the code's own classes (a second
        // "sourceCode" among them stays).
        out_ += space_;
        out_ += "class=\"sourceCode";
        for (const auto& c : code.attr->classes) {
            out_ += ' ';
            escape_html(out_, c);
        }
        out_ += '"';
        write_tag_id(out_, code.attr->identifier, space_);
        const std::string_view taken[] = {"class", code.attr->identifier.empty() ? "" : "id"};
        write_tag_keyval_list(out_, code.attr->attributes, space_, taken);
    }
    out_ += '>';
    // Content escaping only: quotes stay as they are inside the element.
    escape_html_content(out_, code.text);
    out_ += "</code>";
}

void HtmlWriter::math(const ast::Math& m) {
    const bool display = m.math_type == ast::MathType::DisplayMath;
    out_ += display ? "<span class=\"math display\">" : "<span class=\"math inline\">";
    // Falls back to the TeX itself, escaped and set between $ or $$, when it does not convert to
    // inlines.
    if (auto inlines = ast::tex_math_to_inlines(m.text)) {
        html_inlines(*inlines);
    } else {
        const std::string_view delimiter = display ? "$$" : "$";
        out_ += delimiter;
        escape_html_content(out_, m.text);
        out_ += delimiter;
    }
    out_ += "</span>";
}

}  // namespace quillery::html::detail
