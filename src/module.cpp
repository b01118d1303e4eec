// The Python extension module `_quillery`, written on the Python C API.
//
// Process-wide objects (the module, the exception types, interned names) are
// built once under the interpreter lock and only read afterwards. The lock is
// released for the whole conversion, which touches no Python object.
// Python.h comes first, as the C API asks.
#include "src/pyapi.hpp"

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/pool.hpp"
#include "src/dispatch.hpp"
#include "src/errors.hpp"
#include "src/formats.hpp"
#include "src/memory.hpp"
#include "src/pytext.hpp"

namespace {

namespace py = quillery::src::py;
using py::Fault;
using py::Locked;
using py::Ref;
using py::Unlocked;
using quillery::src::DocumentFormat;

// Bytes reserved up front for sequence data; a sequence may claim any length.
constexpr Py_ssize_t kSequenceReserveLimit = Py_ssize_t{1} << 20;
// Results at least this long are copied into their Python object without
// the interpreter lock; shorter ones are not worth taking it twice.
constexpr size_t kUnlockedCopyBytes = size_t{1} << 16;
// JSON output at least this long hands back the memory of the document
// once it is written, and that of the text while the result str is
// filled: the str is as big as the text, and would add to both.
constexpr size_t kTrimForJsonBytes = size_t{4} << 20;

// The last this many bytes of a big result come in as small pages (see
// prefer_huge_pages_for): one huge page.
constexpr size_t kSmallPagesTailBytes = size_t{2} << 20;

// ---- process-wide objects ----

std::atomic<int64_t> g_interpreter_id{-1};
PyObject* g_module = nullptr;
PyObject* g_name_all = nullptr;
PyObject* g_name_name = nullptr;
PyObject* g_name_qualname = nullptr;

std::atomic<PyObject*> g_conversion_error{nullptr};

constexpr const char kConversionErrorDoc[] =
    "A document could not be read as the format it was said to be, or could not be written as the format asked "
    "for.";

PyObject* conversion_error_type() {
    PyObject* t = py::once_exception_type(g_conversion_error, "quillery.ConversionError", kConversionErrorDoc,
                                          PyExc_ValueError);
    if (!t) {
        PyErr_Clear();
        throw Fault("Failed to initialize new exception type.");
    }
    return t;
}

Ref type_attribute(PyObject* obj, PyObject* name) {
    return Ref(PyObject_GetAttr(reinterpret_cast<PyObject*>(Py_TYPE(obj)), name));
}

// The text of a type's attribute (such as "__qualname__"), or "?" when unusable.
std::string type_attribute_text(PyObject* obj, PyObject* name) {
    Ref value = type_attribute(obj, name);
    if (value && PyUnicode_Check(value.get())) {
        Py_ssize_t n = 0;
        if (const char* s = PyUnicode_AsUTF8AndSize(value.get(), &n)) return std::string(s, static_cast<size_t>(n));
    }
    PyErr_Clear();
    return "?";
}

// Raises `type` with `message`. A reader's message may quote input bytes
// that are not UTF-8; they show as U+FFFD rather than hiding the error.
PyObject* set_error(PyObject* type, const std::string& message) {
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (!text) return nullptr;
    PyErr_SetObject(type, text);
    Py_DECREF(text);
    return nullptr;
}

// ---- convert ----

constexpr const char* kParamNames[3] = {"data", "from_format", "to_format"};

// Binds the arguments to `out` the way a Python function with three
// required positional-or-keyword parameters would; false with TypeError set.
bool bind_arguments(PyObject* args, PyObject* kwargs, PyObject* out[3]) {
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (given > 3) {
        set_error(PyExc_TypeError, "convert() takes 3 positional arguments but " + std::to_string(given) +
                                       (given == 1 ? " was" : " were") + " given");
        return false;
    }
    for (Py_ssize_t i = 0; i < given; ++i) out[i] = PyTuple_GET_ITEM(args, i);
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            int index = -1;
            if (PyUnicode_Check(key)) {
                for (int i = 0; i < 3; ++i)
                    if (PyUnicode_CompareWithASCIIString(key, kParamNames[i]) == 0) index = i;
            }
            if (index < 0) {
                PyErr_Format(PyExc_TypeError, "convert() got an unexpected keyword argument '%S'", key);
                return false;
            }
            if (out[index]) {
                PyErr_Format(PyExc_TypeError, "convert() got multiple values for argument '%s'", kParamNames[index]);
                return false;
            }
            out[index] = value;
        }
    }
    std::vector<const char*> missing;
    for (int i = 0; i < 3; ++i)
        if (!out[i]) missing.push_back(kParamNames[i]);
    if (missing.empty()) return true;
    std::string message = "convert() missing " + std::to_string(missing.size()) + " required positional " +
                          (missing.size() == 1 ? "argument" : "arguments") + ": ";
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) {
            if (missing.size() > 2) message += ",";
            message += i + 1 == missing.size() ? " and " : " ";
        }
        message += "'";
        message += missing[i];
        message += "'";
    }
    set_error(PyExc_TypeError, message);
    return false;
}

