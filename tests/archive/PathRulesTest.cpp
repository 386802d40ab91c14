// The path rules over entry names and disk paths, from tables: the splitting,
// the ".." refusal, names that name no folder, the root an entry name loses,
// over-long components and one text per place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/PathRules.h"

namespace zarnel::test {
namespace {

using namespace std::string_literals;

// Copies the views into owned strings, because a vector of string_view cannot be compared with the
// vectors of std::string in the table.
std::vector<std::string> Texts(const std::vector<std::string_view>& Parts) {
  return {Parts.begin(), Parts.end()};
}

TEST(PathRules, SplitsAtEverySeparatorKeepingEmptyParts) {
  struct TCase {
    std::string Path;
    std::vector<std::string> Both, DiskOnly;
  };
  // N separators give N + 1 parts, so the empty path has one empty part and "a//b" has three.
  // Under Both, "a\\b/c" splits in three; under DiskOnly the backslash is an ordinary character
  // and two parts are left.
  const std::vector<TCase> Cases = {
      {"", {""}, {""}},
      {"a", {"a"}, {"a"}},
      {"a/b", {"a", "b"}, {"a", "b"}},
      {"a\\b", {"a", "b"}, {"a\\b"}},
      {"a\\b/c", {"a", "b", "c"}, {"a\\b", "c"}},
      {"/a", {"", "a"}, {"", "a"}},
      {"\\a", {"", "a"}, {"\\a"}},
      {"a//b", {"a", "", "b"}, {"a", "", "b"}},
      {"a/", {"a", ""}, {"a", ""}},
      {"/", {"", ""}, {"", ""}},
      {"./..", {".", ".."}, {".", ".."}},
      {"C:\\x", {"C:", "x"}, {"C:\\x"}},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(Texts(PathParts(C.Path, TSeparators::Both)), C.Both) << C.Path;
    EXPECT_EQ(Texts(PathParts(C.Path, TSeparators::DiskOnly)), C.DiskOnly) << C.Path;
  }
}

// Only a part that is exactly ".." counts, whichever separator stands beside it. "C:..\\x" passes
// since its first part is "C:..", yet WithoutRoot turns it into "..\\x", so a name that loses its
// root has to be judged after that step.
TEST(PathRules, EntryNamesWithADotDotPartOrANulLeaveTheFolder) {
  struct TCase {
    std::string Name;
    bool Leaves;
  };
  // The s suffix keeps the NUL and what follows it; as a plain literal "a\0b" would end after the
  // "a" and test nothing.
  const std::vector<TCase> Cases = {
      {"", false},     {"a", false},     {"..", true},       {"../a", true},    {"..\\a", true},
      {"a\\..", true}, {"a/../b", true}, {"a\\..\\b", true}, {"a/..\\b", true}, {"...", false},
      {"..a", false},  {"a..", false},   {".", false},       {"./a", false},    {"a//..//b", true},
      {"\\..", true},  {"a\0b"s, true},  {"\0"s, true},      {"a/.. b", false}, {"C:..\\x", false},
  };
  for (const TCase& C : Cases) EXPECT_EQ(LeavesFolder(C.Name), C.Leaves) << C.Name;
}

// True when each part is empty or a single dot. ".." does name a folder, the parent, so refusing
// it is left to LeavesFolder.
TEST(PathRules, FolderNamesOfOnlySeparatorsAndDotsNameNoFolder) {
  struct TCase {
    std::string Name;
    bool NoFolder;
  };
  const std::vector<TCase> Cases = {
      {"", true},    {".", true},  {"\\", true},  {"/", true},    {".\\", true},  {"./.", true},  {"\\.\\\\", true},
      {"..", false}, {"a", false}, {".a", false}, {"./a", false}, {"a\\", false}, {"...", false},
  };
  for (const TCase& C : Cases) EXPECT_EQ(NamesNoFolder(C.Name), C.NoFolder) << C.Name;
}

// One letter with its colon goes first, then the whole run of separators behind it. This happens
// once: "a:b:c" gives "b:c", which still looks like a drive.
TEST(PathRules, AbsoluteEntryNamesLoseTheirDriveAndLeadingSeparators) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"", ""},         {"a", "a"},       {"\\a", "a"},         {"/a", "a"},  {"\\\\/a\\b", "a\\b"},
      {"C:a", "a"},     {"c:\\a", "a"},   {"Z:/a", "a"},        {"C:", ""},   {"1:a", "1:a"},
      {"a:b:c", "b:c"}, {"CC:a", "CC:a"}, {"C:..\\x", "..\\x"}, {":a", ":a"}, {"a\\", "a\\"},
  };
  for (const auto& [Name, Rest] : Cases) EXPECT_EQ(WithoutRoot(Name), Rest) << Name;
}

// A name made only of separators ends up empty, while a leading separator before other text stays.
TEST(PathRules, ClosingSeparatorsComeOffFolderNames) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"", ""}, {"a", "a"}, {"a\\", "a"}, {"a/", "a"}, {"a\\/\\", "a"}, {"\\", ""}, {"\\a", "\\a"}, {"a/b/", "a/b"},
  };
  for (const auto& [Name, Rest] : Cases) EXPECT_EQ(WithoutClosingSeparators(Name), Rest) << Name;
}

TEST(PathRules, APartLongerThanTheLimitIsFoundBetweenSlashes) {
  // The limit itself is allowed: 255 characters pass and 256 do not. In the backslash case 128 + 1
  // + 127 makes one part of 256.
  const std::string Limit(255, 'n'), Over(256, 'n');
  struct TCase {
    std::string Path;
    bool TooLong;
  };
  const std::vector<TCase> Cases = {
      {Limit, false},
      {Over, true},
      {"a/" + Limit, false},
      {"a/" + Over + "/b", true},
      {Limit + "/" + Limit, false},
      {"/" + Over, true},
      // A backslash is part of a disk name, so it does not end a part.
      {std::string(128, 'n') + "\\" + std::string(127, 'n'), true},
      {"", false},
  };
  // Prints the length on failure, as the paths run to hundreds of letters.
  for (const TCase& C : Cases) EXPECT_EQ(HasPartLongerThan(C.Path, Limit.size()), C.TooLong) << C.Path.size();
}

// The root slash survives and ".." is kept, since "a/../b" need not be "b" when a is a link.
TEST(PathRules, OnePlaceHasOneNormalText) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"", ""},         {"a", "a"},      {"a/b", "a/b"}, {"a//b", "a/b"}, {"./a/./b/.", "a/b"},
      {"/a", "/a"},     {"//a//", "/a"}, {"/", "/"},     {"/./", "/"},    {"a/../b", "a/../b"},
      {"a\\b", "a\\b"}, {"t/", "t"},     {".", ""},
  };
  for (const auto& [Path, Normal] : Cases) EXPECT_EQ(NormalPath(Path), Normal) << Path;
}

// The root slash leaves no step, so "/a" and "a" give the same list and a caller has to remember
// where to start.
TEST(PathRules, FolderStepsLeaveOutEmptyAndDotParts) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> Cases = {
      {"", {}}, {".", {}}, {"a", {"a"}}, {"/a//b/./c/", {"a", "b", "c"}}, {"../a", {"..", "a"}}, {"a\\b", {"a\\b"}},
  };
  for (const auto& [Path, Steps] : Cases) EXPECT_EQ(FolderSteps(Path), Steps) << Path;
}

}  // namespace
}  // namespace zarnel::test
