// The ODT reader: an OpenDocument text package becomes a document tree,
// with the bytes of the pictures it shows when the output embeds them.
#pragma once

#include <string>
#include <string_view>

#include "ast/media.hpp"
#include "ast/result.hpp"
#include "ast/tree.hpp"
#include "package/package.hpp"

namespace quillery::odt {

// The ODT reader's and writer's error (the package readers' four kinds).
struct OdtError {
    package::PackageError error;
    bool operator==(const OdtError&) const = default;
    std::string display() const { return package::display_package_error(error, "odt"); }
};
inline std::string display_odt_error(const OdtError& e) { return e.display(); }

Result<ast::DocumentWithMedia, OdtError> read_odt(std::string_view package, bool keep_media);
Result<ast::DocumentWithMedia, OdtError> read_odt_with_media(std::string_view package);
Result<ast::Pandoc, OdtError> read_odt_without_media(std::string_view package);

}  // namespace quillery::odt
