#include "package/link_targets.hpp"

#include "ast/walk.hpp"

namespace quillery::package {

std::unordered_set<std::string> internal_link_targets(const ast::Blocks& blocks) {
    std::unordered_set<std::string> out;
    ast::walk_tree(blocks, ast::kEveryContainer,
                   ast::EnterHooks{[](const ast::Block&) {},
                                   [&](const ast::Inline& i) {
                                       if (const auto* link = i.get_if<ast::Link>())
                                           if (link->target.url.starts_with('#')) out.insert(link->target.url.substr(1));
                                   }});
    return out;
}

}  // namespace quillery::package
