// Text routines of the Markdown reader that need no parse tree.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/pool.hpp"
#include "markdown/read/reader.hpp"
#include "unicode/unicode.hpp"

namespace quillery::markdown {

namespace {

// Characters of UTF-8 text in [p, end): bytes less the continuation bytes
// (10xxxxxx), eight bytes at a time.
uint64_t characters_in(const char* p, const char* end) {
    constexpr uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
    uint64_t count = 0;
    for (; end - p >= 8; p += 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        const uint64_t continuation = x & ~(x << 1) & kHigh;
        count += 8 - (((continuation >> 7) * kOnes) >> 56);
    }
    for (; p < end; ++p) count += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    return count;
}

// The first space in [p, end), or end; [begin, end) may be read. Sixteen
// bytes at a time: the last load ends at `end` and may start before `p`
// (never before `begin`), so no byte outside the text is read.
const char* find_space(const char* p, const char* begin, const char* end) {
#if defined(__SSE2__)
    const __m128i spaces = _mm_set1_epi8(' ');
    for (; end - p >= 16; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, spaces)));
        if (m) return p + __builtin_ctz(m);
    }
    if (p < end && end - begin >= 16) {
        const char* at = end - 16;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Bytes before p are not looked at.
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, spaces))) >> (p - at);
        return m ? p + __builtin_ctz(m) : end;
    }
#else
    (void)begin;
#endif
    while (p < end && *p != ' ') ++p;
    return p;
}

// Calls `line_after(offset)` with the offset after each LF in [begin, end),
// in order; in blocks of bytes, as most lines are short and a search call
// per line would cost more than the scan.
template <class F>
void for_each_line_feed(const char* begin, const char* end, F&& line_after) {
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const auto at = [&](int k) { return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), lf); };
    // 64 bytes at a time, most holding one LF or none.
    for (; end - p >= 64; p += 64) {
        const __m128i a = at(0), b = at(16), c = at(32), d = at(48);
        if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) continue;
        uint64_t m = static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
                     static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
                     static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
                     static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
        for (; m; m &= m - 1) line_after(static_cast<size_t>(p - begin) + static_cast<size_t>(__builtin_ctzll(m)) + 1);
    }
    for (; end - p >= 16; p += 16) {
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(at(0)));
        for (; m; m &= m - 1) line_after(static_cast<size_t>(p - begin) + static_cast<size_t>(__builtin_ctz(m)) + 1);
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n') line_after(static_cast<size_t>(p - begin) + 1);
}

}  // namespace

std::string_view normalise_markdown(std::string_view text, std::string& storage) {
    const char* p = text.data();
    const char* end = p + text.size();
    const bool has_cr = !text.empty() && std::memchr(p, '\r', text.size()) != nullptr;
    // A TAB widens to at most four spaces: the count bounds the text, which
    // is then reserved once instead of doubled (and copied) when it outgrows
    // the input's size.
    size_t tabs = 0;
    for (const char* t = p; t < end && (t = static_cast<const char*>(std::memchr(t, '\t', size_t(end - t)))); ++t)
        ++tabs;
    bool clean = !text.empty() && text.back() == '\n' && tabs == 0 && !has_cr;
    if (clean) return text;
    storage.clear();
    storage.reserve(text.size() + 3 * tabs + 1);
    ast::prefer_huge_pages(storage.data(), storage.capacity());
    // Line by line: most lines hold neither TAB nor CR and are copied whole.
    // The next TAB and the next CR of the line are each searched for once
    // and kept until passed: a line of many CRs and few TABs (or the other
    // way round) is not searched to its end again at each of them.
    const char* tab = nullptr;
    const char* cr = nullptr;
    // The first TAB or CR in [q, line_end), or line_end.
    auto special = [&](const char* q, const char* line_end) {
        if (!tab || tab < q) {
            tab = static_cast<const char*>(std::memchr(q, '\t', size_t(line_end - q)));
            if (!tab) tab = line_end;
        }
        if (has_cr && (!cr || cr < q)) {
            cr = static_cast<const char*>(std::memchr(q, '\r', size_t(line_end - q)));
            if (!cr) cr = line_end;
        }
        return has_cr && cr < tab ? cr : tab;
    };
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* line_end = nl ? nl + 1 : end;
        tab = cr = nullptr;
        const char* q = special(p, line_end);
        if (q == line_end) {
            storage.append(p, size_t(line_end - p));
            p = line_end;
            continue;
        }
        uint64_t column = 0;
        while (true) {
            column += characters_in(p, q);
            storage.append(p, size_t(q - p));
            if (q == line_end) break;
            if (*q == '\t') {
                size_t n = 4 - column % 4;
                storage.append(n, ' ');
                column += n;
            }  // a CR is dropped; the column stays
            p = q + 1;
            q = special(p, line_end);
        }
        p = line_end;
    }
    if (storage.empty() || storage.back() != '\n') storage += '\n';
    return storage;
}

