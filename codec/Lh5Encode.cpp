// The -lh5- encoder: LZ77 with one step of lazy matching over the trie match
// finder, symbols collected in a block buffer, and for every full buffer (and
// once at the end) three Huffman codes built from the block's own counts and
// sent ahead of its symbols. Packed bytes leave through WriteByte as soon as
// they are complete.
#include "codec/Lh5.h"

#include <algorithm>
#include <bit>

namespace zarnel {

namespace {

constexpr int NChar = 510;         // 256 literals and 254 match lengths (3 to 256)
constexpr int NLenCode = 19;       // code-length alphabet
constexpr int NDist = 14;          // distance classes: bit lengths 0 to 13
constexpr int MinMatch = 3;
constexpr int WindowSize = 8192;
constexpr int FirstPos = 8448;     // the encoder starts one look-ahead above the dictionary
constexpr int WindowEnd = 16640;
constexpr int BlockLimit = 16384 - 24;  // room for one more group of eight matches and its flag byte

// Number of bits of P (0 for 0, 13 for 4,096 to 8,191): the distance class.
inline int BitLength(unsigned P) { return std::bit_width(P); }

// The bit output. FBitByte and FBitCount are held in a register while a block is
// written: Acc keeps the pending bits left-aligned, Used of them (0 to 7 between
// calls). Every byte goes to WriteByte the moment it is complete.
class TBitWriter {
public:
  explicit TBitWriter(TZarnelThreadSafety& State)
      : S(State), Acc(static_cast<uint32_t>(State.FBitByte) << 24), Used(8 - State.FBitCount) {}
  ~TBitWriter() {
    S.FBitByte = static_cast<uint8_t>(Acc >> 24);
    S.FBitCount = static_cast<uint8_t>(8 - Used);
  }
  TBitWriter(const TBitWriter&) = delete;
  TBitWriter& operator=(const TBitWriter&) = delete;

