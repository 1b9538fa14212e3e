// Decoding rules the session and its peers rely on: required fields, values outside an
// enumeration, unknown fields, packed lists, declared defaults and 32-bit truncation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "quorlin/jov/pb/im.basedefine.pb.h"
#include "quorlin/jov/pb/im.buddy.pb.h"
#include "quorlin/jov/pb/im.group.pb.h"
#include "quorlin/jov/pb/im.login.pb.h"
#include "quorlin/jov/pb/im.message.pb.h"
#include "quorlin/jov/pb/im.other.pb.h"
#include "quorlin/pb_test_bytes.h"

namespace {

using google::protobuf::MessageLite;
using quorlin_test::bytes;
using quorlin_test::decode;
using quorlin_test::encode;
using quorlin_test::hex;

// One row: a factory for the message type, the body as hex text for bytes(), and whether decode
// must accept it.
struct DecodeCase {
  std::string name;
  std::function<std::unique_ptr<MessageLite>()> make;
  std::string wire;
  bool decodes;
};

// A factory gives each parameterized run a fresh message instead of one shared between rows.
template <class M>
std::function<std::unique_ptr<MessageLite>()> make() {
  return [] { return std::unique_ptr<MessageLite>(std::make_unique<M>()); };
}

// Bodies that are complete, or lack exactly what makes them fail.
const std::vector<DecodeCase>& decodeCases() {
  using namespace IM;
  // A tag byte is field number times 8 plus wire type: 08 is field 1 varint, 10 field 2 varint, 1A
  // field 3 and 2A field 5 length-delimited, A2 01 field 20 length-delimited. The same bytes "08
  // 01 10 02 A2 01 00" leave field 3 out and pass only where field 3 is optional. The last three
  // rows break the framing: a 5-byte length with 1 byte after it, tag 00, and a varint byte 85
  // whose continuation bit has nothing after it.
  static const std::vector<DecodeCase> cases = {
      {"LoginResRefused", make<Login::IMLoginRes>(), "08 00 10 06 1A 02 6E 6F", true},
      {"LoginResCodeOutsideRefuseReason", make<Login::IMLoginRes>(), "08 00 10 0A", false},
      {"LoginResWithCompleteUserInfo", make<Login::IMLoginRes>(),
       "08 00 10 00 2A 06 08 01 10 02 18 03", true},
      {"LoginResUserInfoWithoutField3", make<Login::IMLoginRes>(), "08 00 10 00 2A 04 08 01 10 02",
       false},
      {"PushNotifyComplete", make<Message::IMMsgDataPushNotify>(),
       "08 01 10 02 18 03 22 01 61 2A 02 7B 7D", true},
      {"PushNotifyWithoutContent", make<Message::IMMsgDataPushNotify>(),
       "08 01 10 02 18 03 22 01 61", false},
      {"PushReadNotifyWithoutNumber6", make<Message::IMMsgDataPushReadNotify>(),
       "08 01 20 02 28 03 38 01", false},
      {"HeartBeatKeepsUndeclaredFields", make<Other::IMHeartBeat>(), "08 01 12 01 61", true},
      {"KickUserWithKnownReason", make<Login::IMKickUser>(), "08 01 10 02", true},
      {"KickUserReasonOutsideSet", make<Login::IMKickUser>(), "08 01 10 03", false},
      {"ChangeMemberReqKnownType", make<Group::IMGroupChangeMemberReq>(), "08 01 10 02 18 03", true},
      {"ChangeMemberReqTypeOutsideSet", make<Group::IMGroupChangeMemberReq>(), "08 01 10 03 18 03",
       false},
      {"GroupCreateRspWithoutOptional3", make<Group::IMGroupCreateRsp>(), "08 01 10 02 22 00", true},
      {"GroupCreateRspWithoutRequired2", make<Group::IMGroupCreateRsp>(), "08 01 18 03 22 00",
       false},
      {"PushShieldRspField3Optional", make<Login::IMPushShieldRsp>(), "08 01 10 02 A2 01 00", true},
      {"DeviceTokenRspField3Required", make<Login::IMDeviceTokenRsp>(), "08 01 10 02 A2 01 00",
       false},
      {"GetUserTokenReqField3Required", make<Login::IMGetUserTokenReq>(), "08 01 10 02 A2 01 00",
       false},
      {"GetUserTokenRspWithoutData20", make<Login::IMGetUserTokenRsp>(),
       "08 01 10 02 18 03 22 00 28 05 32 00", true},
      {"GetUserTokenRspWithoutText6", make<Login::IMGetUserTokenRsp>(),
       "08 01 10 02 18 03 22 00 28 05", false},
      {"GroupInfoListRspWithIncompleteGroup", make<Group::IMGroupInfoListRsp>(),
       "08 01 12 0C 08 01 10 02 22 00 28 05 30 01 38 07", false},
      {"RecentSessionRspWithIncompleteEntry", make<Buddy::IMRecentContactSessionRsp>(),
       "08 01 12 02 08 01", false},
      {"UsersStatRspWithEmptyEntry", make<Buddy::IMUsersStatRsp>(), "08 01 12 00", false},
      {"RobotUserIdResWithoutRecord", make<Buddy::IMGetKelvoRobotUserIdRes>(), "08 01 10 02", false},
      {"UnreadMsgCntRspWithEmptyList", make<Message::IMUnreadMsgCntRsp>(), "08 01 10 02", true},
      {"UnreadMsgCntReqInnerWithoutUserId", make<Message::IMUnreadMsgCntReqInner>(),
       "08 01 12 00", false},
      {"PlatFormTransWithIncompleteMsgData", make<Message::IMMsgPlatFormTrans>(),
       "0A 08 08 01 10 02 18 03 20 04", false},
      {"MonitStatusResWithIncompleteRecord", make<Other::IMMonitStatusRes>(), "0A 02 0A 00",
       false},
      {"TruncatedInsideAField", make<BaseDefine::UserStat>(), "08 05 12 05 61", false},
      {"ZeroTag", make<BaseDefine::UserStat>(), "08 05 10 01 00", false},
      {"UnterminatedVarint", make<BaseDefine::UserStat>(), "08 85", false},
  };
  return cases;
}

// gtest uses this as each instance's name, so row names must be unique and alphanumeric.
std::string caseName(const ::testing::TestParamInfo<DecodeCase>& row) { return row.param.name; }
// Failure messages print only the row's name instead of dumping the struct and its std::function.
void PrintTo(const DecodeCase& row, std::ostream* out) { *out << row.name; }

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, SucceedsOnlyWhenWellFormedAndComplete) {
  const DecodeCase& c = GetParam();
  const std::unique_ptr<MessageLite> message = c.make();
  // decode must return false both for broken framing and for missing required fields; the wire
  // text is shown on a mismatch.
  EXPECT_EQ(decode(message.get(), bytes(c.wire)), c.decodes) << c.wire;
}