SourceLines split_source_lines(std::string_view text) {
    SourceLines result;
    result.text = text;
    // A line starts at the text's start and after each LF but a final one.
    // Counted first, so that the starts are held once, at their size.
    const size_t n = text.size();
    const char* const begin = text.data();
    const char* const end = begin + n;
    size_t count = n > 0 ? 1 : 0;
    for_each_line_feed(begin, end, [&](size_t after) { count += after < n; });
    auto fill = [&](auto& starts) {
        using Start = std::remove_reference_t<decltype(starts[0])>;
        starts.reserve(count);
        if (n > 0) starts.push_back(0);
        for_each_line_feed(begin, end, [&](size_t after) {
            if (after < n) starts.push_back(static_cast<Start>(after));
        });
    };
    if (text.size() <= UINT32_MAX) fill(result.starts);
    else fill(result.wide_starts);
    for (size_t n = result.size(); n > 0; --n) {
        if (!is_white_space_text(result[n - 1])) {
            result.last_non_blank = n;
            break;
        }
    }
    return result;
}

std::string_view source_line(const SourceLines& lines, uint64_t number) {
    if (number == 0 || number > lines.size()) return {};
    return lines[number - 1];
}

std::string_view line_from_column(std::string_view line, uint64_t column) {
    if (column < 2) return line;
    uint64_t offset = column - 1;
    if (offset > line.size()) return line;
    if (offset == line.size()) return {};
    // A continuation byte there would cut a character in two.
    if ((static_cast<unsigned char>(line[offset]) & 0xC0) == 0x80) return line;
    return line.substr(offset);
}

void split_text_inlines(std::string_view text, ast::Inlines& out) {
    const char* const begin = text.data();
    const char* p = begin;
    const char* const end = p + text.size();
    while (p < end) {
        if (*p == ' ') {
            ++p;
            while (p < end && *p == ' ') ++p;
            out.emplace_back(ast::Space{});
        } else {
            const char* q = find_space(p + 1, begin, end);
            out.emplace_back(ast::Str{ast::CompactString(p, size_t(q - p))});
            p = q;
        }
    }
}

std::string percent_encode_url(MarkdownFlavour flavour, std::string_view url) {
    if (flavour != MarkdownFlavour::Pandoc) return std::string(url);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    size_t i = 0;
    while (i < url.size()) {
        size_t at = i;
        char32_t c;
        if (static_cast<unsigned char>(url[i]) < 0x80) {
            c = static_cast<unsigned char>(url[i++]);
        } else {
            c = unicode::decode_utf8(url, i);
        }
        bool encode;
        if (c < 0x80) {
            encode = (c >= 0x09 && c <= 0x0D) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '[' ||
                     c == ']' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
        } else {
            encode = unicode::is_white_space(c);
        }
        if (!encode) {
            out.append(url.substr(at, i - at));
            continue;
        }
        for (size_t k = at; k < i; ++k) {
            unsigned char b = static_cast<unsigned char>(url[k]);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

bool is_white_space_text(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (!unicode::is_white_space(unicode::decode_utf8(text, i))) return false;
    }
    return true;
}

std::vector<std::string_view> split_white_space_words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0, word_start = std::string_view::npos;
    while (i < text.size()) {
        size_t at = i;
        bool ws = unicode::is_white_space(unicode::decode_utf8(text, i));
        if (ws) {
            if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
        } else if (word_start == std::string_view::npos) {
            word_start = at;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

}  // namespace quillery::markdown
