// Labels of ordered-list items: "3", "c", "C", "iii", "III".
#pragma once

#include <cstdint>
#include <string>

#include "ast/tree.hpp"

namespace quillery::ast {

// The bare label of item `number` in the given style (no delimiter).
std::string list_number_label(ListNumberStyle style, int64_t number);
// Roman numeral of 1..3999; empty below 1, "?" from 4000 up.
std::string roman_numeral(int64_t number, bool upper);

}  // namespace quillery::ast
