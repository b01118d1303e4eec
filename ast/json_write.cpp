// The JSON writer: compact output, one fixed form for every tree value.
#include <array>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/json.hpp"
#include "ast/shortest.hpp"

namespace quillery::ast {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The letter after the backslash of a two-character escape.
inline char short_escape(unsigned char c) {
    switch (c) {
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\f': return 'f';
        case '\r': return 'r';
        default: return static_cast<char>(c);  // quotation mark, backslash
    }
}

// 0: copy; 1: two-character escape; 2: \u00XX.
constexpr std::array<uint8_t, 256> kEscapeClass = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 0x20; ++i) t[i] = 2;
    t['\b'] = t['\t'] = t['\n'] = t['\f'] = t['\r'] = 1;
    t['"'] = t['\\'] = 1;
    return t;
}();

template <class W>
W load_word(const char* p) {
    W w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Whether a word of text holds a control character, a quotation mark or a
// backslash.
template <class W>
bool needs_escape(W x) {
    constexpr W ones = static_cast<W>(~W{0} / 255), high = static_cast<W>(ones * 128);
    const W quote = x ^ static_cast<W>(ones * '"'), backslash = x ^ static_cast<W>(ones * '\\');
    return ((static_cast<W>(x - ones * 0x20) & ~x) | (static_cast<W>(quote - ones) & ~quote) |
            (static_cast<W>(backslash - ones) & ~backslash)) & high;
}

constexpr std::string_view kListNumberStyle[] = {"DefaultStyle", "Example", "Decimal", "LowerRoman",
                                            "UpperRoman", "LowerAlpha", "UpperAlpha"};
constexpr std::string_view kListNumberDelim[] = {"DefaultDelim", "Period", "OneParen", "TwoParens"};
constexpr std::string_view kAlignment[] = {"AlignLeft", "AlignRight", "AlignCenter", "AlignDefault"};
constexpr std::string_view kQuoteType[] = {"SingleQuote", "DoubleQuote"};
constexpr std::string_view kMathType[] = {"DisplayMath", "InlineMath"};
constexpr std::string_view kCitationMode[] = {"AuthorInText", "SuppressAuthor", "NormalCitation"};

// A variant name known at compile time, so that the tag text around it is
// copied whole, its length known.
template <size_t N>
struct Fixed {
    char text[N];
    constexpr Fixed(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <size_t A, size_t N, size_t B>
constexpr std::array<char, A + N + B - 3> join(const char (&a)[A], const Fixed<N>& name, const char (&b)[B]) {
    std::array<char, A + N + B - 3> out{};
    std::copy_n(a, A - 1, out.begin());
    std::copy_n(name.text, N - 1, out.begin() + A - 1);
    std::copy_n(b, B - 1, out.begin() + A + N - 2);
    return out;
}

// Bytes the writer's cursor fills before they are appended to the output:
// small enough to stay in cache, large enough that appends are rare.
constexpr size_t kStageBytes = size_t{64} << 10;
// Room kept past a string's text for a block copied whole.
constexpr size_t kBodySlack = 16;

// Writes through a cursor into a staging buffer that is appended to the
// caller's string whenever it fills, so that no append checks capacity
// byte by byte and the string is never zero-filled ahead of its text.
// Recursion follows the tree's depth, which every reader bounds with its
// nesting limit.
class Writer {
public:
    explicit Writer(JsonSink& out) : out_(out), stage_(new char[kStageBytes]), capacity_(kStageBytes) {
        p_ = stage_.get();
        end_ = p_ + capacity_;
    }
    // What is staged goes out by flush() alone: a destructor that appended
    // would turn an allocation failure (or one met while unwinding from
    // another) into the end of the process.

    void document(const Pandoc& doc) {
        head(doc);
        blocks(doc.blocks);
        put('}');
    }

    // The same text; each top-level block is freed once written.
    void document_consuming(Pandoc& doc) {
        head(doc);
        put('[');
        for (size_t i = 0; i < doc.blocks.size(); ++i) {
            if (i) put(',');
            block(doc.blocks[i]);
            doc.blocks[i] = Block();
        }
        raw("]}");
        doc = Pandoc();
    }

    // The document in pieces: the head and the opening of the block list,
    // then each block after a separator, then the close.
    void head(const Pandoc& doc) {
        raw("{\"pandoc-api-version\":[");
        for (size_t i = 0; i < doc.api_version.size(); ++i) {
            if (i) put(',');
            number(doc.api_version[i]);
        }
        raw("],\"meta\":");
        meta(doc.meta);
        raw(",\"blocks\":");
    }
    void open_blocks() { put('['); }
    void put_separator() { put(','); }
    void next_block(const Block& b, bool first) {
        if (!first) put(',');
        block(b);
    }
    void close_blocks() { raw("]}"); }

    // The inlines as list items following `after` items already written.
    void inline_items(const Inlines& v, bool after) {
        for (size_t i = 0; i < v.size(); ++i) {
            if (i || after) put(',');
            inline_item(v[i]);
        }
    }
    // A Para or Plain whose first inlines are the texts, written before.
    void paragraph(const Block& b, std::vector<std::string>& texts) {
        const Inlines* content;
        if (const auto* para = b.get_if<Para>()) {
            open<"Para">();
            content = &para->content;
        } else {
            open<"Plain">();
            content = &b.as<Plain>().content;
        }
        put('[');
        flush();
        for (std::string& t : texts) {
            out_.append(t);
            std::string().swap(t);
        }
        inline_items(*content, !texts.empty());
        raw("]}");
    }

    // Stage boundaries fall between the writer's pieces of text, so every
    // flushed piece ends on a character boundary.
    void flush() {
        if (p_ != stage_.get()) out_.append(std::string_view(stage_.get(), static_cast<size_t>(p_ - stage_.get())));
        p_ = stage_.get();
    }

private:
    JsonSink& out_;
    std::unique_ptr<char[]> stage_;
    size_t capacity_;
    char* p_;
    char* end_;

    // Room for `n` more bytes at the cursor.
    void reserve(size_t n) {
        if (static_cast<size_t>(end_ - p_) < n) grow(n);
    }
    void grow(size_t n) {
        flush();
        if (n > capacity_) {
            // One text longer than the stage: a stage that holds it.
            stage_.reset(new char[n]);
            capacity_ = n;
            p_ = stage_.get();
        }
        end_ = p_ + capacity_;
    }
    void put(char c) {
        reserve(1);
        *p_++ = c;
    }
    // Inlined: most copies are of a few bytes known at compile time.
    [[gnu::always_inline]] void bytes(const char* s, size_t n) {
        reserve(n);
        std::memcpy(p_, s, n);
        p_ += n;
    }
    template <size_t N>
    void raw(const char (&s)[N]) {
        bytes(s, N - 1);
    }
    void raw(std::string_view s) { bytes(s.data(), s.size()); }
    template <class I>
    void number(I v) {
        reserve(24);
        p_ = std::to_chars(p_, p_ + 24, v).ptr;
    }
    void dbl(double v) {
        std::string tmp;
        append_json_double(tmp, v);
        raw(std::string_view(tmp));
    }
    // A JSON string: quotation marks around the escaped text.
    void str(std::string_view s) {
        reserve(s.size() + kBodySlack + 2);
        *p_++ = '"';
        body(s);
        *p_++ = '"';
    }
    // The escaped text of a string, after room for it and kBodySlack more
    // bytes was reserved. Clean text is copied sixteen bytes at a time, each
    // block stored before it is checked: the slack takes a block that runs
    // past the text, and the cursor only moves past the clean bytes.
    void body(std::string_view s) {
        const char* q = s.data();
        const char* const end = q + s.size();
        // A local cursor: stores through char* could otherwise alias p_.
        char* p = p_;
        for (;;) {
#if defined(__SSE2__)
            const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                          control = _mm_set1_epi8(0x1F);
            while (end - q >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
                const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                                  _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
                const auto m = static_cast<unsigned>(_mm_movemask_epi8(stop));
                if (m) {
                    const unsigned k = static_cast<unsigned>(__builtin_ctz(m));
                    q += k;
                    p += k;
                    goto stopped;
                }
                q += 16;
                p += 16;
            }
#endif
            // Fewer than sixteen bytes left (most texts are short words): two
            // overlapping words cover them, copied whole when both are clean.
            if (const auto r = static_cast<size_t>(end - q); r >= 8) {
                const uint64_t a = load_word<uint64_t>(q), b = load_word<uint64_t>(end - 8);
                if (!needs_escape(a) && !needs_escape(b)) {
                    std::memcpy(p, &a, 8);
                    std::memcpy(p + r - 8, &b, 8);
                    p += r;
                    q = end;
                }
            } else if (r >= 4) {
                const uint32_t a = load_word<uint32_t>(q), b = load_word<uint32_t>(end - 4);
                if (!needs_escape(a) && !needs_escape(b)) {
                    std::memcpy(p, &a, 4);
                    std::memcpy(p + r - 4, &b, 4);
                    p += r;
                    q = end;
                }
            }
            for (; q < end && !kEscapeClass[static_cast<uint8_t>(*q)]; ++q) *p++ = *q;
#if defined(__SSE2__)
        stopped:
#endif
            if (q == end) break;
            const auto c = static_cast<uint8_t>(*q++);
            // Room for this escape, the rest of the text and the slack.
            p_ = p;
            reserve(static_cast<size_t>(end - q) + kBodySlack + 8);
            p = p_;
            if (kEscapeClass[c] == 2) {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                std::memcpy(p, esc, 6);
                p += 6;
            } else {
                *p++ = '\\';
                *p++ = short_escape(c);
            }
        }
        p_ = p;
    }
    // {"t":"Name"} for a variant without content.
    void unit(std::string_view name) {
        raw("{\"t\":\"");
        raw(name);
        raw("\"}");
    }
    template <Fixed name>
    void unit() {
        static constexpr auto text = join("{\"t\":\"", name, "\"}");
        bytes(text.data(), text.size());
    }
    // Opens {"t":"Name","c": for a variant with content.
    template <Fixed name>
    void open() {
        static constexpr auto text = join("{\"t\":\"", name, "\",\"c\":");
        bytes(text.data(), text.size());
    }

    template <class T, class F>
    void list(const T& v, F&& each) {
        put('[');
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) put(',');
            each(v[i]);
        }
        put(']');
    }

    void inlines(const Inlines& v) {
        put('[');
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) put(',');
            inline_item(v[i]);
        }
        put(']');
    }
    // One inline of a list: words and spaces, most of every list, skip the
    // general dispatch (kept inline in the list loop, the hot path).
    [[gnu::always_inline]] void inline_item(const Inline& x) {
        if (const auto* s = x.get_if<Str>()) {
            str_inline(*s);
        } else if (x.kind() == InlineKind::Space) {
            unit<"Space">();
        } else {
            inline_(x);
        }
    }
    void str_inline(const Str& s) {
        static constexpr char kOpen[] = "{\"t\":\"Str\",\"c\":\"";
        reserve(s.text.size() + sizeof kOpen + kBodySlack + 2);
        std::memcpy(p_, kOpen, sizeof kOpen - 1);
        p_ += sizeof kOpen - 1;
        body(s.text);
        *p_++ = '"';
        *p_++ = '}';
    }
    void blocks(const Blocks& v) { list(v, [this](const Block& x) { block(x); }); }
    void block_lists(const std::vector<Blocks>& v) { list(v, [this](const Blocks& x) { blocks(x); }); }
    void strings(const std::vector<std::string>& v) { list(v, [this](const std::string& x) { str(x); }); }

    void attr(const Attr& a) {
        put('[');
        str(a.identifier);
        put(',');
        strings(a.classes);
        put(',');
        list(a.attributes, [this](const std::pair<std::string, std::string>& kv) {
            put('[');
            str(kv.first);
            put(',');
            str(kv.second);
            put(']');
        });
        put(']');
    }

    void target(const Target& t) {
        put('[');
        str(t.url);
        put(',');
        str(t.title);
        put(']');
    }

    void meta(const Meta& m) {
        put('{');
        bool first = true;
        for (const auto& [key, value] : m) {
            if (!first) put(',');
            first = false;
            str(key);
            put(':');
            meta_value(value);
        }
        put('}');
    }

    void meta_value(const MetaValue& v) {
        v.visit(detail::overloaded{
            [&](const MetaMap& x) { open<"MetaMap">(); meta(x.entries); put('}'); },
            [&](const MetaList& x) {
                open<"MetaList">();
                list(x.items, [this](const MetaValue& y) { meta_value(y); });
                put('}');
            },
            [&](const MetaBool& x) { open<"MetaBool">(); raw(x.value ? std::string_view("true") : std::string_view("false")); put('}'); },
            [&](const MetaString& x) { open<"MetaString">(); str(x.text); put('}'); },
            [&](const MetaInlines& x) { open<"MetaInlines">(); inlines(x.content); put('}'); },
            [&](const MetaBlocks& x) { open<"MetaBlocks">(); blocks(x.content); put('}'); },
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
        number(c.citation_note_num);
        raw(",\"citationHash\":");
        number(c.citation_hash);
        put('}');
    }

    // [Attr, inlines] and [Attr, inlines, Target] contents.
    template <Fixed name>
    void attr_inlines(const Attr& a, const Inlines& content) {
        open<name>();
        put('[');
        attr(a);
        put(',');
        inlines(content);
        raw("]}");
    }
    template <Fixed name>
    void attr_text(const Attr& a, std::string_view text) {
        open<name>();
        put('[');
        attr(a);
        put(',');
        str(text);
        raw("]}");
    }
    template <Fixed name>
    void format_text(const Format& f, const std::string& text) {
        open<name>();
        put('[');
        str(f.text);
        put(',');
        str(text);
        raw("]}");
    }
    template <Fixed name>
    void link_like(const Attr& a, const Inlines& content, const Target& t) {
        open<name>();
        put('[');
        attr(a);
        put(',');
        inlines(content);
        put(',');
        target(t);
        raw("]}");
    }
    template <Fixed name>
    void inlines_variant(const Inlines& content) {
        open<name>();
        inlines(content);
        put('}');
    }

    void inline_(const Inline& x) {
        x.visit(detail::overloaded{
            [&](const Str& s) { str_inline(s); },
            [&](const Emph& s) { inlines_variant<"Emph">(s.content); },
            [&](const Underline& s) { inlines_variant<"Underline">(s.content); },
            [&](const Strong& s) { inlines_variant<"Strong">(s.content); },
            [&](const Strikeout& s) { inlines_variant<"Strikeout">(s.content); },
            [&](const Superscript& s) { inlines_variant<"Superscript">(s.content); },
            [&](const Subscript& s) { inlines_variant<"Subscript">(s.content); },
            [&](const SmallCaps& s) { inlines_variant<"SmallCaps">(s.content); },
            [&](const Quoted& q) {
                open<"Quoted">();
                put('[');
                unit(kQuoteType[static_cast<size_t>(q.quote_type)]);
                put(',');
                inlines(q.content);
                raw("]}");
            },
            [&](const Cite& c) {
                open<"Cite">();
                put('[');
                list(c.citations, [this](const Citation& y) { citation(y); });
                put(',');
                inlines(c.content);
                raw("]}");
            },
            [&](const Code& c) { attr_text<"Code">(c.attr, c.text); },
            [&](const Space&) { unit<"Space">(); },
            [&](const SoftBreak&) { unit<"SoftBreak">(); },
            [&](const LineBreak&) { unit<"LineBreak">(); },
            [&](const Math& m) {
                open<"Math">();
                put('[');
                unit(kMathType[static_cast<size_t>(m.math_type)]);
                put(',');
                str(m.text);
                raw("]}");
            },
            [&](const RawInline& r) { format_text<"RawInline">(r.format, r.text); },
            [&](const Link& l) { link_like<"Link">(l.attr, l.content, l.target); },
            [&](const Image& l) { link_like<"Image">(l.attr, l.content, l.target); },
            [&](const Note& n) { open<"Note">(); blocks(n.content); put('}'); },
            [&](const Span& s) { attr_inlines<"Span">(s.attr, s.content); },
        });
    }

    void caption(const Caption& c) {
        put('[');
        if (c.short_caption) {
            inlines(*c.short_caption);
        } else {
            raw("null");
        }
        put(',');
        blocks(c.blocks);
        put(']');
    }

    void cell(const Cell& c) {
        put('[');
        attr(c.attr);
        put(',');
        unit(kAlignment[static_cast<size_t>(c.alignment)]);
        put(',');
        number(c.row_span);
        put(',');
        number(c.col_span);
        put(',');
        blocks(c.blocks);
        put(']');
    }

    void row(const Row& r) {
        put('[');
        attr(r.attr);
        put(',');
        list(r.cells, [this](const Cell& c) { cell(c); });
        put(']');
    }
    void rows(const std::vector<Row>& v) { list(v, [this](const Row& r) { row(r); }); }

    void table(const Table& t) {
        open<"Table">();
        put('[');
        attr(t.attr);
        put(',');
        caption(t.caption);
        put(',');
        list(t.colspecs, [this](const ColSpec& cs) {
            put('[');
            unit(kAlignment[static_cast<size_t>(cs.alignment)]);
            put(',');
            if (cs.width.value) {
                open<"ColWidth">();
                dbl(*cs.width.value);
                put('}');
            } else {
                unit<"ColWidthDefault">();
            }
            put(']');
        });
        put(',');
        put('[');
        attr(t.head.attr);
        put(',');
        rows(t.head.rows);
        put(']');
        put(',');
        list(t.bodies, [this](const TableBody& b) {
            put('[');
            attr(b.attr);
            put(',');
            number(b.row_head_columns);
            put(',');
            rows(b.head);
            put(',');
            rows(b.body);
            put(']');
        });
        put(',');
        put('[');
        attr(t.foot.attr);
        put(',');
        rows(t.foot.rows);
        raw("]]}");
    }

    void block(const Block& b) {
        b.visit(detail::overloaded{
            [&](const Plain& x) { inlines_variant<"Plain">(x.content); },
            [&](const Para& x) { inlines_variant<"Para">(x.content); },
            [&](const LineBlock& x) {
                open<"LineBlock">();
                list(x.lines, [this](const Inlines& l) { inlines(l); });
                put('}');
            },
            [&](const CodeBlock& x) { attr_text<"CodeBlock">(x.attr, x.text); },
            [&](const RawBlock& x) { format_text<"RawBlock">(x.format, x.text); },
            [&](const BlockQuote& x) { open<"BlockQuote">(); blocks(x.content); put('}'); },
            [&](const OrderedList& x) {
                open<"OrderedList">();
                raw("[[");
                number(x.list_attributes.start);
                put(',');
                unit(kListNumberStyle[static_cast<size_t>(x.list_attributes.style)]);
                put(',');
                unit(kListNumberDelim[static_cast<size_t>(x.list_attributes.delim)]);
                raw("],");
                block_lists(x.items);
                raw("]}");
            },
            [&](const BulletList& x) { open<"BulletList">(); block_lists(x.items); put('}'); },
            [&](const DefinitionList& x) {
                open<"DefinitionList">();
                list(x.items, [this](const DefinitionItem& d) {
                    put('[');
                    inlines(d.term);
                    put(',');
                    block_lists(d.definitions);
                    put(']');
                });
                put('}');
            },
            [&](const Header& x) {
                open<"Header">();
                put('[');
                number(x.level);
                put(',');
                attr(x.attr);
                put(',');
                inlines(x.content);
                raw("]}");
            },
            [&](const HorizontalRule&) { unit<"HorizontalRule">(); },
            [&](const Table& x) { table(x); },
            [&](const Figure& x) {
                open<"Figure">();
                put('[');
                attr(x.attr);
                put(',');
                caption(x.caption);
                put(',');
                blocks(x.content);
                raw("]}");
            },
            [&](const Div& x) {
                open<"Div">();
                put('[');
                attr(x.attr);
                put(',');
                blocks(x.content);
                raw("]}");
            },
        });
    }
};

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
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
        out += '\\';
        out += short_escape(c);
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
    const int e = d.exponent;
    if (e >= -5 && e <= 15) {
        detail::append_positional(out, d);
        return;
    }
    detail::append_mantissa_e(out, d);
    out += e < 0 ? '-' : '+';
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, e < 0 ? -e : e);
    out.append(buf, r.ptr);
}

