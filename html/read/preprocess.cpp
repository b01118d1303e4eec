// Text rewriting before the HTML5 parse: tab expansion, the line feed after
// pre/textarea/listing start tags, and the XML habits (CDATA, processing
// instructions, self-closing non-void tags) that HTML5 parsing ignores.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "html/read/read.hpp"

namespace quillery::html {

namespace {

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool starts_with_ci(std::string_view s, size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (ascii_lower(s[at + i]) != word[i]) return false;
    return true;
}

// Position of the first '>' at or after `from` that is not inside a quoted
// run, or npos.
size_t find_tag_end(std::string_view s, size_t from) {
    for (size_t i = from; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"' || c == '\'') {
            const void* q = std::memchr(s.data() + i + 1, c, s.size() - i - 1);
            if (!q) break;
            i = static_cast<size_t>(static_cast<const char*>(q) - s.data());
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

size_t find_lt(std::string_view s, size_t from) {
    if (from >= s.size()) return std::string_view::npos;
    const void* p = std::memchr(s.data() + from, '<', s.size() - from);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - s.data()) : std::string_view::npos;
}

std::string expand_tabs(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    size_t line = 0;  // columns are counted from here...
    size_t pad = 0;   // ...where the column is this
    size_t from = 0;
    while (true) {
        size_t tab = s.find('\t', from);
        if (tab == std::string_view::npos) break;
        if (size_t lf = s.substr(line, tab - line).rfind('\n'); lf != std::string_view::npos) {
            line += lf + 1;
            pad = 0;
        }
        // The column counts scalar values, not bytes.
        size_t column = pad;
        for (size_t i = line; i < tab; ++i) column += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        size_t n = 4 - column % 4;
        out.append(s, from, tab - from);
        out.append(n, ' ');
        line = tab + 1;
        pad = column + n;
        from = tab + 1;
    }
    out.append(s, from, std::string_view::npos);
    return out;
}

// The text is copied in long runs: only the places that change are
// written piece by piece.
// Returns false, leaving `out` alone, when nothing changes.
bool double_leading_line_feeds(std::string_view s, std::string& out) {
    bool changed = false;
    size_t copied = 0;  // s[0, copied) is in `out`
    size_t pos = 0;
    while (true) {
        size_t lt = find_lt(s, pos);
        if (lt == std::string_view::npos) break;
        bool matched = false;
        for (std::string_view name : {std::string_view("pre"), std::string_view("textarea"), std::string_view("listing")}) {
            size_t after = lt + 1 + name.size();
            if (starts_with_ci(s, lt + 1, name) && after < s.size() && !is_ascii_alnum(s[after])) {
                matched = true;
                break;
            }
        }
        if (!matched) {
            pos = lt + 1;
            continue;
        }
        size_t gt = find_tag_end(s, lt + 1);
        if (gt == std::string_view::npos) break;
        pos = gt + 1;
        if (gt + 1 < s.size() && s[gt + 1] == '\n') {
            if (!changed) {
                out.clear();
                out.reserve(s.size() + 16);
                changed = true;
            }
            out.append(s.substr(copied, gt + 1 - copied));
            out += '\n';
            copied = gt + 1;
        }
    }
    if (changed) out.append(s.substr(copied));
    return changed;
}

bool is_name_char(char c) { return is_ascii_alnum(c) || c == ':' || c == '-'; }

bool is_raw_text_name(std::string_view n) {
    static constexpr std::string_view kNames[] = {"style", "title", "script", "textarea", "noframes",
                                                  "plaintext", "xmp", "iframe", "noembed"};
    for (auto k : kNames)
        if (k == n) return true;
    return false;
}

bool is_void_name(std::string_view n) {
    static constexpr std::string_view kNames[] = {"area", "base", "basefont", "bgsound", "br", "col",
                                                  "embed", "frame", "hr", "img", "input", "keygen",
                                                  "link", "meta", "param", "source", "track", "wbr"};
    for (auto k : kNames)
        if (k == n) return true;
    return false;
}

// Whether the tag text between the end of its name and its '>' ends in the
// tokenizer's self-closing state. A '/' that ends an unquoted attribute value
// (`href=http://x.org/`) belongs to the value and closes nothing.
bool ends_self_closing(std::string_view t) {
    enum { TagName, BeforeName, Name, AfterName, BeforeValue, DQ, SQ, Unquoted, AfterQuoted, SelfClose } st = TagName;
    for (char c : t) {
        bool ws = is_tag_space(c);
        switch (st) {
        case TagName: st = ws ? BeforeName : c == '/' ? SelfClose : TagName; break;
        case BeforeName:
        case SelfClose: st = ws ? BeforeName : c == '/' ? SelfClose : Name; break;
        case Name: st = ws ? AfterName : c == '/' ? SelfClose : c == '=' ? BeforeValue : Name; break;
        case AfterName: st = ws ? AfterName : c == '/' ? SelfClose : c == '=' ? BeforeValue : Name; break;
        case BeforeValue: st = ws ? BeforeValue : c == '"' ? DQ : c == '\'' ? SQ : Unquoted; break;
        case DQ: if (c == '"') st = AfterQuoted; break;
        case SQ: if (c == '\'') st = AfterQuoted; break;
        case Unquoted: if (ws) st = BeforeName; break;
        case AfterQuoted: st = ws ? BeforeName : c == '/' ? SelfClose : Name; break;
        }
    }
    return st == SelfClose;
}

// Position of the first "</name" (ASCII case-insensitive) at or after `from`.
size_t find_end_tag(std::string_view s, size_t from, std::string_view name) {
    size_t i = from;
    while (true) {
        size_t lt = find_lt(s, i);
        if (lt == std::string_view::npos) return lt;
        if (lt + 1 < s.size() && s[lt + 1] == '/' && starts_with_ci(s, lt + 2, name)) return lt;
        i = lt + 1;
    }
}

void append_escaped_cdata(std::string& out, std::string_view s) {
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else out += c;
    }
}

// Returns false, leaving `out` alone, when nothing changes.
bool rewrite_markup(std::string_view s, std::string& out) {
    bool changed = false;
    size_t copied = 0;  // s[0, copied) is accounted for in `out`
    auto keep_to = [&](size_t to) {
        if (!changed) {
            out.clear();
            out.reserve(s.size() + s.size() / 16);
            changed = true;
        }
        out.append(s.substr(copied, to - copied));
        copied = to;
    };
    size_t pos = 0;
    while (pos < s.size()) {
        size_t lt = find_lt(s, pos);
        if (lt == std::string_view::npos) break;
        std::string_view rest = s.substr(lt);
        if (rest.size() >= 9 && rest.substr(0, 9) == "<![CDATA[") {
            keep_to(lt);
            size_t end = s.find("]]>", lt + 9);
            if (end == std::string_view::npos) {
                append_escaped_cdata(out, s.substr(lt + 9));
                copied = s.size();
                break;
            }
            append_escaped_cdata(out, s.substr(lt + 9, end - lt - 9));
            pos = copied = end + 3;
            continue;
        }
        if (rest.size() >= 2 && rest[1] == '?') {
            // A processing instruction; without "?>" only up to the next '>'
            // goes, so a stray "<?" cannot swallow the rest of the document.
            keep_to(lt);
            size_t end = s.find("?>", lt + 2);
            if (end != std::string_view::npos) {
                pos = end + 2;
            } else {
                size_t gt = s.find('>', lt + 2);
                pos = gt == std::string_view::npos ? s.size() : gt + 1;
            }
            copied = pos;
            continue;
        }
        if (rest.size() >= 4 && rest.substr(0, 4) == "<!--") {
            size_t end = s.find("-->", lt + 4);
            if (end == std::string_view::npos) break;
            pos = end + 3;
            continue;
        }
        if (lt + 1 >= s.size()) break;
        char next = s[lt + 1];
        pos = lt + 1;
        if (next == '!' || next == '/') continue;
        size_t name_end = lt + 1;
        while (name_end < s.size() && is_name_char(s[name_end])) ++name_end;
        if (name_end == lt + 1) continue;
        size_t gt = find_tag_end(s, lt + 1);
        if (gt == std::string_view::npos) break;
        pos = gt + 1;
        std::string_view name = s.substr(lt + 1, name_end - lt - 1);
        size_t colon = name.rfind(':');
        std::string local(colon == std::string_view::npos ? name : name.substr(colon + 1));
        for (char& c : local) c = ascii_lower(c);
        if (is_raw_text_name(local)) {
            size_t end = find_end_tag(s, pos, local);
            if (end == std::string_view::npos) break;
            pos = end;
            continue;
        }
        // Only a '/' just before the '>' can end a tag self-closing.
        if (s[gt - 1] == '/' && !is_void_name(local) && ends_self_closing(s.substr(name_end, gt - name_end))) {
            keep_to(gt + 1);
            out += "</";
            out += name;
            out += '>';
        }
    }
    if (changed) keep_to(s.size());
    return changed;
}

// The parser library accumulates a numeric character reference in a 32-bit
// integer that overflows: past 2^31 the reference came out as bytes that
// are not UTF-8, or as a wrong character. Every reference past U+10FFFF
// stands for U+FFFD, so its digits are rewritten to that before parsing.
// Returns false, leaving `out` alone, when nothing changes.
bool clamp_numeric_references(std::string_view s, std::string& out) {
    bool changed = false;
    size_t copied = 0;
    for (size_t i = s.find("&#"); i != std::string_view::npos; i = s.find("&#", i)) {
        size_t j = i + 2;
        bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
        if (hex) ++j;
        size_t d = j;
        uint64_t value = 0;
        bool beyond = false;
        for (; d < s.size(); ++d) {
            char c = s[d];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') digit = (c | 0x20) - 'a' + 10;
            else break;
            if (!beyond) {
                value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
                beyond = value > 0x10FFFF;
            }
        }
        if (beyond) {
            if (!changed) {
                out.clear();
                out.reserve(s.size());
                changed = true;
            }
            out.append(s, copied, j - copied);
            out += hex ? "FFFD" : "65533";
            copied = d;
        }
        i = d > i + 2 ? d : i + 2;
    }
    if (changed) out.append(s, copied);
    return changed;
}

}  // namespace

std::string rewrite_html_source(std::string_view text) {
    std::string out;
    return rewrite_html_source(text, out) ? out : std::string(text);
}

// Each pass copies the text only when it changes it.
bool rewrite_html_source(std::string_view text, std::string& out) {
    std::string a, b;
    std::string* last = nullptr;  // the latest rewritten text
    auto next = [&] { return last == &a ? &b : &a; };
    std::string_view s = text;
    if (s.find('\t') != std::string_view::npos) {
        a = expand_tabs(s);
        last = &a;
        s = a;
    }
    if (std::string* to = next(); double_leading_line_feeds(s, *to)) {
        last = to;
        s = *to;
    }
    if (std::string* to = next(); rewrite_markup(s, *to)) {
        last = to;
        s = *to;
    }
    if (s.find("&#") != std::string_view::npos) {
        if (std::string* to = next(); clamp_numeric_references(s, *to)) last = to;
    }
    if (!last) return false;
    out = std::move(*last);
    return true;
}

}  // namespace quillery::html
