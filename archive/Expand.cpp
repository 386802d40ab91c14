// The expand and verify operation: walks an archive, expands (or only tests)
// the chosen entries with CRC and keyword checks, restores dates and
// attributes, and keeps every entry name inside the target folder.
#include <algorithm>
#include <limits>
#include <memory>

#include "archive/LhaFileStream.h"
#include "archive/Zarnel.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace zarnel {

namespace {

constexpr int64_t NoLimit = std::numeric_limits<int64_t>::max();

// Free bytes on the file system that holds Folder (the current folder when it
// is empty); -1 when that cannot be told. Drive letters mean nothing here.
int64_t DriveFreeSpace(const std::string& Folder) {
  return DiskFreeSpace(Folder.empty() ? std::string(".") : Folder);
}

bool IsDriveLetter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

// True when the name holds a ".." component between separators, or a NUL byte
// (the file system would cut the name there, behind the check).
bool LeavesFolder(const std::string& Name) {
  if (Name.find('\0') != std::string::npos) return true;
  size_t Start = 0;
  while (Start <= Name.size()) {
    size_t End = Start;
    while (End < Name.size() && !IsPathSeparator(Name[End])) ++End;
    if (End - Start == 2 && Name[Start] == '.' && Name[Start + 1] == '.') return true;
    Start = End + 1;
  }
  return false;
}

}  // namespace

std::string TZarnel::TargetOfEntry(const std::string& Name) const {
  if (FAllowUnsafePaths) {
    if (!Name.empty() && IsPathSeparator(Name[0])) return ToDiskSeparators(Name);
    return FTargetPath + ToDiskSeparators(Name);
  }
  size_t Skip = 0;
  if (Name.size() >= 2 && IsDriveLetter(Name[0]) && Name[1] == ':') Skip = 2;
  while (Skip < Name.size() && IsPathSeparator(Name[Skip])) ++Skip;
  const std::string Rest = Name.substr(Skip);
  // Checked without the drive, so that "C:..\x" counts as "..\x".
  if (LeavesFolder(Rest))
    throw EZarnelUnsafePath(msg::UnsafePath + EscapeControlCharacters(Name));
  return FTargetPath + ToDiskSeparators(Rest);
}