// The UTF-8 text of a format argument; false with the exception set.
bool format_text(PyObject* arg, const char* param, std::string_view& out) {
    if (!PyUnicode_Check(arg)) {
        set_error(PyExc_TypeError, std::string("argument '") + param + "': '" +
                                       type_attribute_text(arg, g_name_qualname) +
                                       "' object cannot be converted to 'str'");
        return false;
    }
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(arg, &n);
    if (!s) return false;
    out = std::string_view(s, static_cast<size_t>(n));
    return true;
}

bool resolve(std::string_view name, const char* role, DocumentFormat& out) {
    auto r = quillery::src::resolve_format_argument(name, role);
    if (!r) {
        set_error(PyExc_ValueError, r.error());
        return false;
    }
    out = r.value();
    return true;
}

// The document bytes: a view into a bytes object, into a str's characters
// (encoded to UTF-8 when the conversion starts, without the lock) or into a
// copy of a sequence of small integers.
struct Input {
    Ref keep;          // the bytes or str object viewed, if any
    std::string copy;  // the bytes of a sequence
    std::string_view bytes;
    bool is_str = false;
    py::StrChars chars;               // when is_str
    std::unique_ptr<char[]> encoded;  // the UTF-8 of a str that is not ASCII

    // The input's length in bytes (in characters for a str).
    size_t size() const { return is_str ? chars.length : bytes.size(); }

    // Makes `bytes` the UTF-8 of a str, its lines as the reader of `from`
    // reads them; false when it holds a surrogate. Runs without the lock.
    bool encode(DocumentFormat from) {
        if (!is_str) return true;
        const bool markdown = from == DocumentFormat::CommonMark || from == DocumentFormat::Gfm ||
                              from == DocumentFormat::PandocMarkdown;
        return py::encode_utf8(chars, encoded, bytes, markdown ? py::Lines::TabsExpanded : py::Lines::AsTheyAre);
    }
};

// Copies a one-dimensional buffer of unsigned bytes (bytearray, memoryview
// of bytes, array of "B"): the items iteration would give, without
// iterating. False, with no exception set, for any other object.
bool copy_byte_buffer(PyObject* data, std::string& out) {
    if (!PyObject_CheckBuffer(data)) return false;
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_RECORDS_RO) < 0) {
        PyErr_Clear();
        return false;
    }
    bool bytes = view.ndim == 1 && view.itemsize == 1 && view.suboffsets == nullptr &&
                 (view.format == nullptr || std::string_view(view.format) == "B");
    if (bytes) {
        auto n = static_cast<size_t>(view.shape[0]);
        const char* base = static_cast<const char*>(view.buf);
        if (view.strides[0] == 1) {
            out.assign(base, n);
        } else {
            out.resize(n);
            for (size_t i = 0; i < n; ++i) out[i] = base[static_cast<Py_ssize_t>(i) * view.strides[0]];
        }
    }
    PyBuffer_Release(&view);
    return bytes;
}

