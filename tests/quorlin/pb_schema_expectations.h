// What the protocol's schema must be, written down independently of the .proto files:
// message layouts, declared defaults, enumerations and their accepted value sets.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorlin_test {

struct ExpectedMessage {
  std::string fullName;
  int fieldCount;
  int requiredCount;
  // "<number> <label> <type> <name>" per field in number order, joined by "; ".
  // Enumeration and message types are given by their full name.
  std::string layout;
};

struct ExpectedDefault {
  std::string message;
  int fieldNumber;
  std::string value;
};

struct ExpectedEnum {
  std::string name;
  std::vector<std::pair<std::string, int>> values;  // in declaration order
};

struct ExpectedValueSet {
  std::string enumName;
  bool (*isValid)(int);
  std::string valueSet;  // e.g. "0, 257..275"
};

// Messages of each schema file, in declaration order.
const std::vector<ExpectedMessage>& expectedMessages();
const std::vector<ExpectedDefault>& expectedDefaults();
const std::vector<ExpectedEnum>& expectedEnums();
const std::vector<ExpectedValueSet>& expectedValueSets();

}  // namespace quorlin_test
