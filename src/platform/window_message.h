#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace platform {

class NamedMutex;

// Called on the listener's own thread; returns the message's answer.
using WindowMessageHandler = std::function<long(unsigned message)>;

// Lets another process of the same installation send a message number to "the window
// of class X" and wait for its answer. One Unix-domain socket per installation and
// class, in the user's runtime folder; only processes of the same user may send.
class WindowMessageListener {
 public:
  // Listens for messages to windows of `class_name` of this installation (the
  // executable directory); nullptr when another live listener holds the name.
  static std::unique_ptr<WindowMessageListener> Start(const std::string& class_name, WindowMessageHandler handler);
  // The same for a given installation folder.
  static std::unique_ptr<WindowMessageListener> Start(const std::string& class_name, WindowMessageHandler handler,
                                                      const std::string& installation_dir);

  ~WindowMessageListener();  // stops, joins its thread, removes its socket
  WindowMessageListener(const WindowMessageListener&) = delete;
  WindowMessageListener& operator=(const WindowMessageListener&) = delete;

 private:
  WindowMessageListener(std::unique_ptr<NamedMutex> ownership, UniqueFd listen_socket, std::string socket_path,
                        WindowMessageHandler handler);
  void Run();
  void Answer(int connection) const;

  std::unique_ptr<NamedMutex> ownership_;
  UniqueFd listen_socket_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  std::string socket_path_;
  WindowMessageHandler handler_;
  std::thread thread_;
};

// The answer, or std::nullopt when no such window listens (or it does not answer
// within the timeout).
std::optional<long> SendWindowMessage(const std::string& class_name, unsigned message,
                                      std::chrono::milliseconds timeout);
// The same for a given installation folder.
std::optional<long> SendWindowMessage(const std::string& class_name, unsigned message,
                                      std::chrono::milliseconds timeout, const std::string& installation_dir);

}  // namespace platform
