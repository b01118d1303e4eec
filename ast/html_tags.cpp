#include "ast/html_tags.hpp"

namespace quillery::ast {

namespace {

constexpr std::string_view kBlockTags[] = {
    "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col",
    "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
    "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr",
    "html", "iframe", "legend", "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol",
    "optgroup", "option", "p", "param", "search", "section", "summary", "table", "tbody", "td", "tfoot",
    "th", "thead", "title", "tr", "track", "ul",
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

bool is_html_block_tag_name(std::string_view name) {
    if (name.size() > 10) return false;
    char buf[16];
    for (size_t i = 0; i < name.size(); ++i) buf[i] = ascii_lower(name[i]);
    const std::string_view n(buf, name.size());
    for (std::string_view t : kBlockTags)
        if (t == n) return true;
    return false;
}

}  // namespace quillery::ast
