// The Debug text form: a one-line dump of tree values in a fixed notation.
// The EPUB writer derives its package identifier from debug_blocks, so every
// byte counts.
#pragma once

#include <string>
#include <string_view>

#include "ast/tree.hpp"

namespace quillery::ast {

// Each appends the dump of one value to `out`.
void debug_block(std::string& out, const Block& b);
void debug_inline(std::string& out, const Inline& i);
void debug_meta_value(std::string& out, const MetaValue& v);
void debug_attr(std::string& out, const Attr& a);
void debug_target(std::string& out, const Target& t);
void debug_list_attributes(std::string& out, const ListAttributes& la);
void debug_caption(std::string& out, const Caption& c);
void debug_table(std::string& out, const Table& t);
void debug_table_head(std::string& out, const TableHead& h);
void debug_table_body(std::string& out, const TableBody& b);
void debug_table_foot(std::string& out, const TableFoot& f);
void debug_row(std::string& out, const Row& r);
void debug_cell(std::string& out, const Cell& c);
void debug_col_spec(std::string& out, const ColSpec& c);
void debug_col_width(std::string& out, const ColWidth& w);
void debug_citation(std::string& out, const Citation& c);
void debug_format(std::string& out, const Format& f);
// A text in double quotes with the form's escapes.
void debug_string(std::string& out, std::string_view text);
// A double: NaN, inf, -0.0, 0.5, 1e16, 1.5e-5.
void debug_double(std::string& out, double value);

// The form's entry: "[" the blocks separated by ", " "]".
std::string debug_blocks(const Blocks& blocks);

}  // namespace quillery::ast
