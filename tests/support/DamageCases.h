// The kinds of damage that archives in users' collections show, made from a
// sound archive whose entries lie one after the other: each case gives the
// damaged bytes and which entries still have all their own bytes (header and
// data) there, so that a test can tell what a reader must bring back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarnel::test {

// Where one entry of the sound archive lies.
struct TEntrySpan {
  std::string Name;
  int64_t Header = 0;  // offset of its header
  int64_t Data = 0;    // offset of its data
  int64_t End = 0;     // offset behind its data
};

struct TDamageCase {
  std::string What;
  std::vector<uint8_t> Bytes;
  std::vector<std::string> Intact;  // entries whose own bytes are all there, in archive order
};

// The spans of entries laid out as headers at Headers[i] with data from
// Data[i] to Headers[i + 1] (the last to End, the end marker's offset).
inline std::vector<TEntrySpan> SpansOf(const std::vector<std::string>& Names, const std::vector<int64_t>& Data,
                                       const std::vector<int64_t>& Packed, int64_t ArchiveStart = 0) {
  std::vector<TEntrySpan> Spans;
  int64_t Header = ArchiveStart;
  for (size_t I = 0; I < Names.size(); ++I) {
    Spans.push_back({Names[I], Header, Data[I], Data[I] + Packed[I]});
    Header = Data[I] + Packed[I];
  }
  return Spans;
}

// Every case of the table, for an archive of at least five entries whose
// first is longer than 1,000 bytes; Other is a second sound archive with the
// entries OtherNames.
inline std::vector<TDamageCase> DamageCases(const std::vector<uint8_t>& Sound, const std::vector<TEntrySpan>& E,
                                            const std::vector<uint8_t>& Other,
                                            const std::vector<std::string>& OtherNames) {
  auto NamesBut = [&](std::vector<size_t> Lost) {
    std::vector<std::string> Names;
    for (size_t I = 0; I < E.size(); ++I) {
      bool Gone = false;
      for (size_t L : Lost) Gone = Gone || L == I;
      if (!Gone) Names.push_back(E[I].Name);
    }
    return Names;
  };
  auto Sub = [&](int64_t From, int64_t To) { return std::vector<uint8_t>(Sound.begin() + From, Sound.begin() + To); };
  std::vector<TDamageCase> Cases;
  {
    std::vector<uint8_t> B = Sound;
    B[static_cast<size_t>((E[1].Data + E[1].End) / 2)] ^= 0x5A;
    Cases.push_back({"a byte flipped in one entry's data", B, NamesBut({1})});
  }
  {
    std::vector<uint8_t> B = Sound;
    B[static_cast<size_t>(E[2].Header + 9)] ^= 0x5A;  // its packed size: the checksum no longer fits
    Cases.push_back({"a byte flipped in one header", B, NamesBut({2})});
  }
  {
    std::vector<uint8_t> B = Sub(0, (E[1].Data + E[1].End) / 2);
    const std::vector<uint8_t> Rest = Sub((E[3].Data + E[3].End) / 2, static_cast<int64_t>(Sound.size()));
    B.insert(B.end(), Rest.begin(), Rest.end());
    Cases.push_back({"a range cut out of the middle", B, NamesBut({1, 2, 3})});
  }
  Cases.push_back({"the first 1,000 bytes missing", Sub(1000, static_cast<int64_t>(Sound.size())), NamesBut({0})});
  {
    std::vector<uint8_t> B = Sound;
    B.insert(B.end(), Other.begin(), Other.end());
    std::vector<std::string> Names = NamesBut({});
    Names.insert(Names.end(), OtherNames.begin(), OtherNames.end());
    Cases.push_back({"two archives concatenated", B, Names});
  }
  {
    std::vector<uint8_t> B = Sound;
    for (int I = 0; I < 3000; ++I) B.push_back(static_cast<uint8_t>(I * 7 + 1));
    Cases.push_back({"junk appended", B, NamesBut({})});
  }
  Cases.push_back({"a truncated last entry", Sub(0, (E.back().Data + E.back().End) / 2), NamesBut({E.size() - 1})});
  return Cases;
}

}  // namespace zarnel::test
