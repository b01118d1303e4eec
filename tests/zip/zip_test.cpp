/*
 * Tests the ZIP writer by reading its output back and checking raw header bytes, and tests the
 * reader against archives that `RawArchive` builds with deliberate lies. Writer tests cover call
 * order, fixed dates, determinism, refusals and the entry and size limits. Reader tests compare
 * exact error messages and entry faults, and run ZIP64 records, prefixes and comments,
 * truncations, a shared inflate budget and a million-entry archive. Every malformed input must
 * yield an error value, never a crash.
 */
#include "zip/zip.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zip/raw_zip.hpp"

namespace {

using quillery::zip::Method;
using quillery::zip::ZipReader;
using quillery::zip::ZipWriter;
using namespace quillery::ziptest;

// Little-endian 16-bit read at `i` with no bounds check, so `i + 1` must lie inside `s`.
uint16_t at16(const std::string& s, size_t i) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[i]) | (static_cast<unsigned char>(s[i + 1]) << 8));
}

// Four entries: a stored one, a long compressible one, an empty one, and one whose name is not
// ASCII. It uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
// that return void.
std::string write_sample() {
    ZipWriter w;
    EXPECT_FALSE(w.add("mimetype", "application/epub+zip", Method::Stored));
    EXPECT_FALSE(w.add("word/document.xml", std::string(10000, 'a') + "<w:p/>", Method::Deflate));
    EXPECT_FALSE(w.add("empty", "", Method::Deflate));
    EXPECT_FALSE(w.add("media/bild \xC3\xA4.png", "\x89PNG", Method::Deflate));
    auto bytes = w.finish();
    EXPECT_TRUE(bytes.ok());
    return bytes.value();
}

TEST(ZipWriter, EntriesReadBackInCallOrder) {
    std::string bytes = write_sample();
    auto r = ZipReader::open(bytes);
    ASSERT_TRUE(r.ok()) << r.error().message;
    const ZipReader& z = r.value();
    ASSERT_EQ(z.size(), 4u);
    EXPECT_EQ(z.entry(0).name, "mimetype");
    EXPECT_EQ(z.entry(0).method, 0);
    EXPECT_EQ(z.entry(1).method, 8);
    EXPECT_EQ(z.entry(3).name, "media/bild \xC3\xA4.png");
    EXPECT_EQ(z.entry(3).flags & 0x0800, 0x0800);  // UTF-8 name
    EXPECT_EQ(z.read("mimetype").value(), "application/epub+zip");
    EXPECT_EQ(z.read("word/document.xml").value(), std::string(10000, 'a') + "<w:p/>");
    EXPECT_EQ(z.read("empty").value(), "");
    // 10006 bytes that are nearly all one letter must shrink far below 200, which shows the entry
    // really was deflated.
    EXPECT_LT(z.entry(1).compressed_size, 200u);
    // The stored first entry's data starts at byte 38, where EPUB and ODT
    // sniffers look for it.
    EXPECT_EQ(bytes.substr(38, 20), "application/epub+zip");
}

// In a local header, time, date and extra-field length sit at offsets 10, 12 and 28. In a central
// record they sit at 12, 14 and 30. Every header of the sample must carry the same fixed values.
TEST(ZipWriter, EveryHeaderCarriesTheFixedDate) {
    std::string bytes = write_sample();
    auto z = ZipReader::open(bytes).value();
    for (size_t i = 0; i < z.size(); ++i) {
        size_t local = z.entry(i).header_offset;
        EXPECT_EQ(at16(bytes, local + 10), 0x0000) << i;  // time
        EXPECT_EQ(at16(bytes, local + 12), 0x0021) << i;  // date
        EXPECT_EQ(at16(bytes, local + 28), 0) << i;       // no extra field
    }
    size_t central = bytes.find("PK\x01\x02");
    for (size_t i = 0; i < z.size(); ++i) {
        EXPECT_EQ(at16(bytes, central + 12), 0x0000);
        EXPECT_EQ(at16(bytes, central + 14), 0x0021);
        EXPECT_EQ(at16(bytes, central + 30), 0);  // no extra field
        // The next central record starts 46 bytes on, plus the name length read at offset 28. This
        // relies on the extra and comment fields being empty.
        central += 46 + at16(bytes, central + 28);
    }
}

