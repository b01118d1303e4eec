/*
 * Exercises the package layer over ZIP. It covers PackageError texts, the decompression budget
 * that open_package checks against the archive's declared sizes, and writing entries through
 * ZipWriter. It also covers reading parts as text or bytes, keeping damaged parts apart from
 * absent ones. Test archives come from RawArchive, whose entries can declare sizes, checksums,
 * flags and methods that disagree with their data. Each built archive is opened by ZipReader
 * directly or through open_package, and parts are read from the result.
 */
#include "package/package.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/zip/raw_zip.hpp"

namespace {

using namespace quillery::package;
using quillery::Result;
using quillery::zip::ZipReader;
using quillery::zip::ZipWriter;
using namespace quillery::ziptest;

// Reading failures name the format in lower case. An Archive error whose second field is true
// describes an archive being written and names it in upper case, with the stored text following
// "being written".
TEST(PackageError, Texts) {
    struct Case {
        PackageError error;
        std::string format;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{PackageError::Archive{"invalid Zip archive: x"}}, "docx", "not a readable docx (zip) archive: invalid Zip archive: x"},
        {{PackageError::Archive{"y"}}, "odt", "not a readable odt (zip) archive: y"},
        {{PackageError::Archive{"z"}}, "epub", "not a readable epub (zip) archive: z"},
        {{PackageError::Archive{"could not be made: z", true}}, "epub", "the EPUB being written could not be made: z"},
        {{PackageError::MalformedXml{"document has no root element"}}, "odt", "malformed XML part: document has no root element"},
        {{PackageError::TooLarge{67108865, 67108864}}, "docx",
         "archive declares 67108865 bytes of content, more than the 67108864 an archive this size may decompress to"},
        {{PackageError::MissingPart{"word/document.xml"}}, "docx", "missing required part: word/document.xml"},
        {{PackageError::UnreadablePart{"styles.xml", "it is encrypted"}}, "odt",
         "unreadable part: styles.xml (it is encrypted)"},
    };
    for (const Case& c : cases) EXPECT_EQ(display_package_error(c.error, c.format), c.text);
}

// The budget is the larger of 64 MiB (67108864) and 100 times the archive's length, saturating at
// UINT64_MAX. It is exceeded only when the declared total is strictly greater. For example, length
// 671088 gives 67108800, under the floor, while 671089 gives 67108900, and 184467440737095517 ×
// 100 overflows to UINT64_MAX.
TEST(ArchiveBudget, Table) {
    struct Case {
        uint64_t declared, length;
        bool exceeded;
        uint64_t budget;
    };
    const std::vector<Case> cases = {
        {67108864, 1000, false, 67108864},
        {67108865, 1000, true, 67108864},
        {0, 0, false, 67108864},
        {0, 671088, false, 67108864},
        {0, 671089, false, 67108900},
        {100000000, 1000000, false, 100000000},
        {100000001, 1000000, true, 100000000},
        {UINT64_MAX, 1000, true, 67108864},
        {UINT64_MAX, 184467440737095517ull, false, UINT64_MAX},
    };
    for (const Case& c : cases) {
        Budget b = archive_budget(c.declared, c.length);
        EXPECT_EQ(b.exceeded, c.exceeded) << c.declared << " " << c.length;
        EXPECT_EQ(b.budget, c.budget) << c.declared << " " << c.length;
    }
}

// Builds and opens the archive, then checks the budget against the given length. A length of 0
// means the built byte count is used instead.
std::optional<PackageError> budget_error(const RawArchive& a, uint64_t length = 0) {
    std::string bytes = a.build();
    auto z = ZipReader::open(bytes);
    EXPECT_TRUE(z.ok());
    return check_archive_budget(z.value(), length ? length : bytes.size());
}

TEST(ArchiveBudget, CountsDeclaredSizesOfOpenableEntries) {
    RawArchive a;
    a.entries.push_back({.name = "a", .content = "x", .usize = 67108863});
    a.entries.push_back({.name = "b", .content = "y", .usize = 1});
    // 67108863 + 1 is exactly the floor for a small archive, which is allowed; raising b to 2
    // makes 67108865, one past it.
    EXPECT_FALSE(budget_error(a));
    a.entries[1].usize = 2;
    EXPECT_EQ(budget_error(a), (PackageError{PackageError::TooLarge{67108865, 67108864}}));
    // An encrypted entry or an unknown method does not count.
    a.entries[1].flags = 1;
    EXPECT_FALSE(budget_error(a));
    a.entries[1].flags = 0;
    a.entries[1].method = 99;
    EXPECT_FALSE(budget_error(a));
    // Sums saturate instead of wrapping.
    RawArchive huge;
    // Each size is declared through ZIP64 fields. Their sum would wrap, and is reported as
    // UINT64_MAX instead.
    huge.entries.push_back({.name = "a", .content = "x", .usize = UINT64_MAX - 5, .zip64 = true});
    huge.entries.push_back({.name = "b", .content = "y", .usize = UINT64_MAX - 5, .zip64 = true});
    huge.zip64_end = true;
    EXPECT_EQ(budget_error(huge), (PackageError{PackageError::TooLarge{UINT64_MAX, 67108864}}));
    // An archive with no entries declares nothing and passes.
    EXPECT_FALSE(budget_error(RawArchive{}));
}

