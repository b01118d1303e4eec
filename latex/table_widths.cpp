// The LaTeX writer: how wide a table of one-line cells is set, estimated
// from the tree's text, and the column widths that fit one too wide for its
// line.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "latex/writer.hpp"
#include "unicode/unicode.hpp"

namespace quillery::latex::detail {
namespace {

// Widths in hundredths of a point, in the fonts the preamble loads at 10pt
// (Latin Modern, T1): the printable ASCII characters as the writer escapes
// them, from the space (an interword space at its natural width) to "~".
constexpr unsigned short kRomanWidths[95] = {
    333, 278, 374, 833, 500, 833, 778, 278, 389, 389, 500, 778, 278, 333, 278, 500,
    500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 778, 778, 778, 472,
    778, 750, 708, 722, 764, 681, 653, 785, 750, 361, 514, 778, 625, 917, 750, 778,
    681, 778, 736, 556, 722, 750, 750, 1028, 750, 750, 611, 278, 500, 278, 500, 750,
    278, 500, 556, 444, 556, 444, 306, 500, 556, 278, 306, 528, 278, 833, 556, 500,
    556, 528, 392, 394, 389, 556, 528, 722, 528, 528, 444, 500, 278, 500, 556,
};
// Any other character: half an em, a whole one for a wide East Asian
// character or an emoji, none for a joiner.
constexpr double kOtherWidth = 500;
// Every character of typewriter type (code, addresses, image names).
constexpr double kTypewriterWidth = 525;
// Bold type is about a sixth wider than roman; sub- and superscripts are
// set at 7pt.
constexpr double kBold = 1.17;
constexpr double kScript = 0.7;
// A note's mark, a quotation mark.
constexpr double kMarkWidth = 500;
// The frame around an image's stand-in (two \fboxsep and \fboxrule).
constexpr double kFrameWidth = 680;
// The gap between two columns, in the same unit.
constexpr double kGap = kColumnGap * 100;

enum class Type { Roman, Code, Unbroken, Address };

// A cell's widths: all its text on one line, and its longest stretch
// without a place to break the line.
struct Extent {
    double line = 0, word = 0, longest = 0;
    void glyph(double w) {
        line += w;
        word += w;
        longest = std::max(longest, word);
    }
    void space(double w) {
        line += w;
        word = 0;
    }
};

void measure_text(std::string_view text, Type type, double scale, Extent& e) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        double w;
        if (type != Type::Roman) {
            // One width for a character of any length.
            w = kTypewriterWidth;
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        } else if (b < 0x80) {
            w = b >= 0x20 && b < 0x7f ? kRomanWidths[b - 0x20] : 0;
            ++i;
        } else {
            w = kOtherWidth * ast::display_width(unicode::decode_utf8(text, i));
        }
        w *= scale;
        if (b == ' ' && type != Type::Unbroken) {
            e.space(w);
        } else {
            e.glyph(w);
            // An address breaks after its slashes and dots.
            if (type == Type::Address && (b == '/' || b == '.')) e.word = 0;
        }
    }
}

void measure_inlines(std::span<const ast::Inline> list, double scale, bool highlight, int depth, Extent& e) {
    if (depth > kMaxRenderDepth) return;
    const auto inner = [&](const ast::Inlines& content, double by) {
        measure_inlines(content, scale * by, highlight, depth + 1, e);
    };
    for (const ast::Inline& in : list) {
        switch (in.kind()) {
            case ast::InlineKind::Str: measure_text(in.as<ast::Str>().text, Type::Roman, scale, e); break;
            case ast::InlineKind::Space:
            case ast::InlineKind::SoftBreak:
            case ast::InlineKind::LineBreak: e.space(kRomanWidths[0] * scale); break;
            case ast::InlineKind::Code: {
                // Highlighted code is one \VERB, which does not break.
                const auto& c = in.as<ast::Code>();
                measure_text(c.text, highlight && !c.attr->classes.empty() ? Type::Unbroken : Type::Code, scale, e);
                break;
            }
            case ast::InlineKind::Math: measure_text(in.as<ast::Math>().text, Type::Roman, scale, e); break;
            case ast::InlineKind::RawInline: {
                const auto& r = in.as<ast::RawInline>();
                if (r.format.text == "latex" || r.format.text == "tex") measure_text(r.text, Type::Roman, scale, e);
                break;
            }
            case ast::InlineKind::Link: {
                // Shown as its address (\url) when that is its text, but
                // for a link into the document (its text, \hyperref).
                const auto& l = in.as<ast::Link>();
                const std::string_view url = l.target.url;
                const bool internal = url.size() > 1 && url[0] == '#';
                const ast::Str* only = l.content.size() == 1 && !internal ? l.content[0].get_if<ast::Str>() : nullptr;
                if (only && (only->text == url || (url.starts_with("mailto:") && url.substr(7) == only->text))) {
                    measure_text(only->text, Type::Address, scale, e);
                } else {
                    inner(l.content, 1);
                }
                break;
            }
            case ast::InlineKind::Image:
                // The preamble's stand-in: the image's name, framed.
                e.glyph(kFrameWidth);
                measure_text(in.as<ast::Image>().target.url, Type::Address, scale, e);
                break;
            case ast::InlineKind::Note: e.glyph(kMarkWidth * scale); break;
            case ast::InlineKind::Strong: inner(in.as<ast::Strong>().content, kBold); break;
            case ast::InlineKind::Superscript: inner(in.as<ast::Superscript>().content, kScript); break;
            case ast::InlineKind::Subscript: inner(in.as<ast::Subscript>().content, kScript); break;
            case ast::InlineKind::Quoted:
                e.glyph(kMarkWidth * scale);
                inner(in.as<ast::Quoted>().content, 1);
                e.glyph(kMarkWidth * scale);
                break;
            case ast::InlineKind::Emph: inner(in.as<ast::Emph>().content, 1); break;
            case ast::InlineKind::Underline: inner(in.as<ast::Underline>().content, 1); break;
            case ast::InlineKind::Strikeout: inner(in.as<ast::Strikeout>().content, 1); break;
            case ast::InlineKind::SmallCaps: inner(in.as<ast::SmallCaps>().content, 1); break;
            case ast::InlineKind::Cite: inner(in.as<ast::Cite>().content, 1); break;
            case ast::InlineKind::Span: inner(in.as<ast::Span>().content, 1); break;
        }
    }
}

}  // namespace

