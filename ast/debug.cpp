/*
 * Writes a readable text dump of the document tree into a caller's string: blocks, inlines,
 * metadata, tables and their parts, each named with its fields in a fixed bracketed syntax. Each
 * public debug_* function builds a temporary Dumper bound to the output string and calls the
 * matching method. Dumper walks the tree recursively, and list() joins elements with ", " inside
 * square brackets. Text goes through debug_string, which copies printable runs as they are and
 * escapes the rest using decode() and needs_unicode_escape(). Integers go through append_int, and
 * doubles through debug_double, which picks positional or exponent form by magnitude.
 */
#include "ast/debug.hpp"

#include <bitset>
#include <charconv>
#include <cmath>

#include "ast/shortest.hpp"
#include "unicode/unicode.hpp"

namespace quillery::ast {

namespace {

// Each table is indexed by static_cast<size_t> of its enum, so the names must stay in the
// enumerators' numeric order.
constexpr const char* kListNumberStyle[] = {"DefaultStyle", "Example", "Decimal", "LowerRoman",
                                            "UpperRoman", "LowerAlpha", "UpperAlpha"};
constexpr const char* kListNumberDelim[] = {"DefaultDelim", "Period", "OneParen", "TwoParens"};
constexpr const char* kAlignment[] = {"AlignLeft", "AlignRight", "AlignCenter", "AlignDefault"};
constexpr const char* kQuoteType[] = {"SingleQuote", "DoubleQuote"};
constexpr const char* kMathType[] = {"DisplayMath", "InlineMath"};
constexpr const char* kCitationMode[] = {"AuthorInText", "SuppressAuthor", "NormalCitation"};

// 24 bytes hold any int64_t, whose longest form, the minimum value, is 20 characters with its
// sign. So to_chars cannot run out of room, and r.ptr marks the end of the digits.
void append_int(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Flags C0 and C1 controls (DEL included) and the three private-use ranges first. Everything else
// is decided by Unicode properties: whitespace, grapheme extenders, default-ignorables, format
// characters and unassigned code points all get escaped.
bool escape_by_properties(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if ((c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD)) return true;
    return unicode::is_white_space(c) || unicode::is_grapheme_extend(c) || unicode::is_default_ignorable(c) ||
           unicode::is_format(c) || !unicode::is_assigned(c);
}

// The answer for every code point of the Basic Multilingual Plane, worked
// out once: texts in other scripts would otherwise search five property
// tables per character.
struct BmpEscapes {
    // One bit per BMP code point, 65536 bits in all.
    std::bitset<0x10000> bits;
    BmpEscapes() {
        for (char32_t c = 0; c < 0x10000; ++c) bits[c] = escape_by_properties(c);
    }
};

bool needs_unicode_escape(char32_t c) {
    // The table is a function-local static, so it is built on the first call only, with
    // initialisation the language makes thread-safe.
    static const BmpEscapes bmp;
    // Code points above the BMP are not cached and query the property functions on every call.
    return c < 0x10000 ? bmp.bits[c] : escape_by_properties(c);
}

// Decodes one code point at s[i]; a byte that does not start well-formed
// UTF-8 decodes as U+FFFD and advances by one.
char32_t decode(std::string_view s, size_t& i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t n = 0;
    char32_t cp = 0;
    // These are the allowed bounds for the second byte only; the lead bytes E0, ED, F0 and F4
    // narrow them below.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
        ++i;
        return c;
    }
    // C0 and C1 are excluded because they could only encode ASCII in overlong form.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 1; cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 2; cp = c & 0x0F;
        // E0 needs a second byte of at least A0, since smaller values would be overlong three-byte
        // forms.
        if (c == 0xE0) lo = 0xA0;
        // ED is capped at 9F so that the surrogates D800–DFFF never decode.
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 3; cp = c & 0x07;
        // F0 needs at least 90 to reject overlong four-byte forms.
        if (c == 0xF0) lo = 0x90;
        // F4 is capped at 8F so that nothing above U+10FFFF decodes.
        if (c == 0xF4) hi = 0x8F;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The sequence needs bytes i through i+n. For example, a lone C3 as the last byte gives i+1 ==
    // size, so it becomes U+FFFD.
    if (i + n >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    if (b(i + 1) < lo || b(i + 1) > hi) {
        ++i;
        return 0xFFFD;
    }
    for (size_t k = 1; k <= n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // For example, C3 A9 starts with cp = 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Consumes the lead byte plus its n continuation bytes. Every failure path above advances by
    // exactly one byte, so the next byte is retried as a fresh lead.
    i += n + 1;
    return cp;
}

// Recursion follows the tree's depth, which every reader bounds with its
// nesting limit.
class Dumper {
public:
    // Holds only a reference, so the string must outlive the Dumper; all methods append to it.
    explicit Dumper(std::string& out) : out_(out) {}

    void str(std::string_view s) { debug_string(out_, s); }
    void raw(std::string_view s) { out_.append(s); }

    // Works with any container that has size() and operator[]; an empty one prints as "[]".
    template <class T, class F>
    void list(const T& v, F&& each) {
        out_ += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) out_ += ", ";
            each(v[i]);
        }
        out_ += ']';
    }
    // The method is named inline_ because inline is a keyword.
    void inlines(const Inlines& v) { list(v, [this](const Inline& x) { inline_(x); }); }
    void blocks(const Blocks& v) { list(v, [this](const Block& x) { block(x); }); }
    void block_lists(const std::vector<Blocks>& v) { list(v, [this](const Blocks& x) { blocks(x); }); }

    void attr(const Attr& a) {
        raw("Attr { identifier: ");
        str(a.identifier);
        raw(", classes: ");
        list(a.classes, [this](const std::string& c) { str(c); });
        raw(", attributes: ");
        list(a.attributes, [this](const std::pair<std::string, std::string>& kv) {
            out_ += '(';
            str(kv.first);
            raw(", ");
            str(kv.second);
            out_ += ')';
        });
        raw(" }");
    }
    void target(const Target& t) {
        raw("Target { url: ");
        str(t.url);
        raw(", title: ");
        str(t.title);
        raw(" }");
    }
    void format(const Format& f) {
        raw("Format(");
        str(f.text);
        out_ += ')';
    }
    void list_attributes(const ListAttributes& la) {
        raw("ListAttributes { start: ");
        append_int(out_, la.start);
        raw(", style: ");
        raw(kListNumberStyle[static_cast<size_t>(la.style)]);
        raw(", delim: ");
        raw(kListNumberDelim[static_cast<size_t>(la.delim)]);
        raw(" }");
    }
    void caption(const Caption& c) {
        raw("Caption { short: ");
        // The short caption prints as Some([...]) when present and as None otherwise.
        if (c.short_caption) {
            raw("Some(");
            inlines(*c.short_caption);
            out_ += ')';
        } else {
            raw("None");
        }
        raw(", blocks: ");
        blocks(c.blocks);
        raw(" }");
    }
    void col_width(const ColWidth& w) {
        // An empty value stands for the default width, printed without parentheses.
        if (!w.value) {
            raw("ColWidthDefault");
            return;
        }
        raw("ColWidth(");
        // A width of 0.25, for instance, prints as ColWidth(0.25).
        debug_double(out_, *w.value);
        out_ += ')';
    }
    void col_spec(const ColSpec& c) {
        raw("ColSpec { alignment: ");
        raw(kAlignment[static_cast<size_t>(c.alignment)]);
        raw(", width: ");
        col_width(c.width);
        raw(" }");
    }
    void cell(const Cell& c) {
        raw("Cell { attr: ");
        attr(c.attr);
        raw(", alignment: ");
        raw(kAlignment[static_cast<size_t>(c.alignment)]);
        raw(", row_span: ");
        append_int(out_, c.row_span);
        raw(", col_span: ");
        append_int(out_, c.col_span);
        raw(", blocks: ");
        blocks(c.blocks);
        raw(" }");
    }
    void row(const Row& r) {
        raw("Row { attr: ");
        attr(r.attr);
        raw(", cells: ");
        list(r.cells, [this](const Cell& c) { cell(c); });
        raw(" }");
    }
    void rows(const std::vector<Row>& v) { list(v, [this](const Row& r) { row(r); }); }
    void table_head(const TableHead& h) {
        raw("TableHead { attr: ");
        attr(h.attr);
        raw(", rows: ");
        rows(h.rows);
        raw(" }");
    }
    void table_body(const TableBody& b) {
        raw("TableBody { attr: ");
        attr(b.attr);
        raw(", row_head_columns: ");
        append_int(out_, b.row_head_columns);
        raw(", head: ");
        rows(b.head);
        raw(", body: ");
        rows(b.body);
        raw(" }");
    }
    void table_foot(const TableFoot& f) {
        raw("TableFoot { attr: ");
        attr(f.attr);
        raw(", rows: ");
        rows(f.rows);
        raw(" }");
    }
    void table(const Table& t) {
        raw("Table { attr: ");
        attr(t.attr);
        raw(", caption: ");
        caption(t.caption);
        raw(", colspecs: ");
        list(t.colspecs, [this](const ColSpec& c) { col_spec(c); });
        raw(", head: ");
        table_head(t.head);
        raw(", bodies: ");
        list(t.bodies, [this](const TableBody& b) { table_body(b); });
        raw(", foot: ");
        table_foot(t.foot);
        raw(" }");
    }
    void citation(const Citation& c) {
        raw("Citation { citation_id: ");
        str(c.citation_id);
        raw(", citation_prefix: ");
        inlines(c.citation_prefix);
        raw(", citation_suffix: ");
        inlines(c.citation_suffix);
        raw(", citation_mode: ");
        raw(kCitationMode[static_cast<size_t>(c.citation_mode)]);
        raw(", citation_note_num: ");
        append_int(out_, c.citation_note_num);
        raw(", citation_hash: ");
        append_int(out_, c.citation_hash);
        raw(" }");
    }

    // open writes only the name and "("; every caller must write the closing ")" itself.
    void open(const char* name) {
        raw(name);
        out_ += '(';
    }
    void wrap_inlines(const char* name, const Inlines& v) {
        open(name);
        inlines(v);
        out_ += ')';
    }
    void wrap_blocks(const char* name, const Blocks& v) {
        open(name);
        blocks(v);
        out_ += ')';
    }
    // Leaves ", " pending so the caller can write the next field and then close with ")". For
    // example, Code prints as Code(Attr { ... }, "x").
    void attr_then(const char* name, const Attr& a) {
        open(name);
        attr(a);
        raw(", ");
    }

    void inline_(const Inline& x) {
        // detail::overloaded supplies one lambda per alternative for visit. For example, a Str
        // holding hi prints as Str("hi"), and a double-quoted Str x prints as Quoted(DoubleQuote,
        // [Str("x")]).
        x.visit(detail::overloaded{
            [&](const Str& s) { open("Str"); str(s.text); out_ += ')'; },
            [&](const Emph& s) { wrap_inlines("Emph", s.content); },
            [&](const Underline& s) { wrap_inlines("Underline", s.content); },
            [&](const Strong& s) { wrap_inlines("Strong", s.content); },
            [&](const Strikeout& s) { wrap_inlines("Strikeout", s.content); },
            [&](const Superscript& s) { wrap_inlines("Superscript", s.content); },
            [&](const Subscript& s) { wrap_inlines("Subscript", s.content); },
            [&](const SmallCaps& s) { wrap_inlines("SmallCaps", s.content); },
            [&](const Quoted& q) {
                open("Quoted");
                raw(kQuoteType[static_cast<size_t>(q.quote_type)]);
                raw(", ");
                inlines(q.content);
                out_ += ')';
            },
            [&](const Cite& c) {
                // A citation list followed by the cited inlines, as in Cite([Citation { ... }],
                // [...]).
                open("Cite");
                list(c.citations, [this](const Citation& y) { citation(y); });
                raw(", ");
                inlines(c.content);
                out_ += ')';
            },
            [&](const Code& c) { attr_then("Code", c.attr); str(c.text); out_ += ')'; },
            [&](const Space&) { raw("Space"); },
            [&](const SoftBreak&) { raw("SoftBreak"); },
            [&](const LineBreak&) { raw("LineBreak"); },
            [&](const Math& m) {
                open("Math");
                raw(kMathType[static_cast<size_t>(m.math_type)]);
                raw(", ");
                str(m.text);
                out_ += ')';
            },
            [&](const RawInline& r) { open("RawInline"); format(r.format); raw(", "); str(r.text); out_ += ')'; },
            [&](const Link& l) {
                // Prints attributes, link text and target in that order: Link(Attr { ... }, [...],
                // Target { url: ..., title: ... }).
                attr_then("Link", l.attr);
                inlines(l.content);
                raw(", ");
                target(l.target);
                out_ += ')';
            },
            [&](const Image& l) {
                attr_then("Image", l.attr);
                inlines(l.content);
                raw(", ");
                target(l.target);
                out_ += ')';
            },
            [&](const Note& n) { wrap_blocks("Note", n.content); },
            [&](const Span& s) { attr_then("Span", s.attr); inlines(s.content); out_ += ')'; },
        });
    }

    void block(const Block& b) {
        b.visit(detail::overloaded{
            [&](const Plain& x) { wrap_inlines("Plain", x.content); },
            [&](const Para& x) { wrap_inlines("Para", x.content); },
            [&](const LineBlock& x) {
                open("LineBlock");
                // Each line is its own inline list, so lines nest one bracket level deeper than
                // Para content.
                list(x.lines, [this](const Inlines& l) { inlines(l); });
                out_ += ')';
            },
            [&](const CodeBlock& x) { attr_then("CodeBlock", x.attr); str(x.text); out_ += ')'; },
            [&](const RawBlock& x) { open("RawBlock"); format(x.format); raw(", "); str(x.text); out_ += ')'; },
            [&](const BlockQuote& x) { wrap_blocks("BlockQuote", x.content); },
            [&](const OrderedList& x) {
                open("OrderedList");
                list_attributes(x.list_attributes);
                raw(", ");
                block_lists(x.items);
                out_ += ')';
            },
            [&](const BulletList& x) { open("BulletList"); block_lists(x.items); out_ += ')'; },
            [&](const DefinitionList& x) {
                open("DefinitionList");
                // Each item prints as a parenthesised pair of term inlines and a list of
                // definitions, each definition being a block list.
                list(x.items, [this](const DefinitionItem& d) {
                    out_ += '(';
                    inlines(d.term);
                    raw(", ");
                    block_lists(d.definitions);
                    out_ += ')';
                });
                out_ += ')';
            },
            [&](const Header& x) {
                open("Header");
                append_int(out_, x.level);
                raw(", ");
                attr(x.attr);
                raw(", ");
                inlines(x.content);
                out_ += ')';
            },
            [&](const HorizontalRule&) { raw("HorizontalRule"); },
            [&](const Table& x) { open("Table"); table(x); out_ += ')'; },
            [&](const Figure& x) {
                attr_then("Figure", x.attr);
                caption(x.caption);
                raw(", ");
                blocks(x.content);
                out_ += ')';
            },
            [&](const Div& x) { attr_then("Div", x.attr); blocks(x.content); out_ += ')'; },
        });
    }

    void meta_value(const MetaValue& v) {
        v.visit(detail::overloaded{
            [&](const MetaMap& x) {
                // Maps use braces with key: value entries in the container's iteration order, for
                // example MetaMap({"k": MetaBool(true)}).
                open("MetaMap");
                out_ += '{';
                bool first = true;
                for (const auto& [k, val] : x.entries) {
                    if (!first) raw(", ");
                    first = false;
                    str(k);
                    raw(": ");
                    meta_value(val);
                }
                raw("})");
            },
            [&](const MetaList& x) {
                open("MetaList");
                list(x.items, [this](const MetaValue& y) { meta_value(y); });
                out_ += ')';
            },
            [&](const MetaBool& x) { open("MetaBool"); raw(x.value ? "true" : "false"); out_ += ')'; },
            [&](const MetaString& x) { open("MetaString"); str(x.text); out_ += ')'; },
            [&](const MetaInlines& x) { wrap_inlines("MetaInlines", x.content); },
            [&](const MetaBlocks& x) { wrap_blocks("MetaBlocks", x.content); },
        });
    }

private:
    std::string& out_;
};

}  // namespace

// Wraps the text in double quotes. Bytes that fail UTF-8 decoding each become one U+FFFD, so the
// output stays well-formed UTF-8 even for malformed input.
void debug_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // The fast path copies the longest run of printable ASCII that contains no quote or
        // backslash.
        if (b >= 0x20 && b < 0x7F) {
            size_t j = i;
            while (j < text.size()) {
                unsigned char c = static_cast<unsigned char>(text[j]);
                if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
                ++j;
            }
            out.append(text.data() + i, j - i);
            // When the run is empty (the first byte is a quote or backslash), control falls
            // through to decode, and the switch below escapes that byte.
            if (j > i) {
                i = j;
                continue;
            }
        }
        // The start position is kept so the original bytes of a code point can be copied unchanged
        // when no escape is needed.
        size_t start = i;
        char32_t c = decode(text, i);
        // Inside this switch, continue resumes the outer while loop, skipping the generic handling
        // below.
        switch (c) {
            case 0: out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            default: break;
        }
        if (needs_unicode_escape(c)) {
            out += "\\u{";
            // 8 digits are more than enough, because U+10FFFF needs only 6.
            char digits[8];
            int n = 0;
            char32_t v = c;
            do {
                digits[n++] = kHex[v & 15];
                v >>= 4;
            } while (v);
            while (n) out += digits[--n];
            out += '}';
        } else if (c == 0xFFFD && i - start == 1) {
            out += "\xEF\xBF\xBD";  // a byte that is not UTF-8
        } else {
            out.append(text.data() + start, i - start);
        }
    }
    out += '"';
}