// Fills `in` from `data`; false with the exception set.
bool take_data(PyObject* data, Input& in) {
    if (PyUnicode_Check(data)) {
#if PY_VERSION_HEX < 0x030C0000
        if (PyUnicode_READY(data) < 0) return false;
#endif
        Py_INCREF(data);
        in.keep = Ref(data);
        in.is_str = true;
        in.chars = py::str_chars(data);
        return true;
    }
    if (PyBytes_Check(data)) {
        Py_INCREF(data);
        in.keep = Ref(data);
    }
    if (in.keep) {
        in.bytes = std::string_view(PyBytes_AS_STRING(in.keep.get()), static_cast<size_t>(PyBytes_GET_SIZE(in.keep.get())));
        return true;
    }
    bool ok = false;
    if (PySequence_Check(data) && copy_byte_buffer(data, in.copy)) {
        in.bytes = in.copy;
        return true;
    }
    if (PySequence_Check(data)) {
        Py_ssize_t size = PySequence_Size(data);
        if (size < 0) PyErr_Clear();
        in.copy.reserve(static_cast<size_t>(size < 0 ? 0 : size < kSequenceReserveLimit ? size : kSequenceReserveLimit));
        Ref iter(PyObject_GetIter(data));
        ok = static_cast<bool>(iter);
        while (ok) {
            Ref item(PyIter_Next(iter.get()));
            if (!item) {
                ok = !PyErr_Occurred();
                break;
            }
            long v = PyLong_AsLong(item.get());
            if (v < 0 || v > 255) {
                ok = false;
                break;
            }
            in.copy.push_back(static_cast<char>(v));
        }
    }
    if (!ok) {
        // An interrupt (KeyboardInterrupt, SystemExit) raised while iterating
        // is the caller's, and memory that ran out no sign of unusable data:
        // let them through.
        if (PyErr_Occurred() &&
            (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError)))
            return false;
        PyErr_Clear();
        set_error(PyExc_ValueError, "data must be str, bytes, bytearray or a buffer, not " +
                                        type_attribute_text(data, g_name_name) +
                                        "; a DOCX document has to be bytes");
        return false;
    }
    in.bytes = in.copy;
    return true;
}

// What a conversion's pool is sized for (0: no pool). Readers that parse
// straight into the tree gain from one; the HTML and package readers free
// their parser's memory to malloc while the tree grows, and the tree should
// take that memory back rather than fresh pages.
size_t pool_size(const Input& in, DocumentFormat from) {
    const bool direct = from == DocumentFormat::CommonMark || from == DocumentFormat::Gfm ||
                        from == DocumentFormat::PandocMarkdown || from == DocumentFormat::Json;
    return direct ? in.size() : 0;
}

// Collects the JSON text as the writer makes it.
class JsonChunkSink final : public quillery::ast::JsonSink {
public:
    explicit JsonChunkSink(py::Utf8Chunks& chunks) : chunks_(chunks) {}
    void append(std::string_view piece) override { chunks_.append(piece); }

private:
    py::Utf8Chunks& chunks_;
};

// A new result is filled once and may be big: its pages come in as huge
// pages, with a fraction of the faults. All but its last stretch: a huge
// page is in memory whole from its first byte written, while the text still
// to fill it with is in memory too, and at the end of the result that
// would add to its peak.
void prefer_huge_pages_for(PyObject* made) {
    size_t bytes = 0;
    void* data = nullptr;
    if (PyBytes_Check(made)) {
        data = PyBytes_AS_STRING(made);
        bytes = static_cast<size_t>(PyBytes_GET_SIZE(made));
    } else {
        data = PyUnicode_DATA(made);
        bytes = static_cast<size_t>(PyUnicode_GET_LENGTH(made)) * PyUnicode_KIND(made);
    }
    if (bytes > kSmallPagesTailBytes) quillery::ast::prefer_huge_pages(data, bytes - kSmallPagesTailBytes);
}

// A str with a surrogate: the interpreter's encoder says where.
PyObject* surrogate_error(PyObject* data) {
    if (Ref(PyUnicode_AsUTF8String(data))) throw Fault("a str the interpreter encodes had a surrogate");
    return nullptr;
}

PyObject* output_utf8_error(std::string_view out) {
    auto why = quillery::src::describe_utf8_error(out);
    if (!why) throw Fault("output that is UTF-8 measured as not UTF-8");
    return set_error(conversion_error_type(), *why);
}

// The result str of a text made in chunks, filled from them with each
// returned as soon as it is used; with `hand_back`, their pages go back to
// the system on the way.
PyObject* str_from_chunks(py::Utf8Chunks& chunks, bool hand_back) {
    const py::Utf8Shape& shape = chunks.shape();
    if (chunks.size() > static_cast<size_t>(PY_SSIZE_T_MAX)) throw Fault("output larger than a Python object can hold");
    if (shape.error_at != std::string_view::npos) return output_utf8_error(chunks.joined());
    Ref made(PyUnicode_New(static_cast<Py_ssize_t>(shape.length), shape.max_char));
    if (!made) return nullptr;
    prefer_huge_pages_for(made.get());
    // The new object is reachable from this thread only.
    if (chunks.size() >= kUnlockedCopyBytes) {
        Unlocked unlocked;
        // Trims only while no other conversion runs: they would take the
        // pages straight back.
        chunks.move_into(made.get(), hand_back && quillery::src::running_alone(), quillery::src::running_alone);
    } else {
        chunks.move_into(made.get());
    }
    return made.release();
}

