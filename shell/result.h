/*
 * Carries either a success or an error message, so callers test ok() before taking value() or
 * error(); the void form has no value and keeps just an optional message.
 */
#pragma once
// Errors as values: every shell operation returns its value or one error sentence.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace veldane {

struct Failure {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    // Selected by index rather than type, because T may itself be std::string and both
    // alternatives would then have the same type.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.message)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Asking for the alternative that is not held throws std::bad_variant_access.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const std::string& error() const { return std::get<1>(state_); }

private:
    std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : error_(std::move(failure.message)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // Valid only after a failure: on success the optional is empty and must not be dereferenced.
    const std::string& error() const { return *error_; }

private:
    std::optional<std::string> error_;
};

}  // namespace veldane
