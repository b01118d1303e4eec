// The resource lookups handed to the package and notebook writers, and
// `data:` URI decoding. Nothing here reads files or the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ast/media.hpp"

namespace quillery::src {

// The bytes a `data:` URI holds (base64 when its last header parameter is
// "base64" in any case, percent escapes otherwise), or nothing when the
// name is not a well-formed `data:` URI.
std::optional<std::string> decode_data_uri(std::string_view name);

// Knows no resource.
class NoMediaLookup final : public ast::ResourceLookup {
public:
    std::optional<std::string> operator()(std::string_view) const override { return std::nullopt; }
};

// A copy of the map entry under exactly that name.
class MediaMapLookup final : public ast::ResourceLookup {
public:
    explicit MediaMapLookup(const ast::MediaMap& media) : media_(media) {}
    std::optional<std::string> operator()(std::string_view name) const override;

private:
    const ast::MediaMap& media_;
};

// Decodes `data:` URIs; asks `next` for every other name, and for a
// malformed `data:` URI.
class DataUriThenLookup final : public ast::ResourceLookup {
public:
    explicit DataUriThenLookup(const ast::ResourceLookup& next) : next_(next) {}
    std::optional<std::string> operator()(std::string_view name) const override;

private:
    const ast::ResourceLookup& next_;
};

}  // namespace quillery::src
