/*
 * Holds the list of attribute names treated as HTML and answers membership queries against it by
 * binary search, so the list's order is what makes lookups correct. The table is fixed at compile
 * time and only read, and is_html_attribute has no state or call order to respect. Adding a name
 * means placing it at its sorted position and raising the element count in both this definition
 * and the header's declaration, since the two types must match.
 */
#include "html/attributes.hpp"

#include <algorithm>

namespace quillery::html {

// The element count in the type must equal the number of names listed, because listing more names
// than the count does not compile. Lookups need strictly ascending byte order: for example,
// "accept" comes before "accept-charset" because a prefix sorts first. A name out of place can
// make binary_search miss it or its neighbours.
const std::array<std::string_view, 260> known_html_attributes{{
    "abbr", "about", "accept", "accept-charset", "accesskey", "action", "align", "alink", "allow",
    "allowfullscreen", "allowpaymentrequest", "allowusermedia", "alt", "archive", "as", "async",
    "autocapitalize", "autocomplete", "autofocus", "autoplay", "axis", "background", "bgcolor",
    "border", "cellpadding", "cellspacing", "char", "charoff", "charset", "checked", "cite",
    "class", "classid", "clear", "code", "codebase", "codetype", "color", "cols", "colspan",
    "compact", "content", "contenteditable", "controls", "coords", "crossorigin", "data",
    "datatype", "datetime", "declare", "decoding", "default", "defer", "dir", "dirname", "disabled",
    "download", "draggable", "enctype", "enterkeyhint", "face", "fetchpriority", "for", "form",
    "formaction", "formenctype", "formmethod", "formnovalidate", "formtarget", "frame",
    "frameborder", "headers", "height", "hidden", "high", "href", "hreflang", "hspace",
    "http-equiv", "id", "imagesizes", "imagesrcset", "inputmode", "integrity", "is", "ismap",
    "itemid", "itemprop", "itemref", "itemscope", "itemtype", "kind", "label", "lang", "language",
    "link", "list", "longdesc", "loop", "low", "manifest", "marginheight", "marginwidth", "max",
    "maxlength", "media", "method", "min", "minlength", "multiple", "muted", "name", "nohref",
    "nomodule", "nonce", "noresize", "noshade", "novalidate", "nowrap", "object", "onabort",
    "onafterprint", "onauxclick", "onbeforeprint", "onbeforeunload", "onblur", "oncancel",
    "oncanplay", "oncanplaythrough", "onchange", "onclick", "onclose", "oncontextmenu", "oncopy",
    "oncuechange", "oncut", "ondblclick", "ondrag", "ondragend", "ondragenter", "ondragexit",
    "ondragleave", "ondragover", "ondragstart", "ondrop", "ondurationchange", "onemptied",
    "onended", "onerror", "onfocus", "onhashchange", "oninput", "oninvalid", "onkeydown",
    "onkeypress", "onkeyup", "onlanguagechange", "onload", "onloadeddata", "onloadedmetadata",
    "onloadstart", "onmessage", "onmessageerror", "onmousedown", "onmouseenter", "onmouseleave",
    "onmousemove", "onmouseout", "onmouseover", "onmouseup", "onoffline", "ononline", "onpagehide",
    "onpageshow", "onpaste", "onpause", "onplay", "onplaying", "onpopstate", "onprogress",
    "onratechange", "onrejectionhandled", "onreset", "onresize", "onscroll",
    "onsecuritypolicyviolation", "onseeked", "onseeking", "onselect", "onstalled", "onstorage",
    "onsubmit", "onsuspend", "ontimeupdate", "ontoggle", "onunhandledrejection", "onunload",
    "onvolumechange", "onwaiting", "onwheel", "open", "optimum", "pattern", "ping", "placeholder",
    "playsinline", "poster", "prefix", "preload", "profile", "prompt", "property", "readonly",
    "referrerpolicy", "rel", "required", "resource", "rev", "reversed", "role", "rows", "rowspan",
    "rules", "sandbox", "scheme", "scope", "scrolling", "selected", "shape", "size", "sizes",
    "slot", "span", "spellcheck", "src", "srcdoc", "srclang", "srcset", "standby", "start", "step",
    "style", "summary", "tabindex", "target", "text", "title", "translate", "type", "typeof",
    "usemap", "valign", "value", "valuetype", "version", "vlink", "vocab", "vspace", "width",
    "wrap",
}};

// True only for an exact, whole-name match. "id" is found, but "ID" and "id " are not, because
// uppercase letters and a trailing space are different bytes. Over 260 names the search needs at
// most nine comparisons.
bool is_html_attribute(std::string_view name) {
    // std::string_view compares bytes as unsigned char, the table's order.
    return std::binary_search(known_html_attributes.begin(), known_html_attributes.end(), name);
}

}  // namespace quillery::html
