/*
 * Stores message arguments in a growable vector of tagged values and reads them back with loose
 * conversions. A getter returns the stored value when its type matches, converts between bool, int
 * and double where the code allows, and otherwise gives false, 0 or an empty string, including for
 * an index past the end. Setters grow the list to reach any index, so the gaps are empty slots
 * that GetType reports as invalid. The dictionary holds string pairs only, and a missing key reads
 * as an empty string.
 */
#include "cef/cef_values.h"

CefRefPtr<CefListValue> CefListValue::Create() { return new CefListValue(); }

cef_value_type_t CefListValue::GetType(std::size_t index) const {
  if (index >= values_.size()) return VTYPE_INVALID;
  // Variant alternatives by position: 0 is an empty slot left by growing, 1 null, 2 bool, 3 int, 4
  // double, 5 string; an empty slot is reported as invalid, not as null.
  switch (values_[index].index()) {
    case 1: return VTYPE_NULL;
    case 2: return VTYPE_BOOL;
    case 3: return VTYPE_INT;
    case 4: return VTYPE_DOUBLE;
    case 5: return VTYPE_STRING;
    default: return VTYPE_INVALID;
  }
}

bool CefListValue::GetBool(std::size_t index) const {
  if (index >= values_.size()) return false;
  if (auto* v = std::get_if<bool>(&values_[index])) return *v;
  // An int reads as a bool by being nonzero: 0 gives false, 7 gives true; a double gives false.
  if (auto* v = std::get_if<int>(&values_[index])) return *v != 0;
  return false;
}

int CefListValue::GetInt(std::size_t index) const {
  if (index >= values_.size()) return 0;
  if (auto* v = std::get_if<int>(&values_[index])) return *v;
  if (auto* v = std::get_if<bool>(&values_[index])) return *v ? 1 : 0;
  // A double is truncated toward zero: 2.9 gives 2, -2.9 gives -2.
  if (auto* v = std::get_if<double>(&values_[index])) return static_cast<int>(*v);
  return 0;
}

double CefListValue::GetDouble(std::size_t index) const {
  if (index >= values_.size()) return 0;
  if (auto* v = std::get_if<double>(&values_[index])) return *v;
  // Only an int widens to double; a bool reads as 0.
  if (auto* v = std::get_if<int>(&values_[index])) return *v;
  return 0;
}

CefString CefListValue::GetString(std::size_t index) const {
  if (index >= values_.size()) return CefString();
  // Numbers are not turned into text: an int at this index reads as an empty string.
  if (auto* v = std::get_if<CefString>(&values_[index])) return *v;
  return CefString();
}

template <class T>
bool CefListValue::Set(std::size_t index, T value) {
  // Setting past the end grows the list: SetInt(3, 5) on a one-item list leaves slots 1 and 2
  // empty (GetType invalid) and puts 5 at 3. Always returns true.
  if (index >= values_.size()) values_.resize(index + 1);
  values_[index] = std::move(value);
  return true;
}

// nullptr selects the null alternative, which GetType tells apart from an empty slot.
bool CefListValue::SetNull(std::size_t index) { return Set(index, nullptr); }
bool CefListValue::SetBool(std::size_t index, bool value) { return Set(index, value); }
bool CefListValue::SetInt(std::size_t index, int value) { return Set(index, value); }
bool CefListValue::SetDouble(std::size_t index, double value) { return Set(index, value); }
bool CefListValue::SetString(std::size_t index, const CefString& value) { return Set(index, value); }

CefRefPtr<CefListValue> CefListValue::Copy() const {
  CefRefPtr<CefListValue> copy = Create();
  // The new list gets its own vector, so setting or resizing slots in either list leaves the other
  // unchanged.
  copy->values_ = values_;
  return copy;
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new CefDictionaryValue(); }

CefString CefDictionaryValue::GetString(const CefString& key) const {
  auto it = values_.find(key);
  // A missing key reads the same as a key that holds an empty string.
  return it == values_.end() ? CefString() : it->second;
}
