// The run writer and its word test: what a writer's fast path appends is
// exactly the word, or nothing, at every length around the sixteen-byte
// loads and at every position of a byte to look at.
#include <gtest/gtest.h>

#include <string>

#include "ast/run_writer.hpp"
#include "ast/tree.hpp"

namespace {

using quillery::ast::ByteRange;
using quillery::ast::CompactString;
using quillery::ast::RunWriter;

// Inclusive byte ranges given to put_if_clean: a word holding any byte inside them is refused by
// the fast path. Every range of kFew lies within kMany.
constexpr ByteRange kFew[] = {{0, 1}, {'*', '*'}, {'\\', '`'}, {'|', '|'}};
constexpr ByteRange kMany[] = {{0, 1}, {'&', '&'}, {'*', '+'}, {'<', '>'}, {'[', '`'}, {'{', '|'}};

bool looked_at(char c, bool many) {
    // Bytes are compared as unsigned, so bytes of 0x80 and above, such as those of a multi-byte
    // character, fall outside every range.
    const auto b = static_cast<unsigned char>(c);
    for (const ByteRange r : kFew)
        if (!many && b >= r.lo && b <= r.hi) return true;
    for (const ByteRange r : kMany)
        if (many && b >= r.lo && b <= r.hi) return true;
    return false;
}

// Text is std::string or CompactString, so both overloads are checked, and the word must be
// written exactly when none of its bytes is looked at. The prefix and the trailing '#' show that a
// refused word leaves no partial bytes and the text around it intact; finish() makes out whole
// before it is compared.
template <class Text>
void check_word(const Text& word, std::string_view as_written, bool many) {
    bool expect = true;
    for (char c : as_written) expect = expect && !looked_at(c, many);
    std::string out = "before|";
    RunWriter w(out);
    const bool put = many ? quillery::ast::put_if_clean(w, word, kMany) : quillery::ast::put_if_clean(w, word, kFew);
    w.put('#');
    w.finish();
    EXPECT_EQ(put, expect);
    EXPECT_EQ(out, "before|" + (put ? std::string(as_written) : std::string()) + "#");
}

TEST(RunWriter, WordsAreWrittenWholeOrNotAtAllAroundTheLoadWidth) {
    // Prose bytes, a multi-byte character, and each looked-at byte (and a
    // neighbour that is not) at every position.
    const std::string specials = std::string("*\\_`|&+<>[]{") + '\0' + '\x01' + "^=)'";
    // Lengths 0 to 40 put words under, at and past one and two sixteen-byte loads; base cycles
    // prose bytes that neither set looks at, so unchanged it must always be written.
    for (size_t n = 0; n <= 40; ++n) {
        std::string base;
        for (size_t i = 0; i < n; ++i) base += "ab,-.9'Z"[i % 8];
        for (bool many : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " many=" << many);
            check_word(base, base, many);
            check_word(CompactString(base), base, many);
            for (size_t at = 0; at < n; ++at) {
                for (char c : specials) {
                    std::string word = base;
                    word[at] = c;
                    check_word(word, word, many);
                    check_word(CompactString(word), word, many);
                }
            }
            if (n >= 2) {
                std::string word = base;
                // The first two bytes become a two-byte UTF-8 character, whose bytes are not
                // looked at, so the word is still written.
                word.replace(0, 2, "\xC3\xA9");
                check_word(word, word, many);
            }
        }
    }
}

TEST(RunWriter, RoomGrowsPastChunksAndKeepsWhatWasWritten) {
    // out starts with five bytes the writer must keep, appending after them.
    std::string out(5, 'x');
    std::string want = out;
    RunWriter w(out);
    for (int i = 0; i < 5000; ++i) {
        const std::string word(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26));
        w.put(std::string_view(word));
        w.put(' ');
        want += word + ' ';
        // Every thousand words the string is appended to directly while the writer is paused, and
        // resume() must carry on after that '!'.
        if (i % 1000 == 999) {
            // The string is whole between finish() and resume().
            w.finish();
            EXPECT_EQ(out, want);
            out += "!";
            want += "!";
            w.resume();
        }
    }
    // Rewinding to the mark from written() drops the six bytes put after it.
    const size_t at = w.written();
    w.put(std::string_view("undone"));
    w.rewind(at);
    w.finish();
    EXPECT_EQ(out, want);
}

