// Drives libquorlin.so through its exported interface exactly as the client program does,
// and reports every callback on stdout as one line starting with "EVT" (the library's
// console log lines share stdout). Commands on stdin: "flush" (log file), "logout"
// (Client::logout from this thread, not the library's), "shutdown" (Client::shutdown, as
// the client program does on its way out), "quit" (return from main, so the library's
// objects are destroyed while its session runs); end of input also quits.
//
//   quorlin_session_driver IP PORT USER_ID TOKEN [CLIENT_VERSION]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "quorlin/jov/core/chat_manager.h"
#include "quorlin/jov/core/client.h"
#include "quorlin/jov/core/jov_logger.h"
#include "quorlin/jov/pb/im.message.pb.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s IP PORT USER_ID TOKEN [CLIENT_VERSION]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  jov::core::ChatManager* chat = jov::core::ChatManager::getInstance();
  chat->setMsgPushCallback([](const IM::Message::IMMsgDataPushNotify& msg) {
    std::printf("EVT push\t%llu\t%llu\t%u\t%s\t%s\n", static_cast<unsigned long long>(msg.from()),
                static_cast<unsigned long long>(msg.to()), msg.number_3(), msg.msg_type().c_str(),
                msg.content().c_str());
  });
  chat->setMsgReadNotifyCallback([](const IM::Message::IMMsgDataPushReadNotify& msg) {
    std::printf("EVT read\t%llu\t%llu\t%d\t%u\t%u\t%s\n", static_cast<unsigned long long>(msg.user_id()),
                static_cast<unsigned long long>(msg.session_id()), msg.is_read_all() ? 1 : 0, msg.app_id(),
                msg.domain_id(), msg.attach_data().c_str());
  });

  jov::core::Client* client = jov::core::Client::getInstance();
  client->setConnectionCallback(
      [](const jov::core::ConnectStatus& status) { std::printf("EVT conn\t%d\n", static_cast<int>(status)); });
  if (argc > 5) client->setClientVersion(argv[5]);

  jov::model::UserAccount account;
  account.user_id = std::strtoull(argv[3], nullptr, 10);
  account.app_id = 600;
  account.domainId = 2000;
  account.token = argv[4];
  jov::model::MsgServerInfo server;
  server.ip = argv[1];
  server.port = static_cast<uint16_t>(std::atoi(argv[2]));
  client->login(
      account, server,
      [](const uint32_t& code, const std::string& text) { std::printf("EVT login\t%u\t%s\n", code, text.c_str()); },
      std::function<void()>());

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    if (line == "flush") {
      GetInstance().GetLogger()->flush();
      std::printf("EVT flushed\n");
    } else if (line == "logout") {
      client->logout();
      std::printf("EVT logged out\t%d\n", static_cast<int>(client->loginStatus()));
    } else if (line == "shutdown") {
      client->shutdown();
      std::printf("EVT shut down\n");
    }
  }
  return 0;
}
