/*
 * Checks list_number_label against a table of styles and numbers, reaching the int64 extremes in
 * each style branch.
 */
#include <gtest/gtest.h>

#include <climits>

#include "ast/labels.hpp"

using quillery::ast::ListNumberStyle;
using quillery::ast::list_number_label;

struct LabelCase {
    ListNumberStyle style;
    int64_t number;
    const char* label;
};

TEST(ListNumberLabel, Table) {
    // Decimal-like styles print the signed value in full. Roman styles give an empty label below 1
    // and ? above 3999. Alphabetic styles cycle through 26 letters starting from 1, so 27 and 53
    // give a, and any number below 1 also gives a.
    const LabelCase cases[] = {
        {ListNumberStyle::Decimal, 7, "7"},
        {ListNumberStyle::Decimal, -3, "-3"},
        {ListNumberStyle::Decimal, 0, "0"},
        {ListNumberStyle::DefaultStyle, 12, "12"},
        {ListNumberStyle::Example, 5, "5"},
        {ListNumberStyle::Decimal, INT64_MAX, "9223372036854775807"},
        {ListNumberStyle::Decimal, INT64_MIN, "-9223372036854775808"},
        {ListNumberStyle::LowerRoman, 1994, "mcmxciv"},
        {ListNumberStyle::UpperRoman, 3999, "MMMCMXCIX"},
        {ListNumberStyle::UpperRoman, 4000, "?"},
        {ListNumberStyle::LowerRoman, INT64_MAX, "?"},
        {ListNumberStyle::LowerRoman, 0, ""},
        {ListNumberStyle::LowerRoman, -5, ""},
        {ListNumberStyle::LowerRoman, INT64_MIN, ""},
        {ListNumberStyle::LowerRoman, 4, "iv"},
        {ListNumberStyle::LowerAlpha, 1, "a"},
        {ListNumberStyle::LowerAlpha, 3, "c"},
        {ListNumberStyle::LowerAlpha, 26, "z"},
        {ListNumberStyle::LowerAlpha, 27, "a"},
        {ListNumberStyle::LowerAlpha, 53, "a"},
        {ListNumberStyle::LowerAlpha, 0, "a"},
        {ListNumberStyle::LowerAlpha, -1, "a"},
        {ListNumberStyle::LowerAlpha, INT64_MIN, "a"},
        {ListNumberStyle::LowerAlpha, INT64_MAX, "g"},  // (2^63 - 2) mod 26 = 6
        {ListNumberStyle::UpperAlpha, 28, "B"},
    };
    for (const auto& c : cases) {
        // The style is printed as its integer value so the failing row can be named.
        EXPECT_EQ(list_number_label(c.style, c.number), c.label)
            << "style " << static_cast<int>(c.style) << " number " << c.number;
    }
}
