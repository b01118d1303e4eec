// What the package readers and writers (DOCX, ODT, EPUB) share around the
// archive: their error and its texts, the size budget checked before
// anything is decompressed, reading one part, and writing one entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ast/result.hpp"
#include "zip/zip.hpp"

namespace quillery::package {

// An archive may decompress to 100 times its own size, and never less
// than 64 MiB, so that small packages of ordinary content always read.
inline constexpr uint64_t ARCHIVE_BUDGET_FLOOR = 67108864;
inline constexpr uint64_t ARCHIVE_BUDGET_FACTOR = 100;

// The failure of a package reader or writer. DOCX, ODT and EPUB share the
// variants; only the Archive text names the format (display_package_error).
struct PackageError {
    // Not a readable ZIP archive, or (`written`) the archive being written
    // could not be made, `text` saying why.
    struct Archive {
        std::string text;
        bool written = false;
        bool operator==(const Archive&) const = default;
    };
    // An XML part could not be parsed.
    struct MalformedXml {
        std::string text;
        bool operator==(const MalformedXml&) const = default;
    };
    // The archive declares more content than its budget.
    struct TooLarge {
        uint64_t declared = 0;
        uint64_t budget = 0;
        bool operator==(const TooLarge&) const = default;
    };
    // A required part the archive lacks, or a required element of a part.
    struct MissingPart {
        std::string name;
        bool operator==(const MissingPart&) const = default;
    };
    // A part the archive holds but that cannot be read (`why`: damaged,
    // encrypted, not UTF-8, ...): read as absent, the document would
    // silently lose what the part holds.
    struct UnreadablePart {
        std::string name;
        std::string why;
        bool operator==(const UnreadablePart&) const = default;
    };
    std::variant<Archive, MalformedXml, TooLarge, MissingPart, UnreadablePart> v;
    bool operator==(const PackageError&) const = default;
};

// The message of an error of the package format `format` ("docx", "odt" or
// "epub"): "not a readable docx (zip) archive: {}" (a writer's: "the DOCX
// being written {}"), "malformed XML part: {}",
// "archive declares {} bytes of content, more than the {} an archive this
// size may decompress to", "missing required part: {}",
// "unreadable part: {} ({})" (the part's name, then why).
std::string display_package_error(const PackageError& error, std::string_view format);

struct Budget {
    bool exceeded = false;
    uint64_t budget = 0;
};
// The budget of an archive `archive_length` bytes long, and whether
// `declared_total` bytes of content exceed it.
Budget archive_budget(uint64_t declared_total, uint64_t archive_length);

// Sums the declared uncompressed sizes of every entry that can be opened
// (saturating) and fails with TooLarge when they exceed the budget. On
// success the archive will not decompress more than the budget in total.
std::optional<PackageError> check_archive_budget(zip::ZipReader& archive, uint64_t archive_length);

// Opens the package bytes (Archive error) and checks the budget (TooLarge);
// nothing is decompressed yet.
Result<zip::ZipReader, PackageError> open_package(std::string_view bytes);

// The whole text of the entry named exactly `name`, or nothing when the
// archive has no such entry; UnreadablePart naming it when it is there but
// cannot be opened, fails to decompress or its CRC, or is not UTF-8. A
// byte-order mark stays at the start of the text.
Result<std::optional<std::string>, PackageError> read_part_text(const zip::ZipReader& archive,
                                                                std::string_view name);
// The text of a part the reader cannot do without: as read_part_text, and
// MissingPart naming `shown` (the part's name when empty) when it is absent.
Result<std::string, PackageError> read_required_part_text(const zip::ZipReader& archive, std::string_view name,
                                                          std::string_view shown = {});
// The whole content of the entry named exactly `name`, or nothing when it is
// missing or cannot be read (pictures, which a document can do without).
std::optional<std::string> read_part_bytes(const zip::ZipReader& archive, std::string_view name);

// How a package writer stores an entry: always dated 1980-01-01 00:00:00;
// DEFLATE at the default level, or stored for the first entry ("mimetype")
// of ODT and EPUB packages.
struct EntryOptions {
    zip::Method method = zip::Method::Deflate;
};
inline constexpr EntryOptions kDeflatedEntry{zip::Method::Deflate};
inline constexpr EntryOptions kStoredEntry{zip::Method::Stored};

// An error of the archive layer while a package is written (an entry
// refused, the archive not finished) as a written Archive error: a limit of
// the plain ZIP form in words of the package, else the layer's description.
PackageError archive_error_text(const zip::ZipError& error);
// An input or output failure while an entry's bytes are written (the
// compressor failing), alike.
PackageError io_error_text(const zip::ZipError& error);

// Writes one whole entry; a failure of the archive layer is an Archive error.
std::optional<PackageError> add_archive_entry(zip::ZipWriter& writer, EntryOptions options, std::string_view name,
                                              std::string_view bytes);
// Finishes the archive into its bytes.
Result<std::string, PackageError> finish_archive(zip::ZipWriter& writer);

}  // namespace quillery::package
