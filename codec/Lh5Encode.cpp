// The -lh5- family's encoder: LZ77 with one step of lazy matching over the
// trie match finder, symbols collected in a block buffer, and for every full
// buffer (and once at the end) three Huffman codes built from the block's own
// counts and sent ahead of its symbols. Packed bytes leave through WriteByte as
// soon as they are complete. One template over the dictionary size: -lh5- on
// the state's own tables (its packed bytes are fixed exactly); -lh6- and -lh7-
// with a finder of their own (hash chains, Lh7MatchFinder.h), their own weighing
// of the lazy step (Lh7Parse.h) and a larger block buffer, and the same blocks
// and codes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "codec/Lh5.h"
#include "codec/Lh5MatchFinder.h"
#include "codec/Lh5Parallel.h"
#include "codec/Lh7MatchFinder.h"
#include "codec/Lh7Parallel.h"
#include "codec/Lh7Parse.h"

namespace zarnel {

namespace {

using lh5::LengthBase;
using lh5::LiteralCount;
using lh5::MaxMatch;
using lh5::MinMatch;
using lh5::TVariant;
constexpr int NChar = lh5::CharCount;
constexpr int NLenCode = lh5::LenCodeCount;
constexpr int Lh5Bits = lh5::Lh5.DictionaryBits;

constexpr TVariant VariantOf(int Bits) {
  return Bits == lh5::Lh7.DictionaryBits ? lh5::Lh7 : Bits == lh5::Lh6.DictionaryBits ? lh5::Lh6 : lh5::Lh5;
}

// Room for one more group of eight matches and its flag byte.
constexpr int GroupRoom = 24;
// The block buffer of -lh5- (the state's) and of the larger dictionaries. The
// larger ones take smaller blocks: on the corpora their codes gain more from
// following the data closely than they cost to send. (A block's symbol count
// is sent in 16 bits: a buffer of B bytes holds at most about 8/9 B symbols.)
constexpr int Lh5BlockBytes = 16384;
constexpr int LargeBlockBytes = lh5::LargeBlockBytes;
static_assert(LargeBlockBytes / 9 * 8 + 8 < 65536);

// Number of bits of P (0 for 0, 13 for 4,096 to 8,191): the distance class.
inline int BitLength(unsigned P) {
  return static_cast<int>(std::bit_width(P));
}

// The bit output. FBitByte and FBitCount are held in a register while a block is
// written: Acc keeps the pending bits left-aligned, Used of them (under 32
// between calls). Whole bytes collect in a small buffer that goes to WriteBytes
// when it fills and at Finish; the bytes, and the byte at which the allowance
// runs out, are those that WriteByte would see one at a time.
class TBitWriter {
public:
  explicit TBitWriter(TZarnelThreadSafety& State)
      : S(State), Acc(static_cast<uint64_t>(State.FBitByte) << 56), Used(8 - State.FBitCount) {}
  TBitWriter(const TBitWriter&) = delete;
  TBitWriter& operator=(const TBitWriter&) = delete;

  // Writes the top N bits (0 to 16) of X; the lower 16 - N bits of X are 0.
  void EmitCode(int N, uint32_t X) {
    Acc |= static_cast<uint64_t>(X) << (48 - Used);
    Used += N;
    if (Used >= 32) {
      const uint32_t Top = static_cast<uint32_t>(Acc >> 32);
      Buf[Len] = static_cast<uint8_t>(Top >> 24);
      Buf[Len + 1] = static_cast<uint8_t>(Top >> 16);
      Buf[Len + 2] = static_cast<uint8_t>(Top >> 8);
      Buf[Len + 3] = static_cast<uint8_t>(Top);
      Len += 4;
      Acc <<= 32;
      Used -= 32;
      if (Len == BufSize) {
        S.WriteBytes(Buf, Len);
        Len = 0;
      }
    }
  }
  // Writes the low N bits (1 to 16) of X, most significant first.
  void EmitBits(int N, uint32_t X) { EmitCode(N, (X << (16 - N)) & 0xFFFF); }

  // A char code with a single symbol has length 0: its symbols cost no bits.
  void PutCharSymbol(int Sym) { EmitCode(S.FCharLen[Sym], S.FCharCode[Sym]); }
  // The class code, then the bits below the value's top bit, which the class implies.
  void PutDistance(unsigned P) {
    const int K = BitLength(P);
    EmitCode(S.FAuxLen[K], S.FAuxCode[K]);
    if (K > 1) EmitBits(K - 1, P);
  }

