// Media gathering: the images the document shows, read from the package
// under the target texts the document holds.
#include "ast/url.hpp"
#include "docx/read_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::docx {

using namespace ast;

// Gathers the Target of each Relationship element whose Type ends in "/image", looking only at the
// direct children of each root. The set drops repeated targets, so a target named by several
// relationships appears once.
std::unordered_set<std::string> docx_image_targets(const std::vector<const XmlElement*>& roots) {
    std::unordered_set<std::string> targets;
    for (const XmlElement* root : roots) {
        for (const XmlNode& n : root->children) {
            const XmlElement* e = n.element();
            if (!e || e->name != "Relationship") continue;
            auto type = xml_attribute(*e, "Type");
            // The size check comes before substr, so a Type shorter than "/image" is skipped
            // rather than read from before its start.
            if (!type || type->size() < 6 || type->substr(type->size() - 6) != "/image") continue;
            if (auto target = xml_attribute(*e, "Target")) targets.emplace(*target);
        }
    }
    return targets;
}

// Image URLs in the order inline_lists yields their lists; unlike docx_image_targets, repeated
// URLs are kept.
std::vector<std::string> gather_docx_media(Blocks& blocks) {
    std::vector<std::string> out;
    for (Inlines* list : inline_lists(blocks))
        for (const Inline& i : *list)
            if (const auto* image = i.get_if<Image>()) out.push_back(image->target.url);
    return out;
}

namespace {

// Splits on '/', skips empty and "." pieces, and lets ".." drop the last segment; a ".." with
// nothing left to drop is ignored. Because the loop runs while i <= size, a trailing slash yields
// one empty piece, which is skipped. Example: "a/./../b/" gives [b].
void add_segments(std::string_view text, std::vector<std::string>& segments) {
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find('/', i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view piece = text.substr(i, j - i);
        if (piece.empty() || piece == ".") {
        } else if (piece == "..") {
            if (!segments.empty()) segments.pop_back();
        } else {
            segments.emplace_back(piece);
        }
        i = j + 1;
    }
}

}  // namespace

// A leading '/' makes the target relative to the package root; otherwise it starts under "word".
// Example: "media/image1.png" gives "word/media/image1.png", and "../media/x.png" gives
// "media/x.png".
std::string resolve_docx_target(std::string_view target) {
    std::vector<std::string> segments;
    if (!target.empty() && target[0] == '/') target.remove_prefix(1);
    else segments.push_back("word");
    size_t i = 0;
    while (i <= target.size()) {
        size_t j = target.find('/', i);
        if (j == std::string_view::npos) j = target.size();
        std::string_view piece = target.substr(i, j - i);
        std::string decoded;
        for (size_t k = 0; k < piece.size(); ++k) {
            int hi, lo;
            if (piece[k] == '%' && k + 2 < piece.size() && (hi = ast::hex_digit(piece[k + 1])) >= 0 && (lo = ast::hex_digit(piece[k + 2])) >= 0) {
                decoded += char(hi * 16 + lo);
                k += 2;
            } else {
                decoded += piece[k];
            }
        }
        // The decoded piece is used only when it is valid UTF-8, otherwise the raw piece.
        // add_segments splits the decoded text again, so a decoded '/' also separates segments.
        add_segments(unicode::is_valid_utf8(decoded) ? std::string_view(decoded) : piece, segments);
        i = j + 1;
    }
    std::string out;
    for (size_t k = 0; k < segments.size(); ++k) {
        if (k) out += '/';
        out += segments[k];
    }
    return out;
}

}  // namespace quillery::docx