namespace {

class StringSink final : public JsonSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    void append(std::string_view piece) override { out_.append(piece); }

private:
    std::string& out_;
};

}  // namespace

void write_json_document(const Pandoc& doc, std::string& out) {
    StringSink sink(out);
    Writer writer(sink);
    writer.document(doc);
    writer.flush();
}

void write_json_document(const Pandoc& doc, JsonSink& sink) {
    Writer writer(sink);
    writer.document(doc);
    writer.flush();
}

void write_json_consuming(Pandoc&& doc, JsonSink& sink) {
    Writer writer(sink);
    writer.document_consuming(doc);
    writer.flush();
}

struct JsonBlockStream::Impl {
    explicit Impl(JsonSink& sink) : writer(sink) {}
    Writer writer;
    bool first = true;
    bool finished = false;
};

JsonBlockStream::JsonBlockStream(const Pandoc& head, JsonSink& sink) : impl_(std::make_unique<Impl>(sink)) {
    impl_->writer.head(head);
    impl_->writer.open_blocks();
}

JsonBlockStream::~JsonBlockStream() = default;

void JsonBlockStream::block(Block& b) {
    impl_->writer.next_block(b, impl_->first);
    impl_->first = false;
    b = Block();
}

void JsonBlockStream::paragraph(Block& b, JsonInlinesAhead& ahead) {
    if (!impl_->first) impl_->writer.put_separator();
    impl_->first = false;
    impl_->writer.paragraph(b, ahead.texts_);
    ahead.texts_.clear();
    b = Block();
}

