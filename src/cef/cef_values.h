/*
 * Declares the two reference-counted value containers the engine layer hands out through
 * CefRefPtr, each made by its static Create. The list keeps one typed value per index and grows on
 * demand; the dictionary maps strings to strings.
 */
#pragma once
// Argument lists of process messages, and the (unused) extra-information dictionary.

#include <cstddef>
#include <map>
#include <variant>
#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_string.h"

// Type tags returned by GetType; VTYPE_INVALID also covers an index past the end and a slot never
// set.
enum cef_value_type_t {
  VTYPE_INVALID = 0,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
};

class CefListValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();

  // Every list reports itself valid.
  bool IsValid() const { return true; }
  std::size_t GetSize() const { return values_.size(); }
  // Growing adds empty slots (GetType invalid); shrinking drops the values past the new size.
  // Always returns true.
  bool SetSize(std::size_t size) { values_.resize(size); return true; }
  bool Clear() { values_.clear(); return true; }
  cef_value_type_t GetType(std::size_t index) const;

  bool GetBool(std::size_t index) const;
  int GetInt(std::size_t index) const;
  double GetDouble(std::size_t index) const;
  CefString GetString(std::size_t index) const;

  bool SetNull(std::size_t index);
  bool SetBool(std::size_t index, bool value);
  bool SetInt(std::size_t index, int value);
  bool SetDouble(std::size_t index, double value);
  bool SetString(std::size_t index, const CefString& value);

  CefRefPtr<CefListValue> Copy() const;

 private:
  using Value = std::variant<std::monostate, std::nullptr_t, bool, int, double, CefString>;
  // Shared body of every public setter; it is defined in the source file and used only there.
  template <class T>
  bool Set(std::size_t index, T value);

  // Each slot holds one alternative; std::monostate is the unset state that resizing leaves, and
  // its position 0 in the variant is what GetType maps to invalid.
  std::vector<Value> values_;
  IMPLEMENT_REFCOUNTING(CefListValue);
};

// The engine's extra information handed to new browsers; the program passes none.
class CefDictionaryValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefDictionaryValue> Create();
  std::size_t GetSize() const { return values_.size(); }
  // Setting an existing key replaces its value, so keys stay unique.
  bool SetString(const CefString& key, const CefString& value) { values_[key] = value; return true; }
  CefString GetString(const CefString& key) const;

 private:
  std::map<CefString, CefString> values_;
  IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};