  // Sends every complete byte; the partial one stays in FBitByte.
  void Finish() {
    while (Used >= 8) {
      Buf[Len++] = static_cast<uint8_t>(Acc >> 56);
      Acc <<= 8;
      Used -= 8;
    }
    S.WriteBytes(Buf, Len);
    Len = 0;
    S.FBitByte = static_cast<uint8_t>(Acc >> 56);
    S.FBitCount = static_cast<uint8_t>(8 - Used);
  }

private:
  static constexpr int32_t BufSize = 1024;
  TZarnelThreadSafety& S;
  uint64_t Acc;
  int Used;
  int32_t Len = 0;
  uint8_t Buf[BufSize];
};

// Length of the zero run that starts at I (I itself is a zero length) within the
// first N lengths; I is moved past it.
int ZeroRun(const uint8_t* Len, int& I, int N) {
  int Count = 1;
  for (uint64_t Eight = 0; I + 8 <= N; I += 8, Count += 8) {
    std::memcpy(&Eight, Len + I, sizeof Eight);
    if (Eight != 0) break;
  }
  while (I < N && Len[I] == 0) {
    ++I;
    ++Count;
  }
  return Count;
}

// The number of char lengths worth sending: trailing zero lengths are left out.
int UsedCharLengths(const TZarnelThreadSafety& S) {
  int N = NChar;
  for (uint64_t Eight = 0; N >= 8; N -= 8) {
    std::memcpy(&Eight, S.FCharLen + N - 8, sizeof Eight);
    if (Eight != 0) break;
  }
  while (N > 0 && S.FCharLen[N - 1] == 0) --N;
  return N;
}

// Counts the code-length symbols that WriteCharLengths will send: 0 for one zero
// length, 1 for a run of 3 to 18, 2 for a run of 20 or more, K + 2 for length K.
void CountLenFreq(TZarnelThreadSafety& S) {
  for (int I = 0; I < NLenCode; ++I) S.FLenFreq[I] = 0;
  const int N = UsedCharLengths(S);
  int I = 0;
  while (I < N) {
    const int K = S.FCharLen[I++];
    if (K == 0) {
      const int Count = ZeroRun(S.FCharLen, I, N);
      if (Count <= 2) {
        S.FLenFreq[0] = static_cast<uint16_t>(S.FLenFreq[0] + Count);
      } else if (Count <= 18) {
        ++S.FLenFreq[1];
      } else if (Count == 19) {
        ++S.FLenFreq[0];
        ++S.FLenFreq[1];
      } else {
        ++S.FLenFreq[2];
      }
    } else {
      ++S.FLenFreq[K + 2];
    }
  }
}

// Writes FAuxLen as a code-length code (19, 5, 3) or a distance code (the
// member's classes and count width, -1; 14, 4 for -lh5-).
void WriteAuxLengths(TZarnelThreadSafety& S, TBitWriter& Out, int N, int NBit, int Special) {
  while (N > 0 && S.FAuxLen[N - 1] == 0) --N;
  Out.EmitBits(NBit, static_cast<unsigned>(N));
  int I = 0;
  while (I < N) {
    const int K = S.FAuxLen[I++];
    if (K <= 6) {
      Out.EmitBits(3, static_cast<unsigned>(K));
    } else {
      Out.EmitBits(K - 3, 0xFFFE);  // K - 4 one bits, then a 0 bit
    }
    if (I == Special) {
      // The zero run after the third length covers at most symbols 3 to 5, and is
      // looked for even beyond N.
      while (I < 6 && S.FAuxLen[I] == 0) ++I;
      Out.EmitBits(2, static_cast<unsigned>(I - 3));
    }
  }
}

// Writes FCharLen with the code-length code.
void WriteCharLengths(TZarnelThreadSafety& S, TBitWriter& Out) {
  const int N = UsedCharLengths(S);
  Out.EmitBits(9, static_cast<unsigned>(N));
  auto Put = [&S, &Out](int Sym) { Out.EmitCode(S.FAuxLen[Sym], S.FAuxCode[Sym]); };
  int I = 0;
  while (I < N) {
    const int K = S.FCharLen[I++];
    if (K != 0) {
      Put(K + 2);
      continue;
    }
    const int Count = ZeroRun(S.FCharLen, I, N);
    if (Count <= 2) {
      for (int C = 0; C < Count; ++C) Put(0);
    } else if (Count <= 18) {
      Put(1);
      Out.EmitBits(4, static_cast<unsigned>(Count - 3));
    } else if (Count == 19) {
      Put(0);
      Put(1);
      Out.EmitBits(4, 15);
    } else {
      Put(2);
      Out.EmitBits(9, static_cast<unsigned>(Count - 20));
    }
  }
}

// Writes the block collected in Buf: its symbol count, its three codes and its
// symbols; then resets the counts.
template <int Bits>
void SendBlock(TZarnelThreadSafety& S, const uint8_t* const Buf) {
  constexpr int NDist = VariantOf(Bits).DistCodeCount;
  constexpr int NDistBits = VariantOf(Bits).DistCountBits;
  TBitWriter Out(S);
  const int Root = MakeHuffmanCode(S, NChar, S.FCharFreq, S.FCharLen, S.FCharCode);
  // The root's weight is the number of symbols; with a single symbol, its count.
  const unsigned Size = S.FCharFreq[Root];
  Out.EmitBits(16, Size);
  if (Root >= NChar) {
    CountLenFreq(S);
    const int R = MakeHuffmanCode(S, NLenCode, S.FLenFreq, S.FAuxLen, S.FAuxCode);
    if (R >= NLenCode) {
      WriteAuxLengths(S, Out, NLenCode, 5, 3);
    } else {
      Out.EmitBits(5, 0);
      Out.EmitBits(5, static_cast<unsigned>(R));
    }
    WriteCharLengths(S, Out);
  } else {
    // One char symbol only; the code-length code is sent as the single symbol 0,
    // which the decoder never needs.
    Out.EmitBits(5, 0);
    Out.EmitBits(5, 0);
    Out.EmitBits(9, 0);
    Out.EmitBits(9, static_cast<unsigned>(Root));
  }
  const int R = MakeHuffmanCode(S, NDist, S.FDistFreq, S.FAuxLen, S.FAuxCode);
  if (R >= NDist) {
    WriteAuxLengths(S, Out, NDist, NDistBits, -1);
  } else {
    Out.EmitBits(NDistBits, 0);
    Out.EmitBits(NDistBits, static_cast<unsigned>(R));
  }

  unsigned Pos = 0;
  unsigned Flags = 0;
  for (unsigned I = 0; I < Size; ++I) {
    if (I % 8 == 0) {
      Flags = Buf[Pos++];
    } else {
      Flags = (Flags << 1) & 0xFF;
    }
    if (Flags & 0x80) {
      Out.PutCharSymbol(Buf[Pos] + LiteralCount);
      Out.PutDistance(static_cast<unsigned>(Buf[Pos + 1]) << 8 | Buf[Pos + 2]);
      Pos += 3;
    } else {
      Out.PutCharSymbol(Buf[Pos]);
      Pos += 1;
    }
  }

  Out.Finish();

  std::fill_n(S.FCharFreq, NChar, uint16_t{0});
  std::fill_n(S.FDistFreq, NDist, uint16_t{0});
}

// The block being collected: groups of eight symbols behind a flag byte whose
// bit 7 belongs to the first; a literal takes 1 byte, a match 3 (length - 3,
// distance high, distance low). A full block is sent only when a new group
// would start.
template <int Bits>
class TBlockBuilder {
  static constexpr unsigned BlockLimit = (Bits == Lh5Bits ? Lh5BlockBytes : LargeBlockBytes) - GroupRoom;

public:
  TBlockBuilder(TZarnelThreadSafety& State, uint8_t* Buffer) : S(State), Buf(Buffer) { Buf[0] = 0; }