INSTANTIATE_TEST_SUITE_P(Bodies, Decoding, ::testing::ValuesIn(decodeCases()),
                         caseName);

TEST(DecodingRequired, EncodingIgnoresCompletenessButDecodingTheResultFails) {
  IM::Login::IMLogoutReq logout;
  logout.set_user_id(1);
  // IsInitialized is false because required fields other than user_id are unset, yet the encoder
  // still writes the one set field.
  EXPECT_FALSE(logout.IsInitialized());
  EXPECT_EQ(hex(encode(logout)), "08 01");
  IM::Login::IMLogoutReq decoded;
  EXPECT_FALSE(decode(&decoded, encode(logout)));

  // group_type reads its default while absent, but a default is not a value: field 2 is
  // still missing on the wire.
  IM::Group::IMGroupCreateReq create;
  create.set_number_1(1);
  create.set_text_3("");
  create.set_text_4("");
  EXPECT_EQ(create.group_type(), IM::BaseDefine::GROUP_TYPE_TMP);
  EXPECT_FALSE(create.has_group_type());
  // Only fields 1, 3 and 4 are written; the default group_type is not.
  EXPECT_EQ(hex(encode(create)), "08 01 1A 00 22 00");
  IM::Group::IMGroupCreateReq decodedCreate;
  EXPECT_FALSE(decode(&decodedCreate, encode(create)));
}

