// The identifiers a document's internal links point at, for the package
// writers, which mark only those places as bookmarks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "ast/fragments.hpp"
#include "ast/tree.hpp"

namespace quillery::package {

// The identifier every link whose URL starts with "#" goes to (document
// metadata aside), each until the first element bearing it claims it; none
// for a document without such links.
class LinkTargets {
public:
    LinkTargets() = default;
    explicit LinkTargets(const ast::Blocks& blocks);
    bool empty() const { return ids_.empty(); }
    // Whether a link points at the identifier and nothing claimed it yet;
    // it is claimed from now on.
    bool claim(std::string_view identifier);
    // The URL of a link into the document ("#" and a fragment) as written:
    // "#" and the identifier it goes to. "#a%20b" goes to the element "a b",
    // as in a browser, where none is "a%20b" itself.
    std::string link_url(std::string_view url);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> ids_;
    ast::LinkFragments fragments_;
};

}  // namespace quillery::package
