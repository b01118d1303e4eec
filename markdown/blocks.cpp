#include "markdown/parser.hpp"
#include "markdown/arena.hpp"

namespace quillery::markdown {

Tree::Tree() = default;
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;
Tree::~Tree() = default;
size_t Tree::arena_bytes() const { return arena_ ? arena_->bytes() : 0; }

Tree parse(std::string_view, const ParseOptions&) {
    Tree t;
    t.arena_ = std::make_unique<Arena>();
    t.root_ = t.arena_->make<Node>();
    t.root_->start_line = 1;
    t.root_->start_column = 1;
    return t;
}

}  // namespace quillery::markdown
