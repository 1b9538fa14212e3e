// The arguments of a log line whose formatting is left to the logger's writer thread:
// the logging thread copies them into a record (numbers by value, text as its bytes),
// the writer reads them back in the same order and formats the line with fmt.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace util {
namespace deferred_log {

// Copied as they are: numbers, characters, enumerations (their formatter is found again
// on the writer's side) and untyped pointers (fmt::ptr).
template <typename T>
constexpr bool kByValue = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, const void*> ||
                          std::is_same_v<T, void*> || std::is_same_v<T, std::nullptr_t>;

template <typename T>
constexpr bool kText = !kByValue<T> && std::is_convertible_v<const T&, fmt::string_view>;

// What the writer formats for an argument of type T.
template <typename T>
using Decoded = std::conditional_t<kByValue<T>, T, fmt::string_view>;

// What the logging thread keeps of an argument until it is copied: the value, a view of
// its text, or (any other type) its text formatted at once.
template <typename T>
auto Capture(const T& value) {
  if constexpr (kByValue<T>) {
    return value;
  } else if constexpr (kText<T>) {
    if constexpr (std::is_pointer_v<T>) {
      if (value == nullptr) return fmt::string_view("(null)");
    }
    return fmt::string_view(value);
  } else {
    return fmt::format("{}", value);
  }
}

// A text's length travels as 32 bits: a longer text (4 GiB) is cut there.
template <typename C>
uint32_t TextSize(const C& text) {
  return static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
}

template <typename C>
size_t SizeOf(const C& captured) {
  if constexpr (std::is_same_v<C, fmt::string_view> || std::is_same_v<C, std::string>) {
    return sizeof(uint32_t) + TextSize(captured);
  } else {
    return sizeof(C);
  }
}

template <typename C>
char* Write(char* out, const C& captured) {
  if constexpr (std::is_same_v<C, fmt::string_view> || std::is_same_v<C, std::string>) {
    const uint32_t size = TextSize(captured);
    std::memcpy(out, &size, sizeof size);
    std::memcpy(out + sizeof size, captured.data(), size);
    return out + sizeof size + size;
  } else {
    std::memcpy(out, &captured, sizeof captured);
    return out + sizeof captured;
  }
}

template <typename D>
const char* Read(const char* in, D* value) {
  if constexpr (std::is_same_v<D, fmt::string_view>) {
    uint32_t size;
    std::memcpy(&size, in, sizeof size);
    *value = fmt::string_view(in + sizeof size, size);
    return in + sizeof size + size;
  } else {
    std::memcpy(value, in, sizeof *value);
    return in + sizeof *value;
  }
}

// The size of the arguments' copy and the copy itself.
template <typename... Captured>
size_t SizeOfAll(const std::tuple<Captured...>& captured) {
  return std::apply([](const auto&... c) { return (size_t{0} + ... + SizeOf(c)); }, captured);
}

template <typename... Captured>
void WriteAll(char* out, const std::tuple<Captured...>& captured) {
  std::apply([&out](const auto&... c) { ((out = Write(out, c)), ...); }, captured);
}

// Formats `format` with the arguments copied at `args` into `out`; its address goes into
// the record, instantiated for the argument types of the logging call.
using FormatFunction = void (*)(fmt::string_view format, const char* args, fmt::memory_buffer& out);

template <typename... Args>
void FormatCopied(fmt::string_view format, const char* args, fmt::memory_buffer& out) {
  std::tuple<Decoded<Args>...> values;
  std::apply([&args](auto&... v) { ((args = Read(args, &v)), ...); }, values);
  std::apply([&](const auto&... v) { fmt::vformat_to(fmt::appender(out), format, fmt::make_format_args(v...)); },
             values);
}

}  // namespace deferred_log
}  // namespace util
