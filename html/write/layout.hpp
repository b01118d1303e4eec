// Pieces of the HTML writer's layout pass, exposed for its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ast/layout.hpp"

namespace quillery::html {

// Columns a character takes when lines are filled (shared with the text
// writers).
using ast::display_width;
using ast::text_width;
// In place: MARK_SPACE becomes a space, MARK_SOFT_BREAK `soft_break`, and
// MARK_PRE_START is dropped.
void replace_marks(std::string& text, char soft_break);

}  // namespace quillery::html
