// What nbformat's schema (4.5) asks of the values the notebook writer takes
// from the document: cell and output types, prompt numbers, and the cell
// and notebook metadata members the schema names. A value that breaks it is
// left out or put right, so that every notebook written validates.
#pragma once

#include <string_view>

#include "ast/tree.hpp"
#include "ipynb/json_value.hpp"

namespace quillery::ipynb::detail {

// "markdown", "code" or "raw"; any other type is written as a Markdown
// cell, as the reader reads it.
std::string_view schema_cell_type(std::string_view type);
// "stream", "error", "execute_result" or "display_data"; any other type is
// a "display_data" output, whose members it was written with.
std::string_view schema_output_type(std::string_view type);
// A non-negative integer, or null.
Value schema_prompt_number(Value value);
// "name" a non-empty line, "tags" unique texts without commas, "jupyter" an
// object; in code cells "collapsed" a boolean, "scrolled" a boolean or
// "auto", "execution" an object of texts.
void repair_cell_metadata(Value& metadata, std::string_view cell_type);
// "kernelspec" an object with the texts "name" and "display_name" (the
// name shown when it has none),
// "language_info" one with the text "name" (and texts or an object where
// it names them), "orig_nbformat" an integer from 1, "title" a text,
// "authors" an array. Members the schema types as texts take the text of
// their `jupyter` entry when it is one, so that a title "2024" stays a text.
void repair_notebook_metadata(Value& metadata, const ast::MetaMap& jupyter);

}  // namespace quillery::ipynb::detail
