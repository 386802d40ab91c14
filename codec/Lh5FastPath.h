// The fast path of the -lh5- family's decoder, shared by its files: the
// layout of its lookups (built by BuildLookups after every block header), the
// match copies, and the symbol loop that every processor runs (RunSymbols),
// beside which codec/x86/ holds the same loop written for x86-64 with BMI2.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/CodecState.h"
#include "codec/Lh5DecodeInternal.h"

namespace zarnel::lh5 {

// The lookups of the fast path, rebuilt from FCharTable and FAuxTable after
// every block header (the code lengths may change while a table stays).
//
// FDistLookup for a distance class D (of the member's FDistCodes): bits 0-4
// the code length with the extra bits, 8-13 63 minus that, 16-20 the code
// length, 21-25 the extra bits, 26-30 D; bits 32-63 the distance value + 1
// minus the code's bits shifted above the extra bits, so that adding the top
// bits 0-4 says of the bits makes the distance. For an entry leading into the
// tree: DistTree, 63 in bits 8-13 and the node in bits 16-31, so that the
// distance it makes is 0, which no match has.
//
// FCharLookup: bits 0-5 the bits that the entry takes; bit 6 set for a match
// or the tree; bit 7 (CharSlow) for an entry that needs a second step: the
// tree (its node in bits 16-31), or a match whose distance code does not lie
// in the entry's twelve bits (bits 16-31 zero; bits 0-5 then take the char
// code alone); bits 8-15 a match's length - 1 (0 for a literal); bits 16-23 a
// literal's byte. A match whose distance code lies in the twelve bits is
// joined with it (the entry takes the code, the distance code and its extra
// bits): bits 16-20 the two codes' length, 21-26 63 minus the extra bits,
// 27-31 the distance class.
constexpr uint32_t CharMatch = 1u << 6;
constexpr uint32_t CharSlow = 1u << 7;
constexpr unsigned CharLengthShift = 8;
constexpr unsigned CharValueShift = 16;
constexpr unsigned CharCodesShift = 16;
constexpr unsigned CharRestShift = 21;
constexpr unsigned CharClassShift = 27;
constexpr unsigned DistRestShift = 8;
constexpr unsigned DistLengthShift = 16;
constexpr unsigned DistExtraShift = 21;
constexpr unsigned DistClassShift = 26;
constexpr uint64_t DistTree = 1u << 5;
constexpr int MaxDistCodes = Lh7.DistCodeCount;
static_assert(MaxDistCodes < 32 && AuxTableBits + MaxDistCodes - 2 < 32);
// Where a literal's byte stands in the memory of its entry.
constexpr size_t CharByteOffset = std::endian::native == std::endian::little ? 2 : 1;
static_assert(sizeof(TZarnelThreadSafety::FCharLookup) >= (4096 + 4) * sizeof(uint32_t));

constexpr uint32_t CharEntryOf(unsigned Symbol, unsigned Bits) {
  if (Symbol <= 255) return Bits | (Symbol << CharValueShift);
  return Bits | CharMatch | CharSlow | ((Symbol - LengthBase - 1) << CharLengthShift);
}

constexpr bool IsTreeEntry(uint32_t Entry) {
  return (Entry & CharSlow) && (Entry >> CharValueShift) != 0;
}

// The symbol of an entry that does not lead into the tree.
constexpr unsigned CharSymbolOf(uint32_t Entry) {
  if (Entry & CharMatch) return LengthBase + 1 + ((Entry >> CharLengthShift) & 0xFF);
  return (Entry >> CharValueShift) & 0xFF;
}

// The distance value + 1 of class D without its extra bits.
constexpr uint32_t DistBase(unsigned D) {
  return 1 + ((1u << D) >> 1);
}

// Fills FCharLookup and FDistLookup from the tables of the block header just read.
void BuildLookups(TZarnelThreadSafety& State);

// Bytes a match copy may write past its end (see CopyMatch, CopyMatch16).
constexpr uint32_t CopyOverrun = 16;
constexpr unsigned CopyWord = 8;

// Copies eight bytes at a time from Src to Dst until Dst reaches Stop (at least
// once; up to seven bytes more), each group of eight read before it is written.
inline void CopyEights(uint8_t* Dst, const uint8_t* Src, uint8_t* const Stop) {
  do {
    uint64_t W;
    std::memcpy(&W, Src, 8);
    std::memcpy(Dst, &W, 8);
    Src += 8;
    Dst += 8;
    // Hides the loop from the compiler's memmove idiom (rep movsq), which is
    // slow for the short copies that matches mostly are.
    asm("" : "+r"(Dst));
  } while (Dst < Stop);
}

// Copies N bytes eight at a time from Src, which lies in another array or
// eight or more bytes behind Dst (so that each group of eight is complete
// before it is read). Most matches are at most 16 bytes long: those take two
// steps and no loop. Reads and writes up to 15 bytes more.
static_assert(sizeof(TLh5Tables::FWindow) >= DictionarySize + 16);
inline void CopyMatch(uint8_t* Dst, const uint8_t* Src, unsigned N) {
  uint64_t W;
  std::memcpy(&W, Src, 8);
  std::memcpy(Dst, &W, 8);
  std::memcpy(&W, Src + 8, 8);
  std::memcpy(Dst + 8, &W, 8);
  if (N > 16) CopyEights(Dst + 16, Src + 16, Dst + N);
}

// The same sixteen bytes at a time, for a source that lies in another array or
// sixteen or more bytes behind Dst: one load and one store for most matches.
inline void CopyMatch16(uint8_t* Dst, const uint8_t* Src, unsigned N) {
  uint8_t* const Stop = Dst + N;
  do {
    uint8_t W[16];
    std::memcpy(W, Src, 16);
    std::memcpy(Dst, W, 16);
    Src += 16;
    Dst += 16;
    asm("" : "+r"(Dst));
  } while (Dst < Stop);
}

// Eight bytes loaded from memory as one number, the first byte in the top bits.
inline uint64_t LoadStreamOrder(uint64_t W) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(W);
  return W;
}