// A value outside an enumeration is not stored; the lite runtime keeps it among the unknown
// fields and writes it back after the declared fields.
TEST(DecodingUnknownEnumValue, OptionalFieldStaysUnsetAndTheValueIsWrittenBackLast) {
  IM::Message::IMMsgData data;
  // Field 5 carries 07, a value the msg_type enumeration does not accept.
  ASSERT_TRUE(decode(&data, bytes("08 01 10 02 18 03 20 04 28 07 32 00 40 01")));
  // Unset, the getter falls back to the enumeration's default.
  EXPECT_FALSE(data.has_msg_type());
  EXPECT_EQ(data.msg_type(), IM::BaseDefine::MSG_TYPE_UNKNOWN);
  EXPECT_TRUE(data.has_session_type());
  // 28 07 moves from its place after 20 04 to the very end of the output.
  EXPECT_EQ(hex(encode(data)), "08 01 10 02 18 03 20 04 32 00 40 01 28 07");
}

TEST(DecodingUnknownEnumValue, RequiredFieldCountsAsMissing) {
  struct Case {
    std::unique_ptr<MessageLite> message;
    std::function<bool(const MessageLite&)> hasField;
    std::string wire;
    std::string rewritten;
  };
  // Each row: a message, a presence check for its enum field, the input, and the bytes partial
  // serialization must give. When the bad value is already last, as in "08 05 10 04", the
  // rewritten bytes equal the input.
  Case cases[] = {
      {std::make_unique<IM::BaseDefine::ContactSessionInfo>(),
       [](const MessageLite& m) {
         return static_cast<const IM::BaseDefine::ContactSessionInfo&>(m).has_session_status();
       },
       "08 01 10 01 18 02 20 04 28 05 32 00 38 01 40 08",
       "08 01 10 01 20 04 28 05 32 00 38 01 40 08 18 02"},
      {std::make_unique<IM::BaseDefine::UserStat>(),
       [](const MessageLite& m) {
         return static_cast<const IM::BaseDefine::UserStat&>(m).has_user_status();
       },
       "08 05 10 04", "08 05 10 04"},
      {std::make_unique<IM::Buddy::IMRemoveSessionNotify>(),
       [](const MessageLite& m) {
         return static_cast<const IM::Buddy::IMRemoveSessionNotify&>(m).has_session_type();
       },
       "08 01 10 06 18 03", "08 01 18 03 10 06"},
      {std::make_unique<IM::Buddy::IMPCLoginStatusNotify>(),
       [](const MessageLite& m) {
         return static_cast<const IM::Buddy::IMPCLoginStatusNotify&>(m).has_user_status();
       },
       "08 01 10 04", "08 01 10 04"},
      {std::make_unique<IM::Other::IMCarInfoRep>(),
       [](const MessageLite& m) {
         return static_cast<const IM::Other::IMCarInfoRep&>(m).has_result_code();
       },
       "08 0A 10 01", "10 01 08 0A"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.message->GetTypeName());
    const std::string wire = bytes(c.wire);
    // decode fails; ParsePartialFromArray then accepts the same bytes because it skips the
    // required-field check, so the message can be inspected.
    EXPECT_FALSE(decode(c.message.get(), wire));
    ASSERT_TRUE(c.message->ParsePartialFromArray(wire.data(), static_cast<int>(wire.size())));
    EXPECT_FALSE(c.hasField(*c.message));
    EXPECT_FALSE(c.message->IsInitialized());
    EXPECT_EQ(hex(c.message->SerializePartialAsString()), c.rewritten);
  }
}

