// The progress line and the closing summary of a, x and t. Both appear only
// on a terminal (standard error) and not with -q; the line is redrawn at most
// ten times a second, however many blocks the coder reports.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zarnel::cli {

class TProgress {
public:
  // Live: standard error is a terminal and -q was not given.
  explicit TProgress(bool Live);
  ~TProgress();
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  bool Live() const { return FLive; }
  // Draws "NAME  42% (file 3 of 10)" (Done of them finished) unless the last
  // drawing is younger than the interval.
  void Show(const std::string& Name, int32_t Percentage, size_t Done, size_t Total);
  // Removes the line, so that other text can follow.
  void Clear();
  // "Verb N files, 1.2 MiB in, 300.5 KiB out, ratio R, T s, 25.0 MiB/s[, Outcome]"
  // on standard error, when live; the rate is of the original bytes.
  void Summary(const std::string& Verb, size_t Files, uint64_t BytesIn, uint64_t BytesOut, uint64_t Packed,
               uint64_t Original, const std::string& Outcome = "");

private:
  bool FLive;
  bool FDrawn = false;  // the line is on the screen
  bool FEverDrawn = false;
  std::chrono::steady_clock::time_point FStart;
  std::chrono::steady_clock::time_point FLast;
};

// Packed as a percentage of Original with one decimal ("33.3%"); "-" when
// Original is 0. Exact for every 64-bit size.
std::string RatioText(uint64_t Packed, uint64_t Original);
// A size for people: "512 bytes", "1 byte", "1.5 KiB", "476.8 MiB", "2.0 GiB".
std::string HumanSize(uint64_t Bytes);
// A + B, held at the largest value instead of wrapping.
uint64_t SaturatingAdd(uint64_t A, uint64_t B);

}  // namespace zarnel::cli
