// zarnel l and v: the listing table (v with a second line of details per
// entry) and l --json, one JSON object written an entry at a time.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/VerboseListing.h"
#include "platform/Charsets.h"
#include "platform/Paths.h"

namespace zarnel::cli {

namespace {

// The text as UTF-8, every byte that is not part of well-formed UTF-8 replaced
// by U+FFFD (as a JSON string must be).
std::string ValidUtf8(const std::string& S) {
  return ToUtf8(S, "UTF-8");
}

// The OS id column: the id's character, "-" for a header without one.
std::string OsIdText(char OsId) {
  const auto C = static_cast<unsigned char>(OsId);
  if (C == 0) return "-";
  return C > 0x20 && C < 0x7F ? std::string(1, OsId) : EscapeControlCharacters(std::string(1, OsId));
}

// One entry of `l --json`, the members in the order of the whole document;
// the extended reading's members only where the header carries them.
nlohmann::json EntryJson(const TZarnel& Z, size_t I) {
  const TZarnelFileInfo& F = *Z.FileNameObject(I);
  const TLHAHeader::TExtended& X = F.Extended;
  const std::string& Name = Z.FileNames()[I];
  nlohmann::json E;
  E["name"] = ValidUtf8(Z.DiskName(Name, X));
  E["name_hex"] = Hex(Name);
  E["method"] = ValidUtf8(MethodText(F));
  E["method_index"] = static_cast<int>(F.Method);
  E["compressed_size"] = F.CompressedSize;
  E["original_size"] = F.OriginalSize;
  E["date_time"] = static_cast<uint32_t>(F.DateTime);
  std::string Modified = EntryTimeText(F, 'T');
  E["modified"] = Modified.empty() ? nlohmann::json(nullptr) : nlohmann::json(Modified);
  E["attributes"] = F.Attributes;
  E["header_level"] = F.HeaderLevel;
  E["crc"] = F.CRC;
  E["data_position"] = F.DataPosition;
  E["encrypted"] = F.Encrypted;
  if (X.OsId != '\0') E["os_id"] = ValidUtf8(std::string(1, X.OsId));
  if (X.UnixMode) E["unix_mode"] = *X.UnixMode;
  if (X.Uid) E["uid"] = *X.Uid;
  if (X.Gid) E["gid"] = *X.Gid;
  if (X.IsLink) E["link_target"] = ValidUtf8(Z.EntryText(X.LinkTarget, X));
  if (!X.Comment.empty()) E["comment"] = ValidUtf8(Z.EntryText(X.Comment, X));
  if (X.IsFolder && !X.IsLink) E["is_folder"] = true;
  return E;
}

// The document {"archive", "entries", "tovrin"} as nlohmann's dump(2) lays it
// out, written one entry at a time so that memory stays flat for any archive.
void ListJson(const TZarnel& Z, const TOptions& O, const std::vector<bool>& Selected) {
  std::string Out =
      "{\n  \"archive\": " + WithControlsEscaped(nlohmann::json(ValidUtf8(O.Archive)).dump()) + ",\n  \"entries\": [";
  bool First = true;
  for (size_t I = 0; I < Selected.size(); ++I) {
    if (!Selected[I]) continue;
    std::string Entry = WithControlsEscaped(EntryJson(Z, I).dump(2));
    std::string Indented = "    ";
    for (char C : Entry) {
      Indented += C;
      if (C == '\n') Indented += "    ";
    }
    Out += First ? "\n" : ",\n";
    Out += Indented;
    First = false;
    std::fwrite(Out.data(), 1, Out.size(), stdout);
    Out.clear();
  }
  Out += First ? "]" : "\n  ]";
  Out += ",\n  \"tovrin\": ";
  Out += Z.IsTovrinArchive() ? "true" : "false";
  Out += "\n}\n";
  std::fwrite(Out.data(), 1, Out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int ListCommand(const TOptions& O) {
  TZarnel Z;
  Z.SetArchiveName(O.Archive);
  Z.SetExtendedFormats(!O.Strict);
  Z.SetShellPatterns(!O.DosPatterns);
  Z.SetNameEncoding(O.NameEncoding);
  Z.SetSalvage(O.Salvage);
  ScanOrFail(Z, O);
  std::vector<bool> Selected;
  const bool AllFound = SelectEntries(Z, O, Selected);
  if (O.Json) {
    ListJson(Z, O, Selected);
    const bool Damaged = ReportDamage(Z, O, std::cerr);
    return AllFound && !Damaged ? 0 : 1;
  }
  // The OS column comes with the extended reading; --strict lists as the
  // component's own archives always were.
  const bool OsColumn = !O.Strict;
  if (!O.Quiet) {
    std::printf(" Method      Packed    Original  Ratio Date       Time     CRC  Attr Lv E %sName\n",
                OsColumn ? "OS " : "");
    std::printf("------- ----------- ----------- ------ ---------- -------- ---- ---- -- - %s----\n",
                OsColumn ? "-- " : "");
  }
  uint64_t Packed = 0, Original = 0;
  size_t Count = 0;
  for (size_t I = 0; I < Selected.size(); ++I) {
    if (!Selected[I]) continue;
    const TZarnelFileInfo& F = *Z.FileNameObject(I);
    std::string When = EntryTimeText(F, ' ');
    if (When.empty()) When = "---------- --------";
    std::string Os;
    if (OsColumn) {
      Os = OsIdText(F.Extended.OsId);
      Os.resize(std::max<size_t>(Os.size(), 2), ' ');
      Os += ' ';
    }
    std::printf("%-7s %11llu %11llu %6s %s %04X %s %2d %c %s%s\n", MethodText(F).c_str(),
                static_cast<unsigned long long>(SizeOf(F.CompressedSize)),
                static_cast<unsigned long long>(SizeOf(F.OriginalSize)),
                RatioText(SizeOf(F.CompressedSize), SizeOf(F.OriginalSize)).c_str(), When.c_str(), F.CRC,
                AttributeText(F.Attributes).c_str(), F.HeaderLevel, F.Encrypted ? '*' : ' ', Os.c_str(),
                Shown(ListedName(Z, I)).c_str());
    if (O.VerboseList) std::printf("%s\n", VerboseDetails(F.Extended).c_str());
    Packed = SaturatingAdd(Packed, SizeOf(F.CompressedSize));
    Original = SaturatingAdd(Original, SizeOf(F.OriginalSize));
    ++Count;
  }
  if (!O.Quiet) {
    std::printf("------- ----------- ----------- ------\n");
    std::printf("Total   %11llu %11llu %6s %zu %s\n", static_cast<unsigned long long>(Packed),
                static_cast<unsigned long long>(Original), RatioText(Packed, Original).c_str(), Count,
                Count == 1 ? "file" : "files");
  }
  std::fflush(stdout);
  const bool Damaged = ReportDamage(Z, O, std::cerr);
  return AllFound && !Damaged ? 0 : 1;
}

}  // namespace zarnel::cli