TEST(DecodingUnknownFields, UndeclaredNumbersAndMismatchedWireTypesAreKeptVerbatim) {
  // Field 9 is not declared in MsgInfo: kept and written after ext_info (field 20).
  IM::BaseDefine::MsgInfo info;
  // 48 09 is field 9 as a varint and A2 01 00 is field 20 with an empty value.
  ASSERT_TRUE(decode(&info, bytes("08 01 10 02 18 03 20 01 2A 00 48 09 A2 01 00")));
  EXPECT_EQ(hex(encode(info)), "08 01 10 02 18 03 20 01 2A 00 A2 01 00 48 09");

  // port (field 2) arriving length-delimited is not the port.
  IM::BaseDefine::IpAddr address;
  // 12 01 05 is field 2 with the length-delimited wire type, which is not how port is declared.
  const std::string wire = bytes("0A 01 61 12 01 05");
  EXPECT_FALSE(decode(&address, wire));
  // Decode fails, but a partial parse succeeds and leaves port unset.
  ASSERT_TRUE(address.ParsePartialFromArray(wire.data(), static_cast<int>(wire.size())));
  EXPECT_FALSE(address.has_port());
  // The mismatched field is written back byte for byte.
  EXPECT_EQ(hex(address.SerializePartialAsString()), "0A 01 61 12 01 05");
}

TEST(DecodingRepeated, PackedAndUnpackedRunsAppendInArrivalOrder) {
  IM::BaseDefine::GroupInfo group;
  // 42 02 01 02 is field 8 packed with the values 1 and 2; re-encoding writes them unpacked as 40
  // 01 40 02.
  ASSERT_TRUE(decode(&group, bytes("08 01 10 02 1A 00 22 00 28 05 30 01 38 07 42 02 01 02")));
  EXPECT_EQ(hex(encode(group)), "08 01 10 02 1A 00 22 00 28 05 30 01 38 07 40 01 40 02");

  IM::Buddy::IMUsersInfoReq users;
  ASSERT_TRUE(decode(&users, bytes("08 07 12 02 01 02")));
  EXPECT_EQ(hex(encode(users)), "08 07 10 01 10 02");

  IM::Group::IMGroupCreateReq create;
  ASSERT_TRUE(decode(&create, bytes("08 07 10 01 1A 00 22 00 2A 02 01 02")));
  EXPECT_EQ(hex(encode(create)), "08 07 10 01 1A 00 22 00 28 01 28 02");

  IM::Message::IMGetMsgByIdReq byId;
  // Field 4 arrives as 20 05, then packed 22 02 06 07, then 20 08; all four values append in that
  // order: 5, 6, 7, 8.
  ASSERT_TRUE(decode(&byId, bytes("08 01 10 01 18 02 20 05 22 02 06 07 20 08")));
  EXPECT_EQ(hex(encode(byId)), "08 01 10 01 18 02 20 05 20 06 20 07 20 08");

  IM::Message::IMMsgDataPushNotifyInner inner;
  ASSERT_TRUE(decode(&inner, bytes("08 01 12 02 01 02 18 03 22 00 2A 00 30 06 3A 02 07 08")));
  // Both packed runs, fields 2 and 7, come back unpacked at their field positions.
  EXPECT_EQ(hex(encode(inner)), "08 01 10 01 10 02 18 03 22 00 2A 00 30 06 38 07 38 08");
}

TEST(DecodingWidth, Uint32FieldsKeepTheLow32BitsWhereUint64FieldsKeepAll) {
  const std::string wire = bytes("08 01 10 81 80 80 80 10 18 03");  // field 2 = 2^32 + 1
  IM::Group::IMGroupShieldReq request;
  IM::Group::IMGroupShieldRsp response;
  ASSERT_TRUE(decode(&request, wire));
  ASSERT_TRUE(decode(&response, wire));
  // The request's uint64 field keeps all of 0x100000001, while the response's uint32 field keeps
  // only the low 32 bits, which is 1.
  EXPECT_EQ(request.number_2(), 0x100000001ull);
  EXPECT_EQ(response.number_2(), 1u);

  const std::string shield = bytes("08 81 80 80 80 10 10 02");  // field 1 = 2^32 + 1
  IM::Login::IMPushShieldRsp push;
  IM::Login::IMQueryPushShieldRsp query;
  ASSERT_TRUE(decode(&push, shield));
  ASSERT_TRUE(decode(&query, shield));
  EXPECT_EQ(push.user_id(), 0x100000001ull);
  EXPECT_EQ(query.number_1(), 1u);
}