void TZarnel::ExpandArchive(const std::string& Archive, std::vector<std::string>* List) {
  std::unique_ptr<TFileStream> Arc = OpenArchive(Archive);
  AbortRequested = false;
  std::vector<std::string> Done;
  auto Report = [&] {
    FProcessedFiles.insert(FProcessedFiles.end(), Done.begin(), Done.end());
    Done.clear();
  };

  try {
    FIsTovrinArchive = DetectTovrinArchive(*Arc);
    FFileInformationIndex = -1;

    TLHAHeader Header;
    uint16_t Crc = 0;
    std::string Name;
    while (ReadHeader(*Arc, Header, Crc, Name)) {
      ++FFileInformationIndex;
      // Never backwards, so that no header is read twice.
      const int64_t NextHeader = Arc->Position() + std::max<int64_t>(Header.PackedSize, 0);
      auto SkipData = [&] { Arc->SetPosition(NextHeader); };
      if (List && !ListMatches(*List, Name)) {
        SkipData();
        continue;
      }

      const int32_t D = HeaderDateTime(Header);
      std::string Target;
      std::string Output;
      bool TempOutput = false;  // Output is a temporary file that this entry made
      bool OutputMade = false;  // Output was created or emptied for this entry
      bool Finished = false;    // the entry is complete; nothing of it is undone
      std::unique_ptr<TLHAFileStream> Out;
      try {
        Target = TargetOfEntry(Name);
        if (OnCheckFile) OnCheckFile(Name, Target, D, cmLHAExpand);
        ConfirmFile(Name, Target, cmLHAExpand);
        if (Target.empty()) {
          SkipData();
          continue;
        }
        if (Target == "*") break;

        const TZarnelMethod Method = MethodIndex(Header.MethodId);
        const bool Encrypted = (Header.Level & LevelScrambledFlag) != 0;
        if (Encrypted && FPassword.empty()) throw EzarnelEncrypted(msg::PasswordRequired);
        if (FMakeDirectories) CreatePathDirectories(FolderPart(Target, false));

        try {
          if (FSafeMode || FVerifyMode) {
            Output = MakeTempFileName(FolderPart(Target, false));
            TempOutput = true;
          } else {
            Output = Target;
          }
          if (SpaceForFile(Output) < Header.OriginalSize)
            throw EZarnelInsufficientDiskSpace(msg::NotEnoughDiskSpace + Target);
          if (TempOutput && FileExists(Target)) {
            // The target must be writable even when only a temporary file is written.
            TLHAFileStream Probe(Target, TFileMode::fmOpenReadWrite, TShareMode::fmShareExclusive);
          }
          Out = std::make_unique<TLHAFileStream>(Output, TFileMode::fmCreate);
          OutputMade = true;
        } catch (const EFOpenError&) {
          if (FExceptionOnFileError) throw;
        } catch (const EFCreateError&) {
          if (FExceptionOnFileError) throw;
        }
        if (!Out) {
          if (TempOutput) DeleteFile(Output);
          SkipData();
          continue;
        }

        DecodeEntry(*Out, *Arc, Encrypted, Method, Crc, Header.OriginalSize, Header.PackedSize);
        if (D != 0) FileSetDate(*Out, D);
        Out.reset();

        if (FVerifyMode) {
          DeleteFile(Output);
        } else {
          if (FSafeMode) {
            const bool TargetExisted = FileExists(Target);
            try {
              ReplaceFile(Target, Output);
            } catch (const EZarnelCouldNotRenameFile&) {
              // When the old target is already gone, the checked temporary file
              // is the only copy left: keep it (the message names it).
              if (TargetExisted && !FileExists(Target)) TempOutput = false;
              throw;
            }
          }
          FileSetAttr(Target, Header.Attribute);
        }
        Finished = true;
        Done.push_back(Target);
        if (OnAfterProcessed) OnAfterProcessed(Name, Target, D, cmLHAExpand);
        SkipData();
      } catch (const EZarnelOperationAborted&) {
        Out.reset();
        if (!Finished && (OutputMade || TempOutput)) DeleteFile(Output);
        break;
      } catch (...) {
        Out.reset();
        if (!Finished && TempOutput && FileExists(Output)) DeleteFile(Output);
        throw;
      }
    }
  } catch (...) {
    Report();
    throw;
  }

  if (List) *List = Done;
  Report();
}

void TZarnel::DecodeEntry(TStream& Out, TStream& Archive, bool Encrypted, TZarnelMethod Method,
                          uint16_t ExpectedCRC, int64_t OriginalSize, int64_t PackedSize) {
  if (Encrypted && FPassword.empty()) throw EzarnelEncrypted(msg::PasswordRequired);
  uint16_t CRC = 0;
  const uint32_t Start = GetTickCount();
  try {
    CodeStream(Out, Archive, Encrypted, 1, CRC, static_cast<uint8_t>(Method), OriginalSize, PackedSize);
  } catch (const ELZHBadDecodeTable&) {
    if (Encrypted) throw EzarnelEncrypted(msg::InvalidPassword);
    throw;
  } catch (const EZarnelBadCRC&) {  // the packed data ended before the entry did
    if (Encrypted) throw EzarnelEncrypted(msg::InvalidPassword);
    throw;
  }
  ElapsedTime = static_cast<int32_t>(GetTickCount() - Start);
  if (FIsTovrinArchive && Method == colh0) return;  // Tovrin archives do not check stored entries
  if (CRC != ExpectedCRC) {
    if (Encrypted) throw EzarnelEncrypted(msg::InvalidPassword);
    throw EZarnelBadCRC(msg::BadCRC);
  }
}

int64_t TZarnel::SpaceForFile(const std::string& FileName) const {
  if (!FCheckSpaceBeforeExpand) return NoLimit;
  int64_t Result = NoLimit;
  const int64_t Free = DriveFreeSpace(FolderPart(FileName, false));
  if (Free != NoLimit) Result = Free;
  if (Result != NoLimit && FileExists(FileName)) {
    const int64_t Existing = FileSize(FileName);
    if (Existing > 0) Result = Result > 0 && Existing >= NoLimit - Result ? NoLimit : Result + Existing;
  }
  return Result;
}

}  // namespace zarnel