  // Writes the top N bits (0 to 16) of X; the lower 16 - N bits of X are 0.
  void EmitCode(int N, uint32_t X) {
    Acc |= X << (16 - Used);
    Used += N;
    while (Used >= 8) {
      S.WriteByte(static_cast<uint8_t>(Acc >> 24));
      Acc <<= 8;
      Used -= 8;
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

private:
  TZarnelThreadSafety& S;
  uint32_t Acc;
  int Used;
};

// Length of the zero run that starts at I (I itself is a zero length) within the
// first N lengths; I is moved past it.
int ZeroRun(const uint8_t* Len, int& I, int N) {
  int Count = 1;
  while (I < N && Len[I] == 0) {
    ++I;
    ++Count;
  }
  return Count;
}

// The number of char lengths worth sending: trailing zero lengths are left out.
int UsedCharLengths(const TZarnelThreadSafety& S) {
  int N = NChar;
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

// Writes FAuxLen as a code-length code (19, 5, 3) or a distance code (14, 4, -1).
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

// Writes the block collected so far: its symbol count, its three codes and its
// symbols; then resets the counts.
void SendBlock(TZarnelThreadSafety& S) {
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
    WriteAuxLengths(S, Out, NDist, 4, -1);
  } else {
    Out.EmitBits(4, 0);
    Out.EmitBits(4, static_cast<unsigned>(R));
  }

  const uint8_t* const Buf = S.FBlockBuf;
  unsigned Pos = 0;
  unsigned Flags = 0;
  for (unsigned I = 0; I < Size; ++I) {
    if (I % 8 == 0) {
      Flags = Buf[Pos++];
    } else {
      Flags = (Flags << 1) & 0xFF;
    }
    if (Flags & 0x80) {
      Out.PutCharSymbol(Buf[Pos] + 256);
      Out.PutDistance(static_cast<unsigned>(Buf[Pos + 1]) << 8 | Buf[Pos + 2]);
      Pos += 3;
    } else {
      Out.PutCharSymbol(Buf[Pos]);
      Pos += 1;
    }
  }

  std::fill_n(S.FCharFreq, NChar, uint16_t{0});
  std::fill_n(S.FDistFreq, NDist, uint16_t{0});
}

// Appends char symbol C (with distance value P for a match) to the block: groups
// of eight symbols behind a flag byte whose bit 7 belongs to the first; a match
// takes 3 bytes (length - 3, distance high, distance low). A full block is sent
// only when a new group would start.
inline void PutSymbol(TZarnelThreadSafety& S, unsigned C, unsigned P) {
  S.FFlagMask = static_cast<uint16_t>(S.FFlagMask >> 1);
  if (S.FFlagMask == 0) {
    S.FFlagMask = 0x80;
    if (S.FBlockPos >= BlockLimit) {
      SendBlock(S);
      S.FBlockPos = 0;
    }
    S.FFlagPos = S.FBlockPos;
    S.FBlockBuf[S.FFlagPos] = 0;
    ++S.FBlockPos;
  }
  S.FBlockBuf[S.FBlockPos++] = static_cast<uint8_t>(C & 0xFF);
  ++S.FCharFreq[C];
  if (C >= 256) {
    S.FBlockBuf[S.FFlagPos] = static_cast<uint8_t>(S.FBlockBuf[S.FFlagPos] | S.FFlagMask);
    S.FBlockBuf[S.FBlockPos] = static_cast<uint8_t>(P >> 8);
    S.FBlockBuf[S.FBlockPos + 1] = static_cast<uint8_t>(P & 0xFF);
    S.FBlockPos = static_cast<uint16_t>(S.FBlockPos + 2);
    ++S.FDistFreq[BitLength(P)];
  }
}

}  // namespace

void Lh5Encode(TZarnelThreadSafety& S) {
  StartBits(S, true);
  StartMatchFinder(S);
  std::fill_n(S.FCharFreq, NChar, uint16_t{0});
  std::fill_n(S.FDistFreq, NDist, uint16_t{0});
  S.FBlockBuf[0] = 0;
  S.FBlockPos = 0;
  S.FFlagMask = 0;
  S.FFlagPos = 0;
  S.FScanPos = FirstPos;
  S.FRemain = 0;

  // First fill; a source shorter than the window is followed by spaces.
  for (int I = FirstPos; I < WindowEnd; ++I) {
    const uint8_t B = S.ReadByte();
    if (S.FEndOfInput) {
      S.FWindow[I] = 0x20;
    } else {
      S.FWindow[I] = B;
      ++S.FRemain;
    }
  }
  if (S.FRemain == 0) return;  // an empty source packs to nothing, not even a block header

  S.FBestPos = 0;
  S.FBestLen = 0;
  InsertPos(S);

  // One step of lazy matching: a match found at the previous position is sent
  // only when this position does not offer a strictly longer one.
  while (S.FRemain > 0) {
    const int LastLen = S.FBestLen;
    const int LastPos = S.FBestPos;
    AdvancePos(S);
    if (S.FBestLen > S.FRemain) S.FBestLen = S.FRemain;
    if (S.FBestLen > LastLen || LastLen < MinMatch) {
      PutSymbol(S, S.FWindow[S.FScanPos - 1], 0);
    } else {
      // Distance value = match position - LastPos - 1, modulo the dictionary so
      // that a slide in between does not matter.
      PutSymbol(S, static_cast<unsigned>(LastLen + 253),
                static_cast<unsigned>(S.FScanPos - LastPos - 2) & (WindowSize - 1));
      // Every position of the match enters the trie.
      AdvancePos(S, LastLen - 1);
      if (S.FBestLen > S.FRemain) S.FBestLen = S.FRemain;
    }
  }
  SendBlock(S);
  TBitWriter(S).EmitBits(7, 0);  // writes out the last partial byte, if it holds any bit
}

}  // namespace zarnel
