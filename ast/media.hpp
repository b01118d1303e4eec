// Media travelling from a package or notebook reader to a writer within one
// conversion: the reader's map of resources, and the lookup writers ask.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ast/tree.hpp"

namespace quillery::ast {

// Lets a map keyed by std::string be probed with a string_view.
struct MediaKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Resource name (an Image target exactly as the document holds it) to the
// resource's bytes. Probed by exact name only, never iterated.
using MediaMap = std::unordered_map<std::string, std::string, MediaKeyHash, std::equal_to<>>;

// What a reader that keeps media returns.
struct DocumentWithMedia {
    Pandoc document;
    MediaMap media;
};

// Given a resource name, the resource's bytes (a copy the caller owns) or
// nothing. Never fails, keeps no state between calls, reads no files and
// fetches nothing; safe to call from several threads at once.
class ResourceLookup {
public:
    virtual ~ResourceLookup() = default;
    virtual std::optional<std::string> operator()(std::string_view name) const = 0;
};

}  // namespace quillery::ast
