/*
 * Keeps notebook JSON values with each object's members sorted by key, so that lookups can
 * binary-search them. parse_json reads the text with the shared reader and then sorts every
 * object, keeping the last value of a repeated key. member and its typed variants search with
 * lower_bound, and set_member and remove_member edit an object without breaking that order. An
 * object filled with add_member must go through sort_object before any lookup. append_compact and
 * append_pretty share append_scalar and the notebook number writer, and differ only in white
 * space.
 */
#include "ipynb/json_value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "ast/shortest.hpp"

namespace quillery::ipynb::detail {
namespace {

using ast::json::BufferedMember;
using ast::json::Number;

// Compares keys only, so stable_sort keeps members with equal keys in their source order; the
// dedup loop below relies on that to keep the last one.
bool key_less(const BufferedMember& a, const BufferedMember& b) { return a.key < b.key; }

}  // namespace

void sort_object(Value& object) {
    auto& m = object.members;
    // Members built from an ordered source (attributes read from a
    // notebook, a metadata map) are in order already.
    if (std::adjacent_find(m.begin(), m.end(), [](const BufferedMember& a, const BufferedMember& b) {
            return !(a.key < b.key);
        }) == m.end())
        return;
    std::stable_sort(m.begin(), m.end(), key_less);
    // Keep the last of each run of equal keys.
    size_t out = 0;
    // Keeps a member only when the next one has a different key. After the sort, keys a1, b1, b2,
    // c skip b1 and leave a1, b2, c, with out = 3.
    for (size_t i = 0; i < m.size(); ++i) {
        if (i + 1 < m.size() && m[i + 1].key == m[i].key) continue;
        // out never passes i, so each move goes to a slot that is already done.
        if (out != i) m[out] = std::move(m[i]);
        ++out;
    }
    m.resize(out);
}

void add_member(Value& object, std::string key, Value value) {
    object.members.push_back(BufferedMember{std::move(key), std::move(value)});
}

namespace {

// Sorts every object's members by key, the last of a repeated key winning.
// Iterative: the reader bounds the depth, but the walk need not rely on it.
void sort_members(Value& root) {
    // An explicit stack instead of recursion. An object is sorted before its members' addresses
    // are pushed, so those pointers stay valid, because sorting a child later never moves its
    // parent's elements.
    std::vector<Value*> work{&root};
    while (!work.empty()) {
        Value* v = work.back();
        work.pop_back();
        if (v->kind == Kind::Sequence) {
            for (Value& item : v->items) work.push_back(&item);
        } else if (v->kind == Kind::Map) {
            sort_object(*v);
            for (BufferedMember& mm : v->members) work.push_back(&mm.value);
        }
    }
}

void append_integer(std::string& out, uint64_t magnitude, bool negative) {
    // 24 bytes hold the 20 decimal digits of the largest uint64_t.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    // The sign is written apart from the magnitude, so INT64_MIN never has to be negated as a
    // signed value.
    if (negative) out += '-';
    out.append(buf, r.ptr);
}

void append_double(std::string& out, double x) {
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    // signbit also catches negative zero, which is written "-0.0".
    if (std::signbit(x)) out += '-';
    // Zero is written "0.0" so that it reads back as a float rather than an integer.
    if (x == 0) {
        out += "0.0";
        return;
    }
    const ast::detail::ShortestDigits d = ast::detail::shortest_digits(x);
    // This is the positional window the header gives, 1e-5 up to 1e16. Outside it, the mantissa is
    // written followed by the exponent digits.
    if (d.exponent >= -5 && d.exponent <= 15) {
        ast::detail::append_positional(out, d);
        return;
    }
    ast::detail::append_mantissa_e(out, d);
    // 8 bytes hold a double's signed decimal exponent.
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, d.exponent);
    out.append(buf, r.ptr);
}

void append_scalar(std::string& out, const Value& v) {
    switch (v.kind) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += v.b ? "true" : "false"; break;
        case Kind::Unsigned:
        case Kind::Signed:
        case Kind::Float: append_number_text(out, v.number); break;
        case Kind::Text: ast::append_json_string(out, v.text); break;
        // Arrays and objects are written by the callers, never here.
        default: break;
    }
}

// Two spaces per nesting level.
void indent(std::string& out, int level) { out.append(static_cast<size_t>(level) * 2, ' '); }

}  // namespace

Result<Value, ast::JsonError> parse_json(std::string_view text) {
    auto r = ast::read_json_value(text);
    if (!r) return Err{std::move(r).error()};
    Value v = std::move(r).value();
    // Sorting happens right after reading, so every lookup on a parsed value can binary-search.
    sort_members(v);
    return v;
}

const Value* member(const Value& object, std::string_view key) {
    if (object.kind != Kind::Map) return nullptr;
    // Needs sorted members. An object built with add_member and never sorted can miss keys it
    // holds.
    auto it = std::lower_bound(object.members.begin(), object.members.end(), key,
                               [](const BufferedMember& m, std::string_view k) { return m.key < k; });
    if (it == object.members.end() || it->key != key) return nullptr;
    return &it->value;
}

const Value* object_member(const Value& object, std::string_view key) {
    const Value* v = member(object, key);
    return v && v->kind == Kind::Map ? v : nullptr;
}

const Value* array_member(const Value& object, std::string_view key) {
    const Value* v = member(object, key);
    return v && v->kind == Kind::Sequence ? v : nullptr;
}

