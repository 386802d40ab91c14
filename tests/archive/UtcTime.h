// Test helpers for the extended reading: a fixture that reads times in UTC,
// and a DOS date and time as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace zarnel::test {

// The Unix times of level-2 and level-3 headers become local MS-DOS times;
// the expectations below are those of UTC.
class UtcTime : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

inline std::string DosText(int32_t DateTime) {
  const auto D = static_cast<uint32_t>(DateTime);
  char T[32];
  std::snprintf(T, sizeof T, "%04u-%02u-%02u %02u:%02u:%02u", (D >> 25) + 1980, (D >> 21) & 15, (D >> 16) & 31,
                (D >> 11) & 31, (D >> 5) & 63, (D & 31) * 2);
  return T;
}

}  // namespace zarnel::test
