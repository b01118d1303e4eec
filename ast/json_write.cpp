// The JSON writer: compact output, one fixed form for every tree value.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "ast/json.hpp"
#include "ast/shortest.hpp"

namespace quillery::ast {

namespace {

// 0: copy; 1: two-character escape; 2: \u00XX.
constexpr std::array<uint8_t, 256> kEscapeClass = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 0x20; ++i) t[i] = 2;
    t['\b'] = t['\t'] = t['\n'] = t['\f'] = t['\r'] = 1;
    t['"'] = t['\\'] = 1;
    return t;
}();

void append_int(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_uint(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

constexpr const char* kListNumberStyle[] = {"DefaultStyle", "Example", "Decimal", "LowerRoman",
                                            "UpperRoman", "LowerAlpha", "UpperAlpha"};
constexpr const char* kListNumberDelim[] = {"DefaultDelim", "Period", "OneParen", "TwoParens"};
constexpr const char* kAlignment[] = {"AlignLeft", "AlignRight", "AlignCenter", "AlignDefault"};
constexpr const char* kQuoteType[] = {"SingleQuote", "DoubleQuote"};
constexpr const char* kMathType[] = {"DisplayMath", "InlineMath"};
constexpr const char* kCitationMode[] = {"AuthorInText", "SuppressAuthor", "NormalCitation"};

// Recursion follows the tree's depth, which every reader bounds with its
// nesting limit.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void document(const Pandoc& doc) {
        raw("{\"pandoc-api-version\":[");
        for (size_t i = 0; i < doc.api_version.size(); ++i) {
            if (i) out_ += ',';
            append_uint(out_, doc.api_version[i]);
        }
        raw("],\"meta\":");
        meta(doc.meta);
        raw(",\"blocks\":");
        blocks(doc.blocks);
        out_ += '}';
    }

private:
    std::string& out_;

    void raw(std::string_view s) { out_.append(s); }
    void str(std::string_view s) { append_json_string(out_, s); }
    // {"t":"Name"} for a variant without content.
    void unit(const char* name) {
        raw("{\"t\":\"");
        raw(name);
        raw("\"}");
    }
    // Opens {"t":"Name","c": for a variant with content.
    void open(const char* name) {
        raw("{\"t\":\"");
        raw(name);
        raw("\",\"c\":");
    }

    template <class T, class F>
    void list(const std::vector<T>& v, F&& each) {
        out_ += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) out_ += ',';
            each(v[i]);
        }
        out_ += ']';
    }

    void inlines(const Inlines& v) { list(v, [this](const Inline& x) { inline_(x); }); }
    void blocks(const Blocks& v) { list(v, [this](const Block& x) { block(x); }); }
    void block_lists(const std::vector<Blocks>& v) { list(v, [this](const Blocks& x) { blocks(x); }); }
    void strings(const std::vector<std::string>& v) { list(v, [this](const std::string& x) { str(x); }); }

    void attr(const Attr& a) {
        out_ += '[';
        str(a.identifier);
        out_ += ',';
        strings(a.classes);
        out_ += ',';
        list(a.attributes, [this](const std::pair<std::string, std::string>& kv) {
            out_ += '[';
            str(kv.first);
            out_ += ',';
            str(kv.second);
            out_ += ']';
        });
        out_ += ']';
    }

    void target(const Target& t) {
        out_ += '[';
        str(t.url);
        out_ += ',';
        str(t.title);
        out_ += ']';
    }

    void meta(const Meta& m) {
        out_ += '{';
        bool first = true;
        for (const auto& [key, value] : m) {
            if (!first) out_ += ',';
            first = false;
            str(key);
            out_ += ':';
            meta_value(value);
        }
        out_ += '}';
    }

    void meta_value(const MetaValue& v) {
        v.visit(detail::overloaded{
            [&](const MetaMap& x) { open("MetaMap"); meta(x.entries); out_ += '}'; },
            [&](const MetaList& x) {
                open("MetaList");
                list(x.items, [this](const MetaValue& y) { meta_value(y); });
                out_ += '}';
            },
            [&](const MetaBool& x) { open("MetaBool"); raw(x.value ? "true" : "false"); out_ += '}'; },
            [&](const MetaString& x) { open("MetaString"); str(x.text); out_ += '}'; },
            [&](const MetaInlines& x) { open("MetaInlines"); inlines(x.content); out_ += '}'; },
            [&](const MetaBlocks& x) { open("MetaBlocks"); blocks(x.content); out_ += '}'; },
        });
    }

    void citation(const Citation& c) {
        raw("{\"citationId\":");
        str(c.citation_id);
        raw(",\"citationPrefix\":");
        inlines(c.citation_prefix);
        raw(",\"citationSuffix\":");
        inlines(c.citation_suffix);
        raw(",\"citationMode\":");
        unit(kCitationMode[static_cast<size_t>(c.citation_mode)]);
        raw(",\"citationNoteNum\":");
        append_int(out_, c.citation_note_num);
        raw(",\"citationHash\":");
        append_int(out_, c.citation_hash);
        out_ += '}';
    }

    // [Attr, inlines] and [Attr, inlines, Target] contents.
    void attr_inlines(const char* name, const Attr& a, const Inlines& content) {
        open(name);
        out_ += '[';
        attr(a);
        out_ += ',';
        inlines(content);
        raw("]}");
    }
    void attr_text(const char* name, const Attr& a, const std::string& text) {
        open(name);
        out_ += '[';
        attr(a);
        out_ += ',';
        str(text);
        raw("]}");
    }
    void format_text(const char* name, const Format& f, const std::string& text) {
        open(name);
        out_ += '[';
        str(f.text);
        out_ += ',';
        str(text);
        raw("]}");
    }
    void link_like(const char* name, const Attr& a, const Inlines& content, const Target& t) {
        open(name);
        out_ += '[';
        attr(a);
        out_ += ',';
        inlines(content);
        out_ += ',';
        target(t);
        raw("]}");
    }
    void inlines_variant(const char* name, const Inlines& content) {
        open(name);
        inlines(content);
        out_ += '}';
    }

    void inline_(const Inline& x) {
        x.visit(detail::overloaded{
            [&](const Str& s) { open("Str"); str(s.text); out_ += '}'; },
            [&](const Emph& s) { inlines_variant("Emph", s.content); },
            [&](const Underline& s) { inlines_variant("Underline", s.content); },
            [&](const Strong& s) { inlines_variant("Strong", s.content); },
            [&](const Strikeout& s) { inlines_variant("Strikeout", s.content); },
            [&](const Superscript& s) { inlines_variant("Superscript", s.content); },
            [&](const Subscript& s) { inlines_variant("Subscript", s.content); },
            [&](const SmallCaps& s) { inlines_variant("SmallCaps", s.content); },
            [&](const Quoted& q) {
                open("Quoted");
                out_ += '[';
                unit(kQuoteType[static_cast<size_t>(q.quote_type)]);
                out_ += ',';
                inlines(q.content);
                raw("]}");
            },
            [&](const Cite& c) {
                open("Cite");
                out_ += '[';
                list(c.citations, [this](const Citation& y) { citation(y); });
                out_ += ',';
                inlines(c.content);
                raw("]}");
            },
            [&](const Code& c) { attr_text("Code", c.attr, c.text); },
            [&](const Space&) { unit("Space"); },
            [&](const SoftBreak&) { unit("SoftBreak"); },
            [&](const LineBreak&) { unit("LineBreak"); },
            [&](const Math& m) {
                open("Math");
                out_ += '[';
                unit(kMathType[static_cast<size_t>(m.math_type)]);
                out_ += ',';
                str(m.text);
                raw("]}");
            },
            [&](const RawInline& r) { format_text("RawInline", r.format, r.text); },
            [&](const Link& l) { link_like("Link", l.attr, l.content, l.target); },
            [&](const Image& l) { link_like("Image", l.attr, l.content, l.target); },
            [&](const Note& n) { open("Note"); blocks(n.content); out_ += '}'; },
            [&](const Span& s) { attr_inlines("Span", s.attr, s.content); },
        });
    }

    void caption(const Caption& c) {
        out_ += '[';
        if (c.short_caption) inlines(*c.short_caption); else raw("null");
        out_ += ',';
        blocks(c.blocks);
        out_ += ']';
    }

    void cell(const Cell& c) {
        out_ += '[';
        attr(c.attr);
        out_ += ',';
        unit(kAlignment[static_cast<size_t>(c.alignment)]);
        out_ += ',';
        append_int(out_, c.row_span);
        out_ += ',';
        append_int(out_, c.col_span);
        out_ += ',';
        blocks(c.blocks);
        out_ += ']';
    }

    void row(const Row& r) {
        out_ += '[';
        attr(r.attr);
        out_ += ',';
        list(r.cells, [this](const Cell& c) { cell(c); });
        out_ += ']';
    }
    void rows(const std::vector<Row>& v) { list(v, [this](const Row& r) { row(r); }); }

    void table(const Table& t) {
        open("Table");
        out_ += '[';
        attr(t.attr);
        out_ += ',';
        caption(t.caption);
        out_ += ',';
        list(t.colspecs, [this](const ColSpec& cs) {
            out_ += '[';
            unit(kAlignment[static_cast<size_t>(cs.alignment)]);
            out_ += ',';
            if (cs.width.value) {
                open("ColWidth");
                append_json_double(out_, *cs.width.value);
                out_ += '}';
            } else {
                unit("ColWidthDefault");
            }
            out_ += ']';
        });
        out_ += ',';
        out_ += '[';
        attr(t.head.attr);
        out_ += ',';
        rows(t.head.rows);
        out_ += ']';
        out_ += ',';
        list(t.bodies, [this](const TableBody& b) {
            out_ += '[';
            attr(b.attr);
            out_ += ',';
            append_int(out_, b.row_head_columns);
            out_ += ',';
            rows(b.head);
            out_ += ',';
            rows(b.body);
            out_ += ']';
        });
        out_ += ',';
        out_ += '[';
        attr(t.foot.attr);
        out_ += ',';
        rows(t.foot.rows);
        raw("]]}");
    }

    void block(const Block& b) {
        b.visit(detail::overloaded{
            [&](const Plain& x) { inlines_variant("Plain", x.content); },
            [&](const Para& x) { inlines_variant("Para", x.content); },
            [&](const LineBlock& x) {
                open("LineBlock");
                list(x.lines, [this](const Inlines& l) { inlines(l); });
                out_ += '}';
            },
            [&](const CodeBlock& x) { attr_text("CodeBlock", x.attr, x.text); },
            [&](const RawBlock& x) { format_text("RawBlock", x.format, x.text); },
            [&](const BlockQuote& x) { open("BlockQuote"); blocks(x.content); out_ += '}'; },
            [&](const OrderedList& x) {
                open("OrderedList");
                raw("[[");
                append_int(out_, x.list_attributes.start);
                out_ += ',';
                unit(kListNumberStyle[static_cast<size_t>(x.list_attributes.style)]);
                out_ += ',';
                unit(kListNumberDelim[static_cast<size_t>(x.list_attributes.delim)]);
                raw("],");
                block_lists(x.items);
                raw("]}");
            },
            [&](const BulletList& x) { open("BulletList"); block_lists(x.items); out_ += '}'; },
            [&](const DefinitionList& x) {
                open("DefinitionList");
                list(x.items, [this](const DefinitionItem& d) {
                    out_ += '[';
                    inlines(d.term);
                    out_ += ',';
                    block_lists(d.definitions);
                    out_ += ']';
                });
                out_ += '}';
            },
            [&](const Header& x) {
                open("Header");
                out_ += '[';
                append_int(out_, x.level);
                out_ += ',';
                attr(x.attr);
                out_ += ',';
                inlines(x.content);
                raw("]}");
            },
            [&](const HorizontalRule&) { unit("HorizontalRule"); },
            [&](const Table& x) { table(x); },
            [&](const Figure& x) {
                open("Figure");
                out_ += '[';
                attr(x.attr);
                out_ += ',';
                caption(x.caption);
                out_ += ',';
                blocks(x.content);
                raw("]}");
            },
            [&](const Div& x) {
                open("Div");
                out_ += '[';
                attr(x.attr);
                out_ += ',';
                blocks(x.content);
                raw("]}");
            },
        });
    }
};

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;
    for (; p < end; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        uint8_t cls = kEscapeClass[c];
        if (cls == 0) continue;
        out.append(run, p);
        run = p + 1;
        if (cls == 2) {
            char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(esc, 6);
            continue;
        }
        char e;
        switch (c) {
            case '\b': e = 'b'; break;
            case '\t': e = 't'; break;
            case '\n': e = 'n'; break;
            case '\f': e = 'f'; break;
            case '\r': e = 'r'; break;
            default: e = static_cast<char>(c); break;  // quotation mark, backslash
        }
        out += '\\';
        out += e;
    }
    out.append(run, end);
    out += '"';
}

void append_json_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (std::signbit(value)) out += '-';
    if (value == 0) {
        out += "0.0";
        return;
    }
    const detail::ShortestDigits d = detail::shortest_digits(value);
    const int n = d.count;
    const int e = d.exponent;
    if (e >= -5 && e <= 15) {
        if (e >= n - 1) {
            out.append(d.digits, n);
            out.append(static_cast<size_t>(e - n + 1), '0');
            out += ".0";
        } else if (e >= 0) {
            out.append(d.digits, e + 1);
            out += '.';
            out.append(d.digits + e + 1, n - e - 1);
        } else {
            out += "0.";
            out.append(static_cast<size_t>(-e - 1), '0');
            out.append(d.digits, n);
        }
        return;
    }
    out += d.digits[0];
    if (n > 1) {
        out += '.';
        out.append(d.digits + 1, n - 1);
    }
    out += 'e';
    out += e < 0 ? '-' : '+';
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, e < 0 ? -e : e);
    out.append(buf, r.ptr);
}

void write_json_document(const Pandoc& doc, std::string& out) { Writer(out).document(doc); }

std::string write_json(const Pandoc& doc) {
    std::string out;
    out.reserve(4096);
    write_json_document(doc, out);
    return out;
}

}  // namespace quillery::ast