  // Appends char symbol C, with distance value P for a match.
  void Put(unsigned C, unsigned P) {
    FlagMask >>= 1;
    if (FlagMask == 0) {
      FlagMask = 0x80;
      if (BlockPos >= BlockLimit) {
        SendBlock<Bits>(S, Buf);
        BlockPos = 0;
      }
      FlagPos = BlockPos;
      Buf[FlagPos] = 0;
      ++BlockPos;
    }
    Buf[BlockPos++] = static_cast<uint8_t>(C & 0xFF);
    ++S.FCharFreq[C];
    if (C >= LiteralCount) {
      Buf[FlagPos] = static_cast<uint8_t>(Buf[FlagPos] | FlagMask);
      Buf[BlockPos] = static_cast<uint8_t>(P >> 8);
      Buf[BlockPos + 1] = static_cast<uint8_t>(P & 0xFF);
      BlockPos += 2;
      ++S.FDistFreq[BitLength(P)];
    }
  }

  // Sends what is left.
  void Finish() { SendBlock<Bits>(S, Buf); }

  // The state's record of -lh5-'s block.
  void Save() const {
    static_assert(Bits == Lh5Bits);
    S.FBlockPos = static_cast<uint16_t>(BlockPos);
    S.FFlagMask = static_cast<uint16_t>(FlagMask);
    S.FFlagPos = static_cast<uint16_t>(FlagPos);
  }

private:
  TZarnelThreadSafety& S;
  uint8_t* const Buf;
  unsigned BlockPos = 0;
  unsigned FlagMask = 0;  // the first symbol starts a group
  unsigned FlagPos = 0;
};

// Moves the upper half and the look-ahead of a larger dictionary's window down
// by one dictionary and refills the look-ahead, as SlideWindow does for -lh5-;
// returns the number of source bytes read.
template <int Bits>
int SlideLargeWindow(TZarnelThreadSafety& S, uint8_t* Window) {
  using Lay = lh5::TWindowLayout<Bits>;
  std::memmove(Window, Window + Lay::WindowSize, Lay::LookAheadStart);
  const int Read = S.ReadBytes(Window + Lay::LookAheadStart, Lay::WindowSize);
  if (Read < Lay::WindowSize) Window[Lay::LookAheadStart + Read] = 0;
  return Read;
}

// -lh5-'s encoder loop on the state's window and trie, read from the source as
// the window slides. Returns false for an empty source.
template <int Bits>
bool PackFromSource(TZarnelThreadSafety& S, TBlockBuilder<Bits>& Block, uint8_t* const Window,
                    lh5::TBasicMatchFinder<Bits>& Finder) {
  static_assert(Bits == Lh5Bits, "the larger dictionaries have PackWideFromSource");
  using Lay = lh5::TWindowLayout<Bits>;
  constexpr int WindowSize = Lay::WindowSize;
  constexpr int FirstPos = Lay::LookAheadStart;  // the encoder starts one look-ahead above the dictionary

  // First fill; a source shorter than the window is followed by spaces.
  int Remain = S.ReadBytes(Window + FirstPos, WindowSize);
  S.FRemain = static_cast<int16_t>(Remain);
  if (Remain == 0) return false;  // an empty source packs to nothing, not even a block header
  // A source the first window holds with room to spare ended there: the
  // trie needs setting up only as far as it can reach, and no comparison
  // reads further than a longest match past its last byte.
  if (Remain <= Finder.SmallSourceLimit) {
    std::fill(Window + FirstPos + Remain, Window + FirstPos + Remain + MaxMatch + 1, lh5::WindowFill);
    Finder.StartSmall(Remain);
  } else {
    std::fill(Window + FirstPos + Remain, Window + Lay::WindowEnd, lh5::WindowFill);
    Finder.Start();
  }

  int Pos = FirstPos;
  int BestLen = 0;
  int BestPos = 0;
  Finder.Insert(Pos, BestLen, BestPos);

  auto Advance = [&]() __attribute__((always_inline)) {
    --Remain;
    if (++Pos == 2 * WindowSize) {
      Remain += SlideWindow(S);
      Pos = WindowSize;
    }
    Finder.Delete(Pos);
    Finder.Insert(Pos, BestLen, BestPos);
  };

  // One step of lazy matching: a match found at the previous position is sent
  // only when this position does not offer a strictly longer one.
  while (Remain > 0) {
    const int LastLen = BestLen;
    const int LastPos = BestPos;
    Advance();
    if (BestLen > Remain) BestLen = Remain;
    // Distance value = match position - LastPos - 1, modulo the dictionary so
    // that a slide in between does not matter.
    const unsigned Distance = static_cast<unsigned>(Pos - LastPos - 2) & (WindowSize - 1);
    if (BestLen > LastLen || LastLen < MinMatch) {
      Block.Put(Window[Pos - 1], 0);
    } else {
      Block.Put(static_cast<unsigned>(LastLen + LengthBase), Distance);
      // Every position of the match enters the trie.
      for (int K = LastLen - 1; K > 0; --K) Advance();
      if (BestLen > Remain) BestLen = Remain;
    }
  }
  S.FScanPos = static_cast<int16_t>(Pos);
  S.FRemain = static_cast<int16_t>(Remain);
  S.FBestLen = static_cast<int16_t>(BestLen);
  S.FBestPos = static_cast<int16_t>(BestPos);
  S.FFreeNode = static_cast<int16_t>(Finder.FirstFree());
  return true;
}

// The encoder's loop of -lh6- and -lh7-: the choices of TLazyChooser over the
// chain finder, read from the source as the window slides. Returns false for an
// empty source.
template <int Bits>
bool PackWideFromSource(TZarnelThreadSafety& S, TBlockBuilder<Bits>& Block, lh5::TChainTables<Bits>& T) {
  using Lay = lh5::TWindowLayout<Bits>;
  constexpr int WindowSize = Lay::WindowSize;
  constexpr int FirstPos = Lay::LookAheadStart;
  uint8_t* const Window = T.Window;
  lh5::TLazyChooser<Bits> Chooser(T);
  Chooser.Chains().Start();

  // First fill; a source shorter than the window is followed by spaces.
  int Remain = S.ReadBytes(Window + FirstPos, WindowSize);
  std::fill(Window + FirstPos + Remain, Window + Lay::WindowEnd, lh5::WindowFill);
  if (Remain == 0) return false;

  int Pos = FirstPos;
  Chooser.ChooseFrom(Pos, Remain);
  while (Remain > 0) {
    --Remain;
    if (++Pos == 2 * WindowSize) {
      Remain += SlideLargeWindow<Bits>(S, Window);
      Chooser.Chains().Slide();
      Pos = WindowSize;
    }
    const lh5::TMatch Choice = Chooser.Step(Pos, Remain);
    if (Choice == NoResult) continue;
    const int Len = lh5::LengthOf(Choice);
    if (Len == 0) {
      Block.Put(Window[Pos - 1], 0);
    } else {
      Block.Put(static_cast<unsigned>(Len + LengthBase), static_cast<unsigned>(lh5::PositionOf(Choice)));
    }
  }
  return true;
}

// The encoder's loop of -lh6- and -lh7- with the source read into memory
// segment by segment: the parallel finder gives every choice, the one for position D at
// D + 1 (see TLazyChooser). The last positions of the source, where lengths are
// cut to what remains, are chosen by the exact finder itself, as the encoder
// goes. Returns false for an empty source.
template <int Bits>
bool PackWideFromMemory(TZarnelThreadSafety& S, lh5::TChainParallelFinder<Bits>& P, TBlockBuilder<Bits>& Block) {
  using namespace lh5;
  TRounds<TChainParallelFinder<Bits>> Rounds(S, P);
  if (!Rounds.Start()) return false;
  const TSourceBytes& In = Rounds.In;

  int64_t D = 0;  // the next position to send a symbol for
  auto ChoiceFor = [&](int64_t At) {
    if (At + 1 < Rounds.ResultEnd) return Rounds.ResultAt(At + 1);
    TChainWindowedFinder<Bits>& F = P.Exact();
    while (F.D < At + 1) F.Step(In);
    return F.Result();
  };
  // A choice may cover a longest match: before the last segment, none starts
  // within one of the results' end.
  auto Decide = [&](bool Final) {
    while (Final ? D < Rounds.Length : D + MaxMatch < Rounds.ResultEnd) {
      const TMatch Choice = ChoiceFor(D);
      if (Choice == NoResult) throw std::logic_error("parallel match finder: no choice where one was due");
      const int Len = LengthOf(Choice);
      if (Len == 0) {
        Block.Put(*In.At(D), 0);
        ++D;
      } else {
        Block.Put(static_cast<unsigned>(Len + LengthBase), static_cast<unsigned>(PositionOf(Choice)));
        D += Len;
      }
    }
  };

  for (;;) {
    const bool Final = Rounds.Next(D);
    Decide(Final);
    if (Final) break;
  }
  return true;
}

// -lh5-'s encoder loop with the source read into memory segment by segment: the
// parallel finder gives every position's match, and the same decisions as
// in PackFromSource are taken from them. The last positions of the source, where
// lengths are cut to what remains and the cut lengths feed the next search, are
// found by the exact finder itself as the decisions are taken. Returns false for
// an empty source.
template <int Bits>
bool PackFromMemory(TZarnelThreadSafety& S, lh5::TBasicParallelFinder<Bits>& P, TBlockBuilder<Bits>& Block) {
  static_assert(Bits == Lh5Bits, "the larger dictionaries have PackWideFromMemory");
  using namespace lh5;
  constexpr int WindowSize = TWindowLayout<Bits>::WindowSize;
  TRounds<TBasicParallelFinder<Bits>> Rounds(S, P);
  if (!Rounds.Start()) return false;
  const TSourceBytes& In = Rounds.In;

  int64_t D = 0;  // the position whose match BestLen and BestPos hold
  int BestLen = 0;
  int BestPos = 0;

  auto Next = [&]() __attribute__((always_inline)) {
    ++D;
    if (D < Rounds.ResultEnd) {
      const TMatch M = Rounds.ResultAt(D);
      BestLen = LengthOf(M);
      BestPos = PositionOf(M);
    } else {
      TBasicWindowedFinder<Bits>& F = P.Exact();
      F.BestLen = BestLen;
      F.BestPos = BestPos;
      F.Step(In);
      BestLen = F.BestLen;
      BestPos = F.BestPos;
    }
  };
  auto Skip = [&](int Count) {
    if (D + Count < Rounds.ResultEnd) {
      D += Count - 1;
      Next();
    } else {
      for (; Count > 0; --Count) Next();
    }
  };
  auto Decide = [&](bool Final) {
    const int64_t Length = Rounds.Length;
    while (Final ? D < Length : D + MaxMatch < Rounds.ResultEnd) {
      const int LastLen = BestLen;
      const int LastPos = BestPos;
      Next();
      if (BestLen > Length - D) BestLen = static_cast<int>(Length - D);
      // D's window index is WindowSize + (D + 256) mod WindowSize.
      const unsigned Distance = static_cast<unsigned>(D + MaxMatch - 2 - LastPos) & (WindowSize - 1);
      if (BestLen > LastLen || LastLen < MinMatch) {
        Block.Put(*In.At(D - 1), 0);
      } else {
        Block.Put(static_cast<unsigned>(LastLen + LengthBase), Distance);
        Skip(LastLen - 1);
        if (BestLen > Length - D) BestLen = static_cast<int>(Length - D);
      }
    }
  };

  for (bool First = true;; First = false) {
    const bool Final = Rounds.Next(D);
    if (First) {
      BestLen = LengthOf(Rounds.ResultAt(0));
      BestPos = PositionOf(Rounds.ResultAt(0));
    }
    Decide(Final);
    if (Final) break;
  }
  S.FRemain = 0;
  return true;
}

// The closing steps after the last symbol: the last block, then the last
// partial byte (when it holds at least one bit) and nothing else.
template <int Bits>
void FinishEntry(TZarnelThreadSafety& S, TBlockBuilder<Bits>& Block) {
  Block.Finish();
  TBitWriter Out(S);
  Out.EmitBits(7, 0);
  Out.Finish();
}

void StartEntry(TZarnelThreadSafety& S) {
  StartBits(S, true);
  std::fill_n(S.FCharFreq, NChar, uint16_t{0});
  std::fill_n(S.FDistFreq, lh5::Lh7.DistCodeCount, uint16_t{0});
}

template <int Bits>
void EncodeLarge(TZarnelThreadSafety& S, std::shared_ptr<lh5::TLargeEncoder<Bits>>& Slot) {
  if (!Slot) Slot = std::make_shared<lh5::TLargeEncoder<Bits>>();
  lh5::TLargeEncoder<Bits>& E = *Slot;
  StartEntry(S);
  TBlockBuilder<Bits> Block(S, E.BlockBuf);
  if (lh5::TChainParallelFinder<Bits>* Parallel = ParallelFinderFor(S, E.Parallel)) {
    if (!PackWideFromMemory(S, *Parallel, Block)) return;
  } else {
    if (!PackWideFromSource(S, Block, E.Tables)) return;
  }
  FinishEntry(S, Block);
}

}  // namespace

void Lh5Encode(TZarnelThreadSafety& S) {
  StartEntry(S);
  TBlockBuilder<Lh5Bits> Block(S, S.FBlockBuf);
  if (lh5::TParallelFinder* Parallel = ParallelFinderFor(S, S.FLh5Parallel)) {
    if (!PackFromMemory<Lh5Bits>(S, *Parallel, Block)) return;
  } else {
    lh5::TMatchFinder Finder(S);
    if (!PackFromSource(S, Block, S.FWindow, Finder)) return;
  }
  Block.Save();
  FinishEntry(S, Block);
}

void Lh5EncodeVariant(TZarnelThreadSafety& S, const lh5::TVariant& Variant) {
  if (Variant.DictionaryBits == lh5::Lh7.DictionaryBits) {
    EncodeLarge(S, S.FLh7Encoder);
  } else if (Variant.DictionaryBits == lh5::Lh6.DictionaryBits) {
    EncodeLarge(S, S.FLh6Encoder);
  } else {
    Lh5Encode(S);
  }
}

}  // namespace zarnel
