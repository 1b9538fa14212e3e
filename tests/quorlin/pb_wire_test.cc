// Every byte sequence the protocol documents, encoded through the generated classes and
// decoded back into a fresh message of the same type.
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

struct WireCase {
  std::string name;
  std::function<std::unique_ptr<MessageLite>()> build;
  std::string wire;
};

template <class M>
std::function<std::unique_ptr<MessageLite>()> build(std::function<void(M&)> fill) {
  return [fill] {
    auto message = std::make_unique<M>();
    fill(*message);
    return std::unique_ptr<MessageLite>(std::move(message));
  };
}

// Fills the five MsgInfo fields. The case below calls it after mutable_ext_info(), so the expected
// bytes show that the order of the setters does not change the output: ext_info, field 20, is
// still written last, with tag (20 << 3) | 2 = 162, the varint A2 01.
void fillMsgInfo(IM::BaseDefine::MsgInfo& m) {
  m.set_number_1(1);
  m.set_number_2(2);
  m.set_number_3(3);
  m.set_msg_type(IM::BaseDefine::MSG_TYPE_SINGLE_TEXT);
  m.set_msg_data("x");
}

// The table is built once, on the first call. Each row's expected bytes are written in the format
// that hex() produces, so the test can compare them as plain strings. An empty string stands for a
// message that encodes to no bytes.
const std::vector<WireCase>& wireCases() {
  using namespace IM;
  static const std::vector<WireCase> cases = {
      {"LogoutRequestOfUser1", build<Login::IMLogoutReq>([](auto& m) {
         m.set_user_id(1);
         m.set_app_id(BaseDefine::CLIENT_TYPE_SAAS_PC_WIN);
         m.set_domain_id(BaseDefine::DOMAIN_TYPE_SAAS);
       }),
       "08 01 10 D8 04 18 D0 0F"},
      {"LoginRequestCarriesAnEmptyClientVersion", build<Login::IMLoginReq>([](auto& m) {
         m.set_user_id(1);
         m.set_app_id(BaseDefine::CLIENT_TYPE_SAAS_PC_WIN);
         m.set_domain_id(BaseDefine::DOMAIN_TYPE_SAAS);
         m.set_token("t");
         m.set_user_status(BaseDefine::USER_STATUS_ONLINE);
         // An explicitly set empty string is still written, here as tag 0x32 (field 6,
         // length-delimited) followed by a length of 00.
         m.set_client_version("");
       }),
       "08 01 10 D8 04 18 D0 0F 22 01 74 28 01 32 00"},
      {"HeartBeatIsEmpty", build<Other::IMHeartBeat>([](auto&) {}), ""},
      {"MsgServReqIsEmpty", build<Login::IMMsgServReq>([](auto&) {}), ""},
      {"ClientTimeReqIsEmpty", build<Message::IMClientTimeReq>([](auto&) {}), ""},
      {"MonitStatusReqIsEmpty", build<Other::IMMonitStatusReq>([](auto&) {}), ""},
      {"EmptyExtInfoIsEmpty", build<BaseDefine::ExtInfo>([](auto&) {}), ""},
      {"UserStat", build<BaseDefine::UserStat>([](auto& m) {
         m.set_user_id(5);
         m.set_user_status(BaseDefine::USER_STATUS_ONLINE);
       }),
       "08 05 10 01"},
      {"ZeroAndEmptyFieldsAreWritten", build<BaseDefine::IpAddr>([](auto& m) {
         m.set_ip("");
         m.set_port(0);
       }),
       "0A 00 10 00"},
      {"MsgInfoEndsWithEmptyExtInfoAsField20", build<BaseDefine::MsgInfo>([](auto& m) {
         m.mutable_ext_info();
         fillMsgInfo(m);
       }),
       "08 01 10 02 18 03 20 01 2A 01 78 A2 01 00"},
      {"GroupInfoListIsUnpacked", build<BaseDefine::GroupInfo>([](auto& m) {
         m.set_number_1(1);
         m.set_number_2(2);
         m.set_text_3("");
         m.set_text_4("");
         m.set_number_5(5);
         m.set_group_type(BaseDefine::GROUP_TYPE_NORMAL);
         m.set_number_7(7);
         m.add_numbers_8(1);
         m.add_numbers_8(2);
       }),
       "08 01 10 02 1A 00 22 00 28 05 30 01 38 07 40 01 40 02"},
      {"RecentContactSessionReqWithoutDomain",
       build<Buddy::IMRecentContactSessionReq>([](auto& m) {
         m.set_user_id(7);
         m.set_number_2(0);
       }),
       "08 07 10 00"},
      {"RecentContactSessionReqWithDefaultDomainSet",
       build<Buddy::IMRecentContactSessionReq>([](auto& m) {
         m.set_user_id(7);
         m.set_number_2(0);
         m.set_domain_id(1000);
       }),
       "08 07 10 00 A8 01 E8 07"},
      {"RemoveSessionReqWritesExtInfoThenDomain", build<Buddy::IMRemoveSessionReq>([](auto& m) {
         m.set_domain_id(2000);
         m.mutable_ext_info();
         m.set_user_id(1);
         m.set_session_type(BaseDefine::SESSION_TYPE_SINGLE);
         m.set_session_id(3);
       }),
       "08 01 10 01 18 03 AA 01 00 B0 01 D0 0F"},
      {"RemoveSessionNotifyHasExtInfoAsField20", build<Buddy::IMRemoveSessionNotify>([](auto& m) {
         m.set_user_id(1);
         m.set_session_type(BaseDefine::SESSION_TYPE_SINGLE);
         m.set_session_id(3);
         m.mutable_ext_info();
       }),
       "08 01 10 01 18 03 A2 01 00"},
      {"UsersInfoReqListIsUnpacked", build<Buddy::IMUsersInfoReq>([](auto& m) {
         m.set_user_id(7);
         m.add_user_id_list(1);
         m.add_user_id_list(2);
       }),
       "08 07 10 01 10 02"},
      {"ChangeAvatarReq", build<Buddy::IMChangeAvatarReq>([](auto& m) {
         m.set_user_id(1);
         m.set_avatar("abc");
       }),
       "08 01 12 03 61 62 63"},
      {"EmptyData20", build<Buddy::IMAllUserReq>([](auto& m) {
         m.set_user_id(1);
         m.set_number_2(2);
         m.set_data_20("");
       }),
       "08 01 10 02 A2 01 00"},
      {"NormalGroupListReq", build<Group::IMNormalGroupListReq>([](auto& m) { m.set_number_1(1); }),
       "08 01"},
      {"NormalGroupListReqWithEmptyData20",
       build<Group::IMNormalGroupListReq>([](auto& m) {
         m.set_number_1(1);
         m.set_data_20("");
       }),
       "08 01 A2 01 00"},
      {"GroupCreateReq", build<Group::IMGroupCreateReq>([](auto& m) {
         m.set_number_1(7);
         m.set_group_type(BaseDefine::GROUP_TYPE_NORMAL);
         m.set_text_3("");
         m.set_text_4("");
         m.add_numbers_5(1);
         m.add_numbers_5(2);
       }),
       "08 07 10 01 1A 00 22 00 28 01 28 02"},
      {"GroupChangeMemberNotify", build<Group::IMGroupChangeMemberNotify>([](auto& m) {
         m.set_number_1(1);
         m.set_group_modify_type(BaseDefine::GROUP_MODIFY_TYPE_ADD);
         m.set_number_3(5);
         m.add_numbers_4(9);
       }),
       "08 01 10 01 18 05 20 09"},
      {"KickPCClientReq", build<Login::IMKickPCClientReq>([](auto& m) { m.set_user_id(1); }),
       "08 01"},
      {"QueryPushShieldReqWithEmptyData20", build<Login::IMQueryPushShieldReq>([](auto& m) {
         m.set_user_id(5);
         m.set_data_20("");
       }),
       "08 05 A2 01 00"},
      {"GetMsgListReqWithDefaultDomainSet", build<Message::IMGetMsgListReq>([](auto& m) {
         m.set_domain_id(1000);
         m.set_user_id(1);
         m.set_session_type(BaseDefine::SESSION_TYPE_SINGLE);
         m.set_session_id(2);
         m.set_number_4(3);
         m.set_number_5(4);
       }),
       "08 01 10 01 18 02 20 03 28 04 B0 01 E8 07"},
      {"MsgDataWritesExtInfoLast", build<Message::IMMsgData>([](auto& m) {
         m.mutable_ext_info()->set_number_1(1);
         m.set_number_21(21);
         m.set_number_1(1);
         m.set_number_2(2);
         m.set_number_3(3);
         m.set_number_4(4);
         m.set_msg_data("");
       }),
       "08 01 10 02 18 03 20 04 32 00 A8 01 15 BA 01 02 08 01"},
      {"CarInfoReq", build<Other::IMCarInfoReq>([](auto& m) { m.set_user_id(1); }), "08 01"},
      {"CarInfoRep", build<Other::IMCarInfoRep>([](auto& m) {
         m.set_result_code(BaseDefine::REFUSE_REASON_NONE);
         m.set_user_id(1);
       }),
       "08 00 10 01"},
      {"RobotGetConfigReq",
       build<Other::IMRobotGetConfigReq>([](auto& m) { m.set_data_20(std::string("\x01\x02", 2)); }),
       "A2 01 02 01 02"},
  };
  return cases;
}

