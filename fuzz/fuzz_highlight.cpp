// Highlights the input as the lines of one code block (the first byte picks
// the language) and checks that every token list reproduces its line, holds
// no empty token and no two neighbouring tokens of one kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "highlight/highlight.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery::highlight;
    if (size == 0) return 0;
    static constexpr std::string_view kLanguages[] = {"c", "bash", "ruby", "rust", "python", "none"};
    std::string_view lang = kLanguages[data[0] % 6];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    HighlightState state;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        HighlightTokens tokens = highlight_line(line, lang, state);
        std::string joined;
        for (size_t i = 0; i < tokens.size(); ++i) {
            joined += tokens[i].text;
            if (lang != "none" && tokens[i].text.empty()) std::abort();
            if (i > 0 && tokens[i - 1].kind == tokens[i].kind) std::abort();
        }
        if (joined != line) std::abort();
        (void)latex_tokens(tokens);
        start = end + 1;
    }
    return 0;
}