// Writing the same entries twice must give identical bytes, so no clock or other varying input
// reaches the output.
TEST(ZipWriter, SameCallsGiveSameBytes) { EXPECT_EQ(write_sample(), write_sample()); }

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
    ZipWriter w;
    auto bytes = w.finish();
    ASSERT_TRUE(bytes.ok());
    // 22 bytes is the size of an end record with no comment.
    EXPECT_EQ(bytes.value().size(), 22u);
    auto z = ZipReader::open(bytes.value());
    ASSERT_TRUE(z.ok());
    EXPECT_EQ(z.value().size(), 0u);
}

// "a" is added first so that the duplicate case has something to collide with. A 65536-byte name
// is one byte more than the 16-bit name length field can hold.
TEST(ZipWriter, Refusals) {
    ZipWriter w;
    ASSERT_FALSE(w.add("a", "x", Method::Deflate));
    struct Case {
        std::string name;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "invalid Zip archive: an entry needs a name"},
        {"a", "invalid Zip archive: duplicate entry name \"a\""},
        {"b\xFF", "invalid Zip archive: entry name is not UTF-8"},
        {std::string(65536, 'n'), "invalid Zip archive: entry name longer than 65535 bytes"},
    };
    for (const Case& c : cases) {
        auto e = w.add(c.name, "x", Method::Deflate);
        ASSERT_TRUE(e) << c.message;
        EXPECT_EQ(e->message, c.message);
    }
    // The refused entries left no trace.
    auto bytes = w.finish();
    ASSERT_TRUE(bytes.ok());
    // Only "a" is in the archive; each refused add left nothing behind.
    EXPECT_EQ(ZipReader::open(bytes.value()).value().size(), 1u);
    // Once `finish` has run, further adds are refused.
    auto again = w.add("c", "", Method::Stored);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message, "i/o error: the archive is already finished");
}

// 65535 is the largest count the classic 16-bit end record can hold. The refused 65536th entry
// must not stop `finish` from writing the entries already accepted.
TEST(ZipWriter, MoreThan65535EntriesAreRefused) {
    ZipWriter w;
    for (int i = 0; i < 65535; ++i) ASSERT_FALSE(w.add(std::to_string(i), "", Method::Stored));
    auto e = w.add("one too many", "", Method::Stored);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "unsupported Zip archive: more than 65535 entries would need the ZIP64 form, which is not written");
    EXPECT_EQ(e->limit, quillery::zip::ZipError::Limit::Entries);
    auto bytes = w.finish();
    ASSERT_TRUE(bytes.ok());
    auto z = ZipReader::open(bytes.value());
    ASSERT_TRUE(z.ok()) << z.error().message;
    EXPECT_EQ(z.value().size(), 65535u);
    EXPECT_EQ(z.value().read("65534").value(), "");
}

// Accepting "b" at 500 bytes would give 531 + 531 local bytes, 47 + 47 central bytes and a 22-byte
// end record, 1178 in all, so it is refused. Its name stays free: a 300-byte "b" gives 531 + 331 +
// 94 + 22 = 978.
TEST(ZipWriter, ArchivesPastTheSizeLimitAreRefused) {
    // The limit stands in for 4 GiB, which a test cannot allocate.
    ZipWriter w(1000);
    ASSERT_FALSE(w.add("a", std::string(500, 'a'), Method::Stored));
    auto e = w.add("b", std::string(500, 'b'), Method::Stored);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message,
              "unsupported Zip archive: the archive would grow past 1000 bytes (4 GiB needs the ZIP64 form, which is not written)");
    EXPECT_EQ(e->limit, quillery::zip::ZipError::Limit::Size);
    EXPECT_EQ(e->size_limit, 1000u);
    ASSERT_FALSE(w.add("b", std::string(300, 'c'), Method::Stored));
    auto bytes = w.finish();
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value().size(), 978u);
    auto z = ZipReader::open(bytes.value());
    ASSERT_TRUE(z.ok());
    EXPECT_EQ(z.value().size(), 2u);
    EXPECT_EQ(z.value().read("b").value(), std::string(300, 'c'));
    // With no practical limit, an add returns no error.
    EXPECT_EQ(ZipWriter(UINT64_MAX).add("x", "", Method::Stored), std::nullopt);
}

