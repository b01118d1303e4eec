#include "ast/tree.hpp"

namespace quillery::ast {

Pandoc document_from_blocks(Blocks blocks) {
    Pandoc doc;
    doc.api_version = {1, 23, 1};
    doc.blocks = std::move(blocks);
    return doc;
}

Pandoc empty_document() { return document_from_blocks({}); }

}  // namespace quillery::ast
