// "[text]{attributes}" in Str text becomes a Span (or SmallCaps): the first
// step of the `markdown` dialect's inline post-pass.
//
// Like the quote pass it reads a StrQueue, the next Str holding "]{" is
// precomputed, and whether an attribute block would read is known for every
// place of the list's text before the first "[" is tried, so that many "["
// whose blocks run on to one far "}" (or to none) stay linear.
#include <vector>

#include "markdown/read/pandoc_passes.hpp"
#include "markdown/read/str_queue.hpp"

namespace quillery::markdown {
namespace {

constexpr std::string_view kNpos = {};
constexpr size_t npos = std::string_view::npos;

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
AttributeReads::AttributeReads(const ast::Inlines& items) {
    const size_t n = items.size();
    base_.resize(n + 1);
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        base_[i] = total;
        const auto* str = items[i].get_if<ast::Str>();
        total += str ? str->text.size() : 1;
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
            const std::string_view text = str->text;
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

}  // namespace

ast::Inlines pair_bracketed_spans(ast::Inlines items) {
    if (!has_str_with(items, "[") || !has_str_with(items, "]{"))
        return pair_inline_html(pair_smart_quotes(std::move(items)));

    const size_t n = items.size();
    std::vector<size_t> next_brace(n + 1, n);  // first index >= i whose Str holds "]{"
    for (size_t i = n; i-- > 0;) {
        auto* s = items[i].get_if<ast::Str>();
        next_brace[i] = s && s->text.find("]{") != npos ? i : next_brace[i + 1];
    }

    const AttributeReads reads(items);

    ast::Inlines out;
    out.reserve(n);
    StrQueue queue(items);
    std::string t;
    size_t from = 0;
    while (queue.next_str(out, t, from)) {
        const size_t head = queue.head();
        std::string_view tv = t;
        size_t scan = from;
        size_t brace_in_t = npos, brace_searched_from = npos;  // first "]{" in t at or after the search start
        bool done = false;
        while (!done) {
            size_t open = tv.find('[', scan);
            if (open == npos) {
                push_str(out, tv.substr(from));
                break;
            }
            // The first "]{" after the "[": in t itself, else in a following Str.
            if (brace_searched_from == npos || brace_searched_from > open + 1 ||
                (brace_in_t != npos && brace_in_t < open + 1)) {
                brace_in_t = tv.find("]{", open + 1);
                brace_searched_from = open + 1;
            }
            size_t holder = npos;  // npos: t; else an index into items
            size_t at;
            if (brace_in_t != npos) {
                at = brace_in_t;
            } else {
                holder = next_brace[head];
                if (holder >= n) {
                    scan = open + 1;
                    continue;
                }
                at = items[holder].as<ast::Str>().text.find("]{");
            }
            if (!reads.reads(holder == npos ? queue.text_index() : holder, at + 2)) {
                scan = open + 1;
                continue;
            }
            // Gather the attribute text up to the first "}" (which it has).
            std::string attr_text;
            size_t resume_item = npos;  // index of the Str holding the "}" (npos: the holder)
            size_t close_at = npos;
            bool ok = false;
            {
                std::string_view h = holder == npos ? tv : std::string_view(items[holder].as<ast::Str>().text);
                size_t c = h.find('}', at + 2);
                if (c != npos) {
                    attr_text = h.substr(at + 2, c - at - 2);
                    close_at = c;
                    ok = true;
                } else {
                    attr_text = h.substr(at + 2);
                    for (size_t k = holder == npos ? head : holder + 1; k < n; ++k) {
                        const ast::Inline& x = items[k];
                        if (x.is<ast::Space>()) {
                            attr_text += ' ';
                        } else if (auto* s = x.get_if<ast::Str>()) {
                            size_t cc = s->text.find('}');
                            if (cc != npos) {
                                attr_text.append(s->text, 0, cc);
                                resume_item = k;
                                close_at = cc;
                                ok = true;
                                break;
                            }
                            attr_text += s->text;
                        } else {
                            break;
                        }
                    }
                }
            }
            std::optional<ast::Attr> attr;
            if (ok) attr = read_span_attributes(trim_white_space(attr_text));
            if (!attr) {
                scan = open + 1;
                continue;
            }
            // Content: from after "[" up to the "]{".
            ast::Inlines content;
            if (holder == npos) {
                push_str(content, tv.substr(open + 1, at - open - 1));
            } else {
                push_str(content, tv.substr(open + 1));
                for (size_t k = head; k < holder; ++k) content.push_back(std::move(items[k]));
                push_str(content, std::string_view(items[holder].as<ast::Str>().text).substr(0, at));
            }
            push_str(out, tv.substr(from, open - from));
            out.push_back(make_span(std::move(*attr), pair_bracketed_spans(std::move(content))));
            // What follows the "}" goes back to the front of the queue.
            if (resume_item != npos) {
                queue.put_back(std::string(items[resume_item].as<ast::Str>().text), close_at + 1, resume_item);
                queue.skip_to(resume_item + 1);
            } else if (holder != npos) {
                queue.put_back(std::string(items[holder].as<ast::Str>().text), close_at + 1, holder);
                queue.skip_to(holder + 1);
            } else {
                queue.put_back(std::move(t), close_at + 1, queue.text_index());
            }
            done = true;
        }
    }
    return pair_inline_html(pair_smart_quotes(std::move(out)));
}

}  // namespace quillery::markdown
