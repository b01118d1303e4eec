// The JSON document form: writing and reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ast/result.hpp"
#include "ast/tree.hpp"

namespace quillery::ast {

// A JSON reader failure, with the 1-based line and column where it was found.
struct JsonError {
    std::string message;
    uint64_t line = 0;
    uint64_t column = 0;
    // The text the caller sees.
    std::string display() const;
};

Result<Pandoc, JsonError> read_json(std::string_view bytes);
std::string write_json(const Pandoc& doc);

}  // namespace quillery::ast
