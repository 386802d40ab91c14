// Where Expand and Verify decode one entry to: the target made new in place,
// a temporary file beside an existing target, the target itself emptied (no
// safe mode), or, when an entry is only tested without files, a stream that
// counts. It works in the target's folder through a descriptor (a folder
// walker's, which outlives it) and undoes what it made when the entry does
// not finish.
#pragma once

#include <memory>
#include <string>

#include "platform/SafeOpen.h"
#include "platform/Streams.h"

namespace zarnel {

// What the output file is to the target.
enum class TOutputKind : uint8_t {
  Temporary,  // a temporary file beside the target, renamed over it when checked
  New,        // the target itself, made new (nothing had its name)
  Emptied     // the target itself, made or emptied without safe mode
};

// Closing it removes a temporary file or a new target unless the entry was
// finished; a target emptied in place keeps what was decoded, except when the
// entry is cancelled (Discard).
class TEntryOutput {
public:
  TEntryOutput() = default;
  ~TEntryOutput() { Close(); }
  TEntryOutput(const TEntryOutput&) = delete;
  TEntryOutput& operator=(const TEntryOutput&) = delete;

  // The folder that receives the file, and the file's name in it.
  int Folder() const { return FFolder; }
  void SetFolder(int Folder) { FFolder = Folder; }
  const std::string& Name() const { return FName; }
  // The path of the file written, for messages and lists.
  const std::string& Path() const { return FPath; }
  // The target's name in Folder() (the temporary file's differs).
  const std::string& TargetName() const { return FTargetName; }
  void SetTargetName(const std::string& Name) { FTargetName = Name; }
  TOutputKind Kind() const { return FKind; }
  // The permission bits a new target is made with (0666 unless set, less the
  // umask), and whether they are already those the entry ends with.
  unsigned CreationMode() const { return FCreationMode; }
  bool ModeIsFinal() const { return FKind == TOutputKind::New && FModeIsFinal; }
  void SetCreationMode(unsigned Mode, bool Final) {
    FCreationMode = Mode;
    FModeIsFinal = Final;
  }

  void Count() { FStream = std::make_unique<TCountingStream>(); }
  // Takes over File, created for the entry as Name in Folder().
  void Take(int File, const std::string& Name, const std::string& Path, TOutputKind Kind) {
    auto Stream = std::make_unique<TFileStream>(Path, TOwnedHandle{File});
    FFile = Stream.get();
    FStream = std::move(Stream);
    FName = Name;
    FPath = Path;
    FKind = Kind;
    FMade = true;
  }
  TStream& Stream() { return *FStream; }
  // The file behind Stream(); null when the entry is only counted.
  TFileStream* File() { return FStream ? FFile : nullptr; }

  // The entry is complete: nothing of it is undone any more.
  void Finish() {
    FStream.reset();
    FFinished = true;
  }
  // Removes the file now (a tested entry's temporary file, after the check).
  // A new target is removed only while its name still holds this file, so
  // that nothing put in its place meanwhile goes with it.
  void Remove() {
    const bool Ours = FKind != TOutputKind::New || (File() && IsFileAt(FFolder, FName, FFile->Handle()));
    FStream.reset();
    if (FMade && Ours) DeleteAt(FFolder, FName);
    FMade = false;
  }
  // A cancelled entry leaves nothing, not even a target emptied in place.
  void Discard() {
    if (!FFinished) Remove();
  }
  void Close() {
    if (!FFinished && FKind != TOutputKind::Emptied) Remove();
    FStream.reset();
  }

private:
  int FFolder = -1;
  std::string FName;
  std::string FPath;
  std::string FTargetName;
  std::unique_ptr<TStream> FStream;
  TFileStream* FFile = nullptr;  // FStream, when it is a file
  TOutputKind FKind = TOutputKind::Emptied;
  unsigned FCreationMode = 0666;
  bool FModeIsFinal = false;
  bool FMade = false;  // a file was created or emptied for this entry
  bool FFinished = false;
};

}  // namespace zarnel