// The bit input and output of the stretch loop, and the symbols it may still
// take (Left: for RunStretch, those left in the block).
struct TRun {
  uint64_t Buf;
  const uint8_t* Ptr;
  unsigned Cnt;
  uint32_t OutLen;
  uint32_t Left;
  unsigned Ki;
};

// Takes up to R.Left (at least 1) symbols without a check of their own (see
// RunStretch); returns with Left 0, or at the symbol it leaves to the careful
// loop. Its own function, with as few values as possible, so that they all
// stay in registers.
//
// One lookup gives a literal or a match with its distance code (see
// FCharLookup), so that the chain from one symbol to the next is a lookup and
// a shift: the refill, the distance and the copy lie beside it. A literal
// takes the same steps as a match, without branching on which it is (the one
// thing here that no predictor foresees): it is a copy of length 1 whose
// source is its own byte in its lookup entry.
template <bool Descramble, bool Large>
[[gnu::noinline]] inline TRun RunSymbols(TRun Run, const TZarnelThreadSafety& State, uint8_t* const Out,
                                         const uint8_t* const Window, const uint32_t Slot, const uint32_t WindowMask,
                                         const uint32_t OutCap, const uint64_t* KeyWords) {
  const uint32_t* const CharLookup = State.FCharLookup;
  const uint64_t* const DistLookup = State.FDistLookup;
  const uint32_t WindowSize = WindowMask + 1;
  uint64_t Buf = Run.Buf;
  unsigned Cnt = Run.Cnt;
  const uint8_t* Ptr = Run.Ptr;
  uint32_t OutLen = Run.OutLen;
  uint32_t Left = Run.Left;
  unsigned Ki = Run.Ki;
  do {
    // Buf holds 12 or more bits here: enough for the lookup, which goes
    // ahead of the refill to 56 or more.
    const uint32_t* const EntryAt = CharLookup + (Buf >> (64 - CharTableBits));
    const uint32_t CharEntry = *EntryAt;
    uint64_t In;
    std::memcpy(&In, Ptr, 8);
    if constexpr (Descramble) In ^= KeyWords[Ki];
    Buf |= LoadStreamOrder(In) >> (Cnt & 63);
    const unsigned Bytes = (63 - Cnt) >> 3;
    Ptr += Bytes;
    Cnt |= 56;
    if constexpr (Descramble) Ki = (Ki + Bytes) & 3;

    unsigned Bits = CharEntry & 63;
    const unsigned Len = ((CharEntry >> CharLengthShift) & 0xFF) + 1;
    const bool IsMatch = (CharEntry & CharMatch) != 0;
    unsigned Dist;
    if (CharEntry & CharSlow) [[unlikely]] {
      if (CharEntry >> CharValueShift) break;  // the tree
      // The distance code after the char code, from its own lookup (a tree
      // entry there makes 0, refused below).
      const uint64_t AfterChar = Buf << Bits;
      const uint64_t Entry = DistLookup[AfterChar >> (64 - AuxTableBits)];
      Dist = static_cast<uint32_t>(Entry >> 32) +
             static_cast<uint32_t>((AfterChar >> 1) >> ((Entry >> DistRestShift) & 63));
      Bits += Entry & 31;
    } else {
      const unsigned Codes = (CharEntry >> CharCodesShift) & 31;
      const unsigned Rest = (CharEntry >> CharRestShift) & 63;
      Dist = DistBase(CharEntry >> CharClassShift) + static_cast<unsigned>(((Buf << Codes) >> 1) >> Rest);
      // A literal's distance: none that any check below stops at.
      Dist = IsMatch ? Dist : ~0u;
    }
    // A match's source: eight or more bytes back in this block, or wholly in
    // the earlier ones without wrapping round the end of Window. For FWindow,
    // which holds the 8,192 bytes before the block in order, that is the
    // bytes Dist back from the end of Window, and From + Len <= 8,192 follows
    // from Dist >= OutLen + Len.
    const uint8_t* MatchSrc;
    bool BadMatch;
    if constexpr (Large) {
      const bool InBlock = Dist <= OutLen;
      const unsigned From = (Slot + OutLen - Dist) & WindowMask;
      MatchSrc = InBlock ? Out + OutLen - Dist : Window + From;
      const unsigned Least = InBlock ? CopyWord : OutLen + Len;
      BadMatch = IsMatch & ((Dist < Least) | (!InBlock & (From + Len > WindowSize)));
    } else {
      const auto Back = static_cast<intptr_t>(OutLen) - static_cast<intptr_t>(Dist);
      MatchSrc = (Back >= 0 ? Out : Window + WindowSize) + Back;
      // Less than eight back, or partly in this block and partly before it
      // (OutLen <= Dist < OutLen + Len; never so for a literal's distance).
      BadMatch = (Dist < CopyWord) | (Dist - OutLen < Len);
    }
    if (BadMatch | (OutLen + Len > OutCap)) [[unlikely]]
      break;
    const uint8_t* const Src = IsMatch ? MatchSrc : reinterpret_cast<const uint8_t*>(EntryAt) + CharByteOffset;
    Buf <<= Bits;
    Cnt -= Bits;
    uint8_t W[16];
    std::memcpy(W, Src, 16);
    std::memcpy(Out + OutLen, W, 16);
    // Longer matches, and those from less than 16 bytes back (in this block,
    // their second eight bytes are made by the first).
    if ((Len > 16) | (Dist < 16)) [[unlikely]] {
      if (Dist < 16) CopyMatch(Out + OutLen, Src, Len);
      else CopyMatch16(Out + OutLen + 16, Src + 16, Len - 16);
    }
    OutLen += Len;
  } while (--Left != 0);
  return TRun{Buf, Ptr, Cnt, OutLen, Left, Ki};
}

#if ZARNEL_X86_SPECIFIC
// RunSymbols<false, Large> for x86-64 processors with BMI2, in codec/x86/;
// Bmi2LoopUsable() tells whether this processor has the instructions.
bool Bmi2LoopUsable();
template <bool Large>
TRun RunSymbolsBmi2(TRun Run, const TZarnelThreadSafety& State, uint8_t* Out, const uint8_t* Window, uint32_t Slot,
                    uint32_t WindowSize, uint32_t OutCap);
#endif

}  // namespace zarnel::lh5