// The first error carries ZipReader's own description inside Archive. The second archive is small
// but declares 1 GiB, so it is judged against the 64 MiB floor.
TEST(OpenPackage, ArchiveErrorsAndBudget) {
    auto bad = open_package("not a zip at all, not even close");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(display_package_error(bad.error(), "docx"),
              "not a readable docx (zip) archive: invalid Zip archive: could not find the end of central directory record; "
              "the input is 32 bytes with no archive signature: pass the document's bytes, open(path, \"rb\").read(), "
              "not its name");
    RawArchive a;
    a.entries.push_back({.name = "a", .content = "x", .usize = 1ull << 30});
    std::string bytes = a.build();
    auto big = open_package(bytes);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), (PackageError{PackageError::TooLarge{1ull << 30, 67108864}}));
}

// An archive of entries that declare a few bytes each but inflate to
// 200 MiB in all: every read stops at its declared size.
TEST(OpenPackage, InflationStopsAtTheDeclaredSize) {
    // 10 MiB of zeros deflate to a small payload. Each of the 20 entries declares 1000 bytes, so
    // the 20000 declared pass the budget while the real data is 200 MiB.
    const std::string zeros(10u << 20, '\0');
    const std::string bomb = deflate(zeros);
    RawArchive a;
    for (int i = 0; i < 20; ++i)
        a.entries.push_back({.name = "part" + std::to_string(i), .content = "", .payload = bomb, .crc = crc32(zeros), .usize = 1000});
    std::string bytes = a.build();
    EXPECT_LT(bytes.size(), 300000u);
    auto start = std::chrono::steady_clock::now();
    auto z = open_package(bytes);
    ASSERT_TRUE(z.ok());
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(read_part_bytes(z.value(), "part" + std::to_string(i)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_LE(z.value().inflated(), 0u);
}

// What each reading of a part gives: "text:" and the text, "absent", or the
// error's display.
std::string text_outcome(const Result<std::optional<std::string>, PackageError>& r) {
    if (!r) return display_package_error(r.error(), "docx");
    return r.value() ? "text:" + *r.value() : "absent";
}
// A required part has no absent outcome: absence comes back as a MissingPart error.
std::string required_outcome(const Result<std::string, PackageError>& r) {
    return r ? "text:" + r.value() : display_package_error(r.error(), "docx");
}

// A part the archive lacks is absent; one it holds that cannot be read is
// an error naming it, never taken for absent.
TEST(ReadPart, DamagedPartsAreNamedAndAbsentOnesAbsent) {
    RawArchive a;
    // The BOM stays in the returned text.
    a.entries.push_back({.name = "good.xml", .content = "\xEF\xBB\xBF<a/>"});
    // 0xE9 starts a sequence with no bytes after it, so the error is "incomplete" from index 3.
    a.entries.push_back({.name = "latin1.xml", .content = "caf\xE9"});
    // A checksum that cannot match the content.
    a.entries.push_back({.name = "crc.xml", .content = "<a/>", .crc = 7});
    // Flags bit 0 marks the entry as encrypted.
    a.entries.push_back({.name = "locked.xml", .content = "<a/>", .flags = 1});
    // Stored with method 0, so the bytes come back as written. Their first byte, 0x89, cannot
    // start a UTF-8 sequence.
    a.entries.push_back({.name = "image.png", .content = "\x89PNG\xFF", .method = 0});
    std::string bytes = a.build();
    auto z = open_package(bytes);
    ASSERT_TRUE(z.ok());
    struct Case {
        std::string name, text, required;
    };
    // Lookup is by exact name, so GOOD.xml is absent though good.xml exists.
    const std::vector<Case> cases = {
        {"good.xml", "text:\xEF\xBB\xBF<a/>", "text:\xEF\xBB\xBF<a/>"},
        {"latin1.xml", "unreadable part: latin1.xml (it is not UTF-8 text: incomplete utf-8 byte sequence from index 3)",
         "unreadable part: latin1.xml (it is not UTF-8 text: incomplete utf-8 byte sequence from index 3)"},
        {"crc.xml", "unreadable part: crc.xml (its data is damaged: CRC-32 mismatch)",
         "unreadable part: crc.xml (its data is damaged: CRC-32 mismatch)"},
        {"locked.xml", "unreadable part: locked.xml (it is encrypted)", "unreadable part: locked.xml (it is encrypted)"},
        {"image.png", "unreadable part: image.png (it is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 0)",
         "unreadable part: image.png (it is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 0)"},
        {"missing.xml", "absent", "missing required part: missing.xml"},
        {"GOOD.xml", "absent", "missing required part: GOOD.xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_outcome(read_part_text(z.value(), c.name)), c.text) << c.name;
        EXPECT_EQ(required_outcome(read_required_part_text(z.value(), c.name)), c.required) << c.name;
    }
    // The display name replaces the path only in the missing-part message.
    EXPECT_EQ(required_outcome(read_required_part_text(z.value(), "missing.xml", "the main part")),
              "missing required part: the main part");
    // The name shown for an absent part does not hide which part is damaged.
    EXPECT_EQ(required_outcome(read_required_part_text(z.value(), "crc.xml", "the main part")),
              "unreadable part: crc.xml (its data is damaged: CRC-32 mismatch)");
    // Pictures a document can do without: bytes, or nothing.
    EXPECT_EQ(read_part_bytes(z.value(), "image.png"), "\x89PNG\xFF");
    EXPECT_FALSE(read_part_bytes(z.value(), "crc.xml"));
    EXPECT_FALSE(read_part_bytes(z.value(), "missing.xml"));
}

// kStoredEntry writes method 0 and kDeflatedEntry method 8, as entries 0 and 1 show once reopened.
// A duplicate name is refused while the archive still finishes and reads back. After
// finish_archive, both a second finish and any further entry fail with the same text.
TEST(AddArchiveEntry, WritesAndReportsArchiveErrors) {
    ZipWriter w;
    EXPECT_FALSE(add_archive_entry(w, kStoredEntry, "mimetype", "application/vnd.oasis.opendocument.text"));
    EXPECT_FALSE(add_archive_entry(w, kDeflatedEntry, "content.xml", "<office:document-content/>"));
    auto dup = add_archive_entry(w, kDeflatedEntry, "content.xml", "");
    ASSERT_TRUE(dup);
    EXPECT_EQ(display_package_error(*dup, "odt"),
              "the ODT being written could not be made: invalid Zip archive: duplicate entry name \"content.xml\"");
    auto bytes = finish_archive(w);
    ASSERT_TRUE(bytes.ok());
    auto z = open_package(bytes.value());
    ASSERT_TRUE(z.ok());
    EXPECT_EQ(z.value().entry(0).method, 0);
    EXPECT_EQ(z.value().entry(1).method, 8);
    EXPECT_EQ(required_outcome(read_required_part_text(z.value(), "content.xml")), "text:<office:document-content/>");
    EXPECT_EQ(display_package_error(finish_archive(w).error(), "odt"),
              "the ODT being written could not be made: i/o error: the archive is already finished");
    auto late = add_archive_entry(w, kDeflatedEntry, "late.xml", "");
    ASSERT_TRUE(late);
    EXPECT_EQ(display_package_error(*late, "epub"),
              "the EPUB being written could not be made: i/o error: the archive is already finished");
}

TEST(AddArchiveEntry, ArchivesPastTheSizeLimitAreRefusedAsWritten) {
    // The limit stands in for 4 GiB, which a test cannot allocate.
    const std::string past =
        "would grow past 1000 bytes (a ZIP archive of 4 GiB or more needs its ZIP64 form, which is not written)";
    // The constructor's argument is the archive size limit in bytes, so a 1001-byte entry is
    // refused as soon as it is added.
    ZipWriter entry(1000);
    auto big = add_archive_entry(entry, kDeflatedEntry, "content.xml", std::string(1001, 'a'));
    ASSERT_TRUE(big);
    EXPECT_EQ(display_package_error(*big, "docx"), "the DOCX being written " + past);
    // Entries that fit, but not with the directory after them.
    ZipWriter directory(1000);
    // The 800 bytes, with their headers, fit under 1000, and b fits too. For c, the check also
    // counts the directory that finishing would write, so it is refused at add time.
    ASSERT_FALSE(add_archive_entry(directory, kStoredEntry, "a", std::string(800, 'a')));
    ASSERT_FALSE(add_archive_entry(directory, kStoredEntry, "b", ""));
    auto last = add_archive_entry(directory, kStoredEntry, "c", "");
    ASSERT_TRUE(last);
    EXPECT_EQ(display_package_error(*last, "epub"), "the EPUB being written " + past);
}

// archive_error_text and io_error_text both wrap a ZipError's text as a written-archive error led
// by "could not be made: ". A ZipError marked with the Entries limit is shown in the package's own
// words, not its text.
TEST(ArchiveErrorText, NamesTheLimitOrCarriesTheArchiveLayersDescription) {
    const PackageError named{PackageError::Archive{"could not be made: invalid Zip archive: an entry needs a name", true}};
    EXPECT_EQ(archive_error_text(quillery::zip::ZipError{"invalid Zip archive: an entry needs a name"}), named);
    const PackageError failed{PackageError::Archive{"could not be made: i/o error: DEFLATE compression failed", true}};
    EXPECT_EQ(io_error_text(quillery::zip::ZipError{"i/o error: DEFLATE compression failed"}), failed);
    quillery::zip::ZipError entries{"unsupported Zip archive: more than 65535 entries would need the ZIP64 form, which is not written"};
    entries.limit = quillery::zip::ZipError::Limit::Entries;
    EXPECT_EQ(display_package_error(archive_error_text(entries), "odt"),
              "the ODT being written would hold more than 65535 files, the most a ZIP archive holds without its ZIP64 "
              "form, which is not written");
}

}  // namespace