TEST(RunWriter, SizeGuessCountsNestedBlocks) {
    using namespace quillery::ast;
    const Block para{Para{Inlines{Str{"word"}, Space{}, Str{"word"}}}};
    const Block code{CodeBlock{{}, std::string(800, 'c')}};
    Blocks item{para, code};
    const Block list{BulletList{{item, item}}};
    const Block quote{BlockQuote{Blocks{list}}};
    // The item's paragraph and its 800-byte code block give at least 800 + 12; the quote holds a
    // list with two copies of the item, so it counts at least twice that.
    const size_t flat = estimated_text_size(std::span<const Block>(&item[0], 2));
    EXPECT_GE(flat, 800u + 12u);
    EXPECT_GE(estimated_text_size(std::span<const Block>(&quote, 1)), 2 * flat);
}

}  // namespace

TEST(RunWriter, SizeGuessOfEveryBlockKind) {
    // Two bytes a block; four an inline (eight in a heading), two more a
    // line of a line block; code and raw text with a little more; sixteen a
    // rule; eight a table cell. A note's blocks are not counted.
    using namespace quillery::ast;
    // plain(n) is one Plain of n empty inlines, counted 2 + 4 n.
    auto plain = [](size_t n) { return Blocks{Plain{Inlines(n)}}; };
    Table table;
    // Neither the table's nor the figure's short caption of 100 inlines is counted: the table
    // comes to 2 + 6 for its caption's blocks plus five cells of 8 + 10, 98 in all.
    table.caption.short_caption = Inlines(100);
    table.caption.blocks = plain(1);
    Cell cell;
    cell.blocks = plain(2);
    table.head.rows = {Row{{}, {cell}}};
    TableBody body;
    body.head = {Row{{}, {cell}}};
    body.body = {Row{{}, {cell, cell}}};
    table.bodies = {body};
    table.foot.rows = {Row{{}, {cell}}};
    Figure figure;
    figure.caption.short_caption = Inlines(100);
    figure.caption.blocks = plain(1);
    figure.content = plain(3);
    const Blocks doc = {
        Para{Inlines(3)},                                                     // 2 + 12
        Header{1, {}, Inlines(2)},                                            // 2 + 16
        LineBlock{{Inlines(1), Inlines(0)}},                                  // 2 + 6 + 2
        CodeBlock{{}, std::string(16, 'c')},                                  // 2 + 16 + 2 + 16
        RawBlock{Format{"tex"}, "xy"},                                        // 2 + 2 + 16
        HorizontalRule{},                                                     // 2 + 16
        BlockQuote{plain(1)},                                                 // 2 + 6
        OrderedList{{}, std::vector<Blocks>{plain(1), plain(2)}},             // 2 + 6 + 10
        BulletList{std::vector<Blocks>{plain(0)}},                            // 2 + 2
        DefinitionList{{DefinitionItem{Inlines(2), std::vector<Blocks>{plain(1), {}}}}},  // 2 + 8 + 6
        std::move(table),                                                     // 2 + 6 + 5 * (8 + 10)
        std::move(figure),                                                    // 2 + 6 + 14
        Div{{}, Blocks{Para{Inlines{Note{NoteBlocks(plain(50))}}}}},          // 2 + 2 + 4
    };
    // The parts add to 290.
    EXPECT_EQ(estimated_text_size(doc), 14u + 18 + 10 + 36 + 20 + 18 + 8 + 18 + 4 + 16 + 98 + 22 + 8);
}
