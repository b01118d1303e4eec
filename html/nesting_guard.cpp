// A scan of the rewritten source, before parsing, that finds input whose
// element nesting certainly exceeds the reader's limit. The HTML5 tree
// builder checks scopes by walking its stack of open elements, so a very
// deep document costs it time quadratic in the depth; such input is refused
// here, in one linear pass, before the parser sees it. The same pass marks
// the table-structure tags inside SVG and MathML for renaming.
//
// The scan keeps a model of the parser's stack of open elements that holds
// only elements certainly open, in order: wherever the tree builder might
// close elements implicitly (paragraphs, list items, tables, misnested
// formatting, foreign content), the model closes at least as many. Its
// depth is therefore a lower bound of the DOM's nesting.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillery::html::detail {

namespace {

// Refuse when the DOM certainly nests deeper than this: far beyond the 200
// levels the conversion accepts, so no document the conversion could read
// is refused.
constexpr size_t kCertainDepth = 500;
// The tree builder frees a body replaced by a frameset recursively; after
// this many start tags the body may be too deep for that.
constexpr size_t kFramesetStartTags = 1000;

enum class Kind : unsigned char { Html, Svg, Math, Island };

struct Entry {
    std::string name;
    Kind kind;
    bool counted;
};

bool in(std::string_view n, std::initializer_list<std::string_view> names) {
    for (auto k : names)
        if (k == n) return true;
    return false;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_table_part(std::string_view n) {
    return in(n, {"caption", "colgroup", "col", "tbody", "td", "tfoot", "th", "thead", "tr"});
}
bool is_formatting(std::string_view n) {
    return in(n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}
// Names the tree builder reads as table or document structure even on SVG
// and MathML elements, which then derails it (the parser library fails an
// assertion). Neither vocabulary has such elements, so inside foreign
// content these tags are renamed before parsing.
bool is_table_structure(std::string_view n) {
    return in(n, {"caption", "col", "colgroup", "frame", "frameset", "html", "optgroup", "option", "select",
                  "tbody", "td", "template", "tfoot", "th", "thead", "tr"});
}

bool is_heading(std::string_view n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

bool is_special_html(std::string_view n) {
    return in(n, {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote",
                  "body", "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div",
                  "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset",
                  "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img",
                  "input", "keygen", "li", "link", "listing", "main", "marquee", "menu", "meta", "nav",
                  "noembed", "noframes", "noscript", "object", "ol", "p", "param", "plaintext", "pre",
                  "script", "search", "section", "select", "source", "style", "summary", "table", "tbody",
                  "td", "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr",
                  "xmp"});
}

bool closes_p(std::string_view n) {
    return is_heading(n) ||
           in(n, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
                  "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol",
                  "p", "search", "section", "summary", "ul", "pre", "listing", "form", "table", "hr", "xmp",
                  "li", "dd", "dt", "plaintext"});
}

bool is_void(std::string_view n) {
    return in(n, {"area", "base", "basefont", "bgsound", "br", "embed", "frame", "hr", "img", "image", "input",
                  "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

bool breaks_out_of_foreign(std::string_view n, std::string_view attrs) {
    if (n == "font") {
        // Only with color, face or size; the raw attribute text is searched,
        // which errs towards breaking out (closing more).
        std::string a;
        for (char c : attrs) a += lower(c);
        return a.find("color") != std::string::npos || a.find("face") != std::string::npos ||
               a.find("size") != std::string::npos;
    }
    return is_heading(n) ||
           in(n, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em",
                  "embed", "head", "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p", "pre",
                  "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table", "tt", "u", "ul",
                  "var"});
}

struct Tag {
    size_t end = std::string_view::npos;  // position of the closing '>'
    bool self_closing = false;
};

// Runs the tokenizer's attribute states from `i` (just after the tag name)
// to the '>' that ends the tag.
Tag scan_tag(std::string_view s, size_t i) {
    enum { BeforeName, Name, AfterName, BeforeValue, DQ, SQ, Unquoted, AfterQuoted, SelfClose } st = BeforeName;
    for (; i < s.size(); ++i) {
        char c = s[i];
        bool ws = is_space(c);
        switch (st) {
        case DQ: if (c == '"') st = AfterQuoted; continue;
        case SQ: if (c == '\'') st = AfterQuoted; continue;
        default: break;
        }
        if (c == '>') return {i, st == SelfClose};
        switch (st) {
        case BeforeName:
        case SelfClose:
        case AfterQuoted: st = ws ? BeforeName : c == '/' ? SelfClose : Name; break;
        case Name: st = ws ? AfterName : c == '/' ? SelfClose : c == '=' ? BeforeValue : Name; break;
        case AfterName: st = ws ? AfterName : c == '/' ? SelfClose : c == '=' ? BeforeValue : Name; break;
        case BeforeValue: st = ws ? BeforeValue : c == '"' ? DQ : c == '\'' ? SQ : Unquoted; break;
        case Unquoted: if (ws) st = BeforeName; break;
        default: break;
        }
    }
    return {};
}

class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}

    bool too_deep() {
        size_t pos = 0;
        while (pos < s_.size() && !exceeded_) {
            size_t lt = s_.find('<', pos);
            if (lt == std::string_view::npos) break;
            pos = lt + 1;
            if (lt + 1 >= s_.size()) break;
            char c = s_[lt + 1];
            if (c == '!') {
                if (s_.compare(lt, 4, "<!--") == 0) {
                    size_t after = lt + 4;
                    if (s_.compare(after, 1, ">") == 0) { pos = after + 1; continue; }
                    if (s_.compare(after, 2, "->") == 0) { pos = after + 2; continue; }
                    size_t end = comment_end(after);
                    if (end == std::string_view::npos) break;
                    pos = end;
                    continue;
                }
                size_t gt = s_.find('>', lt);
                if (gt == std::string_view::npos) break;
                pos = gt + 1;
                continue;
            }
            if (c == '?') {
                size_t gt = s_.find('>', lt);
                if (gt == std::string_view::npos) break;
                pos = gt + 1;
                continue;
            }
            bool end_tag = c == '/';
            size_t name_start = lt + (end_tag ? 2 : 1);
            if (name_start >= s_.size()) break;
            if (!is_alpha(s_[name_start])) {
                if (end_tag) {
                    // "</>" is dropped; "</" and anything else is a comment up to '>'.
                    size_t gt = s_.find('>', name_start);
                    if (gt == std::string_view::npos) break;
                    pos = gt + 1;
                }
                continue;
            }
            size_t name_end = name_start;
            while (name_end < s_.size() && !is_space(s_[name_end]) && s_[name_end] != '/' && s_[name_end] != '>')
                ++name_end;
            std::string name;
            name.reserve(name_end - name_start);
            for (size_t k = name_start; k < name_end; ++k) name += lower(s_[k]);
            Tag tag = scan_tag(s_, name_end);
            if (tag.end == std::string_view::npos) break;  // a tag cut off by the end of the text is dropped
            pos = tag.end + 1;
            if (end_tag) {
                end(name, name_start);
            } else {
                ++start_tags_;
                if (!start(name, name_start, s_.substr(name_end, tag.end - name_end), tag.self_closing, pos)) break;
            }
        }
        return exceeded_ || frameset_hazard_;
    }

    std::vector<size_t> take_renames() { return std::move(renames_); }

private:
    // Position after the "-->" or "--!>" that ends a comment, or npos.
    size_t comment_end(size_t from) const {
        while (true) {
            size_t d = s_.find("--", from);
            if (d == std::string_view::npos) return d;
            if (s_.compare(d + 2, 1, ">") == 0) return d + 3;
            if (s_.compare(d + 2, 2, "!>") == 0) return d + 4;
            from = d + 1;
        }
    }

    bool foreign() const { return !stack_.empty() && (stack_.back().kind == Kind::Svg || stack_.back().kind == Kind::Math); }

    void push(std::string name, Kind kind, bool counted = true) {
        stack_.push_back({std::move(name), kind, counted});
        if (counted && ++depth_ > kCertainDepth) exceeded_ = true;
    }

    void pop_to(size_t size) {
        while (stack_.size() > size) {
            if (stack_.back().counted) --depth_;
            stack_.pop_back();
        }
    }

    // Index of the topmost entry satisfying `pred`, or npos.
    template <class P>
    size_t find_top(P pred) const {
        for (size_t i = stack_.size(); i-- > 0;)
            if (pred(stack_[i])) return i;
        return std::string_view::npos;
    }

    size_t top_table_context() const {
        return find_top([](const Entry& e) { return e.kind == Kind::Html && (e.name == "table" || e.name == "template"); });
    }

    bool is_scope_boundary(const Entry& e) const {
        if (e.kind == Kind::Island) return true;
        return e.kind == Kind::Html &&
               in(e.name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "button"});
    }

    void close_p() {
        for (size_t i = stack_.size(); i-- > 0;) {
            const Entry& e = stack_[i];
            if (e.kind == Kind::Html && e.name == "p") {
                pop_to(i);
                return;
            }
            if (is_scope_boundary(e)) return;
        }
    }

    // The list-item loop of li (and of dd/dt): the nearest item closes unless
    // a special element other than address, div and p stands above it.
    void close_item(bool definition) {
        for (size_t i = stack_.size(); i-- > 0;) {
            const Entry& e = stack_[i];
            bool item = e.kind == Kind::Html && (definition ? (e.name == "dd" || e.name == "dt") : e.name == "li");
            if (item) {
                pop_to(i);
                return;
            }
            bool special = e.kind == Kind::Island || (e.kind == Kind::Html && is_special_html(e.name));
            if (special && e.name != "address" && e.name != "div" && e.name != "p") return;
        }
    }

    // Misnested formatting can restructure everything above the formatting
    // element the tree builder picks; close from the lowest candidate.
    bool close_formatting(const std::string& name) {
        size_t marker = find_top([](const Entry& e) {
            return e.kind == Kind::Html &&
                   in(e.name, {"td", "th", "caption", "template", "applet", "object", "marquee"});
        });
        size_t from = marker == std::string_view::npos ? 0 : marker + 1;
        for (size_t i = from; i < stack_.size(); ++i)
            if (stack_[i].kind == Kind::Html && stack_[i].name == name) {
                pop_to(i);
                return true;
            }
        return false;
    }

    void close_named(const std::string& name) {
        size_t i = find_top([&](const Entry& e) { return e.name == name; });
        if (i != std::string_view::npos) pop_to(i);
    }

    // Skips the content of a raw text element; false when the scan should
    // stop (no end tag, or script text whose end the scan cannot place).
    bool skip_raw_text(const std::string& name, size_t& pos) {
        size_t from = pos;
        while (true) {
            size_t lt = s_.find("</", from);
            if (lt == std::string_view::npos) return false;
            size_t k = lt + 2;
            bool match = s_.size() - k > name.size();
            for (size_t j = 0; match && j < name.size(); ++j)
                if (lower(s_[k + j]) != name[j]) match = false;
            if (match) {
                char after = s_[k + name.size()];
                if (is_space(after) || after == '/' || after == '>') {
                    if (name == "script" && s_.substr(pos, lt - pos).find("<!--") != std::string_view::npos)
                        return false;  // escaped script text: leave it to the parser
                    pos = lt;
                    return true;
                }
            }
            from = lt + 2;
        }
    }

    bool start(const std::string& name, size_t name_at, std::string_view attrs, bool self_closing, size_t& pos) {
        if (foreign()) {
            if (!breaks_out_of_foreign(name, attrs)) {
                if (is_table_structure(name)) renames_.push_back(name_at);
                if (self_closing) return true;
                Kind parent = stack_.back().kind;
                bool island = parent == Kind::Svg ? in(name, {"foreignobject", "desc", "title"})
                                                  : in(name, {"mi", "mo", "mn", "ms", "mtext"});
                push(name, island ? Kind::Island : parent);
                return true;
            }
            while (foreign()) pop_to(stack_.size() - 1);
        }
        if (in(name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "title", "textarea"})) {
            if (name == "xmp") close_p();
            if (name == "textarea") select_ = false;
            return skip_raw_text(name, pos);
        }
        if (name == "plaintext") return false;  // the rest is text
        if (select_) {
            if (name == "select") {
                select_ = false;
                return true;
            }
            if (!(in(name, {"input", "keygen", "table"}) || is_table_part(name))) return true;
            select_ = false;
        }
        if (in(name, {"html", "head", "body"})) return true;
        if (name == "frameset") {
            if (start_tags_ > kFramesetStartTags) frameset_hazard_ = true;
            return !frameset_hazard_;
        }
        if (is_table_part(name)) {
            size_t t = top_table_context();
            if (t == std::string_view::npos) return true;
            pop_to(t + 1);
            if (name != "col") push(name, Kind::Html);
            return true;
        }
        if (is_void(name)) {
            if (name == "hr") close_p();
            return true;
        }
        if (name == "table") {
            close_p();
            if (!stack_.empty() && in(stack_.back().name, {"table", "tbody", "thead", "tfoot", "tr"}))
                close_named("table");
            push(name, Kind::Html);
            return true;
        }
        if (name == "select") {
            select_ = true;
            return true;
        }
        if (name == "svg" || name == "math") {
            if (!self_closing) push(name, name == "svg" ? Kind::Svg : Kind::Math);
            return true;
        }
        if (name == "template") {
            push(name, Kind::Html, false);
            return true;
        }
        if (name == "li") close_item(false);
        if (name == "dd" || name == "dt") close_item(true);
        if (closes_p(name)) close_p();
        if (is_heading(name) && !stack_.empty() && is_heading(stack_.back().name)) pop_to(stack_.size() - 1);
        if (name == "a" || name == "nobr") close_formatting(name);
        if (name == "button") close_named("button");
        if ((name == "option" || name == "optgroup") && !stack_.empty() && stack_.back().name == "option")
            pop_to(stack_.size() - 1);
        if (in(name, {"rb", "rtc", "rp", "rt"})) {
            size_t r = find_top([](const Entry& e) { return e.name == "ruby"; });
            if (r != std::string_view::npos) pop_to(r + 1);
        }
        push(name, Kind::Html);
        return true;
    }

    void end(const std::string& name, size_t name_at) {
        if (foreign() && is_table_structure(name)) {
            renames_.push_back(name_at);  // renamed, it can only close its own kind
            close_named(name);
            return;
        }
        if (select_) {
            if (name == "select") {
                select_ = false;
                return;
            }
            if (!(name == "table" || is_table_part(name))) return;
            select_ = false;
        }
        if (foreign() && (name == "p" || name == "br"))
            while (foreign()) pop_to(stack_.size() - 1);
        if (in(name, {"br", "html", "body", "head"})) return;
        if (is_table_part(name)) {
            size_t t = top_table_context();
            if (t != std::string_view::npos) pop_to(t + 1);
            return;
        }
        if (is_formatting(name) && close_formatting(name)) return;
        close_named(name);
    }

    std::string_view s_;
    std::vector<Entry> stack_;
    size_t depth_ = 0;
    size_t start_tags_ = 0;
    bool select_ = false;
    bool exceeded_ = false;
    bool frameset_hazard_ = false;
    std::vector<size_t> renames_;
};

}  // namespace

bool prepare_for_parsing(std::string& source) {
    std::vector<size_t> renames;
    {
        Scanner scanner(source);
        if (scanner.too_deep()) return false;
        renames = scanner.take_renames();
    }
    if (renames.empty()) return true;
    std::string out;
    out.reserve(source.size() + 2 * renames.size());
    size_t from = 0;
    for (size_t at : renames) {
        out.append(source, from, at - from);
        out += "x-";
        from = at;
    }
    out.append(source, from, std::string::npos);
    source = std::move(out);
    return true;
}

}  // namespace quillery::html::detail
