// The body of content.xml: blocks as paragraphs, headings, lists and
// tables; inlines as escaped text with styled spans, links, notes and
// framed pictures; and the automatic styles they collect.
#include <array>
#include <cstdio>

#include "ast/url.hpp"
#include "docx/media.hpp"
#include "odt/write_state.hpp"
#include "xml/tokenizer.hpp"

namespace quillery::odt {

using namespace ast;

namespace {

using xml::forbidden_length;

void paragraph(std::string& out, std::string_view style, std::string_view text) {
    out += "<text:p text:style-name=\"";
    out += style;
    if (text.empty()) {
        out += "\"/>";
    } else {
        out += "\">";
        out += text;
        out += "</text:p>";
    }
}

constexpr std::string_view kPlaceholder{"\0STYLE\0", 7};

std::string format_number(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string write_image(OdtWriterState& state, const Image& image, OdtTextStyle key) {
    std::optional<std::string> bytes;
    if (state.lookup) bytes = (*state.lookup)(image.target.url);
    std::optional<docx::ImageInfo> info;
    if (bytes) info = docx::sniff_image(*bytes);
    if (!info) {
        key.italic = 1;
        return write_odt_inlines(state, image.content, key);
    }
    size_t index;
    if (auto it = state.image_by_target.find(image.target.url); it != state.image_by_target.end()) {
        index = it->second;
    } else {
        index = state.images.size();
        state.images.push_back(OdtImage{"Pictures/" + std::to_string(index) + "." + std::string(info->extension),
                                        std::move(*bytes), std::string(info->mime_type)});
        state.image_by_target.emplace(image.target.url, index);
    }
    auto size = [&](std::string_view name, uint32_t pixels, uint32_t dpi) {
        for (const auto& [k, v] : image.attr.attributes)
            if (k == name) return v;
        return format_number("%.1fpt", pixels * 72.0 / (dpi == 0 ? 72.0 : dpi));
    };
    std::string out = "<draw:frame draw:name=\"img" + std::to_string(++state.frames) + "\" svg:width=\"" +
                      escape_xml(size("width", info->width, info->dpi_x)) + "\" svg:height=\"" +
                      escape_xml(size("height", info->height, info->dpi_y)) + "\"><draw:image xlink:href=\"" +
                      escape_xml(state.images[index].path) +
                      "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>";
    return out;
}

std::string write_list(OdtWriterState& state, bool bullet, const ListAttributes& attributes,
                       const std::vector<Blocks>& items) {
    ++state.list_depth;
    state.list_styles.push_back(OdtListStyle{bullet, attributes, std::min<uint64_t>(state.list_depth, 10)});
    std::string out = "<text:list text:style-name=\"L" + std::to_string(state.list_styles.size()) + "\">";
    for (const Blocks& item : items) {
        out += "<text:list-item>";
        out += write_odt_blocks(state, item);
        out += "</text:list-item>";
    }
    out += "</text:list>";
    --state.list_depth;
    return out;
}

void write_row(OdtWriterState& state, std::string& out, const Row& row, std::string_view style) {
    out += "<table:table-row>";
    for (const Cell& cell : row.cells) {
        std::string content = cell.blocks.empty() ? "" : write_odt_blocks(state, cell.blocks);
        if (cell.blocks.empty()) paragraph(content, odt_paragraph_style(state, style), "");
        int64_t span = std::min(cell.col_span, COLUMN_SPAN_LIMIT);
        if (span >= 2 && static_cast<uint64_t>(span - 1) > state.covered_left) span = 1;
        out += "<table:table-cell";
        if (span >= 2) out += " table:number-columns-spanned=\"" + std::to_string(span) + "\"";
        out += " office:value-type=\"string\">";
        out += content;
        out += "</table:table-cell>";
        if (span >= 2) {
            state.covered_left -= static_cast<uint64_t>(span - 1);
            for (int64_t i = 1; i < span; ++i) out += "<table:covered-table-cell/>";
        }
    }
    out += "</table:table-row>";
}

std::string write_table(OdtWriterState& state, const Table& table) {
    std::string out = "<table:table table:name=\"Table" + std::to_string(++state.tables) + "\">";
    for (size_t i = 0; i < table.colspecs.size(); ++i) out += "<table:table-column/>";
    if (!table.head.rows.empty()) {
        out += "<table:table-header-rows>";
        for (const Row& r : table.head.rows) write_row(state, out, r, "Table_20_Heading");
        out += "</table:table-header-rows>";
    }
    for (const TableBody& body : table.bodies) {
        for (const Row& r : body.head) write_row(state, out, r, "Table_20_Contents");
        for (const Row& r : body.body) write_row(state, out, r, "Table_20_Contents");
    }
    for (const Row& r : table.foot.rows) write_row(state, out, r, "Table_20_Contents");
    out += "</table:table>";
    out += write_odt_blocks(state, table.caption.blocks);
    return out;
}

void write_block(OdtWriterState& state, std::string& out, const Block& block) {
    block.visit([&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, Plain> || std::is_same_v<T, Para>) {
            std::string text = write_odt_inlines(state, b.content, {});
            paragraph(out, odt_paragraph_style(state, "Text_20_body"), text);
        } else if constexpr (std::is_same_v<T, LineBlock>) {
            std::string text;
            for (size_t i = 0; i < b.lines.size(); ++i) {
                if (i) text += "<text:line-break/>";
                text += write_odt_inlines(state, b.lines[i], {});
            }
            paragraph(out, odt_paragraph_style(state, "Text_20_body"), text);
        } else if constexpr (std::is_same_v<T, CodeBlock>) {
            std::string style = odt_paragraph_style(state, "Preformatted_20_Text");
            std::string_view code = b.text;
            while (!code.empty()) {
                size_t nl = code.find('\n');
                std::string_view line = code.substr(0, nl);
                if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
                paragraph(out, style, escape_odt_text(line));
                code = nl == std::string_view::npos ? std::string_view{} : code.substr(nl + 1);
            }
        } else if constexpr (std::is_same_v<T, BlockQuote>) {
            ++state.indentation;
            out += write_odt_blocks(state, b.content);
            --state.indentation;
        } else if constexpr (std::is_same_v<T, OrderedList>) {
            out += write_list(state, false, b.list_attributes, b.items);
        } else if constexpr (std::is_same_v<T, BulletList>) {
            out += write_list(state, true, ListAttributes{}, b.items);
        } else if constexpr (std::is_same_v<T, DefinitionList>) {
            for (const DefinitionItem& item : b.items) {
                std::string term = write_odt_inlines(state, item.term, {});
                paragraph(out, odt_paragraph_style(state, "Definition_20_Term"), term);
                for (const Blocks& d : item.definitions) out += write_odt_blocks(state, d);
            }
        } else if constexpr (std::is_same_v<T, Header>) {
            int64_t level = std::clamp<int64_t>(b.level, 1, 10);
            std::string text = write_odt_inlines(state, b.content, {});
            if (!b.attr.identifier.empty()) {
                std::string name = escape_xml(b.attr.identifier);
                text = "<text:bookmark-start text:name=\"" + name + "\"/>" + text + "<text:bookmark-end text:name=\"" +
                       name + "\"/>";
            }
            out += "<text:h text:style-name=\"Heading_20_" + std::to_string(level) + "\" text:outline-level=\"" +
                   std::to_string(level) + "\">" + text + "</text:h>";
        } else if constexpr (std::is_same_v<T, HorizontalRule>) {
            paragraph(out, "Horizontal_20_Line", "");
        } else if constexpr (std::is_same_v<T, Table>) {
            out += write_table(state, b);
        } else if constexpr (std::is_same_v<T, Figure>) {
            out += write_odt_blocks(state, b.content);
            out += write_odt_blocks(state, b.caption.blocks);
        } else if constexpr (std::is_same_v<T, Div>) {
            out += write_odt_blocks(state, b.content);
        }
    });
}

}  // namespace

std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (size_t skip = forbidden_length(text, i)) {
            i += skip;
            continue;
        }
        char c = text[i++];
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// Bytes escape_odt_text must look at: spaces, markup characters, controls
// and the lead byte of U+FFFE and U+FFFF; every other byte is copied in runs.
constexpr std::array<bool, 256> kOdtTextSpecial = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    for (unsigned char c : {' ', '&', '<', '>'}) t[c] = true;
    t[0xEF] = true;
    return t;
}();

}  // namespace