// gtest uses these names in the test names, so every case name must consist only of letters,
// digits and underscores.
std::string caseName(const ::testing::TestParamInfo<WireCase>& row) { return row.param.name; }
// PrintTo is found by argument-dependent lookup in this namespace. It makes failure messages show
// the case name rather than a dump of the struct.
void PrintTo(const WireCase& row, std::ostream* out) { *out << row.name; }

class WireBytes : public ::testing::TestWithParam<WireCase> {};

// Encoding must produce the expected bytes. Those bytes are then parsed into a fresh message of
// the same type, and re-encoding it must give the same bytes, which shows that parsing keeps
// explicitly set empty and zero fields present.
TEST_P(WireBytes, EncodesToTheDocumentedBytesAndDecodesBack) {
  const WireCase& c = GetParam();
  const std::unique_ptr<MessageLite> message = c.build();
  // encode() serializes partially and does not check required fields, so completeness is asserted
  // here instead.
  ASSERT_TRUE(message->IsInitialized());
  EXPECT_EQ(hex(encode(*message)), c.wire);

  // New() returns an empty message of the same concrete type, and the caller owns it.
  std::unique_ptr<MessageLite> decoded(message->New());
  ASSERT_TRUE(decode(decoded.get(), bytes(c.wire)));
  EXPECT_EQ(hex(encode(*decoded)), c.wire);
}

INSTANTIATE_TEST_SUITE_P(Documented, WireBytes, ::testing::ValuesIn(wireCases()),
                         caseName);

// Each type name is the message's package followed by its message name, joined with dots.
TEST(WireTypeNames, ArePackageDotMessage) {
  EXPECT_EQ(IM::Group::IMGroupCreateReq().GetTypeName(), "IM.Group.IMGroupCreateReq");
  EXPECT_EQ(IM::Login::IMLoginReq().GetTypeName(), "IM.Login.IMLoginReq");
  EXPECT_EQ(IM::Other::IMHeartBeat().GetTypeName(), "IM.Other.IMHeartBeat");
  EXPECT_EQ(IM::BaseDefine::UserInfo().GetTypeName(), "IM.BaseDefine.UserInfo");
  EXPECT_EQ(IM::Buddy::IMUserStatNotify().GetTypeName(), "IM.Buddy.IMUserStatNotify");
  EXPECT_EQ(IM::Message::IMMsgDataPushNotify().GetTypeName(), "IM.Message.IMMsgDataPushNotify");
}

}  // namespace
