// Making separate XHTML chapters live in one block list: identifiers
// prefixed per chapter, links redirected, footnote asides turned into notes,
// image sources made relative to the package document's folder.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "ast/media.hpp"
#include "ast/tree.hpp"
#include "zip/zip.hpp"

namespace quillery::epub {

using NoteMap = std::map<std::string, ast::Blocks, std::less<>>;

std::string chapter_prefix(std::string_view href);
std::string join_package_path(std::string_view folder, std::string_view href);
bool is_absolute_url(std::string_view text);
NoteMap extract_footnote_asides(std::string_view text);
void footnote_refs_to_notes(ast::Blocks& blocks, const NoteMap& notes);
void remove_footnote_back_links(ast::Blocks& blocks);
void remove_footnotes_sections(ast::Blocks& blocks);
void remove_title_page_sections(ast::Blocks& blocks);
void prefix_chapter_identifiers(ast::Blocks& blocks, std::string_view prefix);
void resolve_chapter_image_paths(ast::Blocks& blocks, std::string_view chapter_folder);
void prefix_internal_links(ast::Blocks& blocks, std::string_view prefix);
std::vector<std::string> collect_epub_image_sources(ast::Blocks& blocks);

}  // namespace quillery::epub