void append_odt_text(std::string& out, std::string_view text) {
    uint64_t spaces = 0;
    bool at_start = true;
    auto flush = [&] {
        if (spaces == 0) return;
        if (at_start) {
            out += "<text:s text:c=\"" + std::to_string(spaces) + "\"/>";
        } else {
            out += ' ';
            if (spaces > 1) out += "<text:s text:c=\"" + std::to_string(spaces - 1) + "\"/>";
        }
        spaces = 0;
    };
    for (size_t i = 0; i < text.size();) {
        size_t run = i;
        while (run < text.size() && !kOdtTextSpecial[static_cast<unsigned char>(text[run])]) ++run;
        if (run > i) {
            flush();
            at_start = false;
            out.append(text.data() + i, run - i);
            i = run;
            continue;
        }
        if (size_t skip = forbidden_length(text, i)) {
            i += skip;
            continue;
        }
        char c = text[i++];
        if (c == ' ') {
            ++spaces;
            continue;
        }
        flush();
        at_start = false;
        switch (c) {
            case '\t': out += "<text:tab/>"; break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    flush();
}

std::string escape_odt_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_odt_text(out, text);
    return out;
}

std::string odt_paragraph_style(OdtWriterState& state, std::string_view parent) {
    if (state.indentation == 0) return std::string(parent);
    uint64_t level = std::min<uint64_t>(state.indentation, 6);
    size_t n = 0;
    for (; n < state.paragraph_styles.size(); ++n)
        if (state.paragraph_styles[n].parent == parent && state.paragraph_styles[n].level == level) break;
    if (n == state.paragraph_styles.size()) state.paragraph_styles.push_back({std::string(parent), level});
    return "P" + std::to_string(n + 1);
}

std::string write_odt_blocks(OdtWriterState& state, const Blocks& blocks) {
    std::string out;
    if (state.depth >= WRITE_NESTING_LIMIT) return out;
    ++state.depth;
    for (const Block& b : blocks) write_block(state, out, b);
    --state.depth;
    return out;
}

std::string write_odt_inlines(OdtWriterState& state, const Inlines& inlines, OdtTextStyle key) {
    std::string out, pending;
    if (state.depth >= WRITE_NESTING_LIMIT) return out;
    ++state.depth;
    auto flush = [&] {
        if (pending.empty()) return;
        if (key.plain()) {
            out += pending;
        } else {
            out += "<text:span text:style-name=\"";
            out += kPlaceholder;
            out += "\">";
            out += pending;
            out += "</text:span>";
        }
        pending.clear();
    };
    auto nested = [&](const Inlines& children, OdtTextStyle k) {
        flush();
        out += write_odt_inlines(state, children, k);
    };
    for (const Inline& x : inlines) {
        x.visit([&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            OdtTextStyle k = key;
            if constexpr (std::is_same_v<T, Str>) append_odt_text(pending, v.text);
            else if constexpr (std::is_same_v<T, Space> || std::is_same_v<T, SoftBreak>) pending += ' ';
            else if constexpr (std::is_same_v<T, LineBreak>) pending += "<text:line-break/>";
            else if constexpr (std::is_same_v<T, Math>) append_odt_text(pending, v.text);
            else if constexpr (std::is_same_v<T, Emph>) k.italic = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Underline>) k.underline = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Strong>) k.bold = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Strikeout>) k.strikeout = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, SmallCaps>) k.small_caps = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Superscript>) k.position = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Subscript>) k.position = 0, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Quoted>) {
                bool single = v.quote_type == QuoteType::SingleQuote;
                pending += single ? "\u2018" : "\u201C";
                std::string inner = write_odt_inlines(state, v.content, key);
                flush();
                out += inner;
                pending += single ? "\u2019" : "\u201D";
            } else if constexpr (std::is_same_v<T, Cite> || std::is_same_v<T, Span>) {
                nested(v.content, key);
            } else if constexpr (std::is_same_v<T, Code>) {
                flush();
                out += "<text:span text:style-name=\"Source_Text\">" + escape_odt_text(v.text) + "</text:span>";
            } else if constexpr (std::is_same_v<T, Link>) {
                flush();
                std::string content = write_odt_inlines(state, v.content, key);
                // A relative path is read from inside the package: one level up.
                const std::string& t = v.target.url;
                std::string url = t.starts_with("#") || ast::has_url_scheme(t) ? t : "../" + t;
                out += "<text:a xlink:type=\"simple\" xlink:href=\"" + escape_xml(url) + "\">" + content + "</text:a>";
            } else if constexpr (std::is_same_v<T, Image>) {
                flush();
                out += write_image(state, v, key);
            } else if constexpr (std::is_same_v<T, Note>) {
                flush();
                std::string n = std::to_string(++state.notes);
                std::string body = write_odt_blocks(state, v.content);
                out += "<text:note text:id=\"ftn" + n + "\" text:note-class=\"footnote\"><text:note-citation>" + n +
                       "</text:note-citation><text:note-body>" + body + "</text:note-body></text:note>";
            }
        });
    }
    flush();
    --state.depth;
    if (!key.plain() && out.find(kPlaceholder) != std::string::npos) {
        size_t n = 0;
        for (; n < state.text_styles.size(); ++n)
            if (state.text_styles[n] == key) break;
        if (n == state.text_styles.size()) state.text_styles.push_back(key);
        std::string name = "T" + std::to_string(n + 1);
        std::string replaced;
        replaced.reserve(out.size());
        size_t from = 0;
        for (size_t at; (at = out.find(kPlaceholder, from)) != std::string::npos; from = at + kPlaceholder.size()) {
            replaced.append(out, from, at - from);
            replaced += name;
        }
        replaced.append(out, from);
        out = std::move(replaced);
    }
    return out;
}

