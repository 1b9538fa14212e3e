/*
 * Gives every special member of the push-receiver interface its default behaviour, defined out of
 * line in this source file.
 */
#include "quorlin/jov/core/imsg.h"

namespace jov {
namespace core {

IMsg::IMsg() = default;
IMsg::IMsg(const IMsg&) = default;
IMsg::IMsg(IMsg&&) noexcept = default;
IMsg& IMsg::operator=(const IMsg&) = default;
IMsg& IMsg::operator=(IMsg&&) noexcept = default;
IMsg::~IMsg() = default;

}  // namespace core
}  // namespace jov
