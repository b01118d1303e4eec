#include "ast/json.hpp"

namespace quillery::ast {

std::string JsonError::display() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Result<Pandoc, JsonError> read_json(std::string_view) {
    return Err(JsonError{"JSON reading is not available yet", 1, 0});
}

}  // namespace quillery::ast
