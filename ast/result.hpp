// A value or an error: readers and writers report failure as values.
#pragma once

#include <utility>
#include <variant>

namespace quillery {

template <class E>
struct Err {
    // A constructor rather than an aggregate, so Err(x) also works where
    // parenthesized aggregate initialisation is not available (clang 14).
    explicit Err(E e) : error(std::move(e)) {}
    E error;
};
template <class E> Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

}  // namespace quillery
