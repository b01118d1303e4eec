/*
 * Turns ordered-list item positions into printed labels. list_item_label adds the list's start to
 * the zero-based index, saturating at INT64_MAX, and list_number_label writes that number as
 * decimal, Roman or a single letter. The chosen delimiter then wraps the label. Roman digits come
 * from a greedy walk over a descending value table.
 */
#include "ast/labels.hpp"

#include <algorithm>
#include <charconv>

namespace quillery::ast {

namespace {

struct RomanEntry {
    int value;
    const char* text;
};
// Entries descend with subtractive pairs placed before the smaller values, so the greedy loop
// gives 1994 as m, cm, xc, iv: "mcmxciv".
constexpr RomanEntry kRomanNumeralTable[] = {
    {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
    {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},   {4, "iv"},   {1, "i"},
};

// One letter, cycling every 26 numbers: 1 gives the first letter, and 27 gives it again. Values
// below 1 give the first letter too.
std::string alpha(int64_t number, char first) {
    // Computed on the unsigned range so that no value overflows.
    int offset = number < 1 ? 0 : static_cast<int>((static_cast<uint64_t>(number) - 1) % 26);
    return std::string(1, static_cast<char>(first + offset));
}

}  // namespace

std::string roman_numeral(int64_t number, bool upper) {
    std::string out;
    if (number < 1) return out;
    if (number >= 4000) return "?";
    for (const auto& e : kRomanNumeralTable) {
        while (number >= e.value) {
            out += e.text;
            number -= e.value;
        }
    }
    if (upper) {
        // Shifting by 'A' - 'a' works because the table holds only lowercase ASCII letters.
        for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string list_number_label(ListNumberStyle style, int64_t number) {
    switch (style) {
        case ListNumberStyle::LowerRoman: return roman_numeral(number, false);
        case ListNumberStyle::UpperRoman: return roman_numeral(number, true);
        case ListNumberStyle::LowerAlpha: return alpha(number, 'a');
        case ListNumberStyle::UpperAlpha: return alpha(number, 'A');
        case ListNumberStyle::DefaultStyle:
        case ListNumberStyle::Example:
        case ListNumberStyle::Decimal: break;
    }
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, number);  // the whole int64 range, INT64_MIN included
    return std::string(buf, r.ptr);
}

std::string list_item_label(const ListAttributes& attributes, size_t index) {
    const int64_t i = static_cast<int64_t>(std::min<size_t>(index, INT64_MAX));
    // With start 3 and index 2 the number is 5, labelled "e" in LowerAlpha. A negative start adds
    // without overflow because i is never negative.
    const int64_t number = attributes.start > INT64_MAX - i ? INT64_MAX : attributes.start + i;
    const std::string label = list_number_label(attributes.style, number);
    switch (attributes.delim) {
        case ListNumberDelim::OneParen: return label + ")";
        case ListNumberDelim::TwoParens: return "(" + label + ")";
        case ListNumberDelim::DefaultDelim:
        case ListNumberDelim::Period: break;
    }
    // DefaultDelim and Period both fall through to a trailing period.
    return label + ".";
}

}  // namespace quillery::ast
