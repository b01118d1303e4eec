/*
 * Builds documents around a block list, and reads the identifier out of a code block's, table's or
 * figure's attributes.
 */
#include "ast/tree.hpp"

namespace quillery::ast {

Pandoc document_from_blocks(Blocks blocks) {
    Pandoc doc;
    doc.api_version = {1, 23, 1};
    doc.blocks = std::move(blocks);
    return doc;
}

Pandoc empty_document() { return document_from_blocks({}); }

const std::string* own_identifier(const Block& b) {
    switch (b.kind()) {
        // The pointer is into the block's own boxed record, so it stays valid only while that
        // block lives.
        case BlockKind::CodeBlock: return &b.as<CodeBlock>().attr.identifier;
        case BlockKind::Table: return &b.as<Table>().attr.identifier;
        case BlockKind::Figure: return &b.as<Figure>().attr.identifier;
        default: return nullptr;
    }
}

}  // namespace quillery::ast
