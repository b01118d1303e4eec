// Builds ZIP archives field by field, so tests can make them lie: wrong
// sizes, CRCs and offsets, odd methods and flags, ZIP64 records, prefixes.
#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillery::ziptest {

inline void put16(std::string& o, uint64_t v) {
    o.push_back(static_cast<char>(v & 0xFF));
    o.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& o, uint64_t v) {
    put16(o, v & 0xFFFF);
    put16(o, (v >> 16) & 0xFFFF);
}
inline void put64(std::string& o, uint64_t v) {
    put32(o, v & 0xFFFFFFFF);
    put32(o, v >> 32);
}

// Compresses `data` as a raw DEFLATE stream. The buffer is first sized to the library's worst-case
// bound for this input, so the compress call has room, and is then shrunk to the byte count the
// call returns.
inline std::string deflate(std::string_view data, int level = 6) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}
// One libdeflate call starting from 0 gives the standard ZIP CRC-32 of the whole input.
inline uint32_t crc32(std::string_view data) { return libdeflate_crc32(0, data.data(), data.size()); }

// One entry as `build` writes it. Each optional field left empty takes the value an honest writer
// would use; setting it writes that value instead, so tests can make the local header, central
// record or data disagree.
struct RawEntry {
    std::string name;
    std::string content;  // uncompressed
    uint16_t method = 8;
    uint16_t flags = 0;
    std::optional<std::string> payload;  // the stored bytes; default: content, deflated for method 8
    // When empty: the CRC-32 of `content`, not of `payload`.
    std::optional<uint32_t> crc;
    std::optional<uint64_t> usize;  // declared uncompressed size
    // When empty: the size of the stored payload after any deflating.
    std::optional<uint64_t> csize;
    std::optional<uint64_t> offset;  // declared local header offset
    // Written only into the local header; the central directory always uses `name`.
    std::optional<std::string> local_name;
    bool zip64 = false;  // sizes and offset in a ZIP64 extra field
};

struct RawArchive {
    std::vector<RawEntry> entries;
    std::string prefix;           // bytes before the archive
    std::string comment;          // archive comment
    bool zip64_end = false;       // ZIP64 end record and locator
    // Written into the end records in place of `entries.size()`. Without `zip64_end` only the low
    // 16 bits survive, so 1000000 is written as 16960.
    std::optional<uint64_t> declared_count;
    std::optional<uint64_t> declared_directory_offset;

    // Emits each entry's local header and payload into `out` and its central record into `dir`. It
    // then appends `dir`, the optional ZIP64 end record and locator, the classic end record and
    // the comment. All offsets count from the end of `prefix`, so a prefix moves every absolute
    // position while the recorded offsets stay the same.
    std::string build() const {
        std::string out = prefix;
        std::string dir;
        for (const RawEntry& e : entries) {
            std::string payload = e.payload ? *e.payload : e.method == 8 ? deflate(e.content) : e.content;
            uint32_t crc = e.crc ? *e.crc : crc32(e.content);
            uint64_t usize = e.usize ? *e.usize : e.content.size();
            uint64_t csize = e.csize ? *e.csize : payload.size();
            // Taken before this entry's header is written, so it is where the header starts, minus
            // the prefix.
            uint64_t offset = e.offset ? *e.offset : out.size() - prefix.size();
            std::string local_name = e.local_name ? *e.local_name : e.name;
            // The local header is 30 bytes plus the name. It has no extra field even for ZIP64
            // entries, so their real sizes appear only in the central record's extra field.
            put32(out, 0x04034b50);
            put16(out, 20);
            put16(out, e.flags);
            put16(out, e.method);
            put16(out, 0);
            put16(out, 0x21);
            put32(out, crc);
            put32(out, e.zip64 ? 0xFFFFFFFF : csize);
            put32(out, e.zip64 ? 0xFFFFFFFF : usize);
            put16(out, local_name.size());
            put16(out, 0);
            out += local_name;
            out += payload;

            std::string extra;
            // The ZIP64 extra field, tag 1 and 24 bytes long, always holds all three values, in
            // this order: uncompressed size, compressed size, header offset.
            if (e.zip64) {
                put16(extra, 1);
                put16(extra, 24);
                put64(extra, usize);
                put64(extra, csize);
                put64(extra, offset);
            }
            put32(dir, 0x02014b50);
            put16(dir, 0x031E);
            put16(dir, 20);
            put16(dir, e.flags);
            put16(dir, e.method);
            put16(dir, 0);
            put16(dir, 0x21);
            put32(dir, crc);
            put32(dir, e.zip64 ? 0xFFFFFFFF : csize);
            put32(dir, e.zip64 ? 0xFFFFFFFF : usize);
            put16(dir, e.name.size());
            put16(dir, extra.size());
            // Comment length, disk number, internal and external attributes are all zero.
            put16(dir, 0);
            put16(dir, 0);
            put16(dir, 0);
            put32(dir, 0);
            put32(dir, e.zip64 ? 0xFFFFFFFF : offset);
            dir += e.name;
            dir += extra;
        }
        // Measured before `dir` is appended, so it is where the central directory starts.
        uint64_t dir_offset = declared_directory_offset ? *declared_directory_offset : out.size() - prefix.size();
        uint64_t count = declared_count ? *declared_count : entries.size();
        out += dir;
        if (zip64_end) {
            // Where the ZIP64 end record starts. The locator written after it points back here.
            uint64_t record_at = out.size() - prefix.size();
            put32(out, 0x06064b50);
            // 44 is the length of the record after its signature and this size field:
            // 2+2+4+4+8+8+8+8.
            put64(out, 44);
            put16(out, 45);
            put16(out, 45);
            put32(out, 0);
            put32(out, 0);
            put64(out, count);
            put64(out, count);
            put64(out, dir.size());
            put64(out, dir_offset);
            // The locator: signature, disk 0, the record's offset, and a disk count of 1.
            put32(out, 0x07064b50);
            put32(out, 0);
            put64(out, record_at);
            put32(out, 1);
        }
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        // With `zip64_end`, every field is saturated, so a reader has to take count, size and
        // offset from the ZIP64 record.
        put16(out, zip64_end ? 0xFFFF : count);
        put16(out, zip64_end ? 0xFFFF : count);
        put32(out, zip64_end ? 0xFFFFFFFF : dir.size());
        put32(out, zip64_end ? 0xFFFFFFFF : dir_offset);
        put16(out, comment.size());
        out += comment;
        return out;
    }
};

}  // namespace quillery::ziptest
