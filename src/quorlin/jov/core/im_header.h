#pragma once

#include <cstdint>

// The 16-byte header in front of every packet, in wire order (all big-endian on the wire).
struct IMHeader {
  uint32_t length = 0;  // whole packet, header included
  uint16_t version = 0;
  uint16_t flag = 0;
  uint16_t service_id = 0;
  uint16_t command_id = 0;
  uint16_t seq_num = 0;
  uint16_t reserved = 0;
};
