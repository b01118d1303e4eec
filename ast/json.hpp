// The JSON document form: writing and reading.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ast/json_scan.hpp"
#include "ast/result.hpp"
#include "ast/tree.hpp"

namespace quillery::ast {

// A JSON reader failure. `line` is 1-based; `column` counts the bytes of the
// line up to and including the reported byte (so 0 on an empty line). A line
// of 0 means no position was attached; every error read_json returns has one.
struct JsonError {
    std::string message;
    uint64_t line = 0;
    uint64_t column = 0;
    // The text the caller sees: the message, then " at line L column C".
    std::string display() const;
};

// Reads one whole document in the JSON form; nothing but white space may
// surround it, after one optional leading UTF-8 byte-order mark.
Result<Pandoc, JsonError> read_json(std::string_view bytes);

// Reads any one JSON value into memory (for readers of other JSON-based
// formats), with the same syntax rules, messages, positions and nesting
// allowance as read_json; nothing but white space may surround it (after
// one optional byte-order mark).
Result<json::BufferedValue, JsonError> read_json_value(std::string_view bytes);

// The compact JSON form of the document (no trailing line break).
std::string write_json(const Pandoc& doc);
// Appends the compact JSON form of the document to `out`.
void write_json_document(const Pandoc& doc, std::string& out);

// Receives JSON text as it is written, in pieces that each end on a
// character boundary.
class JsonSink {
public:
    virtual void append(std::string_view piece) = 0;

protected:
    ~JsonSink() = default;
};

// Writes the compact JSON form of the document to `sink`.
void write_json_document(const Pandoc& doc, JsonSink& sink);
// The same, freeing each top-level block once it is written, so that the
// text can reuse the document's memory; `doc` is left empty.
void write_json_consuming(Pandoc&& doc, JsonSink& sink);

// The JSON text of a paragraph's leading inlines, written ahead of the
// paragraph's place in the document (a long paragraph read in pieces), to
// be put there by JsonBlockStream::paragraph.
class JsonInlinesAhead {
public:
    // Writes the inlines after those written so far, then frees them
    // (`inlines` is left empty).
    void append(Inlines& inlines);
    bool empty() const { return texts_.empty(); }

private:
    friend class JsonBlockStream;
    std::vector<std::string> texts_;
};

// Writes a document handed over in pieces: its head (version and
// metadata), then its top-level blocks one by one, each freed once written,
// then its end. For readers that give their blocks as they read them, so
// that the whole document is never held at once.
class JsonBlockStream {
public:
    // Writes the head of a document of `head`'s version and metadata (its
    // blocks are not looked at).
    JsonBlockStream(const Pandoc& head, JsonSink& sink);
    ~JsonBlockStream();
    JsonBlockStream(const JsonBlockStream&) = delete;
    JsonBlockStream& operator=(const JsonBlockStream&) = delete;
    // Writes `b`, then frees it (`b` is left empty).
    void block(Block& b);
    // Writes the Para or Plain `b` with the inlines written in `ahead`
    // before its own, then frees both.
    void paragraph(Block& b, JsonInlinesAhead& ahead);
    // Closes the document; no block may follow.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Appends a JSON string literal (quotes included) holding `text`.
void append_json_string(std::string& out, std::string_view text);
// Appends a double as the JSON form writes column widths: shortest
// round-trip digits, "null" for NaN and the infinities.
void append_json_double(std::string& out, double value);

}  // namespace quillery::ast
