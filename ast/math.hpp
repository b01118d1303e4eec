// TeX math to ordinary inlines, for writers that cannot typeset math.
#pragma once

#include <optional>
#include <string_view>

#include "ast/tree.hpp"

namespace quillery::ast {

// Converts a small, fixed subset of TeX math (characters, groups, scripts,
// symbol commands, accents and font commands) into Str, Emph, Strong,
// Superscript and Subscript inlines. Anything outside that subset gives
// nothing, and the caller writes the TeX source itself. Pure and thread-safe.
std::optional<Inlines> tex_math_to_inlines(std::string_view tex);

}  // namespace quillery::ast