// Reading archives made field by field.

std::string open_error(const std::string& bytes) {
    // Turns the result of `open` into one string, so each case compares a single value.
    auto z = ZipReader::open(bytes);
    return z.ok() ? "opened" : z.error().message;
}
// Tells an open failure ("open: ") from successful data ("read: "). A read error is returned as
// its bare message.
std::string read_error(const std::string& bytes, const std::string& name) {
    auto z = ZipReader::open(bytes);
    if (!z.ok()) return "open: " + z.error().message;
    auto data = z.value().read(name);
    return data.ok() ? "read: " + data.value() : data.error().message;
}

// Each archive copies `ok` and breaks one thing, so that only the check under test can fire.
TEST(ZipReader, ArchivesThatDoNotOpen) {
    RawArchive ok;
    ok.entries.push_back({.name = "a", .content = "alpha"});
    ok.entries.push_back({.name = "b", .content = "beta"});

    RawArchive duplicate = ok;
    duplicate.entries[1].name = "a";
    // The local name changes too, so the only fault left is the duplicate.
    duplicate.entries[1].local_name = "a";

    // The first entry claims the second's header as part of its data.
    RawArchive overlapping = ok;
    // Stored, the payload is the 5 bytes of "alpha". The declared 45 bytes run past byte 36, where
    // the next entry's 31-byte local header starts.
    overlapping.entries[0].method = 0;
    overlapping.entries[0].csize = 5 + 40;

    // Truncated to 16 bits this is 16960, which is still far more records than two fit in.
    RawArchive too_many = ok;
    too_many.declared_count = 1000000;

    RawArchive past_directory = ok;
    past_directory.entries[1].offset = 100000;

    RawArchive lying_directory = ok;
    lying_directory.declared_directory_offset = 1u << 30;

    // 0xFFFFFFFF marks a size as held in a ZIP64 field, but this entry has no such field.
    RawArchive lacks_zip64 = ok;
    lacks_zip64.entries[0].usize = 0xFFFFFFFF;

    struct Case {
        std::string what;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty", "", "invalid Zip archive: too short to hold an end of central directory record"},
        {"text", std::string(100, 'x'), "invalid Zip archive: could not find the end of central directory record"},
        {"duplicate names", duplicate.build(), "invalid Zip archive: two entries are named \"a\""},
        {"overlap", overlapping.build(), "invalid Zip archive: entries overlap"},
        {"count lies", too_many.build(), "invalid Zip archive: more entries declared than the central directory can hold"},
        {"offset past directory", past_directory.build(), "invalid Zip archive: entry 1 starts past the central directory"},
        {"directory offset lies", lying_directory.build(),
         "invalid Zip archive: central directory offset runs past the end record"},
        {"saturated size without ZIP64", lacks_zip64.build(), "invalid Zip archive: entry 0 lacks its ZIP64 sizes"},
    };
    for (const Case& c : cases) EXPECT_EQ(open_error(c.bytes), c.message) << c.what;
}

// Gives the entry's own fault text, which is empty when the read succeeds.
std::string read_fault(const std::string& bytes, const std::string& name) {
    auto z = ZipReader::open(bytes);
    if (!z.ok()) return "open: " + z.error().message;
    auto data = z.value().read(name);
    return data.ok() ? "" : data.error().entry_fault;
}

