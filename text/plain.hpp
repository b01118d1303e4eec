// Plain text: the writer of readable text without markup (lists with "- "
// bullets or numbers, indented quotes and code, notes collected at the end,
// simple, multiline and grid tables).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ast/layout.hpp"
#include "ast/tree.hpp"

namespace quillery::text {

// The text for the output format "plain": no line filling, soft breaks as
// spaces. Never fails; an empty document gives "". `budget`: what its
// padded tables may take together.
std::string document_to_plain(const ast::Pandoc& doc, ast::PaddingBudget budget = {});
// The text of a block list: paragraphs filled to `columns` when given, soft
// breaks kept as line breaks in unfilled paragraphs when `preserve_breaks`.
std::string write_plain(const ast::Blocks& blocks, std::optional<uint64_t> columns, bool preserve_breaks,
                        ast::PaddingBudget budget = {});

}  // namespace quillery::text