// A conversion to JSON: Markdown is written block by block as it is read;
// another document is read whole, the input's UTF-8 copy dropped, and the
// text written in chunks while the document is freed. The result str is
// filled from the chunks, each returned as soon as it is used.
PyObject* convert_to_json(PyObject* data, Input& in, DocumentFormat from, quillery::src::Working& working) {
    py::Utf8Chunks chunks;
    bool encoded = true;
    bool hand_back = false;
    auto read = [&]() -> quillery::Result<bool, quillery::src::ConvertError> {
        Unlocked unlocked;
        quillery::ast::PoolScope pool(pool_size(in, from));
        encoded = in.encode(from);
        if (!encoded) return false;
        const auto check = in.is_str ? quillery::src::InputCheck::KnownUtf8 : quillery::src::InputCheck::Check;
        const size_t input_size = in.bytes.size();
        JsonChunkSink sink(chunks);
        if (quillery::src::json_as_read(from)) {
            // Written as it is read: the document is never whole.
            if (auto error = quillery::src::convert_to_json_as_read(in.bytes, from, sink, check))
                return quillery::Err{std::move(*error)};
            in.encoded.reset();
        } else {
            auto doc = quillery::src::read_document(in.bytes, from, check);
            if (!doc) return quillery::Err{std::move(doc).error()};
            // The text goes first where the input's UTF-8 copy was, as far as
            // that copy reached (its pages beyond were never touched).
            if (in.encoded) chunks.adopt(std::move(in.encoded), input_size);
            quillery::src::write_json_output(std::move(doc).value(), sink);
        }
        working.handled(input_size + chunks.size());
        // What the document held goes back before the str is made.
        hand_back = chunks.size() >= kTrimForJsonBytes;
        if (hand_back) quillery::src::return_freed_memory_while_alone();
        return true;
    }();
    if (!encoded) return surrogate_error(data);
    if (!read) return set_error(conversion_error_type(), read.error().display());
    return str_from_chunks(chunks, hand_back);
}

// Collects the HTML text as the writer makes it.
class HtmlChunkSink final : public quillery::html::TextSink {
public:
    explicit HtmlChunkSink(py::Utf8Chunks& chunks) : chunks_(chunks) {}
    void append(std::string_view piece) override { chunks_.append(piece); }

private:
    py::Utf8Chunks& chunks_;
};

// Markdown to HTML: each block is written as it is read and freed, so the
// memory the tree takes is reused while still in the cache, and the text
// goes into chunks that are freed as the result str is filled.
PyObject* convert_markdown_to_html(PyObject* data, Input& in, DocumentFormat from, quillery::src::Working& working) {
    std::optional<py::Utf8Chunks> chunks(std::in_place);
    bool encoded = true;
    auto read = [&]() -> quillery::Result<bool, quillery::src::ConvertError> {
        Unlocked unlocked;
        quillery::ast::PoolScope pool(pool_size(in, from));
        encoded = in.encode(from);
        if (!encoded) return false;
        const auto check = in.is_str ? quillery::src::InputCheck::KnownUtf8 : quillery::src::InputCheck::Check;
        bool whole = false;
        {
            HtmlChunkSink sink(*chunks);
            if (auto error = quillery::src::convert_to_html_as_read(in.bytes, from, sink, whole, check))
                return quillery::Err{std::move(*error)};
        }
        if (whole) {
            // The text cannot be made block by block: it is made again from
            // the whole document.
            chunks.emplace();
            auto r = quillery::src::convert_document(in.bytes, from, DocumentFormat::Html, check);
            if (!r) return quillery::Err{std::move(r).error()};
            chunks->append(r.value());
        }
        working.handled(in.bytes.size() + chunks->size());
        in.encoded.reset();
        return true;
    }();
    if (!encoded) return surrogate_error(data);
    if (!read) return set_error(conversion_error_type(), read.error().display());
    return str_from_chunks(*chunks, false);
}