TEST(DecodingText, StringsAreNotCheckedForUtf8) {
  // FF FE C0 is not valid UTF-8; proto2 string fields do not check it, so the bytes round-trip
  // unchanged.
  const std::string notUtf8("\xFF\xFE\xC0", 3);
  IM::Buddy::IMChangeAvatarReq avatar;
  avatar.set_user_id(1);
  avatar.set_avatar(notUtf8);
  IM::Buddy::IMChangeAvatarReq decoded;
  ASSERT_TRUE(decode(&decoded, encode(avatar)));
  EXPECT_EQ(decoded.avatar(), notUtf8);
}

TEST(DecodingPushReadNotify, AbsentOptionalFieldsReadTheirDefaults) {
  IM::Message::IMMsgDataPushReadNotify notify;
  ASSERT_TRUE(decode(&notify, bytes("08 01 20 02 28 03 30 04 38 01")));
  // app_id has no declared default and reads 0, while domain_id reads its declared 1000 without
  // being present.
  EXPECT_EQ(notify.app_id(), 0u);
  EXPECT_EQ(notify.domain_id(), 1000u);
  EXPECT_FALSE(notify.has_domain_id());
  EXPECT_EQ(notify.attach_data(), "");
  EXPECT_TRUE(notify.is_read_all());
}

// Every optional domain_id reads 1000 while absent, also after Clear, and is written only
// once set.
template <class M>
class DomainIdDefault : public ::testing::Test {};

using DomainIdMessages =
    ::testing::Types<IM::Buddy::IMRecentContactSessionReq, IM::Buddy::IMRemoveSessionReq,
                     IM::Message::IMMsgDataReadAck, IM::Message::IMUnreadMsgCntReq,
                     IM::Message::IMUnreadAndRecentSessionReq, IM::Message::IMGetMsgListReq,
                     IM::Message::IMGetLatestMsgIdReq, IM::Message::IMGetMsgByIdReq,
                     IM::Message::IMMsgDataPushReadNotify>;
TYPED_TEST_SUITE(DomainIdDefault, DomainIdMessages);

TYPED_TEST(DomainIdDefault, Reads1000WhileAbsent) {
  TypeParam message;
  EXPECT_EQ(message.domain_id(), 1000u);
  EXPECT_FALSE(message.has_domain_id());
  // An absent optional field with a default is not written, so a fresh message encodes to nothing.
  EXPECT_EQ(encode(message), "");

  // Setting the default value explicitly still marks the field present, so it is written.
  message.set_domain_id(1000);
  EXPECT_TRUE(message.has_domain_id());
  EXPECT_NE(encode(message), "");

  message.set_domain_id(5);
  // Clear unsets the field and brings the getter back to 1000, not to 5 or 0.
  message.Clear();
  EXPECT_EQ(message.domain_id(), 1000u);
  EXPECT_FALSE(message.has_domain_id());
}

TEST(DecodingGroupType, ClearRestoresTheDeclaredDefault) {
  IM::Group::IMGroupCreateReq create;
  create.set_group_type(IM::BaseDefine::GROUP_TYPE_NORMAL);
  create.Clear();
  // After Clear the getter reads the declared default GROUP_TYPE_TMP again, not the value set
  // before.
  EXPECT_EQ(create.group_type(), IM::BaseDefine::GROUP_TYPE_TMP);
  EXPECT_FALSE(create.has_group_type());
}

}  // namespace