std::string write_automatic_styles(const OdtWriterState& state) {
    std::string out;
    for (size_t i = 0; i < state.text_styles.size(); ++i) {
        const OdtTextStyle& k = state.text_styles[i];
        out += "<style:style style:name=\"T" + std::to_string(i + 1) +
               "\" style:family=\"text\"><style:text-properties";
        if (k.bold) out += " fo:font-weight=\"bold\"";
        if (k.italic) out += " fo:font-style=\"italic\"";
        if (k.underline) out += " style:text-underline-style=\"solid\"";
        if (k.strikeout) out += " style:text-line-through-style=\"solid\"";
        if (k.small_caps) out += " fo:font-variant=\"small-caps\"";
        if (k.position == 1) out += " style:text-position=\"super 58%\"";
        if (k.position == 0) out += " style:text-position=\"sub 58%\"";
        out += "/></style:style>";
    }
    for (size_t i = 0; i < state.paragraph_styles.size(); ++i) {
        const OdtParagraphStyle& p = state.paragraph_styles[i];
        out += "<style:style style:name=\"P" + std::to_string(i + 1) +
               "\" style:family=\"paragraph\" style:parent-style-name=\"" + p.parent +
               "\"><style:paragraph-properties fo:margin-left=\"" + format_number("%.4f", p.level * 0.3937) +
               "in\" fo:margin-right=\"0.3937in\"/></style:style>";
    }
    for (size_t i = 0; i < state.list_styles.size(); ++i) {
        const OdtListStyle& l = state.list_styles[i];
        out += "<text:list-style style:name=\"L" + std::to_string(i + 1) + "\">";
        std::string_view format = "1", prefix = "", suffix = ".";
        switch (l.attributes.style) {
            case ListNumberStyle::LowerRoman: format = "i"; break;
            case ListNumberStyle::UpperRoman: format = "I"; break;
            case ListNumberStyle::LowerAlpha: format = "a"; break;
            case ListNumberStyle::UpperAlpha: format = "A"; break;
            default: break;
        }
        if (l.attributes.delim == ListNumberDelim::OneParen) suffix = ")";
        if (l.attributes.delim == ListNumberDelim::TwoParens) prefix = "(", suffix = ")";
        for (uint64_t level = 1; level <= l.levels; ++level) {
            std::string props = "<style:list-level-properties text:space-before=\"" +
                                format_number("%.2f", level * 0.25) + "in\" text:min-label-width=\"0.25in\"/>";
            if (l.bullet) {
                out += "<text:list-level-style-bullet text:level=\"" + std::to_string(level) +
                       "\" text:bullet-char=\"\u2022\">" + props + "</text:list-level-style-bullet>";
            } else {
                out += "<text:list-level-style-number text:level=\"" + std::to_string(level) + "\" style:num-format=\"" +
                       std::string(format) + "\" style:num-prefix=\"" + std::string(prefix) + "\" style:num-suffix=\"" +
                       std::string(suffix) + "\" text:start-value=\"" + std::to_string(l.attributes.start) + "\">" +
                       props + "</text:list-level-style-number>";
            }
        }
        out += "</text:list-style>";
    }
    return out;
}

}  // namespace quillery::odt
