// The EPUB writer's chapter and media stage, shared with the package stage.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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
    // Lookups made before the blocks are prepared (nothing when the image
    // cannot be packaged), so no source is fetched twice.
    std::unordered_map<std::string, std::optional<std::string>> fetched;
    // Internal ("#") links met while preparing blocks.
    size_t internal_links = 0;
    // Identifiers met while preparing blocks (top-level headers' aside,
    // which their sections replace).
    size_t identifiers = 0;
};

struct RenderedChapter {
    std::string file_name;  // "ch001.xhtml"
    std::string title;
    std::string identifier;
    std::string xhtml;
};

// The plain text of inlines: texts of Str, Code and Math, a space for each
// Space and break, the contents of containers, nothing for raw inlines and
// notes.
void stringify_inlines(const ast::Inlines& inlines, std::string& out);
void prepare_epub_blocks(ast::Blocks& blocks, EpubMedia& media, const ast::ResourceLookup& lookup);
std::string strip_html_comments(std::string_view text);
// Every section identifier handed out in the document, and for each base
// the first suffix not yet tried: the suffixes below it are all taken, and
// the set only grows, so no base counts from 1 again.
struct UsedIds {
    std::unordered_set<std::string> ids;
    std::unordered_map<std::string, uint64_t> next_suffix;
};
std::string unique_section_id(std::string base, UsedIds& used);
// Where a link goes: the chapter and the identifier as written out; `exact`
// when the key is an identifier as the document has it (not only as
// written out), which a link names before any other.
struct LinkTarget {
    size_t chapter = 0;
    std::string id;
    bool exact = false;
};
// Where the chapters start among the top-level blocks, each one's file
// name, title and identifier, the section identifier of every top-level
// header (the leading one first) with its chapter, and where each
// identifier a link may name lives.
struct ChapterPlan {
    std::vector<RenderedChapter> chapters;  // no XHTML yet
    std::vector<size_t> starts;             // first top-level block of each chapter
    bool leading_header = false;            // an empty level-1 header goes in front
    UsedIds section_ids;
    std::vector<const std::string*> header_ids;  // into section_ids, in order
    std::vector<size_t> first_header;            // each chapter's first in header_ids
    // For each chapter, once asked: whether it holds notes, and code blocks
    // that may be numbered (the names the HTML writer gives them).
    struct Names {
        bool notes = false, code = false;
    };
    std::vector<std::optional<Names>> names;
    std::unordered_map<std::string, LinkTarget> where;
};
ChapterPlan plan_chapters(const ast::Blocks& blocks);
// Fills `where` (a walk of the whole tree).
void index_identifiers(const ast::Blocks& blocks, ChapterPlan& plan, EpubMedia& media,
                       const ast::ResourceLookup& lookup);
// Wraps the top-level headers into sections, each sectioned header taking
// the next identifier of `ids` (the plan's, advanced past those used).
using SectionIds = std::span<const std::string* const>;
ast::Blocks make_sections(ast::Blocks blocks, SectionIds& ids);
// The blocks prepared and cut into rendered chapters (leading header,
// sections, links across chapters).
std::vector<RenderedChapter> render_chapters(const ast::Blocks& blocks, EpubMedia& media,
                                             const ast::ResourceLookup& lookup);
// Where a link inside a packaged SVG image goes, as written in the image
// (under media/): none where the link gives way to its content.
using SvgLinkTarget = std::function<std::optional<std::string>(std::string_view url)>;
// The image with its links so written, each link that stays with a title;
// none when nothing changes or the image is not well-formed XML.
std::optional<std::string> svg_with_book_links(std::string_view svg, const SvgLinkTarget& target);
// The XHTML page of chapters, navigation and title page.
std::string xhtml_page(std::string_view body_type, std::string_view body);
void escape_xml(std::string& out, std::string_view text);
// The URL with what no URI may hold percent-encoded: controls, space,
// " < > \\ ^ ` { | } and DEL, "[" and "]" outside the host, any "#" after the
// first, and a "%" that starts no escape. Everything else stays as written,
// escapes and non-ASCII letters included.
std::string uri_escape(std::string_view url);
// Identifiers are XML names without a colon, or readers refuse the chapter:
// a character no name may hold becomes "_", and "_" goes in front of a
// first character no name may start with ("my id" is "my_id", "1" is "_1").
bool is_xml_id(std::string_view id);
std::string xml_id(std::string_view id);

}  // namespace quillery::epub
