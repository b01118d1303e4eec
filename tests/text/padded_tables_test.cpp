// Padded tables of the plain-text, reStructuredText and AsciiDoc writers
// share one budget per document: a table is padded while what it takes
// fits in what is left, and a table past it is written unpadded, each
// writer in its own way. Budgets this small are out of reach of `convert`.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "asciidoc/asciidoc.hpp"
#include "ast/json.hpp"
#include "ast/layout.hpp"
#include "rst/rst.hpp"
#include "text/plain.hpp"

namespace {

using quillery::ast::PaddingBudget;
using quillery::ast::Pandoc;

std::string cell(const char* kind, const char* text) {
    return std::string(R"([["",[],[]],{"t":"AlignDefault"},1,1,[{"t":")") + kind + R"(","c":[{"t":"Str","c":")" +
           text + R"("}]}]])";
}
std::string cell(const char* text) { return cell("Plain", text); }

std::string table(int columns, const std::string& head, const std::string& body) {
    std::string specs;
    for (int i = 0; i < columns; ++i) specs += std::string(i ? "," : "") + R"([{"t":"AlignDefault"},{"t":"ColWidthDefault"}])";
    return R"({"t":"Table","c":[["",[],[]],[null,[]],[)" + specs + R"(],[["",[],[]],[[["",[],[]],[)" + head +
           R"(]]]],[[["",[],[]],0,[],[[["",[],[]],[)" + body + R"(]]]]],[["",[],[]],[]]]})";
}

// Three columns, a head row a b c and a body row of d alone: the body row
// is padded to three columns.
const std::string kShortRow = table(3, cell("a") + "," + cell("b") + "," + cell("c"), cell("d"));
// Two columns and a cell of two paragraphs: a grid.
const std::string kGrid = table(2, cell("Para", "a") + "," + cell("Para", "b"),
                                R"([["",[],[]],{"t":"AlignDefault"},1,1,[{"t":"Para","c":[{"t":"Str","c":"c"}]},)"
                                R"({"t":"Para","c":[{"t":"Str","c":"d"}]}]])");

Pandoc two_of(const std::string& table) {
    auto doc = quillery::ast::read_json(R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[)" + table + "," +
                                        table + "]}");
    EXPECT_TRUE(doc);
    return std::move(doc).value();
}

using Write = std::function<std::string(const Pandoc&, PaddingBudget)>;
const Write kPlain = [](const Pandoc& d, PaddingBudget b) { return quillery::text::document_to_plain(d, b); };
const Write kRst = [](const Pandoc& d, PaddingBudget b) { return quillery::rst::document_to_rst(d, b); };
const Write kAsciidoc = [](const Pandoc& d, PaddingBudget b) {
    return quillery::asciidoc::document_to_asciidoc(d, b);
};

struct WriterCase {
    const char* name;
    Write write;
    const std::string& table;
    std::string padded;    // the table padded
    std::string unpadded;  // the table past the budget
};

const WriterCase kWriters[] = {
    {"plain", kPlain, kShortRow, "  a   b   c\n  --- --- ---\n  d       ", "  a\n  b\n  c\n\n  d"},
    {"plain grid", kPlain, kGrid, "+---+---+\n| a | b |\n+===+===+\n| c |   |\n|   |   |\n| d |   |\n+---+---+",
     "  a\n  b\n\n  c  d"},
    {"rst", kRst, kShortRow, "= = =\na b c\n= = =\nd   \n= = =", "a\n\nb\n\nc\n\nd"},
    {"rst grid", kRst, kGrid, "+---+---+\n| a | b |\n+===+===+\n| c |   |\n|   |   |\n| d |   |\n+---+---+",
     "a\n\nb\n\nc\n\nd"},
    {"asciidoc", kAsciidoc, kShortRow, "[cols=\",,\",options=\"header\",]\n|===\n|a |b |c\n|d | |\n|===",
     "[cols=\",,\",options=\"header\",]\n|===\n|a |b |c\n|d 2+|\n|==="},
};

TEST(PaddedTables, OneBudgetForAllTablesOfADocument) {
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        const Pandoc doc = two_of(w.table);
        const std::string both = w.padded + "\n\n" + w.padded + "\n";
        const std::string first = w.padded + "\n\n" + w.unpadded + "\n";
        const std::string none = w.unpadded + "\n\n" + w.unpadded + "\n";
        // The fixed budget pads both.
        EXPECT_EQ(w.write(doc, PaddingBudget{}), both);
        EXPECT_EQ(w.write(doc, PaddingBudget::of(0)), none);
        // The least budget that pads the first table.
        uint64_t low = 0, high = 1 << 20;
        while (low < high) {
            const uint64_t mid = low + (high - low) / 2;
            if (w.write(doc, PaddingBudget::of(mid)) == none) low = mid + 1;
            else high = mid;
        }
        const uint64_t one = low;
        // What a table takes covers the text it writes padded.
        EXPECT_GE(one, w.padded.size());
        EXPECT_EQ(w.write(doc, PaddingBudget::of(one - 1)), none);
        EXPECT_EQ(w.write(doc, PaddingBudget::of(one)), first);
        // The second table finds only what the first left.
        EXPECT_EQ(w.write(doc, PaddingBudget::of(2 * one - 1)), first);
        EXPECT_EQ(w.write(doc, PaddingBudget::of(2 * one)), both);
    }
}

}  // namespace
