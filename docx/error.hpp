// The DOCX reader's and writer's error: the package error, shown with the
// format's name.
#pragma once

#include <string>

#include "package/package.hpp"

namespace quillery::docx {

using package::PackageError;

struct DocxError {
    PackageError error;
    bool operator==(const DocxError&) const = default;
    std::string display() const { return package::display_package_error(error, "docx"); }
};
inline std::string display_docx_error(const DocxError& e) { return e.display(); }

}  // namespace quillery::docx
