// Where a link into the document ("#...") lands, for the writers that name
// its target themselves. A browser matches the fragment against the
// document's identifiers as written first and, failing that, percent-decoded:
// a link to "#a%20b" lands on the element "a b".
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ast/tree.hpp"

namespace quillery::ast {

class LinkFragments {
public:
    LinkFragments() = default;
    explicit LinkFragments(std::span<const Block> document) : document_(document) {}
    // The identifier a link to "#fragment" goes to: the fragment as written,
    // unless it holds percent escapes, is no identifier of the document and
    // its decoded text (UTF-8) is one. The document's identifiers are
    // gathered the first time a fragment holding an escape is asked for: a
    // document without such links never pays for them. The view lives as
    // long as `fragment` and this object.
    std::string_view target(std::string_view fragment) {
        if (fragment.find('%') == std::string_view::npos) return fragment;
        return decoded_target(fragment);
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using Set = std::unordered_set<std::string, Hash, std::equal_to<>>;
    std::string_view decoded_target(std::string_view fragment);

    std::span<const Block> document_;
    std::optional<Set> ids_;
    // The fragments holding a "%" asked for so far, each with its target.
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> decoded_;
};

}  // namespace quillery::ast