TEST(ZipReader, EntriesThatDoNotRead) {
    // The archive layer's message, and the entry's own fault for a caller
    // that names the entry itself.
    struct Case {
        std::string what;
        RawEntry entry;
        std::string message;
        std::string fault;
    };
    // 5005 bytes that deflate well, so a declared size of 10 is overrun by the inflated data.
    const std::string text = std::string(5000, 'z') + "end";
    const std::vector<Case> cases = {
        {"good deflate", {.name = "e", .content = text}, "read: " + text, ""},
        {"good stored", {.name = "e", .content = "abc", .method = 0}, "read: abc", ""},
        {"wrong crc", {.name = "e", .content = "abc", .crc = 1}, "invalid Zip archive: \"e\" fails its CRC-32 check",
         "its data is damaged: CRC-32 mismatch"},
        {"size too small", {.name = "e", .content = text, .usize = 10},
         "invalid Zip archive: \"e\" decompresses past its declared size",
         "its data is damaged: more data than its declared size"},
        {"size too large", {.name = "e", .content = "abc", .usize = 10},
         "invalid Zip archive: \"e\" decompresses to less than its declared size",
         "its data is damaged: less data than its declared size"},
        {"ratio lie", {.name = "e", .content = "abc", .usize = 1ull << 40, .zip64 = true},
         "invalid Zip archive: \"e\" declares more data than DEFLATE can produce from it",
         "its data is damaged: more declared than DEFLATE can produce"},
        {"stored sizes differ", {.name = "e", .content = "abc", .method = 0, .usize = 2},
         "invalid Zip archive: \"e\" is stored with two different sizes",
         "its data is damaged: stored with two different sizes"},
        {"not deflate", {.name = "e", .content = "abc", .payload = std::string("\xFF\xFF\xFF\xFF")},
         "invalid Zip archive: \"e\" is not valid DEFLATE data", "its data is damaged: not valid DEFLATE data"},
        {"encrypted", {.name = "e", .content = "abc", .flags = 1},
         "unsupported Zip archive: encrypted entries are not supported", "it is encrypted"},
        {"bzip2", {.name = "e", .content = "abc", .method = 12, .payload = std::string("abc")},
         "compression method not supported: 12", "its compression method 12 is not supported"},
        {"local name differs", {.name = "e", .content = "abc", .local_name = "f"},
         "invalid Zip archive: local header of \"e\" names another file",
         "its data is damaged: local header names another file"},
    };
    // Each case is a one-entry archive named "e". It is built twice, once for the archive-level
    // message and once for the entry fault.
    for (const Case& c : cases) {
        RawArchive a;
        a.entries.push_back(c.entry);
        EXPECT_EQ(read_error(a.build(), "e"), c.message) << c.what;
        EXPECT_EQ(read_fault(a.build(), "e"), c.fault) << c.what;
    }
    RawArchive a;
    a.entries.push_back({.name = "e", .content = "abc"});
    // Lookup is case-sensitive. A missing name is not a fault of any entry, so the fault text is
    // empty.
    EXPECT_EQ(read_error(a.build(), "E"), "specified file not found in archive");
    EXPECT_EQ(read_fault(a.build(), "E"), "");
}

TEST(ZipReader, LocalHeaderOutsideTheDataCannotBeOpened) {
    RawArchive a;
    a.entries.push_back({.name = "e", .content = "abc"});
    std::string bytes = a.build();
    // The central directory is intact, so `open` succeeds; the broken local header shows only when
    // the entry itself is checked.
    bytes[0] = 'X';  // local signature broken
    auto z = ZipReader::open(bytes);
    ASSERT_TRUE(z.ok());
    auto fault = z.value().check_entry(0);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->message, "invalid Zip archive: local header of \"e\" has no signature");
}

