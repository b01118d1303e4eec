// The ODT writer: a document becomes a reproducible OpenDocument text
// package (manifest, content with automatic styles, fixed styles, and the
// pictures the resource lookup finds). The same document gives the same bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ast/media.hpp"
#include "ast/result.hpp"
#include "ast/tree.hpp"
#include "odt/read.hpp"

namespace quillery::odt {

// With a reference document, its styles.xml replaces the built-in styles.
Result<std::string, OdtError> write_odt(const ast::Pandoc& doc, const ast::ResourceLookup& resources,
                                        std::optional<std::string_view> reference = std::nullopt);
// What the conversion front end calls.
Result<std::string, OdtError> write_odt_entry(const ast::Pandoc& doc, const ast::ResourceLookup& resources);

}  // namespace quillery::odt