PyObject* convert_impl(PyObject* args, PyObject* kwargs, quillery::src::Working& working) {
    PyObject* bound[3] = {nullptr, nullptr, nullptr};
    if (!bind_arguments(args, kwargs, bound)) return nullptr;
    std::string_view from_name, to_name;
    if (!format_text(bound[1], "from_format", from_name)) return nullptr;
    if (!format_text(bound[2], "to_format", to_name)) return nullptr;
    DocumentFormat from{}, to{};
    if (!resolve(from_name, "input", from) || !resolve(to_name, "output", to)) return nullptr;
    Input in;
    if (!take_data(bound[0], in)) return nullptr;
    const bool binary = quillery::src::is_binary_output(to);

    if (to == DocumentFormat::Json) return convert_to_json(bound[0], in, from, working);
    if (to == DocumentFormat::Html && quillery::src::html_as_read(from))
        return convert_markdown_to_html(bound[0], in, from, working);
    // Everything but making the result object runs without the lock: the
    // encoding of a str, the conversion, and measuring the text the result
    // will hold.
    bool encoded = true;
    py::Utf8Shape shape;
    auto result = [&]() -> quillery::Result<std::string, quillery::src::ConvertError> {
        Unlocked unlocked;
        // The conversion's working memory: everything it allocates there is
        // freed when it returns, and the result is not taken from it.
        quillery::ast::PoolScope pool(pool_size(in, from));
        encoded = in.encode(from);
        if (!encoded) return std::string();
        auto r = quillery::src::convert_document(
            in.bytes, from, to, in.is_str ? quillery::src::InputCheck::KnownUtf8 : quillery::src::InputCheck::Check);
        in.encoded.reset();
        if (r && !binary) shape = py::measure_utf8(r.value());
        working.handled(in.bytes.size() + (r ? r.value().size() : 0));
        return r;
    }();
    // A str with a surrogate: the interpreter's encoder says where.
    if (!encoded) return surrogate_error(bound[0]);

    if (!result) return set_error(conversion_error_type(), result.error().display());
    std::string& out = result.value();
    if (out.size() > static_cast<size_t>(PY_SSIZE_T_MAX)) throw Fault("output larger than a Python object can hold");
    if (!binary && shape.error_at != std::string_view::npos) return output_utf8_error(out);
    Ref made(binary ? PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(out.size()))
                    : PyUnicode_New(static_cast<Py_ssize_t>(shape.length), shape.max_char));
    if (!made) return nullptr;
    prefer_huge_pages_for(made.get());
    auto fill = [&] {
        if (binary) std::memcpy(PyBytes_AS_STRING(made.get()), out.data(), out.size());
        else py::fill_str(made.get(), out);
        std::string().swap(out);
    };
    // The new object is reachable from this thread only.
    if (out.size() >= kUnlockedCopyBytes) {
        Unlocked unlocked;
        fill();
    } else {
        fill();
    }
    return made.release();
}

PyObject* py_convert(PyObject*, PyObject* args, PyObject* kwargs) {
    Locked locked;
    // The memory freed so far stays for the result until it is filled in.
    quillery::src::Working working;
    PyObject* result = py::guarded([&] { return convert_impl(args, kwargs, working); });
    // A conversion that failed hands its memory back as one that returned
    // does; one that ran out of memory always does.
    if (!result && PyErr_ExceptionMatches(PyExc_MemoryError)) working.ran_out_of_memory();
    if (working.finish()) {
        Unlocked unlocked;
        quillery::src::return_freed_memory();
    }
    return result;
}

