// Shortest round-trip decimal digits of a double, shared by the JSON and
// Debug number forms.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quillery::ast::detail {

struct ShortestDigits {
    char digits[24];  // d1..dn, no point, no trailing zeros
    int count = 0;    // n
    int exponent = 0; // decimal exponent of d1
};

// `value` must be finite and non-zero; its sign is ignored.
inline ShortestDigits shortest_digits(double value) {
    ShortestDigits r;
    char buf[40];
    // Scientific form without precision is the shortest round-trip form:
    // "d[.ddd]e[+-]xx".
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    while (p < end && *p != 'e') {
        if (*p != '.') r.digits[r.count++] = *p;
        ++p;
    }
    while (r.count > 1 && r.digits[r.count - 1] == '0') --r.count;
    if (p < end) {
        ++p;
        bool neg = false;
        if (*p == '-') { neg = true; ++p; } else if (*p == '+') { ++p; }
        int e = 0;
        for (; p < end; ++p) e = e * 10 + (*p - '0');
        r.exponent = neg ? -e : e;
    }
    return r;
}

}  // namespace quillery::ast::detail
