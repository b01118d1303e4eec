// The JSON value model of notebooks: the shared scanner's in-memory value,
// with every object's members kept in byte order of their keys (a repeated
// key keeping its last value), the notebook number text, and the compact
// and pretty text layouts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "ast/json_scan.hpp"

namespace quillery::ipynb::detail {

using Value = ast::json::BufferedValue;
using Kind = Value::Kind;

// One whole JSON text read into a value with sorted members, or the
// reader's message (with its position).
Result<Value, ast::JsonError> parse_json(std::string_view text);

// The value of member `key` of an object, or null when the value is not an
// object or has no such member.
const Value* member(const Value& object, std::string_view key);
// The member of that name when it is an object (array, string).
const Value* object_member(const Value& object, std::string_view key);
const Value* array_member(const Value& object, std::string_view key);
const std::string* string_member(const Value& object, std::string_view key);

// A string's text; an array's string elements joined; otherwise empty.
std::string joined_text(const Value* value);

// An integer value that fits a signed 64-bit integer.
std::optional<int64_t> signed_integer(const Value& value);

// Numbers as notebooks write them: integers in decimal; doubles in the
// shortest form that reads back, positional ("0.5", "100.0") from 1e-5 up
// to 1e16, otherwise "1e16", "1.5e-7"; zero as "0.0"; not finite as "null".
void append_number_text(std::string& out, const ast::json::Number& number);

// No white space at all.
void append_compact(std::string& out, const Value& value);
std::string compact_text(const Value& value);
// Two-space indentation, ": " after keys, "{}" and "[]" for empty ones.
void append_pretty(std::string& out, const Value& value, int level);

// Building values.
Value string_value(std::string text);
Value object_value();
Value array_value();
Value null_value();
Value integer_value(int64_t n);
// Sets member `key` of an object, replacing an existing one.
Value& set_member(Value& object, std::string_view key, Value value);
// Appends a member without ordering; sort_object then puts an object built
// this way in key order, the last of a repeated key winning.
void add_member(Value& object, std::string key, Value value);
void sort_object(Value& object);
// Removes member `key` when present.
void remove_member(Value& object, std::string_view key);

}  // namespace quillery::ipynb::detail