// Both entries use the ZIP64 extra field, one deflated and one stored, under a ZIP64 end record.
// Each of the 2 prefixes is tried with each of the 3 comments, and both the decoy end records and
// the shifted offsets must still lead to the real directory.
TEST(ZipReader, Zip64PrefixAndComment) {
    RawArchive a;
    a.entries.push_back({.name = "one", .content = "first", .zip64 = true});
    a.entries.push_back({.name = "two", .content = std::string(3000, '2'), .method = 0, .zip64 = true});
    a.zip64_end = true;
    for (std::string prefix : {"", "#!/bin/sh\nexit 0\n"}) {
        // The last comment holds a well-formed end record of an empty
        // archive; its own comment length does not reach the end.
        for (std::string comment : {std::string(), std::string("PK\x05\x06 looks like an end record"),
                                    std::string("PK\x05\x06", 4) + std::string(18, '\0') + "tail"}) {
            a.prefix = prefix;
            a.comment = comment;
            std::string bytes = a.build();
            auto z = ZipReader::open(bytes);
            ASSERT_TRUE(z.ok()) << z.error().message;
            ASSERT_EQ(z.value().size(), 2u);
            EXPECT_EQ(z.value().read("one").value(), "first");
            EXPECT_EQ(z.value().read("two").value(), std::string(3000, '2'));
        }
    }
}

// Opens every truncation of the sample and reads every entry it lists. The results are ignored:
// the test fails only if some cut input crashes or hangs.
TEST(ZipReader, EveryTruncationFailsCleanly) {
    std::string bytes = write_sample();
    for (size_t n = 0; n < bytes.size(); ++n) {
        auto z = ZipReader::open(std::string_view(bytes).substr(0, n));
        if (!z.ok()) continue;
        for (size_t i = 0; i < z.value().size(); ++i) (void)z.value().read(i);
    }
    // Cut from the front, too: every entry then reads or fails, nothing else.
    for (size_t n = 1; n < bytes.size(); ++n) {
        auto z = ZipReader::open(std::string_view(bytes).substr(n));
        if (!z.ok()) continue;
        for (size_t i = 0; i < z.value().size(); ++i) (void)z.value().read(i);
    }
}

// The limit covers all reads on one reader together. "a" uses 1000 of the 1500, and "b" would
// bring the total to 2000. The refused read adds nothing to `inflated`.
TEST(ZipReader, InflateLimitBoundsAllReadsTogether) {
    RawArchive a;
    a.entries.push_back({.name = "a", .content = std::string(1000, 'a')});
    a.entries.push_back({.name = "b", .content = std::string(1000, 'b')});
    std::string bytes = a.build();
    auto z = ZipReader::open(bytes).value();
    z.set_inflate_limit(1500);
    EXPECT_TRUE(z.read("a").ok());
    auto b = z.read("b");
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().message, "invalid Zip archive: reading \"b\" would decompress more than the archive's budget");
    EXPECT_EQ(z.inflated(), 1000u);
}

TEST(ZipReader, AMillionEntriesOpenInLinearTime) {
    // Five letters in base 26, low digit first. 26^5 = 11881376 exceeds a million, so every name
    // is unique.
    auto name = [](int i) {
        std::string n;
        for (int k = 0; k < 5; ++k, i /= 26) n.push_back(static_cast<char>('a' + i % 26));
        return n;
    };
    RawArchive a;
    a.entries.reserve(1000000);
    // Stored and empty, so building costs little. A million entries need `zip64_end`, since the
    // classic count field stops at 65535.
    for (int i = 0; i < 1000000; ++i) a.entries.push_back({.name = name(i), .method = 0});
    a.zip64_end = true;
    std::string bytes = a.build();
    // Frees the million entries before opening, keeping peak memory down.
    a.entries.clear();
    auto z = ZipReader::open(bytes);
    ASSERT_TRUE(z.ok()) << z.error().message;
    EXPECT_EQ(z.value().size(), 1000000u);
    EXPECT_EQ(z.value().find(name(765432)).value(), 765432u);
    EXPECT_EQ(z.value().read(name(999999)).value(), "");
}

}  // namespace
