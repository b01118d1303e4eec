// The thin layer between the module and the Python C API: knowing whether
// this thread holds the interpreter lock, owned references whose drops are
// deferred when it does not, letting go of the lock around a conversion,
// process-wide exception types, and the guard that turns C++ faults into
// the internal-fault exception.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <exception>
#include <string>
#include <utility>

namespace quillery::src::py {

// Drops a reference now when this thread holds the lock (as far as this
// layer knows), else queues it for the next thread that takes the lock here.
void release_ref(PyObject* o);
// Applies the queued drops; call with the lock held.
void apply_pending_drops();
// How many drops wait in the queue (for tests).
size_t pending_drop_count();

// Marks the body of an entry point, which the interpreter calls with the lock held.
class Locked {
public:
    Locked();
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Lets go of the lock for its lifetime; takes it back on every exit, an
// unwinding fault included.
class Unlocked {
public:
    Unlocked();
    ~Unlocked();
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    PyThreadState* state_;
    int depth_;
};

// True while this thread is inside an entry point with the lock held.
bool holds_lock();

// An owned reference.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* o) : o_(o) {}
    Ref(Ref&& other) noexcept : o_(std::exchange(other.o_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            release_ref(o_);
            o_ = std::exchange(other.o_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { release_ref(o_); }
    PyObject* get() const { return o_; }
    PyObject* release() { return std::exchange(o_, nullptr); }
    explicit operator bool() const { return o_ != nullptr; }

private:
    PyObject* o_ = nullptr;
};

// A broken invariant of this layer, reported as an internal fault.
struct Fault : std::exception {
    std::string text;
    explicit Fault(std::string t) : text(std::move(t)) {}
    const char* what() const noexcept override { return text.c_str(); }
};

// The exception type held in `slot`, created once per process from a
// qualified name, docstring and base; null with the interpreter's error set
// when it refuses. A thread that must wait for another's creation lets go
// of the lock meanwhile.
PyObject* once_exception_type(std::atomic<PyObject*>& slot, const char* name, const char* doc, PyObject* base);

// The internal-fault exception type ("quillery.InternalFault"), derived
// directly from BaseException so that handlers for Exception let it pass.
PyObject* internal_fault_type();

// The description given to a fault that carries no text.
inline constexpr const char kFaultWithoutText[] = "internal fault without a description";

// Sets the current C++ exception as the Python exception: MemoryError
// ("out of memory") for an allocation that failed, else the internal fault
// with the exception's text.
void report_current_exception() noexcept;

// Makes the message of an out-of-memory error before memory runs short, so
// that raising one never needs a new object. Call once with the lock held.
bool prepare_out_of_memory();
// Raises MemoryError("out of memory").
void raise_out_of_memory() noexcept;
// When the exception set is a MemoryError, puts MemoryError("out of memory")
// in its place: one the interpreter raised for an object it could not make
// (the result text, a message) carries no message of its own.
void say_out_of_memory() noexcept;

// Runs an entry point's body: a failure it reports (null with an exception
// set) passes through; a failed allocation becomes MemoryError and any other
// C++ exception the internal fault. Every MemoryError says "out of memory".
template <class Body>
PyObject* guarded(Body&& body) noexcept {
    PyObject* result = nullptr;
    try {
        result = body();
    } catch (...) {
        report_current_exception();
    }
    if (!result) say_out_of_memory();
    return result;
}

}  // namespace quillery::src::py