// NaN is printed without a sign.
void debug_double(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    // The sign is tested before the infinity and zero cases, so -inf prints as "-inf" and negative
    // zero as "-0.0".
    if (std::signbit(value)) out += '-';
    if (std::isinf(value)) {
        out += "inf";
        return;
    }
    if (value == 0) {
        out += "0.0";
        return;
    }
    // The digits and decimal exponent come from detail::shortest_digits; zero, infinities and NaN
    // never reach it.
    const detail::ShortestDigits d = detail::shortest_digits(value);
    const int e = d.exponent;
    const double a = std::fabs(value);
    // Magnitudes in [1e-4, 1e16) are written positionally, so 12345.5 stays positional. 0.00001
    // falls below the range and goes to exponent form.
    if (a >= 1e-4 && a < 1e16) {
        detail::append_positional(out, d);
        return;
    }
    // The mantissa comes from append_mantissa_e, then d.exponent is appended as a decimal integer.
    detail::append_mantissa_e(out, d);
    append_int(out, e);
}

// Each wrapper appends to out without clearing it, through a temporary Dumper that lives only for
// this call.
void debug_block(std::string& out, const Block& b) { Dumper(out).block(b); }
void debug_inline(std::string& out, const Inline& i) { Dumper(out).inline_(i); }
void debug_meta_value(std::string& out, const MetaValue& v) { Dumper(out).meta_value(v); }
void debug_attr(std::string& out, const Attr& a) { Dumper(out).attr(a); }
void debug_target(std::string& out, const Target& t) { Dumper(out).target(t); }
void debug_list_attributes(std::string& out, const ListAttributes& la) { Dumper(out).list_attributes(la); }
void debug_caption(std::string& out, const Caption& c) { Dumper(out).caption(c); }
void debug_table(std::string& out, const Table& t) { Dumper(out).table(t); }
void debug_table_head(std::string& out, const TableHead& h) { Dumper(out).table_head(h); }
void debug_table_body(std::string& out, const TableBody& b) { Dumper(out).table_body(b); }
void debug_table_foot(std::string& out, const TableFoot& f) { Dumper(out).table_foot(f); }
void debug_row(std::string& out, const Row& r) { Dumper(out).row(r); }
void debug_cell(std::string& out, const Cell& c) { Dumper(out).cell(c); }
void debug_col_spec(std::string& out, const ColSpec& c) { Dumper(out).col_spec(c); }
void debug_col_width(std::string& out, const ColWidth& w) { Dumper(out).col_width(w); }
void debug_citation(std::string& out, const Citation& c) { Dumper(out).citation(c); }
void debug_format(std::string& out, const Format& f) { Dumper(out).format(f); }

// Unlike the wrappers above, this returns a fresh string; an empty Blocks gives "[]".
std::string debug_blocks(const Blocks& blocks) {
    std::string out;
    Dumper(out).blocks(blocks);
    return out;
}

}  // namespace quillery::ast
