// "[text]{attributes}" in Str text becomes a Span (or SmallCaps): the first
// step of the `markdown` dialect's inline post-pass.
//
// One pass over the list keeps the "[" still open; a "]{" closes the
// innermost, so spans nest. Whether an attribute block would read is known
// for every place of the list's text before the pass, so that many "]{"
// whose blocks run on to one far "}" (or to none) stay linear, and a span's
// content moves into it once: the spans inside it stand in it as one
// inline each.
#include <algorithm>
#include <vector>

#include "markdown/read/pandoc_passes.hpp"

namespace quillery::markdown {
namespace {

constexpr std::string_view kNpos = {};
constexpr size_t npos = std::string_view::npos;
// Spans nest inside each other this deep at most; an outer one past it
// stays text.
constexpr size_t kMaxSpanNesting = 200;

void push_str(ast::Inlines& out, std::string_view text) {
    if (!text.empty()) out.push_back(ast::Str{std::string(text)});
}

// The closing quote for an opening one at s[i] (with its length), or empty.
std::string_view closing_quote_for(std::string_view s, size_t i, size_t* open_len) {
    if (s[i] == '"' || s[i] == '\'') {
        *open_len = 1;
        return s.substr(i, 1);
    }
    if (s.substr(i, 3) == "\xE2\x80\x9C") {
        *open_len = 3;
        return "\xE2\x80\x9D";
    }
    if (s.substr(i, 3) == "\xE2\x80\x98") {
        *open_len = 3;
        return "\xE2\x80\x99";
    }
    return kNpos;
}

}  // namespace

std::optional<ast::Attr> read_span_attributes(std::string_view s) {
    ast::Attr attr;
    size_t i = 0;
    auto skip_ws = [&] {
        while (i < s.size()) {
            size_t n = white_space_length(s, i);
            if (!n) break;
            i += n;
        }
    };
    auto word = [&](size_t from) {
        size_t k = from;
        while (k < s.size() && !white_space_length(s, k)) ++k;
        return k;
    };
    for (;;) {
        skip_ws();
        if (i >= s.size()) return attr;
        if (s[i] == '.' || s[i] == '#') {
            size_t end = word(i + 1);
            if (end == i + 1) return std::nullopt;
            std::string v(s.substr(i + 1, end - i - 1));
            if (s[i] == '.') attr.classes.push_back(std::move(v));
            else attr.identifier = std::move(v);
            i = end;
            continue;
        }
        size_t k = i;
        while (k < s.size() && s[k] != '=' && !white_space_length(s, k)) ++k;
        if (k >= s.size() || s[k] != '=' || k == i) return std::nullopt;
        std::string key(s.substr(i, k - i));
        i = k + 1;
        std::string value;
        if (i < s.size()) {
            size_t open_len = 0;
            std::string_view close = closing_quote_for(s, i, &open_len);
            if (!close.empty()) {
                size_t c = s.find(close, i + open_len);
                if (c == npos) return std::nullopt;
                value = s.substr(i + open_len, c - i - open_len);
                i = c + close.size();
            } else {
                size_t end = word(i);
                value = s.substr(i, end - i);
                i = end;
            }
        }
        attr.attributes.emplace_back(std::move(key), std::move(value));
    }
}

// Whether the attribute text from each place of a list's text reads: the
// reading of read_span_attributes, done once for every place from the end
// of the list back to its start. The text of the list is its Str texts and
// one space per Space, each other inline ending it as the end of the list
// does (an attribute text that meets one does not read); a "}" ends the
// text before it, which reads when its tokens do. A token's outcome is the
// outcome from the place after it, so each place costs a few steps and a
// text that reaches one far "}" is not read again from each "]{" before it.
AttributeReads::AttributeReads(const ast::Inlines& items, const std::vector<std::string_view>* texts) {
    const size_t n = items.size();
    const auto text_of = [&](size_t i, const ast::Str& str) -> std::string_view {
        return texts ? (*texts)[i] : std::string_view(str.text);
    };
    base_.resize(n + 1);
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        base_[i] = total;
        const auto* str = items[i].get_if<ast::Str>();
        total += str ? text_of(i, *str).size() : 1;
    }
    base_[n] = total;
    reads_.assign(total + 1, false);
    // value[p]: the reading goes on well from a key-value pair's value that
    // starts at p.
    std::vector<bool> value(total, false);
    // The end of the text the place being read lies in, and the first place
    // at or after the one being read (before it is counted) of each thing a
    // token runs to: the end when there is none before it.
    size_t end = total;
    size_t space = end, equals = end, dquote = end, squote = end, rdquote = end, rsquote = end;
    const auto end_here = [&](size_t p, bool reads) {
        end = space = equals = dquote = squote = rdquote = rsquote = p;
        reads_[p] = reads;
    };
    const auto step = [&](size_t p, std::string_view text, size_t at) {
        const char c = text[at];
        if (c == '}') {
            end_here(p, true);
            return;
        }
        const size_t ws = white_space_length(text, at);
        const std::string_view three = text.substr(at, 3);
        // Searches that start after this place.
        const size_t space_after = space, dquote_after = dquote, squote_after = squote;
        const size_t rdquote_after = rdquote, rsquote_after = rsquote;
        if (ws) space = p;
        if (c == '=') equals = p;
        if (c == '"') dquote = p;
        if (c == '\'') squote = p;
        if (three == "\xE2\x80\x9D") rdquote = p;
        if (three == "\xE2\x80\x99") rsquote = p;
        // A token starting here.
        bool reads;
        if (ws) {
            reads = reads_[p + ws];
        } else if (c == '.' || c == '#') {
            reads = space_after != p + 1 && reads_[space_after];
        } else {
            // A key runs to "=" and holds no white space.
            reads = equals < space && equals != p && (equals + 1 == end ? reads_[end] : value[equals + 1]);
        }
        reads_[p] = reads;
        // A value starting here.
        if (c == '"') value[p] = dquote_after != end && reads_[dquote_after + 1];
        else if (c == '\'') value[p] = squote_after != end && reads_[squote_after + 1];
        else if (three == "\xE2\x80\x9C") value[p] = rdquote_after != end && reads_[rdquote_after + 3];
        else if (three == "\xE2\x80\x98") value[p] = rsquote_after != end && reads_[rsquote_after + 3];
        else value[p] = reads_[space];
    };
    end_here(total, false);
    for (size_t i = n; i-- > 0;) {
        const size_t b = base_[i];
        if (items[i].is<ast::Space>()) {
            step(b, " ", 0);
        } else if (const auto* str = items[i].get_if<ast::Str>()) {
            const std::string_view text = text_of(i, *str);
            for (size_t k = text.size(); k-- > 0;) step(b + k, text, k);
        } else {
            end_here(b, false);
        }
    }
}

