// Checks the schema as protoc reads it (its descriptor set, written at build time) against
// the expected layouts, and the generated value-set tests against the accepted values.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "quorlin/pb_schema_expectations.h"

namespace {

using google::protobuf::DescriptorProto;
using google::protobuf::EnumDescriptorProto;
using google::protobuf::FieldDescriptorProto;
using google::protobuf::FileDescriptorProto;
using google::protobuf::FileDescriptorSet;
using quorlin_test::expectedDefaults;
using quorlin_test::expectedEnums;
using quorlin_test::expectedMessages;
using quorlin_test::expectedValueSets;

// The descriptor set is read once per suite into the static set_, which every TEST_F here shares;
// TearDownTestSuite frees it. QUORLIN_PB_DESCRIPTOR_SET is a path given when compiling.
class SchemaDescriptor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(QUORLIN_PB_DESCRIPTOR_SET, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << QUORLIN_PB_DESCRIPTOR_SET;
    set_ = new FileDescriptorSet;
    ASSERT_TRUE(set_->ParseFromIstream(&in));
  }
  static void TearDownTestSuite() {
    delete set_;
    set_ = nullptr;
  }

  // Every message type by its full name, in declaration order across the files.
  static std::vector<std::pair<std::string, const DescriptorProto*>> messages() {
    // Only top-level message types are gathered; EveryMessageHasItsFieldsInDeclarationOrder checks
    // that none are nested.
    std::vector<std::pair<std::string, const DescriptorProto*>> all;
    for (const FileDescriptorProto& file : set_->file()) {
      for (const DescriptorProto& message : file.message_type()) {
        // Package plus name, e.g. IM.Login and IMLoginRes give IM.Login.IMLoginRes, the form of
        // fullName in the expectations.
        all.emplace_back(file.package() + "." + message.name(), &message);
      }
    }
    return all;
  }

  static const FileDescriptorProto& baseDefine() {
    for (const FileDescriptorProto& file : set_->file()) {
      if (file.package() == "IM.BaseDefine") return file;
    }
    ADD_FAILURE() << "no IM.BaseDefine file";
    // After recording the failure the first file is returned, so callers still get a reference and
    // their own checks fail on it.
    return set_->file(0);
  }

  static FileDescriptorSet* set_;
};

FileDescriptorSet* SchemaDescriptor::set_ = nullptr;

std::string labelText(FieldDescriptorProto::Label label) {
  switch (label) {
    case FieldDescriptorProto::LABEL_REQUIRED: return "required";
    case FieldDescriptorProto::LABEL_OPTIONAL: return "optional";
    case FieldDescriptorProto::LABEL_REPEATED: return "repeated";
  }
  // Reached only for a label value outside the three handled.
  return "?";
}

std::string typeText(const FieldDescriptorProto& field) {
  switch (field.type()) {
    case FieldDescriptorProto::TYPE_UINT64: return "uint64";
    case FieldDescriptorProto::TYPE_UINT32: return "uint32";
    case FieldDescriptorProto::TYPE_BOOL: return "bool";
    case FieldDescriptorProto::TYPE_STRING: return "string";
    case FieldDescriptorProto::TYPE_BYTES: return "bytes";
    case FieldDescriptorProto::TYPE_ENUM:
    case FieldDescriptorProto::TYPE_MESSAGE:
      // type_name is fully qualified with a leading dot, e.g. ".IM.BaseDefine.UserStat"; the dot
      // is dropped to match the expected full names.
      return field.type_name().substr(field.type_name().front() == '.' ? 1 : 0);
    // Any scalar type not listed gives a marker that no expected layout contains.
    default: return "unexpected-type-" + std::to_string(field.type());
  }
}

std::string layoutOf(const DescriptorProto& message) {
  std::map<int, const FieldDescriptorProto*> byNumber;
  // The map orders fields by number, so the layout follows number order whatever order the fields
  // are declared in.
  for (const FieldDescriptorProto& field : message.field()) byNumber[field.number()] = &field;
  std::ostringstream out;
  const char* separator = "";
  for (const auto& [number, field] : byNumber) {
    out << separator << number << ' ' << labelText(field->label()) << ' ' << typeText(*field)
        << ' ' << field->name();
    // A separator goes only between fields, so a message without fields gives an empty layout.
    separator = "; ";
  }
  return out.str();
}

TEST_F(SchemaDescriptor, SixProto2LiteFilesInTheirPackagesImportOnlyBaseDefine) {
  std::map<std::string, const FileDescriptorProto*> byName;
  // Keying by name, equal sizes plus a lookup of each expected name together prove the set holds
  // exactly these six files.
  for (const FileDescriptorProto& file : set_->file()) byName[file.name()] = &file;
  const std::map<std::string, std::string> packages = {
      {"im.basedefine.proto", "IM.BaseDefine"}, {"im.buddy.proto", "IM.Buddy"},
      {"im.group.proto", "IM.Group"},           {"im.login.proto", "IM.Login"},
      {"im.message.proto", "IM.Message"},       {"im.other.proto", "IM.Other"}};
  ASSERT_EQ(byName.size(), packages.size());
  for (const auto& [name, package] : packages) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(byName.count(name));
    const FileDescriptorProto& file = *byName[name];
    EXPECT_EQ(file.package(), package);
    // A proto2 file may leave syntax empty in its descriptor, so both forms pass.
    EXPECT_TRUE(file.syntax().empty() || file.syntax() == "proto2") << file.syntax();
    EXPECT_EQ(file.options().optimize_for(), google::protobuf::FileOptions::LITE_RUNTIME);
    const std::vector<std::string> imports(file.dependency().begin(), file.dependency().end());
    if (package == "IM.BaseDefine") {
      EXPECT_TRUE(imports.empty());
      // All 30 enumerations must live in IM.BaseDefine; the other files declare none.
      EXPECT_EQ(file.enum_type_size(), 30);
    } else {
      EXPECT_EQ(imports, std::vector<std::string>{"im.basedefine.proto"});
      EXPECT_EQ(file.enum_type_size(), 0);
    }
  }
}

