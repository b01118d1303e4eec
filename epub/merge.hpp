// Making separate XHTML chapters live in one block list: identifiers
// prefixed per chapter, links redirected, footnote asides turned into notes,
// image sources made relative to the package document's folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ast/media.hpp"
#include "ast/tree.hpp"
#include "zip/zip.hpp"

namespace quillery::epub {

// A footnote aside's blocks; once a second citation asks for them, the
// nodes a copy holds (counted once) and that the first citation took them.
struct FootnoteBody {
    ast::Blocks blocks;
    bool cited = false;
    std::optional<uint64_t> nodes;
};
using NoteMap = std::map<std::string, FootnoteBody, std::less<>>;

// What the merged book may hold: the archive's declared content, and then
// every byte merging adds that the archive does not hold (a chapter read
// again, the chapter's prefix on its identifiers and internal links, its
// folder on image paths), within the archive's budget. Once a charge does
// not fit, nothing more is charged or changed and the read fails.
struct BookBudget {
    uint64_t used = 0;
    uint64_t limit = 0;
    bool exceeded = false;
    bool charge(uint64_t bytes) {
        if (exceeded || bytes > limit - used) {
            if (!exceeded) used = bytes > UINT64_MAX - used ? UINT64_MAX : used + bytes;
            exceeded = true;
            return false;
        }
        used += bytes;
        return true;
    }
};

std::string chapter_prefix(std::string_view href);
std::string join_package_path(std::string_view folder, std::string_view href);
bool is_absolute_url(std::string_view text);
NoteMap extract_footnote_asides(std::string_view text);
// Every citation after a note's first is charged the note's nodes against
// `copy_allowance`; once it cannot pay, the citation stays a link.
void footnote_refs_to_notes(ast::Blocks& blocks, NoteMap& notes, uint64_t& copy_allowance);
void remove_footnote_back_links(ast::Blocks& blocks);
void remove_footnotes_sections(ast::Blocks& blocks);
void remove_title_page_sections(ast::Blocks& blocks);
void prefix_chapter_identifiers(ast::Blocks& blocks, std::string_view prefix, BookBudget& budget);
void resolve_chapter_image_paths(ast::Blocks& blocks, std::string_view chapter_folder, BookBudget& budget);
void prefix_internal_links(ast::Blocks& blocks, std::string_view prefix, BookBudget& budget);
std::vector<std::string> collect_epub_image_sources(ast::Blocks& blocks);
// What a copy of the blocks adds to the book: 32 bytes a block, 24 an
// inline, 24 each list of children, 64 a table row and 128 a cell, and the
// bytes of every text, attribute, URL and title (notes' blocks included, as
// writers repeat them).
uint64_t copy_cost(std::span<const ast::Block> blocks);

}  // namespace quillery::epub
