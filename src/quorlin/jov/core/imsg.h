#pragma once

#include "quorlin/jov/core/export.h"
#include "quorlin/jov/core/im_header.h"

namespace evnet {
class Buffer;
}

namespace jov {
namespace core {

// Receiver of pushed packets. Called on the library's event-loop thread with the packet's
// header and the input buffer positioned at the body (header.length - 16 bytes).
class JOV_EXPORT IMsg {
 public:
  IMsg();
  IMsg(const IMsg&);
  IMsg(IMsg&&) noexcept;
  IMsg& operator=(const IMsg&);
  IMsg& operator=(IMsg&&) noexcept;

  virtual void onHandleSysMsgPush(const IMHeader& header, evnet::Buffer* buf) = 0;
  virtual void onHandleSysMsgReadNotify(const IMHeader& header, evnet::Buffer* buf) = 0;

 protected:
  // Never deleted through this interface.
  ~IMsg();
};

}  // namespace core
}  // namespace jov
