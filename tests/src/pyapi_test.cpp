/*
 * Tests the Python glue. guarded turns C++ exceptions thrown inside a callback into Python
 * exceptions. Locked and Unlocked take and release the interpreter lock around C++ work. Reference
 * drops made through Ref while the lock is released wait in a queue until it is taken back.
 * once_exception_type creates a shared exception type only once. main starts the interpreter
 * before any test and never finalizes it, so process-wide types outlive every test.
 */
#include "src/pyapi.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ast/sanitizer.hpp"

namespace quillery::src::py {
namespace {

// The text of the current exception's single argument; clears it.
std::string take_error(PyObject** type_out) {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    // Normalizing turns a bare string value, as set by PyErr_SetString, into an exception
    // instance. str() of that instance is then the message itself.
    PyErr_NormalizeException(&type, &value, &tb);
    *type_out = type;
    std::string text;
    if (value) {
        PyObject* s = PyObject_Str(value);
        if (s) text = PyUnicode_AsUTF8(s);
        Py_XDECREF(s);
    }
    Py_XDECREF(value);
    Py_XDECREF(tb);
    Py_XDECREF(type);  // the type stays alive: process-wide or built-in
    return text;
}

// name becomes the suffix of each instantiated test's name.
struct FaultCase {
    const char* name;
    void (*thrower)();
    const char* text;
};

class Guard : public ::testing::TestWithParam<FaultCase> {};

// Any C++ exception other than bad_alloc, thrown inside guarded, makes it return nullptr with the
// internal fault type set. The text is what() of the exception, or kFaultWithoutText when that
// text is empty or the thrown object is not an exception.
TEST_P(Guard, TurnsCppFaultsIntoTheInternalFault) {
    // guarded and the PyErr calls need the interpreter lock, so the test holds a Locked for its
    // whole body.
    Locked locked;
    PyObject* r = guarded([]() -> PyObject* {
        GetParam().thrower();
        return Py_None;
    });
    EXPECT_EQ(r, nullptr);
    ASSERT_TRUE(PyErr_Occurred());
    PyObject* type = nullptr;
    std::string text = take_error(&type);
    EXPECT_EQ(type, internal_fault_type());
    EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Guard,
    ::testing::Values(
        FaultCase{"out_of_range",
                  [] { throw std::out_of_range("index out of bounds: the len is 3 but the index is 5"); },
                  "index out of bounds: the len is 3 but the index is 5"},
        FaultCase{"logic_error", [] { throw std::logic_error("broken invariant"); }, "broken invariant"},
        FaultCase{"fault", [] { throw Fault("could not append __name__ to __all__"); },
                  "could not append __name__ to __all__"},
        FaultCase{"empty_text", [] { throw Fault(""); }, kFaultWithoutText},
        FaultCase{"not_an_exception", [] { throw 42; }, kFaultWithoutText}),
    [](const auto& info) { return std::string(info.param.name); });

// bad_alloc is turned into MemoryError with the fixed text "out of memory", not into the internal
// fault.
TEST(Guard, TurnsAFailedAllocationIntoMemoryError) {
    Locked locked;
    PyObject* r = guarded([]() -> PyObject* { throw std::bad_alloc(); });
    EXPECT_EQ(r, nullptr);
    ASSERT_TRUE(PyErr_Occurred());
    PyObject* type = nullptr;
    EXPECT_EQ(take_error(&type), "out of memory");
    EXPECT_EQ(type, PyExc_MemoryError);
}

// When the callback has already set a Python error and returned nullptr, guarded keeps that
// error's type and text.
TEST(Guard, PassesReportedFailuresThrough) {
    Locked locked;
    PyObject* r = guarded([]() -> PyObject* {
        PyErr_SetString(PyExc_ValueError, "plain failure");
        return nullptr;
    });
    EXPECT_EQ(r, nullptr);
    PyObject* type = nullptr;
    EXPECT_EQ(take_error(&type), "plain failure");
    EXPECT_EQ(type, PyExc_ValueError);
}

// A type that derives from BaseException and not from Exception is not caught by Python's "except
// Exception". Repeated calls must return the same type object.
TEST(InternalFault, DerivesFromBaseExceptionOnly) {
    Locked locked;
    PyObject* t = internal_fault_type();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, internal_fault_type());
    EXPECT_TRUE(PyObject_IsSubclass(t, PyExc_BaseException));
    EXPECT_FALSE(PyObject_IsSubclass(t, PyExc_Exception));
    PyObject* bases = PyObject_GetAttrString(t, "__bases__");
    ASSERT_TRUE(bases && PyTuple_Check(bases) && PyTuple_GET_SIZE(bases) == 1);
    EXPECT_EQ(PyTuple_GET_ITEM(bases, 0), PyExc_BaseException);
    Py_DECREF(bases);
}

// Unlocked releases the lock when it is built and takes it back when it is destroyed, so an
// exception unwinding through its scope still restores the lock. PyGILState_Check confirms that
// the interpreter agrees with holds_lock.
TEST(Unlocked, TakesTheLockBackWhenAFaultUnwinds) {
    Locked locked;
    EXPECT_TRUE(holds_lock());
    try {
        Unlocked unlocked;
        EXPECT_FALSE(holds_lock());
        EXPECT_FALSE(PyGILState_Check());
        throw std::runtime_error("unwind");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(holds_lock());
    EXPECT_TRUE(PyGILState_Check());
}

// Two nested Locked objects count as two holds. One Unlocked must still release the lock fully,
// and its end must restore it.
TEST(Unlocked, NestedEntryPointsAllLetGo) {
    Locked outer;
    Locked inner;
    {
        Unlocked unlocked;
        EXPECT_FALSE(holds_lock());
    }
    EXPECT_TRUE(holds_lock());
}

TEST(DeferredDrops, DropsWithoutTheLockWaitForIt) {
    Locked locked;
    PyObject* list = PyList_New(0);
    ASSERT_NE(list, nullptr);
    // The extra reference brings the count to 2. Ref drops one, so its effect shows as a fall to 1
    // instead of freeing the list.
    Py_INCREF(list);
    ASSERT_EQ(Py_REFCNT(list), 2);
    {
        Unlocked unlocked;
        {
            // Ref takes over the extra reference without adding one, and gives it up when it is
            // destroyed.
            Ref held(list);
        }
        // Dropped without the lock: queued, not applied.
        EXPECT_EQ(pending_drop_count(), 1u);
    }
    // Taking the lock back applied the queued drop.
    EXPECT_EQ(pending_drop_count(), 0u);
    // The queued drop has been applied. The final DECREF then releases the list itself.
    EXPECT_EQ(Py_REFCNT(list), 1);
    Py_DECREF(list);
}

// slot is static and shared, so all eight threads race to create the type in the same slot, and
// each must get the same pointer.
TEST(OnceExceptionType, ManyThreadsGetOneType) {
    static std::atomic<PyObject*> slot{nullptr};
    constexpr int kThreads = 8;
    std::vector<PyObject*> got(kThreads, nullptr);
    {
        Locked locked;
        // The workers and the joins run inside this Unlocked. If the lock were held here, the
        // workers could never take it and join would wait forever.
        Unlocked unlocked;  // let the workers take the lock
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([i, &got] {
                PyGILState_STATE g = PyGILState_Ensure();
                {
                    Locked inner;
                    got[i] = once_exception_type(slot, "quillery.TestError", "test", PyExc_ValueError);
                }
                PyGILState_Release(g);
            });
        }
        for (auto& t : threads) t.join();
    }
    ASSERT_NE(got[0], nullptr);
    for (PyObject* t : got) EXPECT_EQ(t, got[0]);
}

}  // namespace
}  // namespace quillery::src::py

#if QUILLERY_SANITIZED
// The interpreter is never finalized (see main), so everything it allocated
// is still held at exit: leaks found inside it are its own, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython\n"; }
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#if QUILLERY_SANITIZED
    // Python's own small-object allocator hides overruns of its objects from
    // AddressSanitizer; the system allocator lets it see each one.
    setenv("PYTHONMALLOC", "malloc", 0);
#endif
    // Passing 0 starts the interpreter without installing its signal handlers.
    Py_InitializeEx(0);
    int rc = RUN_ALL_TESTS();
    // The interpreter is left running: the process-wide types live for the
    // life of the process, as in the module.
    return rc;
}
