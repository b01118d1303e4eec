// The document of the fuzz targets whose input is the JSON form: read once
// and, when the target is done with it, taken apart without recursion (see
// free_tree.hpp), since a tree freed by its own destructors leaves the
// sanitizer a new stack to keep for nearly every node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ast/json.hpp"
#include "fuzz/free_tree.hpp"

namespace quillery::fuzz {

class JsonInput {
public:
    JsonInput(const uint8_t* data, size_t size)
        : read_(ast::read_json(std::string_view(reinterpret_cast<const char*>(data), size))) {}
    JsonInput(const JsonInput&) = delete;
    JsonInput& operator=(const JsonInput&) = delete;
    ~JsonInput() {
        if (read_) free_tree(std::move(read_.value().blocks));
    }

    // Whether the input is a document.
    explicit operator bool() const { return static_cast<bool>(read_); }
    const ast::Pandoc& document() const { return read_.value(); }

private:
    decltype(ast::read_json(std::string_view())) read_;
};

}  // namespace quillery::fuzz
