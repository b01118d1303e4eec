// Pieces of the HTML writer's layout pass, exposed for its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillery::html {

// Columns a character takes when lines are filled: 0 for the markers and
// zero-width joiners, 2 for wide East Asian characters and emoji, else 1.
unsigned display_width(char32_t c);
uint64_t text_width(std::string_view text);
// In place: MARK_SPACE becomes a space, MARK_SOFT_BREAK `soft_break`, and
// MARK_PRE_START is dropped.
void replace_marks(std::string& text, char soft_break);

}  // namespace quillery::html
