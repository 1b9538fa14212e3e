/*
 * Builds a GVariant tuple from a process message's argument list, reading list entry i-1 for the
 * i-th character between the parentheses. For example, "(ibs)" reads entries 0, 1 and 2 as int,
 * bool and string. Nested or other types are refused.
 */
#include "cef/internal/message_codec.h"

#include <cstring>
#include <vector>

namespace cef_internal {

GVariant* ListToVariant(const char* tuple_type, CefRefPtr<CefListValue> list) {
  const size_t length = std::strlen(tuple_type);
  if (length < 2 || tuple_type[0] != '(' || tuple_type[length - 1] != ')') return nullptr;
  std::vector<GVariant*> children;
  for (size_t i = 1; i + 1 < length; ++i) {
    const size_t index = i - 1;
    switch (tuple_type[i]) {
      case 'i': children.push_back(g_variant_new_int32(list->GetInt(index))); break;
      case 'b': children.push_back(g_variant_new_boolean(list->GetBool(index))); break;
      case 's': children.push_back(g_variant_new_string(list->GetString(index).c_str())); break;
      default:
        // The children are still floating, so sinking and then unreferencing each one frees it
        // rather than leaking it.
        for (GVariant* child : children) g_variant_unref(g_variant_ref_sink(child));
        return nullptr;
    }
  }
  return g_variant_new_tuple(children.data(), children.size());
}

}  // namespace cef_internal
