// Labels of ordered-list items: "3", "c", "C", "iii", "III".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ast/tree.hpp"

namespace quillery::ast {

// The bare label of item `number` in the given style (no delimiter).
std::string list_number_label(ListNumberStyle style, int64_t number);
// The label of item `index` (from 0) of a list with these attributes, its
// delimiter around it: "3.", "c)", "(iii)". Numbers past the largest value
// stay at it.
std::string list_item_label(const ListAttributes& attributes, size_t index);
// Roman numeral of 1..3999; empty below 1, "?" from 4000 up.
std::string roman_numeral(int64_t number, bool upper);

}  // namespace quillery::ast
