// Shortest round-trip decimal digits of a double, shared by the JSON and
// Debug number forms.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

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

// Appends the digits in positional notation with at least one digit after
// the point: 0.5, 100.0, 0.0001.
inline void append_positional(std::string& out, const ShortestDigits& d) {
    const int n = d.count, e = d.exponent;
    if (e >= n - 1) {
        out.append(d.digits, n);
        out.append(static_cast<size_t>(e - n + 1), '0');
        out += ".0";
    } else if (e >= 0) {
        out.append(d.digits, e + 1);
        out += '.';
        out.append(d.digits + e + 1, n - e - 1);
    } else {
        out += "0.";
        out.append(static_cast<size_t>(-e - 1), '0');
        out.append(d.digits, n);
    }
}

// Appends the mantissa of the exponential notation ("1", "1.5") and the "e";
// the caller writes the exponent in its own form.
inline void append_mantissa_e(std::string& out, const ShortestDigits& d) {
    out += d.digits[0];
    if (d.count > 1) {
        out += '.';
        out.append(d.digits + 1, d.count - 1);
    }
    out += 'e';
}

}  // namespace quillery::ast::detail
