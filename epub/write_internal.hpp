// The EPUB writer's chapter and media stage, shared with the package stage.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/media.hpp"
#include "ast/tree.hpp"

namespace quillery::epub {

// One packaged image, in order of first use.
struct MediaRecord {
    std::string name;  // "media/image{n}.{ext}"
    std::string source;
    std::string bytes;
    std::string_view media_type;
};

// The packaged images, and each source's record, so a book of many distinct
// images is packaged in linear time.
struct EpubMedia {
    std::vector<MediaRecord> records;
    std::unordered_map<std::string, size_t> by_source;
};

struct RenderedChapter {
    std::string file_name;  // "ch001.xhtml"
    std::string title;
    std::string identifier;
    std::string xhtml;
};

void prepare_epub_blocks(ast::Blocks& blocks, EpubMedia& media, const ast::ResourceLookup& lookup);
std::string strip_html_comments(std::string_view text);
// Every section identifier handed out in the document.
using UsedIds = std::unordered_set<std::string>;
ast::Blocks make_sections(ast::Blocks blocks, UsedIds& used);
std::string unique_section_id(std::string base, UsedIds& used);
// The prepared blocks cut into rendered chapters (leading header, sections).
std::vector<RenderedChapter> render_chapters(ast::Blocks blocks);
// The XHTML page of chapters, navigation and title page.
std::string xhtml_page(std::string_view body_type, std::string_view body);
void escape_xml(std::string& out, std::string_view text);
// Percent-encodes what a URI may not hold (space, "#", "%", "<", "\\", ...).
std::string uri_escape(std::string_view text);

}  // namespace quillery::epub
