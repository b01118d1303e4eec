#include "package/link_targets.hpp"

#include "ast/walk.hpp"

namespace quillery::package {

LinkTargets::LinkTargets(const ast::Blocks& blocks) {
    ast::walk_tree(blocks, ast::kEveryContainer,
                   ast::EnterHooks{[](const ast::Block&) {},
                                   [&](const ast::Inline& i) {
                                       if (const auto* link = i.get_if<ast::Link>())
                                           if (link->target.url.starts_with('#')) ids_.insert(link->target.url.substr(1));
                                   }});
}

bool LinkTargets::claim(std::string_view identifier) {
    if (identifier.empty() || ids_.empty()) return false;
    const auto it = ids_.find(identifier);
    if (it == ids_.end()) return false;
    ids_.erase(it);
    return true;
}

}  // namespace quillery::package