TEST_F(SchemaDescriptor, EveryMessageHasItsFieldsInDeclarationOrder) {
  const auto actual = messages();
  const auto& expected = expectedMessages();
  // The fixed count catches lost expectation rows; comparing by index also checks the order across
  // files as the set lists them.
  ASSERT_EQ(expected.size(), 105u);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const quorlin_test::ExpectedMessage& want = expected[i];
    SCOPED_TRACE(want.fullName);
    EXPECT_EQ(actual[i].first, want.fullName) << "declaration order differs at " << i;
    const DescriptorProto& message = *actual[i].second;
    int required = 0;
    for (const FieldDescriptorProto& field : message.field()) {
      required += field.label() == FieldDescriptorProto::LABEL_REQUIRED;
    }
    EXPECT_EQ(message.field_size(), want.fieldCount);
    EXPECT_EQ(required, want.requiredCount);
    EXPECT_EQ(layoutOf(message), want.layout);
    // No nested messages or enumerations, so messages() misses no type.
    EXPECT_EQ(message.nested_type_size() + message.enum_type_size(), 0);
  }
}

TEST_F(SchemaDescriptor, OnlyTheListedFieldsDeclareDefaultsAndNoRepeatedScalarIsPacked) {
  std::set<std::string> actual;
  for (const auto& [name, message] : messages()) {
    for (const FieldDescriptorProto& field : message->field()) {
      if (field.has_default_value()) {
        // Each default becomes "<full name> <number> <value>"; an unexpected default and a missing
        // one both show up as a set difference.
        actual.insert(name + " " + std::to_string(field.number()) + " " + field.default_value());
      }
      // No field sets packed at all, so repeated scalars are written unpacked, as the decoding
      // tests' re-encodings show.
      EXPECT_FALSE(field.options().has_packed()) << name << " " << field.number();
    }
  }
  std::set<std::string> expected;
  for (const auto& want : expectedDefaults()) {
    expected.insert(want.message + " " + std::to_string(want.fieldNumber) + " " + want.value);
  }
  EXPECT_EQ(actual, expected);
}

TEST_F(SchemaDescriptor, EnumerationsHaveTheirValuesInOrder) {
  const FileDescriptorProto& file = baseDefine();
  const auto& expected = expectedEnums();
  ASSERT_EQ(expected.size(), 30u);
  ASSERT_EQ(file.enum_type_size(), static_cast<int>(expected.size()));
  for (int i = 0; i < file.enum_type_size(); ++i) {
    const EnumDescriptorProto& actual = file.enum_type(i);
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(actual.name(), expected[i].name);
    std::vector<std::pair<std::string, int>> values;
    // Name and number pairs compared in declaration order, so renaming, renumbering or reordering
    // a value fails.
    for (const auto& value : actual.value()) values.emplace_back(value.name(), value.number());
    EXPECT_EQ(values, expected[i].values);
  }
}

// The high byte of a command id names its service.
TEST_F(SchemaDescriptor, CommandIdsCarryTheirServiceInTheHighByte) {
  const std::map<std::string, int> serviceOf = {
      {"LoginCmdId", 1}, {"BuddyListCmdId", 2}, {"MsgCmdId", 3},   {"GroupCmdId", 4},
      {"FileCmdId", 5},  {"SwitchCmdId", 6},    {"OtherCmdId", 7}, {"ChatroomCmdId", 8}};
  int checked = 0;
  for (const EnumDescriptorProto& enumeration : baseDefine().enum_type()) {
    const auto service = serviceOf.find(enumeration.name());
    if (service == serviceOf.end()) continue;
    ++checked;
    for (const auto& value : enumeration.value()) {
      // Zero is the placeholder value; any other value shifted right by 8 gives its service, e.g.
      // 1793 (0x0701) gives 7, so it may sit only in OtherCmdId.
      if (value.number() == 0) {
        EXPECT_NE(value.name().find("UNKNOWN"), std::string::npos) << value.name();
      } else {
        EXPECT_EQ(value.number() >> 8, service->second) << value.name();
      }
    }
  }
  // All eight command enumerations must exist, not just pass when present.
  EXPECT_EQ(checked, static_cast<int>(serviceOf.size()));
}

// "0, 257..275" becomes {0, 257, ..., 275}: ranges are inclusive, stoi skips the space after each
// comma, and empty text gives an empty set.
std::set<int> parseValueSet(const std::string& text) {
  std::set<int> values;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const auto range = item.find("..");
    if (range == std::string::npos) {
      values.insert(std::stoi(item));
    } else {
      for (int v = std::stoi(item.substr(0, range)); v <= std::stoi(item.substr(range + 2)); ++v) {
        values.insert(v);
      }
    }
  }
  return values;
}

// The generated value-set tests decide which received values are kept; they are compared
// over every number up to past the largest value in use.
TEST(SchemaValueSets, GeneratedValidityMatchesTheAcceptedValues) {
  ASSERT_EQ(expectedValueSets().size(), 30u);
  for (const auto& want : expectedValueSets()) {
    SCOPED_TRACE(want.enumName);
    const std::set<int> accepted = parseValueSet(want.valueSet);
    // Negative numbers are checked too; ASSERT ends the test at the first value where validity and
    // the accepted set disagree.
    for (int value = -2; value <= 2100; ++value) {
      ASSERT_EQ(want.isValid(value), accepted.count(value) == 1) << value;
    }
  }
}

}  // namespace