namespace {

ast::Inline make_span(ast::Attr attr, ast::Inlines content) {
    auto& cls = attr.classes;
    for (auto it = cls.begin(); it != cls.end(); ++it) {
        if (*it == "smallcaps") {
            cls.erase(it);
            if (attr.empty()) return ast::SmallCaps{std::move(content)};
            ast::Inlines inner;
            inner.push_back(ast::SmallCaps{std::move(content)});
            return ast::Span{std::move(attr), std::move(inner)};
        }
    }
    return ast::Span{std::move(attr), std::move(content)};
}

bool has_str_with(const ast::Inlines& xs, std::string_view needle) {
    for (const auto& x : xs)
        if (auto* s = x.get_if<ast::Str>(); s && s->text.find(needle) != npos) return true;
    return false;
}

// What smart punctuation made the character from.
std::string_view written_as(std::string_view c) {
    if (c == "\u2013") return "--";
    if (c == "\u2014") return "---";
    if (c == "\u2026") return "...";
    if (c == "\u2018" || c == "\u2019") return "'";
    if (c == "\u201C" || c == "\u201D") return "\"";
    return c;
}

// A mark and the character after it (every one smart punctuation makes is
// three bytes long).
constexpr size_t kMarkedLength = 2 * kSmartMark.size();

// Where each place of a marked Str's text lies in the text as written. The
// places asked for in one text only move forward, so the text is gone
// through once.
class WrittenPlaces {
public:
    size_t at(size_t item, std::string_view marked, size_t offset) {
        if (item != item_ || offset < marked_) item_ = item, marked_ = written_ = 0;
        while (marked_ < offset) {
            if (marked.substr(marked_, kSmartMark.size()) == kSmartMark) {
                written_ += written_as(marked.substr(marked_ + kSmartMark.size(), 3)).size();
                marked_ += kMarkedLength;
            } else {
                ++marked_;
                ++written_;
            }
        }
        return written_;
    }

private:
    size_t item_ = npos, marked_ = 0, written_ = 0;
};

}  // namespace

std::string text_as_written(std::string_view marked) {
    std::string out;
    out.reserve(marked.size());
    for (size_t at = 0;;) {
        const size_t mark = marked.find(kSmartMark, at);
        out.append(marked.substr(at, mark == npos ? npos : mark - at));
        if (mark == npos) return out;
        out.append(written_as(marked.substr(mark + kSmartMark.size(), 3)));
        at = mark + kMarkedLength;
    }
}

void drop_smart_marks(ast::Inlines& inlines) {
    for (ast::Inline& x : inlines) {
        auto* s = x.get_if<ast::Str>();
        if (!s || s->text.find(kSmartMark) == npos) continue;
        const std::string_view t = s->text;
        std::string kept;
        kept.reserve(t.size());
        for (size_t at = 0;;) {
            const size_t mark = t.find(kSmartMark, at);
            kept.append(t.substr(at, mark == npos ? npos : mark - at));
            if (mark == npos) break;
            at = mark + kSmartMark.size();
        }
        s->text = std::move(kept);
    }
}