double natural_width(std::span<const ast::Inline> inlines, bool highlight) {
    Extent e;
    measure_inlines(inlines, 1.0, highlight, 0, e);
    return e.line / 100;
}

std::vector<double> wrapped_column_shares(const ast::CellGrid& grid, size_t n, double line, bool highlight) {
    // In hundredths of a point, as the widths above.
    const double room = line * 100 - kGap * static_cast<double>(n - 1);
    if (room <= 0) return {};
    // Each column's widest cell on one line, and its longest word; a cell
    // spanning columns counts where they and the gaps between them are
    // narrower than it.
    std::vector<double> widest(n, 0.0), word(n, 0.0);
    struct Spanning {
        size_t first, count;
        double line, word;
    };
    std::vector<Spanning> spanning;
    for (const ast::PlacedCell& c : grid.all_cells()) {
        Extent e;
        for (const ast::Block& b : c.cell->blocks) {
            if (const auto* p = b.get_if<ast::Plain>()) measure_inlines(p->content, 1.0, highlight, 0, e);
            else if (const auto* q = b.get_if<ast::Para>()) measure_inlines(q->content, 1.0, highlight, 0, e);
        }
        if (c.col_span > 1) {
            spanning.push_back({c.column, c.col_span, e.line, e.longest});
            continue;
        }
        widest[c.column] = std::max(widest[c.column], e.line);
        word[c.column] = std::max(word[c.column], e.longest);
    }
    if (!spanning.empty()) {
        // Whole hundredths of a point, rounded up, for the integer tracks.
        auto grow = [&](std::vector<double>& widths, double Spanning::*need) {
            std::vector<uint64_t> tracks(n);
            for (size_t i = 0; i < n; ++i) tracks[i] = static_cast<uint64_t>(std::ceil(widths[i]));
            std::vector<ast::SpanNeed> needs;
            for (const Spanning& s : spanning) {
                needs.push_back({s.first, s.count, static_cast<uint64_t>(std::ceil(s.*need)), static_cast<uint64_t>(kGap)});
            }
            ast::grow_for_spans(tracks, std::move(needs));
            for (size_t i = 0; i < n; ++i) widths[i] = std::max(widths[i], static_cast<double>(tracks[i]));
        };
        grow(widest, &Spanning::line);
        grow(word, &Spanning::word);
    }
    double natural = 0, words = 0;
    for (size_t i = 0; i < n; ++i) natural += widest[i], words += word[i];
    if (natural <= room) return {};
    std::vector<double> shares(n);
    if (words <= room) {
        // Each column as wide as its longest word, and the room left shared
        // in proportion to what each needs beyond that to set its widest
        // cell on one line: a column of short entries keeps them whole.
        const double spread = (room - words) / (natural - words);
        for (size_t i = 0; i < n; ++i) shares[i] = (word[i] + (widest[i] - word[i]) * spread) / room;
        return shares;
    }
    // Words too long for the room: a word may stand out of its column by up
    // to half the gap after it, where it still keeps clear of the next
    // column's words. Where the columns need more than the room even so,
    // the table is as narrow as they allow and runs past its line: words
    // set over one another would be lost as surely as words past the edge.
    constexpr double kStandOut = kGap / 2;
    std::vector<double> least(n);
    double least_total = 0;
    for (size_t i = 0; i < n; ++i) least_total += least[i] = std::max(0.0, word[i] - kStandOut);
    const double spread = least_total < room ? (room - least_total) / (words - least_total) : 0;
    for (size_t i = 0; i < n; ++i) shares[i] = (least[i] + (word[i] - least[i]) * spread) / room;
    // Shares past ten line widths are not written (the gaps leave next to
    // no room): such a table keeps its natural widths.
    if (std::any_of(shares.begin(), shares.end(), [](double s) { return s > 10; })) return {};
    return shares;
}

}  // namespace quillery::latex::detail
