// The progress line and the closing summary (see Progress.h).
#include "cli/Progress.h"

#include <cstdio>
#include <iterator>
#include <limits>

#include "platform/Paths.h"

namespace zarnel::cli {

namespace {

// The terminal is redrawn at most this often: a 100 MB file reports 12,800 blocks.
constexpr std::chrono::milliseconds RedrawInterval{100};

}  // namespace

// The clock starts here, so the seconds in Summary cover the object's life up to that call.
TProgress::TProgress(bool Live) : FLive(Live), FStart(std::chrono::steady_clock::now()) {}

TProgress::~TProgress() {
  Clear();
}

void TProgress::Show(const std::string& Name, int32_t Percentage, size_t Done, size_t Total) {
  if (!FLive) return;
  const auto Now = std::chrono::steady_clock::now();
  if (FEverDrawn && Now - FLast < RedrawInterval) return;
  FLast = Now;
  FEverDrawn = true;
  FDrawn = true;
  // The file being coded is the one after those done.
  const size_t Current = Done < Total ? Done + 1 : Total;
  std::fprintf(stderr, "\r\033[K%s %3d%% (file %zu of %zu)", EscapeControlCharacters(Name).c_str(), Percentage, Current,
               Total);
  std::fflush(stderr);
}

void TProgress::Clear() {
  // Without a line on screen nothing is written, so a TProgress that is not live emits no escape
  // codes, even from its destructor.
  if (!FDrawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  FDrawn = false;
}

void TProgress::Summary(const std::string& Verb, size_t Files, uint64_t BytesIn, uint64_t BytesOut, uint64_t Packed,
                        uint64_t Original, const std::string& Outcome) {
  if (!FLive) return;
  Clear();
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
  std::string Rate;
  if (Seconds >= 0.01) Rate = ", " + HumanSize(static_cast<uint64_t>(static_cast<double>(Original) / Seconds)) + "/s";
  std::fprintf(stderr, "%s %zu %s, %s in, %s out, ratio %s, %.2f s%s%s%s\n", Verb.c_str(), Files,
               Files == 1 ? "file" : "files", HumanSize(BytesIn).c_str(), HumanSize(BytesOut).c_str(),
               RatioText(Packed, Original).c_str(), Seconds, Rate.c_str(), Outcome.empty() ? "" : ", ",
               Outcome.c_str());
  std::fflush(stderr);
}

// Packed size as a percentage of the original: 1 of 3 gives 333.3 tenths, hence "33.3%", and
// growth exceeds 100%. An empty original yields "-" instead of a division by zero.
std::string RatioText(uint64_t Packed, uint64_t Original) {
  if (Original == 0) return "-";
  // Tenths of a percent, rounded; long double holds every 64-bit value exactly.
  const long double Tenths = static_cast<long double>(Packed) * 1000.0L / static_cast<long double>(Original);
  char Buf[48];
  std::snprintf(Buf, sizeof Buf, "%.1Lf%%", Tenths / 10.0L);
  return Buf;
}

std::string HumanSize(uint64_t Bytes) {
  if (Bytes < 1024) return std::to_string(Bytes) + (Bytes == 1 ? " byte" : " bytes");
  static const char* const Units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  long double Value = static_cast<long double>(Bytes) / 1024.0L;
  size_t Unit = 0;
  // 1023.96 KiB would print as 1024.0 KiB: the next unit takes it.
  while (Value >= 1023.95L && Unit + 1 < std::size(Units)) {
    Value /= 1024.0L;
    ++Unit;
  }
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%.1Lf %s", Value, Units[Unit]);
  return Buf;
}

// Compares before adding, since the sum itself would wrap: the maximum less 5, plus 10, returns
// the maximum.
uint64_t SaturatingAdd(uint64_t A, uint64_t B) {
  return A > std::numeric_limits<uint64_t>::max() - B ? std::numeric_limits<uint64_t>::max() : A + B;
}

}  // namespace zarnel::cli
