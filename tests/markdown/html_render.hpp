// A small HTML renderer of the parser's node tree, in the layout of the
// CommonMark conformance examples. Test-only: the product's HTML writer works
// on the document tree, not on parser nodes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "markdown/parse/parser.hpp"

namespace quillery::markdown::testing {

// Only &, <, > and " are escaped. A single quote passes through unchanged, which the test's
// normalize tolerates.
inline void escape_html(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

inline void escape_href(std::string& out, std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    // Characters in the letter, digit and punctuation sets are copied as they are. Every other
    // byte becomes %XX, so a space gives "%20" and "é" gives "%C3%A9".
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("-_.!~*'();/?:@=+$,#").find(char(c)) != std::string_view::npos;
        // An existing escape such as "%2F" is kept. Only the '%' is written here, and the two hex
        // digits follow through the copy branch on the next iterations. A '%' not followed by two
        // hex digits becomes "%25".
        if (c == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += '%';
            continue;
        }
        if (c == '&') {
            // '&' and apostrophe are in the copied set but are written as entities because the URL
            // sits inside an HTML attribute.
            out += "&amp;";
        } else if (c == '\'') {
            out += "&#x27;";
        } else if (safe) {
            out += char(c);
        } else {
            out += '%';
            // The high nibble comes first, using uppercase hex digits.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

// Renders a node tree from its root's children. Blocks and inlines are walked by separate
// recursive methods into the single out_ buffer.
class HtmlRenderer {
public:
    std::string render(const Node* root) {
        // Clearing first lets one renderer be reused for several trees.
        out_.clear();
        blocks(root->first_child, false);
        return out_;
    }

private:
    void cr() {
        // A newline is added only if the output does not already end with one. This puts block
        // tags on fresh lines without producing blank lines.
        if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    }

    void blocks(const Node* n, bool tight) {
        for (; n; n = n->next) block(n, tight);
    }

    void block(const Node* n, bool tight) {
        switch (n->kind) {
        case NodeKind::Paragraph:
            // Paragraphs inside a tight list print their inlines with no <p> wrapper.
            if (tight) {
                inlines(n->first_child);
            } else {
                cr();
                out_ += "<p>";
                inlines(n->first_child);
                out_ += "</p>\n";
            }
            break;
        case NodeKind::Heading: {
            cr();
            // The level becomes a single digit character, so this relies on heading_level being
            // between 0 and 9.
            char level = char('0' + n->heading_level);
            out_.append("<h").append(1, level).append(">");
            inlines(n->first_child);
            out_.append("</h").append(1, level).append(">\n");
            break;
        }
        case NodeKind::ThematicBreak:
            cr();
            out_ += "<hr />\n";
            break;
        case NodeKind::BlockQuote:
            cr();
            out_ += "<blockquote>\n";
            blocks(n->first_child, false);
            cr();
            out_ += "</blockquote>\n";
            break;
        case NodeKind::List: {
            cr();
            bool ordered = n->list_type == ListType::Ordered;
            if (ordered) {
                out_ += "<ol";
                // start is written only when it differs from 1. For example, a list starting at 3
                // gives <ol start="3">.
                if (n->start != 1) out_ += " start=\"" + std::to_string(n->start) + "\"";
                out_ += ">\n";
            } else {
                out_ += "<ul>\n";
            }
            for (const Node* item = n->first_child; item; item = item->next) {
                cr();
                out_ += "<li>";
                if (item->kind == NodeKind::TaskItem) {
                    // A nonzero box_symbol marks the checkbox as checked.
                    out_ += item->box_symbol ? "<input checked=\"\" disabled=\"\" type=\"checkbox\"> "
                                             : "<input disabled=\"\" type=\"checkbox\"> ";
                }
                // The item's blocks take this list's tight flag. A nested list then applies its
                // own tight flag to its items.
                blocks(item->first_child, n->tight);
                out_ += "</li>\n";
            }
            out_ += ordered ? "</ol>\n" : "</ul>\n";
            break;
        }
        case NodeKind::CodeBlock: {
            cr();
            out_ += "<pre><code";
            std::string_view info = n->info;
            // The language is the info string up to the first space or tab, so "py x=1" gives
            // class="language-py".
            size_t sp = info.find_first_of(" \t");
            std::string_view lang = info.substr(0, sp);
            if (!lang.empty()) {
                out_ += " class=\"language-";
                escape_html(out_, lang);
                out_ += "\"";
            }
            out_ += ">";
            escape_html(out_, n->literal);
            out_ += "</code></pre>\n";
            break;
        }
        case NodeKind::HtmlBlock:
            cr();
            // Raw HTML blocks are written unescaped and exactly as stored.
            out_ += n->literal;
            break;
        case NodeKind::Table: {
            cr();
            out_ += "<table>\n";
            // <tbody> opens at the first non-header row and closes only if one was opened. Each
            // header row gets its own <thead> wrapper.
            bool in_body = false;
            for (const Node* row = n->first_child; row; row = row->next) {
                if (row->header_row) {
                    out_ += "<thead>\n";
                } else if (!in_body) {
                    out_ += "<tbody>\n";
                    in_body = true;
                }
                out_ += "<tr>\n";
                size_t col = 0;
                for (const Node* cell = row->first_child; cell; cell = cell->next, ++col) {
                    const char* tag = row->header_row ? "th" : "td";
                    out_.append("<").append(tag);
                    // Cells past the alignment list get no align attribute. Extra cells are still
                    // written; only missing ones are padded below.
                    TableAlign a = col < n->alignments.size() ? n->alignments[col] : TableAlign::None;
                    if (a == TableAlign::Left) out_ += " align=\"left\"";
                    if (a == TableAlign::Center) out_ += " align=\"center\"";
                    if (a == TableAlign::Right) out_ += " align=\"right\"";
                    out_ += ">";
                    inlines(cell->first_child);
                    out_.append("</").append(tag).append(">\n");
                }
                // Short rows are padded up to the table's width.
                for (; col < n->alignments.size(); ++col) {
                    const char* tag = row->header_row ? "th" : "td";
                    out_.append("<").append(tag);
                    TableAlign a = n->alignments[col];
                    if (a == TableAlign::Left) out_ += " align=\"left\"";
                    if (a == TableAlign::Center) out_ += " align=\"center\"";
                    if (a == TableAlign::Right) out_ += " align=\"right\"";
                    out_.append("></").append(tag).append(">\n");
                }
                out_ += "</tr>\n";
                if (row->header_row) out_ += "</thead>\n";
            }
            if (in_body) out_ += "</tbody>\n";
            out_ += "</table>\n";
            break;
        }
        default:
            break;
        }
    }

    void inlines(const Node* n) {
        for (; n; n = n->next) inline_node(n);
    }

    // Flattens inline content to escaped text with no tags, for image alt text. Emphasis and links
    // contribute only their children, so ![*a*](u) gives alt="a".
    void plain(const Node* n) {
        for (; n; n = n->next) {
            switch (n->kind) {
            case NodeKind::Text:
            case NodeKind::Code:
            case NodeKind::HtmlInline:
            case NodeKind::Math:
                escape_html(out_, n->literal);
                break;
            case NodeKind::SoftBreak:
            case NodeKind::LineBreak:
                out_ += "\n";
                break;
            default:
                plain(n->first_child);
            }
        }
    }

    // Writes the inline children between an opening and a closing tag.
    void wrap(const char* tag, const Node* n) {
        out_ += "<";
        out_ += tag;
        out_ += ">";
        inlines(n->first_child);
        out_ += "</";
        out_ += tag;
        out_ += ">";
    }

    void inline_node(const Node* n) {
        switch (n->kind) {
        case NodeKind::Text: escape_html(out_, n->literal); break;
        case NodeKind::SoftBreak: out_ += "\n"; break;
        case NodeKind::LineBreak: out_ += "<br />\n"; break;
        case NodeKind::Code:
            out_ += "<code>";
            escape_html(out_, n->literal);
            out_ += "</code>";
            break;
        // Inline HTML is copied raw, unlike Text and Code, which are escaped.
        case NodeKind::HtmlInline: out_ += n->literal; break;
        case NodeKind::Emph: wrap("em", n); break;
        case NodeKind::Strong: wrap("strong", n); break;
        case NodeKind::Strikethrough: wrap("del", n); break;
        case NodeKind::Superscript: wrap("sup", n); break;
        case NodeKind::Subscript: wrap("sub", n); break;
        case NodeKind::Link:
            out_ += "<a href=\"";
            // The URL goes through href encoding, while the title gets plain HTML escaping. A
            // title attribute is written only when the title is non-empty.
            escape_href(out_, n->url());
            out_ += "\"";
            if (!n->title().empty()) {
                out_ += " title=\"";
                escape_html(out_, n->title());
                out_ += "\"";
            }
            out_ += ">";
            inlines(n->first_child);
            out_ += "</a>";
            break;
        case NodeKind::Image:
            out_ += "<img src=\"";
            escape_href(out_, n->url());
            out_ += "\" alt=\"";
            // Alt text uses plain() so that nested markup does not emit tags inside the attribute.
            plain(n->first_child);
            out_ += "\"";
            if (!n->title().empty()) {
                out_ += " title=\"";
                escape_html(out_, n->title());
                out_ += "\"";
            }
            out_ += " />";
            break;
        case NodeKind::Math:
            // display_math selects the class, while the content is the escaped literal.
            out_ += n->display_math ? "<span class=\"math display\">" : "<span class=\"math inline\">";
            escape_html(out_, n->literal);
            out_ += "</span>";
            break;
        case NodeKind::FootnoteReference:
            out_ += "<sup class=\"footnote-ref\">";
            // A footnote reference renders as its escaped name in a <sup>.
            escape_html(out_, n->name());
            out_ += "</sup>";
            break;
        // Other node kinds produce no output.
        default: break;
        }
    }

    // Every render call builds its result by appending to out_.
    std::string out_;
};

}  // namespace quillery::markdown::testing
