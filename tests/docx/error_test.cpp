/*
 * Checks the message display_docx_error gives for a DOCX error wrapping a package error: a missing
 * part is named as it is, and an archive failure keeps its inner message after a zip note.
 */
#include "docx/error.hpp"

#include <gtest/gtest.h>

namespace {

using quillery::docx::DocxError;
using quillery::docx::display_docx_error;
using quillery::package::PackageError;

TEST(DocxError, ShowsThePackageErrorAsDocx) {
    EXPECT_EQ(display_docx_error(DocxError{{PackageError::MissingPart{"body"}}}), "missing required part: body");
    EXPECT_EQ(display_docx_error(DocxError{{PackageError::Archive{"invalid Zip archive: x"}}}),
              "not a readable docx (zip) archive: invalid Zip archive: x");
}

}  // namespace
