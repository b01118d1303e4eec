// The ZIP container of the package formats (DOCX, ODT, EPUB), in memory:
// a reader over the package bytes and a writer that builds a reproducible
// archive. DEFLATE and CRC-32 come from libdeflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/result.hpp"

namespace quillery::zip {

// Why an archive could not be read or written. The message reads
// "invalid Zip archive: ...", "unsupported Zip archive: ...",
// "specified file not found in archive" or
// "compression method not supported: ...".
struct ZipError {
    std::string message;
    // For a fault of one entry that the archive holds, why that entry
    // cannot be read, for messages that name the entry themselves ("it is
    // encrypted", "its data is damaged: CRC-32 mismatch"); empty otherwise.
    std::string entry_fault = {};
    // For an archive being written, the limit of the plain form it would
    // pass (the ZIP64 form, which is not written, has none of them): more
    // than 65,535 entries, or an entry or archive from `size_limit` bytes on.
    enum class Limit : uint8_t { None, Entries, Size };
    Limit limit = Limit::None;
    uint64_t size_limit = 0;
    bool operator==(const ZipError&) const = default;
    const std::string& display() const { return message; }
};

// The compression methods the container reads and writes.
enum class Method : uint16_t { Stored = 0, Deflate = 8 };

// One record of the central directory, with ZIP64 values applied.
struct Entry {
    std::string_view name;  // into the archive bytes, exactly as stored
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint64_t header_offset = 0;  // of the local header, within the bytes given
    uint32_t crc32 = 0;
    uint16_t method = 0;
    uint16_t flags = 0;
};

// An archive opened over bytes the caller keeps alive. Opening reads only
// the central directory and the local headers; nothing is decompressed.
// Archives with two entries of one name, or entries whose data overlap, are
// refused: different tools would read different content from them.
class ZipReader {
public:
    static Result<ZipReader, ZipError> open(std::string_view bytes);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    size_t size() const { return entries_.size(); }
    const Entry& entry(size_t index) const { return entries_[index]; }
    // Index of the entry with exactly this name (byte for byte).
    std::optional<size_t> find(std::string_view name) const;

    // Whether the entry can be read at all: not encrypted, stored or
    // DEFLATE, and a local header that agrees with the directory. Its
    // declared size counts toward a package's budget only then.
    std::optional<ZipError> check_entry(size_t index) const;

    // The entry's data, decompressed and checked against its CRC-32.
    // Inflation stops at the declared size: an entry that inflates past it
    // is damaged. Reads also fail once their declared sizes would take the
    // total inflated by this reader past its inflate limit.
    Result<std::string, ZipError> read(size_t index) const;
    Result<std::string, ZipError> read(std::string_view name) const;

    // Bounds the bytes all reads of this reader may produce together
    // (no bound until set).
    void set_inflate_limit(uint64_t limit) { inflate_limit_ = limit; }
    uint64_t inflated() const { return inflated_; }

private:
    struct Located {
        uint64_t data_offset;  // start of the entry's data
        std::optional<ZipError> fault;
    };
    ZipReader() = default;
    Located locate(size_t index) const;

    std::string_view bytes_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, size_t> by_name_;
    uint64_t inflate_limit_ = UINT64_MAX;
    mutable uint64_t inflated_ = 0;
    struct Decompressor;
    mutable std::unique_ptr<Decompressor> decompressor_;
};

// Builds an archive in memory: entries in call order, each dated 1980-01-01
// 00:00:00, no extra fields, no comments, no clock read, so the same calls
// give the same bytes. Archives that would need the ZIP64 form (more than
// 65,535 entries, or sizes and offsets from 4 GiB on) are refused.
class ZipWriter {
public:
    // Largest archive the plain (non-ZIP64) form can describe.
    static constexpr uint64_t kMaxArchiveSize = 0xFFFFFFFE;
    // Most entries the plain form counts.
    static constexpr uint64_t kMaxEntries = 65535;

    // `size_limit` lowers the largest archive written (never raises it).
    explicit ZipWriter(uint64_t size_limit = kMaxArchiveSize);
    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ~ZipWriter();

    // Adds one whole entry; DEFLATE uses the compressor's default level (6).
    // Names must be non-empty UTF-8, unique within the archive, and at most
    // 65,535 bytes long.
    [[nodiscard]] std::optional<ZipError> add(std::string_view name, std::string_view data, Method method);
    // Writes the central directory and the end record; the writer is spent.
    Result<std::string, ZipError> finish();

private:
    struct Compressor;
    struct Record {
        uint64_t name_offset;  // into names_
        uint16_t name_length;
        uint16_t method;
        uint16_t flags;
        uint32_t crc32;
        uint32_t compressed_size;
        uint32_t uncompressed_size;
        uint32_t header_offset;
    };
    std::string out_;
    std::string names_;
    std::vector<Record> records_;
    std::unordered_map<std::string, size_t> seen_;
    std::unique_ptr<Compressor> compressor_;
    uint64_t size_limit_;
    bool finished_ = false;
};

// The DOS date and time every written entry carries: 1980-01-01 00:00:00.
inline constexpr uint16_t kDosDate = 0x0021;
inline constexpr uint16_t kDosTime = 0x0000;

}  // namespace quillery::zip
