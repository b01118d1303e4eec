// A document read inside a conversion's pool is the document read without
// one, also when the pool fills up and blocks come from malloc instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/json.hpp"
#include "ast/pool.hpp"
#include "markdown/read/read.hpp"

namespace {

namespace md = quillery::markdown;
namespace ast = quillery::ast;

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

using Reader = decltype(&md::read_gfm);

std::string read_as_json(Reader read, const std::string& text) {
    auto doc = read(text);
    if (!doc) return "error: " + doc.error().display();
    return ast::write_json(doc.value());
}

TEST(PoolRead, SameDocumentWithAndWithoutAPool) {
    const std::vector<std::string> inputs = {
        repeat("# Head\n\nSome *emphasis*, `code`, a [link](http://x.org \"t\") and a longer_word_of_text.\n\n"
               "- item one\n- item **two**\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n", 6000),
        repeat("*a", 600000),       // one paragraph of many delimiters
        repeat("[", 300000),         // brackets that never close
        repeat("**a ~~b~~ ", 60000),
        repeat("> ", 150) + "deep\n",
    };
    for (Reader read : {&md::read_gfm, &md::read_commonmark, &md::read_pandoc_markdown}) {
        for (const std::string& text : inputs) {
            const std::string plain = read_as_json(read, text);
            std::string pooled;
            {
                // Sized for 1 MiB of input whatever the text: the floods
                // outgrow it and go on in malloc.
                ast::PoolScope scope(size_t{1} << 20);
#if !QUILLERY_SANITIZED
                ASSERT_NE(ast::current_pool(), nullptr);
#endif
                pooled = read_as_json(read, text);
            }
            EXPECT_EQ(pooled.size(), plain.size());
            EXPECT_TRUE(pooled == plain) << text.substr(0, 40);
        }
    }
}

}  // namespace