namespace {

// Text written ahead is kept in strings of this size: few enough to cost
// nothing to keep, and each big enough to be taken whole where it goes.
constexpr size_t kAheadTextBytes = size_t{1} << 20;

// Keeps the written text in strings of kAheadTextBytes, filled in turn
// (each string holds whole pieces, so it ends on a character boundary).
class TextsSink final : public JsonSink {
public:
    explicit TextsSink(std::vector<std::string>& texts) : texts_(texts) {}
    void append(std::string_view piece) override {
        if (texts_.empty() || texts_.back().size() + piece.size() > kAheadTextBytes) {
            texts_.emplace_back();
            texts_.back().reserve(std::max(kAheadTextBytes, piece.size()));
        }
        texts_.back().append(piece);
    }

private:
    std::vector<std::string>& texts_;
};

}  // namespace

void JsonInlinesAhead::append(Inlines& inlines) {
    if (inlines.empty()) return;
    TextsSink sink(texts_);
    {
        Writer writer(sink);
        writer.inline_items(inlines, !texts_.empty());
        writer.flush();
    }
    inlines = Inlines();
}

void JsonBlockStream::finish() {
    if (impl_->finished) return;
    impl_->finished = true;
    impl_->writer.close_blocks();
    // The staged text goes out now, not when the stream is destroyed.
    impl_->writer.flush();
}

std::string write_json(const Pandoc& doc) {
    std::string out;
    out.reserve(4096);
    write_json_document(doc, out);
    return out;
}

}  // namespace quillery::ast
