// One conversion: the reader of the input format, then the writer of the
// output format. Touches no Python object and no shared state, so any
// number of conversions may run at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "ast/media.hpp"
#include "ast/result.hpp"
#include "ast/tree.hpp"
#include "html/write/write.hpp"
#include "src/errors.hpp"
#include "src/formats.hpp"

namespace quillery::src {

// Whether the input of a text format still needs its UTF-8 checked: bytes
// from a caller do; the encoding of a Python str is UTF-8 by construction.
enum class InputCheck : uint8_t { Check, KnownUtf8 };

// The output bytes (UTF-8 text for every format but docx, odt and epub).
Result<std::string, ConvertError> convert_document(std::string_view input, DocumentFormat from, DocumentFormat to,
                                                   InputCheck check = InputCheck::Check);

Result<ast::Pandoc, ConvertError> read_document(std::string_view input, DocumentFormat from,
                                                InputCheck check = InputCheck::Check);

// Package and notebook readers also return the media their document
// refers to; every other input gets an empty map.
Result<ast::DocumentWithMedia, ConvertError> read_document_with_media(std::string_view input, DocumentFormat from,
                                                                      InputCheck check = InputCheck::Check);

// `input_bytes`: the size of the input the document was read from (0 for
// none). The padded tables of the plain-text, reStructuredText and AsciiDoc
// writers take at most 200 characters for each of its bytes and 32 MiB
// besides, all together.
Result<std::string, ConvertError> write_document(const ast::Pandoc& doc, DocumentFormat to,
                                                 const ast::ResourceLookup& lookup, uint64_t input_bytes = 0);

// The JSON output of a document (compact, then one line feed), written to
// `sink` while the document is freed block by block.
void write_json_output(ast::Pandoc&& doc, ast::JsonSink& sink);

// Whether convert_to_json_as_read takes input of this format: Markdown, whose
// blocks can be written as soon as they are read.
bool json_as_read(DocumentFormat from);
// The JSON output of the document in `input` (as write_json_output writes
// it), each block written and freed as soon as it is read, so that the whole
// document is never held. The error, if any, when the input cannot be read;
// `sink` then holds part of the output at most.
std::optional<ConvertError> convert_to_json_as_read(std::string_view input, DocumentFormat from,
                                                    ast::JsonSink& sink, InputCheck check = InputCheck::Check);

// Whether convert_to_html_as_read takes input of this format (Markdown).
bool html_as_read(DocumentFormat from);
// The "html" output of the document in `input`, each top-level block
// written to `sink` and freed as soon as it is read, so that the whole
// document is never held. The error, if any, when the input cannot be read.
// `whole` is set when the text cannot be made block by block (see
// html::HtmlBlockStream): the sink's text is then to be dropped and the
// document converted whole with convert_document.
std::optional<ConvertError> convert_to_html_as_read(std::string_view input, DocumentFormat from,
                                                    html::TextSink& sink, bool& whole,
                                                    InputCheck check = InputCheck::Check);

}  // namespace quillery::src
