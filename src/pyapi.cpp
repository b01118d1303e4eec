#include "src/pyapi.hpp"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace quillery::src::py {
namespace {

// Depth of entry points of this module active on this thread with the lock
// held; zero while a conversion runs unlocked.
thread_local int t_locked_depth = 0;

std::mutex g_pending_mutex;
std::vector<PyObject*> g_pending_drops;
std::atomic<bool> g_has_pending{false};

std::mutex g_type_mutex;
std::atomic<PyObject*> g_internal_fault{nullptr};
// The message of every MemoryError raised here, made at import.
PyObject* g_out_of_memory = nullptr;
constexpr const char kOutOfMemory[] = "out of memory";

constexpr const char kInternalFaultDoc[] =
    "A fault inside quillery (a broken invariant), not a problem of the document. Derived from BaseException "
    "so that handlers for Exception do not swallow it.";

// When the type or the message cannot be made (memory has run out), the
// interpreter's own error (MemoryError) is left set instead.
void raise_internal_fault(const char* text) {
    PyObject* type = internal_fault_type();
    if (!type) return;
    PyObject* message = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
    if (!message) return;
    PyErr_SetObject(type, message);
    Py_DECREF(message);
}

}  // namespace

void apply_pending_drops() {
    if (!g_has_pending.load(std::memory_order_acquire)) return;
    std::vector<PyObject*> drops;
    {
        std::lock_guard<std::mutex> lock(g_pending_mutex);
        drops.swap(g_pending_drops);
        g_has_pending.store(false, std::memory_order_release);
    }
    for (PyObject* o : drops) Py_DECREF(o);
}

size_t pending_drop_count() {
    std::lock_guard<std::mutex> lock(g_pending_mutex);
    return g_pending_drops.size();
}

void release_ref(PyObject* o) {
    if (!o) return;
    if (t_locked_depth > 0) {
        Py_DECREF(o);
        return;
    }
    std::lock_guard<std::mutex> lock(g_pending_mutex);
    try {
        g_pending_drops.push_back(o);
    } catch (const std::bad_alloc&) {
        // No room to queue the drop: the reference is kept (one object
        // leaks) rather than the process ended from a destructor.
        return;
    }
    g_has_pending.store(true, std::memory_order_release);
}

bool holds_lock() { return t_locked_depth > 0; }

Locked::Locked() {
    ++t_locked_depth;
    apply_pending_drops();
}

Locked::~Locked() { --t_locked_depth; }

// Nested entry points (a data sequence that calls convert while it is read)
// all stop holding the lock together, so the depth drops to zero.
Unlocked::Unlocked() : state_(PyEval_SaveThread()), depth_(std::exchange(t_locked_depth, 0)) {}

Unlocked::~Unlocked() {
    PyEval_RestoreThread(state_);
    t_locked_depth = depth_;
    apply_pending_drops();
}

PyObject* once_exception_type(std::atomic<PyObject*>& slot, const char* name, const char* doc, PyObject* base) {
    if (PyObject* t = slot.load(std::memory_order_acquire)) return t;
    std::unique_lock<std::mutex> lock(g_type_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        Py_BEGIN_ALLOW_THREADS
        lock.lock();
        Py_END_ALLOW_THREADS
    }
    if (PyObject* t = slot.load(std::memory_order_acquire)) return t;
    PyObject* t = PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
    if (t) slot.store(t, std::memory_order_release);
    return t;
}

PyObject* internal_fault_type() {
    return once_exception_type(g_internal_fault, "quillery.InternalFault", kInternalFaultDoc, PyExc_BaseException);
}

bool prepare_out_of_memory() {
    if (!g_out_of_memory) g_out_of_memory = PyUnicode_InternFromString(kOutOfMemory);
    return g_out_of_memory != nullptr;
}

void raise_out_of_memory() noexcept {
    if (g_out_of_memory) PyErr_SetObject(PyExc_MemoryError, g_out_of_memory);
    else PyErr_SetString(PyExc_MemoryError, kOutOfMemory);
}

void say_out_of_memory() noexcept {
    if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_MemoryError)) return;
    PyErr_Clear();
    raise_out_of_memory();
}

void report_current_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        // The conversion's memory is released by the time the exception
        // gets here: the caller may go on, with smaller input.
        raise_out_of_memory();
    } catch (const std::exception& e) {
        raise_internal_fault(e.what()[0] ? e.what() : kFaultWithoutText);
    } catch (...) {
        raise_internal_fault(kFaultWithoutText);
    }
}

}  // namespace quillery::src::py