const std::string* string_member(const Value& object, std::string_view key) {
    const Value* v = member(object, key);
    return v && v->kind == Kind::Text ? &v->text : nullptr;
}

// A null pointer gives empty text, so a member() result can be passed in unchecked. Array elements
// that are not strings are skipped.
std::string joined_text(const Value* value) {
    if (!value) return {};
    if (value->kind == Kind::Text) return value->text;
    std::string out;
    if (value->kind == Kind::Sequence) {
        // The sizes are added first so that the joined text is allocated once.
        size_t n = 0;
        for (const Value& item : value->items)
            if (item.kind == Kind::Text) n += item.text.size();
        out.reserve(n);
        for (const Value& item : value->items)
            if (item.kind == Kind::Text) out += item.text;
    }
    return out;
}

std::optional<int64_t> signed_integer(const Value& value) {
    if (value.kind == Kind::Signed) return value.number.i;
    // An unsigned value above INT64_MAX, for example 2^63, gives nullopt.
    if (value.kind == Kind::Unsigned && value.number.u <= static_cast<uint64_t>(INT64_MAX))
        return static_cast<int64_t>(value.number.u);
    return std::nullopt;
}

void append_number_text(std::string& out, const Number& n) {
    switch (n.kind) {
        case Number::Kind::Unsigned: append_integer(out, n.u, false); break;
        case Number::Kind::Signed:
            // For n.i = -5, the cast gives 2^64 - 5, and 0 minus that wraps to 5. This also works
            // for INT64_MIN, whose signed negation would overflow.
            append_integer(out, n.i < 0 ? 0 - static_cast<uint64_t>(n.i) : static_cast<uint64_t>(n.i), n.i < 0);
            break;
        case Number::Kind::Float: append_double(out, n.f); break;
    }
}

// Recursion follows the value's depth, which the JSON reader bounds (and
// the values built here add a few levels to).
void append_compact(std::string& out, const Value& v) {
    if (v.kind == Kind::Sequence) {
        out += '[';
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i) out += ',';
            append_compact(out, v.items[i]);
        }
        out += ']';
    } else if (v.kind == Kind::Map) {
        out += '{';
        for (size_t i = 0; i < v.members.size(); ++i) {
            if (i) out += ',';
            ast::append_json_string(out, v.members[i].key);
            out += ':';
            append_compact(out, v.members[i].value);
        }
        out += '}';
    } else {
        append_scalar(out, v);
    }
}

std::string compact_text(const Value& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

// level is the nesting depth of v. The closing bracket is indented to it, and elements one level
// deeper. No line break follows the value.
void append_pretty(std::string& out, const Value& v, int level) {
    if (v.kind == Kind::Sequence) {
        if (v.items.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (size_t i = 0; i < v.items.size(); ++i) {
            // The first element is preceded by a line break only, and every later one by a comma
            // and a line break.
            out += i ? ",\n" : "\n";
            indent(out, level + 1);
            append_pretty(out, v.items[i], level + 1);
        }
        out += '\n';
        indent(out, level);
        out += ']';
    } else if (v.kind == Kind::Map) {
        if (v.members.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (size_t i = 0; i < v.members.size(); ++i) {
            out += i ? ",\n" : "\n";
            indent(out, level + 1);
            ast::append_json_string(out, v.members[i].key);
            out += ": ";
            append_pretty(out, v.members[i].value, level + 1);
        }
        out += '\n';
        indent(out, level);
        out += '}';
    } else {
        append_scalar(out, v);
    }
}

Value string_value(std::string text) {
    Value v;
    v.kind = Kind::Text;
    v.text = std::move(text);
    return v;
}

Value object_value() {
    Value v;
    v.kind = Kind::Map;
    return v;
}

Value array_value() {
    Value v;
    v.kind = Kind::Sequence;
    return v;
}

Value null_value() { return Value{}; }

// Negatives are Signed and everything else is Unsigned, so 0 is Unsigned, matching the kinds
// signed_integer reads.
Value integer_value(int64_t n) {
    Value v;
    if (n < 0) {
        v.kind = Kind::Signed;
        v.number.kind = Number::Kind::Signed;
        v.number.i = n;
    } else {
        v.kind = Kind::Unsigned;
        v.number.kind = Number::Kind::Unsigned;
        v.number.u = static_cast<uint64_t>(n);
    }
    return v;
}

// Inserts at the lower_bound position, so a sorted object stays sorted. The returned reference can
// be invalidated by a later insertion into the same object.
Value& set_member(Value& object, std::string_view key, Value value) {
    auto& m = object.members;
    auto it = std::lower_bound(m.begin(), m.end(), key,
                               [](const BufferedMember& a, std::string_view k) { return a.key < k; });
    if (it != m.end() && it->key == key) {
        it->value = std::move(value);
        return it->value;
    }
    it = m.insert(it, BufferedMember{std::string(key), std::move(value)});
    return it->value;
}

// Erases at most one member; a sorted object holds each key once.
void remove_member(Value& object, std::string_view key) {
    auto& m = object.members;
    auto it = std::lower_bound(m.begin(), m.end(), key,
                               [](const BufferedMember& a, std::string_view k) { return a.key < k; });
    if (it != m.end() && it->key == key) m.erase(it);
}

}  // namespace quillery::ipynb::detail
