// Stored entry names as disk and display names: cut at a NUL byte and, with
// the extended reading, turned into UTF-8 (platform/NameEncoding.h has the
// rule by OS id) with '/' between folders. The character set is decided once
// for the names of one OS id in an archive, so that a folder entry and the
// folder parts of the names below it read alike.
#include <map>
#include <string_view>
#include <unordered_set>

#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "platform/NameEncoding.h"

namespace zarnel {

namespace {

bool IsAscii(std::string_view Bytes) {
  for (const char Byte : Bytes) {
    const auto C = static_cast<unsigned char>(Byte);
    if (C >= 0x80) return false;
  }
  return true;
}

std::string CutAtNul(const std::string& Name) {
  const size_t Nul = Name.find('\0');
  return Nul == std::string::npos ? Name : Name.substr(0, Nul);
}

std::string WithSlashes(std::string Name) {
  for (char& C : Name) {
    if (C == '\\') C = '/';
  }
  return Name;
}

// The character set the names of one OS id in an archive that are not UTF-8
// read in, all together, by that id's rule.
std::string JoinedCharset(const std::vector<const std::string*>& Names, char OsId) {
  std::string Joined;
  for (const std::string* Name : Names) {
    if (IsValidUtf8(*Name)) continue;
    if (!Joined.empty()) Joined += '/';  // no Shift-JIS byte and no separator of the rule
    Joined += *Name;
  }
  return Joined.empty() ? std::string() : NameCharset(Joined, OsId);
}

// Calls Fn with each folder part of Name (up to a separator) that holds a byte
// from 0x80 up.
template <class TFn>
void ForEachHighFolderPart(std::string_view Name, TFn Fn) {
  bool High = false;
  for (size_t I = 0; I < Name.size(); ++I) {
    const auto C = static_cast<unsigned char>(Name[I]);
    if (C >= 0x80) High = true;
    if ((C == '\\' || C == '/') && High) Fn(Name.substr(0, I + 1));
  }
}

}  // namespace

void TZarnel::TImpl::LearnNameReadings(const std::vector<std::string>& Names,
                                       const std::vector<const TLHAHeader::TExtended*>& Exts) {
  FNameReadings.clear();
  FTiedUtf8Names.clear();
  FNameReadingsOf = TNameReadingsOf{};
  if (!FExtendedFormats || !FNameEncoding.empty()) return;
  std::vector<std::string> Cut(Names.size());
  std::map<char, std::vector<const std::string*>> Groups, Utf8;
  for (size_t I = 0; I < Names.size() && I < Exts.size(); ++I) {
    const TLHAHeader::TExtended& X = *Exts[I];
    if (IsAscii(Names[I])) continue;
    // A name that its own header tells how to read is no evidence here.
    if (X.CodePage && !CodePageCharset(*X.CodePage).empty()) continue;
    Cut[I] = CutAtNul(Names[I]);
    (IsValidUtf8(Cut[I]) ? Utf8 : Groups)[X.OsId].push_back(&Cut[I]);
  }
  for (const auto& [OsId, Group] : Groups) {
    FNameReadings[OsId] = JoinedCharset(Group, OsId);
    // Names of UTF-8 stay, beside names in any other set, unless one of their
    // folders (with a byte from 0x80 up) is a folder of a name that is not
    // UTF-8: an EUC-JP folder entry "表\\" (0xC9 0xBD) is well-formed UTF-8,
    // the names below it are not, and all must name one folder.
    std::unordered_set<size_t> Folders;
    for (const std::string* Name : Group) {
      ForEachHighFolderPart(*Name, [&](std::string_view Part) { Folders.insert(std::hash<std::string_view>()(Part)); });
    }
    for (const std::string* Name : Utf8[OsId]) {
      bool Tied = false;
      ForEachHighFolderPart(*Name, [&](std::string_view Part) {
        Tied = Tied || Folders.count(std::hash<std::string_view>()(Part)) != 0;
      });
      if (Tied) FTiedUtf8Names.insert(std::string(1, OsId) + *Name);
    }
  }
}

void TZarnel::TImpl::LearnNameReadingsOf(TStream& Stream) {
  const auto* File = dynamic_cast<const TFileStream*>(&Stream);
  const TNameReadingsOf Now =
      File ? TNameReadingsOf{File->FileName(), File->Identity(), Stream.Size(), FExtendedFormats, FNameEncoding}
           : TNameReadingsOf{};
  if (File && Now.Archive == FNameReadingsOf.Archive && Now.Identity == FNameReadingsOf.Identity &&
      Now.Size == FNameReadingsOf.Size && Now.Extended == FNameReadingsOf.Extended &&
      Now.Encoding == FNameReadingsOf.Encoding) {
    return;
  }
  LearnNameReadings(Stream);
  FNameReadingsOf = Now;
}

void TZarnel::TImpl::LearnNameReadings(TStream& Stream) {
  FNameReadings.clear();
  if (!FExtendedFormats || !FNameEncoding.empty()) return;
  const int64_t Start = Stream.Position();
  std::vector<std::string> Names;
  std::vector<TLHAHeader::TExtended> Exts;
  try {
    TLHAHeader Header;
    uint16_t Crc = 0;
    std::string Name;
    const int64_t Size = Stream.Size();
    while (ReadHeader(Stream, Header, Crc, Name)) {
      Names.push_back(Name);
      Exts.push_back(Header.Ext);
      const int64_t Data = Stream.Position();
      Stream.SetPosition(Header.PackedSize > Size - Data ? Size : Data + std::max<int64_t>(Header.PackedSize, 0));
    }
  } catch (const Exception&) {
    // The walk that follows meets the damage in its place; the names before it decide.
  }
  Stream.SetPosition(Start);
  std::vector<const TLHAHeader::TExtended*> Pointers;
  Pointers.reserve(Exts.size());
  for (const TLHAHeader::TExtended& X : Exts) Pointers.push_back(&X);
  LearnNameReadings(Names, Pointers);
}

std::string TZarnel::TImpl::EntryText(const std::string& Bytes, const TLHAHeader::TExtended& Ext) const {
  if (FExtendedFormats && FNameEncoding.empty() && IsAscii(Bytes)) return CutAtNul(Bytes);
  const std::string Text = CutAtNul(Bytes);
  if (!FExtendedFormats || FNameEncoding == "raw") return Text;
  if (!FNameEncoding.empty()) return ToUtf8(Text, FNameEncoding);
  if (Ext.CodePage) {
    const std::string Charset = CodePageCharset(*Ext.CodePage);
    if (!Charset.empty()) return ToUtf8(Text, Charset);
  }
  const auto It = FNameReadings.find(Ext.OsId);
  if (It == FNameReadings.end()) return NameToUtf8(Text, Ext.OsId);
  if (IsValidUtf8(Text) && FTiedUtf8Names.count(std::string(1, Ext.OsId) + Text) == 0) return Text;
  return ToUtf8(Text, It->second.empty() ? std::string("UTF-8") : It->second);
}

std::string TZarnel::TImpl::DiskName(const std::string& StoredName, const TLHAHeader::TExtended& Ext) const {
  if (!FExtendedFormats) return CutAtNul(StoredName);
  if (FNameEncoding != "raw" && (Ext.UnicodeFile || Ext.UnicodeFolder)) {
    // The UTF-16 names stand for their parts; a part without one is read as
    // the 8-bit name holds it.
    const size_t Split = std::min(Ext.FolderLength, StoredName.size());
    const std::string Folder = Ext.UnicodeFolder ? *Ext.UnicodeFolder : EntryText(StoredName.substr(0, Split), Ext);
    const std::string File = Ext.UnicodeFile ? *Ext.UnicodeFile : EntryText(StoredName.substr(Split), Ext);
    return WithSlashes(CutAtNul(Folder + File));
  }
  return WithSlashes(EntryText(StoredName, Ext));
}

std::string TZarnel::TImpl::DiskName(const std::string& StoredName, char OsId) const {
  TLHAHeader::TExtended Ext;
  Ext.OsId = OsId;
  return DiskName(StoredName, Ext);
}

}  // namespace zarnel
