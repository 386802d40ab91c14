// Little-endian fields of the archive formats: reading them from header bytes
// and appending them to a header being built.
#pragma once

#include <cstdint>
#include <vector>

namespace zarnel {

inline uint16_t Le16(const uint8_t* P) {
  return static_cast<uint16_t>(P[0] | (P[1] << 8));
}

inline uint32_t Le32(const uint8_t* P) {
  return uint32_t{P[0]} | (uint32_t{P[1]} << 8) | (uint32_t{P[2]} << 16) | (uint32_t{P[3]} << 24);
}

inline void Put16(std::vector<uint8_t>& Out, uint32_t V) {
  Out.push_back(static_cast<uint8_t>(V));
  Out.push_back(static_cast<uint8_t>(V >> 8));
}

inline void Put32(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
  P[2] = static_cast<uint8_t>(V >> 16);
  P[3] = static_cast<uint8_t>(V >> 24);
}

inline void Put32(std::vector<uint8_t>& Out, uint32_t V) {
  uint8_t B[4];
  Put32(B, V);
  Out.insert(Out.end(), B, B + 4);
}

}  // namespace zarnel
