// Format names as callers write them, the codes the dispatch selects by,
// and the names shown in messages and lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/result.hpp"

namespace quillery::src {

enum class DocumentFormat : uint8_t {
    CommonMark = 0,
    Gfm = 1,
    PandocMarkdown = 2,
    Html = 3,
    Docx = 4,
    Odt = 5,
    Epub = 6,
    Ipynb = 7,
    Latex = 8,
    Rst = 9,
    AsciiDoc = 10,
    Json = 11,
    Plain = 12,
};

inline constexpr int kFormatCount = 13;

// Every name of the public name lists, in the order they are listed.
inline constexpr std::string_view known_format_names[] = {
    "markdown", "commonmark", "gfm", "pandoc_markdown", "html", "docx", "odt",
    "epub", "ipynb", "latex", "rst", "asciidoc", "json", "plain",
};

// The code a name selects (ASCII letters compared without case, nothing
// else loosened), or nothing for an empty or unknown name.
std::optional<DocumentFormat> parse_format_name(std::string_view name);

// The name shown for a code in messages: "markdown" for CommonMark.
std::string_view display_format(DocumentFormat format);

// False for the write-only formats (latex, rst, asciidoc, plain).
bool can_read(DocumentFormat format);

// docx, odt and epub: their output is binary, every other output is text.
bool is_binary_output(DocumentFormat format);

// The 14 names of `known_format_names` that resolve, in table order.
std::vector<std::string> collect_known_format_names();
// The 10 of them that can be read.
std::vector<std::string> collect_readable_format_names();

// The name between double quotation marks with quotation marks,
// backslashes, control, invisible and combining characters escaped, so a
// message shows exactly what the caller passed.
std::string quote_name(std::string_view name);

// The code of a name, or the unknown-format message naming `role`
// ("input" or "output").
Result<DocumentFormat, std::string> resolve_format_argument(std::string_view name, std::string_view role);

}  // namespace quillery::src