PyObject* name_list(const std::vector<std::string>& names) {
    Ref list(PyList_New(static_cast<Py_ssize_t>(names.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        PyObject* s = PyUnicode_FromStringAndSize(names[i].data(), static_cast<Py_ssize_t>(names[i].size()));
        if (!s) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
    }
    return list.release();
}

PyObject* py_formats(PyObject*, PyObject*) {
    Locked locked;
    return py::guarded([] { return name_list(quillery::src::collect_known_format_names()); });
}

PyObject* py_read_formats(PyObject*, PyObject*) {
    Locked locked;
    return py::guarded([] { return name_list(quillery::src::collect_readable_format_names()); });
}

PyObject* py_write_formats(PyObject*, PyObject*) {
    Locked locked;
    return py::guarded([] { return name_list(quillery::src::collect_known_format_names()); });
}

// ---- the module ----

constexpr const char kConvertDoc[] =
    "convert(data, from_format, to_format)\n"
    "--\n"
    "\n"
    "Convert a document from one format to another.\n"
    "\n"
    "`data` may be `str` or `bytes`; DOCX input has to be `bytes`. The\n"
    "result is `str` for a text format and `bytes` for DOCX, which is what\n"
    "a caller wants to write to a file or hand to a model.";

constexpr const char kFormatsDoc[] =
    "formats()\n"
    "--\n"
    "\n"
    "Every format name `convert` knows, in either direction.\n"
    "\n"
    "**Not every one of these can be both read and written**, which is why\n"
    "[`read_formats`] and [`write_formats`] exist beside it: `plain`, `latex`,\n"
    "`rst` and `asciidoc` are write-only.";

constexpr const char kReadFormatsDoc[] =
    "read_formats()\n"
    "--\n"
    "\n"
    "The formats a document can be converted **from**.";

constexpr const char kWriteFormatsDoc[] =
    "write_formats()\n"
    "--\n"
    "\n"
    "The formats a document can be converted **to**.";

PyMethodDef g_methods[] = {
    {"convert", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_convert)), METH_VARARGS | METH_KEYWORDS,
     kConvertDoc},
    {"formats", py_formats, METH_NOARGS, kFormatsDoc},
    {"read_formats", py_read_formats, METH_NOARGS, kReadFormatsDoc},
    {"write_formats", py_write_formats, METH_NOARGS, kWriteFormatsDoc},
};

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_quillery",
    "",       // the docstring is the empty text
    0,        // no per-module state; a later init in this interpreter returns the same module
    nullptr,  // functions are added one by one, each also listed in __all__
    nullptr, nullptr, nullptr, nullptr,
};

// Appends `name` to the module's __all__ (made when missing), then sets the
// attribute; false with the exception set.
bool add_attribute(PyObject* module, PyObject* name, PyObject* value) {
    Ref all(PyObject_GetAttr(module, g_name_all));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        all = Ref(PyList_New(0));
        if (!all || PyObject_SetAttr(module, g_name_all, all.get()) < 0) return false;
    }
    if (!PyList_Check(all.get())) {
        PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
        return false;
    }
    if (PyList_Append(all.get(), name) < 0) {
        PyErr_Clear();
        throw Fault("could not append __name__ to __all__");
    }
    return PyObject_SetAttr(module, name, value) == 0;
}

bool build_module(PyObject* module) {
    Ref module_name(PyModule_GetNameObject(module));
    if (!module_name) return false;
    for (PyMethodDef& def : g_methods) {
        Ref fn(PyCMethod_New(&def, module, module_name.get(), nullptr));
        if (!fn) return false;
        Ref name(PyObject_GetAttr(fn.get(), g_name_name));
        if (!name || !add_attribute(module, name.get(), fn.get())) return false;
    }
    Ref error_name(PyUnicode_FromString("ConversionError"));
    if (!error_name || !add_attribute(module, error_name.get(), conversion_error_type())) return false;
    Ref version_name(PyUnicode_FromString("__version__"));
    Ref version(PyUnicode_FromString("1.0.1"));
    if (!version_name || !version) return false;
    return add_attribute(module, version_name.get(), version.get());
}

PyObject* init_module() {
    PyInterpreterState* interp = PyInterpreterState_Get();
    int64_t id = PyInterpreterState_GetID(interp);
    if (id < 0) return nullptr;
    int64_t first = -1;
    if (!g_interpreter_id.compare_exchange_strong(first, id) && first != id) {
        PyErr_SetString(PyExc_ImportError,
                        "_quillery does not support sub-interpreters: it is already loaded in another interpreter "
                        "of this process");
        return nullptr;
    }
    if (g_module) {
        Py_INCREF(g_module);
        return g_module;
    }
    if (!g_name_all) {
        g_name_all = PyUnicode_InternFromString("__all__");
        g_name_name = PyUnicode_InternFromString("__name__");
        g_name_qualname = PyUnicode_InternFromString("__qualname__");
        if (!g_name_all || !g_name_name || !g_name_qualname || !py::prepare_out_of_memory()) return nullptr;
    }
    Ref module(PyModule_Create2(&g_module_def, PYTHON_API_VERSION));
    if (!module || !build_module(module.get())) return nullptr;
    g_module = module.get();
    Py_INCREF(g_module);  // held for the life of the process
    return module.release();
}

}  // namespace

PyMODINIT_FUNC PyInit__quillery(void) {
    Locked locked;
    return py::guarded(init_module);
}