ast::Inlines pair_bracketed_spans(ast::Inlines items, bool smart_marked) {
    // The quotes are paired on the text as it reads, without marks.
    const auto quotes_and_tags = [smart_marked](ast::Inlines xs) {
        if (smart_marked) drop_smart_marks(xs);
        return pair_inline_html(pair_smart_quotes(std::move(xs)));
    };
    if (!has_str_with(items, "[") || !has_str_with(items, "]{")) return quotes_and_tags(std::move(items));

    const size_t n = items.size();
    // Attributes read from the text as written: each marked Str's text
    // without its marks, and where its places lie in that text.
    std::vector<std::string> written;
    std::vector<std::string_view> texts;
    if (smart_marked) {
        written.resize(n);
        texts.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const auto* str = items[i].get_if<ast::Str>();
            if (!str) continue;
            texts[i] = str->text;
            if (str->text.find(kSmartMark) != npos) texts[i] = written[i] = text_as_written(str->text);
        }
    }
    WrittenPlaces places;
    const auto written_at = [&](size_t item, std::string_view marked, size_t offset) {
        return smart_marked && !written[item].empty() ? places.at(item, marked, offset) : offset;
    };
    const AttributeReads reads(items, smart_marked ? &texts : nullptr);

    // Brackets open so far, innermost last: where each "[" stands (the Str
    // of `out` holding it, once its text is there, and the byte in it) and
    // how many spans the ones closed inside it nest.
    struct Open {
        size_t item;
        size_t offset;
        size_t height;
    };
    std::vector<Open> open;
    ast::Inlines out;
    out.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        auto* str = items[k].get_if<ast::Str>();
        if (!str) {
            out.push_back(std::move(items[k]));
            continue;
        }
        // The text is read from `from`; what is not yet in `out` starts at
        // `rest`, and goes there as one Str at the index `out` then has.
        std::string t(std::string_view(str->text));
        size_t rest = 0, from = 0;
        while (true) {
            const size_t at = t.find_first_of("[]", from);
            if (at == npos) break;
            if (t[at] == '[') {
                open.push_back({out.size(), at - rest, 0});
                from = at + 1;
                continue;
            }
            from = at + 1;
            if (at + 1 >= t.size() || t[at + 1] != '{' || open.empty()) continue;
            // The first "]{" after a "[" that no span inside took closes it
            // or, when its attribute block does not read, leaves it (and
            // every "[" around it) text.
            std::string attr_text;
            size_t close_item = k, close_at = npos;
            if (reads.reads(k, written_at(k, t, at + 2))) {
                const size_t brace = t.find('}', at + 2);
                if (brace != npos) {
                    attr_text = t.substr(at + 2, brace - at - 2);
                    close_at = brace;
                } else {
                    attr_text = t.substr(at + 2);
                    for (size_t j = k + 1; j < n && close_at == npos; ++j) {
                        if (items[j].is<ast::Space>()) {
                            attr_text += ' ';
                        } else if (auto* s = items[j].get_if<ast::Str>()) {
                            const size_t c = s->text.find('}');
                            attr_text.append(s->text, 0, c == npos ? s->text.size() : c);
                            if (c != npos) close_item = j, close_at = c;
                        } else {
                            break;
                        }
                    }
                }
            }
            std::optional<ast::Attr> attr;
            if (smart_marked && close_at != npos) attr_text = text_as_written(attr_text);
            if (close_at != npos) attr = read_span_attributes(trim_white_space(attr_text));
            if (!attr || open.back().height >= kMaxSpanNesting) {
                open.clear();
                continue;
            }
            // The span: from after its "[" up to the "]".
            const Open o = open.back();
            open.pop_back();
            push_str(out, std::string_view(t).substr(rest, at - rest));
            ast::Inlines content;
            // The Str holding the "[" keeps what stands before it.
            auto& opener = out[o.item].as<ast::Str>().text;
            push_str(content, std::string_view(opener).substr(o.offset + 1));
            for (size_t i = o.item + 1; i < out.size(); ++i) content.push_back(std::move(out[i]));
            opener.resize(o.offset);
            out.resize(o.offset == 0 ? o.item : o.item + 1);
            out.push_back(make_span(std::move(*attr), quotes_and_tags(std::move(content))));
            if (!open.empty()) open.back().height = std::max(open.back().height, o.height + 1);
            // What follows the "}" is read on.
            if (close_item != k) {
                k = close_item;
                t = std::string_view(items[k].as<ast::Str>().text);
            }
            rest = from = close_at + 1;
        }
        push_str(out, std::string_view(t).substr(rest));
    }
    return quotes_and_tags(std::move(out));
}

}  // namespace quillery::markdown
