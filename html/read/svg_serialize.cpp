// HTML fragment serialisation of an element and its subtree (used to embed
// inline SVG as an image). Iterative, since the subtree may be deep.
#include <gumbo.h>

#include <string>
#include <vector>

#include "html/read/dom.hpp"

namespace quillery::html::dom {

namespace {

// Nodes are reinterpreted as gumbo nodes, so every `Node` passed here must be one.
const GumboNode* g(const Node* n) { return reinterpret_cast<const GumboNode*>(n); }

// An HTML element with one of these names gets only its start tag, with no children and no end
// tag.
bool is_void_html(std::string_view n) {
    static constexpr std::string_view kVoid[] = {"area", "base", "basefont", "bgsound", "br", "col", "embed",
                                                 "frame", "hr", "img", "input", "keygen", "link", "meta",
                                                 "param", "source", "track", "wbr"};
    for (auto v : kVoid)
        if (v == n) return true;
    return false;
}

// Text whose HTML parent has one of these names is written as it stands, without escaping.
bool is_raw_text_parent(std::string_view n) {
    static constexpr std::string_view kRaw[] = {"style", "script", "xmp", "iframe", "noembed", "noframes",
                                                "plaintext"};
    for (auto v : kRaw)
        if (v == n) return true;
    return false;
}

// `&` is always escaped, and the UTF-8 no-break space (C2 A0) becomes `&nbsp;`. Quotes are escaped
// only in attributes, and `<` and `>` only in text. Example: text "a<b" gives "a&lt;b".
void escape_into(std::string& out, std::string_view s, bool attribute) {
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '&') out += "&amp;";
        else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') { out += "&nbsp;"; ++i; }
        else if (attribute && c == '"') out += "&quot;";
        else if (!attribute && c == '<') out += "&lt;";
        else if (!attribute && c == '>') out += "&gt;";
        else out += c;
    }
}

// Attributes keep their stored order and are always double-quoted, with their namespace prefix
// restored. An attribute named "xmlns" itself gets no prefix.
void start_tag(std::string& out, const Node* node, const std::string& name) {
    out += '<';
    out += name;
    const GumboVector& attrs = g(node)->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        std::string_view an = a->name ? a->name : "";
        out += ' ';
        switch (a->attr_namespace) {
        case GUMBO_ATTR_NAMESPACE_XML: out += "xml:"; break;
        case GUMBO_ATTR_NAMESPACE_XLINK: out += "xlink:"; break;
        case GUMBO_ATTR_NAMESPACE_XMLNS: if (an != "xmlns") out += "xmlns:"; break;
        default: break;
        }
        out += an;
        out += "=\"";
        escape_into(out, a->value ? a->value : "", true);
        out += '"';
    }
    out += '>';
}

}  // namespace

std::string serialize_outer_html(const ParsedDocument& document, const Node* root) {
    std::string out;
    // Each entry is a node to open, or (closing) the end tag to write.
    struct Item { const Node* node; bool close; std::string name; };
    std::vector<Item> stack;
    // Each element pushes its closing item before its children, which go in reversed, so the
    // children are written in document order before the end tag. Example: `<svg><g/></svg>` pops
    // svg, g, close g, close svg.
    stack.push_back({root, false, {}});
    std::vector<const Node*> kids;
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        if (item.close) {
            out += "</";
            out += item.name;
            out += '>';
            continue;
        }
        const Node* n = item.node;
        switch (node_kind(n)) {
        case NodeKind::Text: {
            const GumboNode* parent = g(n)->parent;
            // Only parents in the HTML namespace can make text raw.
            bool raw = parent && parent->type == GUMBO_NODE_ELEMENT &&
                       parent->v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                       is_raw_text_parent(element_local_name(reinterpret_cast<const Node*>(parent)));
            if (raw) out += node_text(n);
            else escape_into(out, node_text(n), false);
            break;
        }
        case NodeKind::Comment:
            out += "<!--";
            out += node_text(n);
            out += "-->";
            break;
        case NodeKind::Element: {
            std::string name = element_local_name(n);
            // Table-structure tags inside SVG were renamed only so the
            // parser would not derail: the image keeps their own names.
            if (document.was_renamed(n) && name.size() > 2 && name.compare(0, 2, "x-") == 0) name.erase(0, 2);
            start_tag(out, n, name);
            if (g(n)->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && is_void_html(name)) break;
            stack.push_back({nullptr, true, name});
            kids.clear();
            append_dom_children(n, kids);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false, {}});
            break;
        }
        // Other node kinds write nothing.
        default: break;
        }
    }
    return out;
}

}  // namespace quillery::html::dom
