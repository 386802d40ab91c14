// The component object itself: what a new TZarnel holds, the property writers
// with rules of their own (trailing separator, Version, list copies) and
// CompressionPercentage before anything was compressed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/Zarnel.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

// Checks a component's state through its getters, setters and public members. Each test builds its
// own TZarnel, so no setting carries over from one to another. Only the last test runs operations:
// in a temporary folder it compresses one file, and the scan, expand, verify and delete that
// follow all work on that archive, so their order matters.
TEST(ComponentTest, NewComponentHoldsTheDefaults) {
  TZarnel Z;
  EXPECT_EQ(Z.Version(), "9.0");
  EXPECT_EQ(Z.ArchiveType(), caLHARC);
  EXPECT_EQ(Z.CompressionMethod(), colh0);
  EXPECT_FALSE(Z.MakeDirectories());
  EXPECT_FALSE(Z.SafeMode());
  EXPECT_FALSE(Z.VerifyMode());
  EXPECT_FALSE(Z.AllowDuplicates());
  EXPECT_FALSE(Z.StorePath());
  EXPECT_FALSE(Z.ForceUpperCase());
  EXPECT_FALSE(Z.ExceptionOnFileError());
  EXPECT_FALSE(Z.Confirm());
  EXPECT_FALSE(Z.CheckSpaceBeforeExpand());
  EXPECT_FALSE(Z.AllowUnsafePaths());
  EXPECT_FALSE(Z.ExtendedFormats());
  EXPECT_FALSE(Z.AbortRequested.load());
  EXPECT_FALSE(Z.IsTovrinArchive());
  EXPECT_TRUE(Z.TargetPath().empty());
  EXPECT_TRUE(Z.TempArchivePath().empty());
  EXPECT_TRUE(Z.ArchiveName().empty());
  EXPECT_TRUE(Z.Password().empty());
  EXPECT_EQ(Z.FileInformationIndex(), 0);
  EXPECT_EQ(Z.ElapsedTime, 0);
  EXPECT_EQ(Z.LastRatio(), 0);
  EXPECT_TRUE(Z.FileNames().empty());
  EXPECT_TRUE(Z.FileInformation().empty());
  EXPECT_TRUE(Z.ProcessedFiles().empty());
  EXPECT_TRUE(Z.FilesToProcess().empty());
  // A handler that was never assigned tests false.
  EXPECT_FALSE(Z.OnCheckFile);
  EXPECT_FALSE(Z.OnAfterProcessed);
  EXPECT_FALSE(Z.OnShowProgress);
  EXPECT_EQ(Z.ConfirmMessages(),
            (std::vector<std::string>{"Please confirm", "Compress %s as %s?", "Expand %s to %s?",
                                      "Delete %s from the archive?", "Verify archive integrity of %s?"}));
  // The literal list above pins the wording; this line ties it to the shared constant, so changing
  // the constant alone fails the test.
  EXPECT_EQ(Z.ConfirmMessages(), DefaultConfirmMessages);
}

TEST(ComponentTest, CompressionPercentageIs100BeforeAnythingWasCompressed) {
  TZarnel Z;
  EXPECT_EQ(Z.CompressionPercentage(), 100);
}

TEST(ComponentTest, TargetPathAndTempArchivePathGetATrailingSeparator) {
  // Either separator at the end counts, so "C:\\DATA\\" keeps its backslash and gets no second
  // one. The empty path has to stay empty: with a separator appended it would become "/", the root
  // folder.
  const std::pair<std::string, std::string> Cases[] = {
      {"C:\\DATA", "C:\\DATA/"},  // the host separator is appended
      {"C:\\DATA\\", "C:\\DATA\\"}, {"", ""},   {"/tmp/data", "/tmp/data/"}, {"/tmp/data/", "/tmp/data/"},
      {"relative", "relative/"},    {"/", "/"},
  };
  using TSetter = std::function<void(TZarnel&, const std::string&)>;
  using TGetter = std::function<std::string(const TZarnel&)>;
  const std::pair<TSetter, TGetter> Properties[] = {
      {[](TZarnel& Z, const std::string& V) { Z.SetTargetPath(V); }, [](const TZarnel& Z) { return Z.TargetPath(); }},
      {[](TZarnel& Z, const std::string& V) { Z.SetTempArchivePath(V); },
       [](const TZarnel& Z) { return Z.TempArchivePath(); }},
  };
  for (const auto& [Set, Get] : Properties) {
    for (const auto& [Value, Expected] : Cases) {
      // A fresh component for each pair keeps an earlier value from hiding a setter that did
      // nothing.
      TZarnel Z;
      Set(Z, Value);
      EXPECT_EQ(Get(Z), Expected) << Value;
    }
  }
}

TEST(ComponentTest, AssigningToVersionChangesNothing) {
  TZarnel Z;
  for (const char* Text : {"1.0", "", "9.0 beta"}) {
    Z.SetVersion(Text);
    EXPECT_EQ(Z.Version(), "9.0");
  }
}

TEST(ComponentTest, AssignedListsAreCopiedIntoTheComponent) {
  TZarnel Z;
  std::vector<std::string> Files = {"A.TXT", "*.DOC"};
  Z.SetFilesToProcess(Files);
  // One change grows the caller's list and one overwrites an element; a component that merely
  // referred to the list would show three names, the first "changed".
  Files.push_back("C.TXT");
  Files[0] = "changed";
  EXPECT_EQ(Z.FilesToProcess(), (std::vector<std::string>{"A.TXT", "*.DOC"}));

  std::vector<std::string> Messages = {"Sure?", "Pack %s as %s?", "Unpack %s to %s?", "Remove %s?", "Test %s?"};
  Z.SetConfirmMessages(Messages);
  Messages[0] = "changed";
  EXPECT_EQ(Z.ConfirmMessages()[0], "Sure?");
  EXPECT_EQ(Z.ConfirmMessages().size(), 5u);

  // The component's own list may be edited in place through its reference.
  Z.FilesToProcess().push_back("D.TXT");
  // The two assigned names plus D.TXT make 3; C.TXT went only into the caller's list.
  EXPECT_EQ(Z.FilesToProcess().size(), 3u);
}

// A subclass that counts each operation called through a TZarnel reference
// before it lets the component do it.
class TCountingZarnel : public TZarnel {
public:
  // The comma drops Count's void result and returns the base class's bool. The qualified call
  // bypasses virtual dispatch; a plain Scan() would call this override again without end.
  bool Scan() override { return Count("Scan"), TZarnel::Scan(); }
  void Compress() override { Count("Compress"), TZarnel::Compress(); }
  void Expand() override { Count("Expand"), TZarnel::Expand(); }
  void Verify() override { Count("Verify"), TZarnel::Verify(); }
  void Delete() override { Count("Delete"), TZarnel::Delete(); }
  std::vector<std::string> Calls;

private:
  // Recording comes before the operation, so a call that throws is still listed.
  void Count(const char* Operation) { Calls.emplace_back(Operation); }
};

TEST(ComponentTest, EveryOperationMayBeOverriddenBySubclass) {
  test::TempDir Dir;
  test::WriteFileText(Dir / "a.txt", "aaa");
  TCountingZarnel Counting;
  TZarnel& Z = Counting;
  Z.SetArchiveName(Dir / "arc.lzh");
  Z.SetTargetPath(Dir / "out");
  Z.SetMakeDirectories(true);
  Z.SetFilesToProcess({Dir / "a.txt"});
  Z.Compress();
  EXPECT_TRUE(Z.Scan());
  // With the list empty, Expand still extracts the entry, as the check of out/A.TXT below shows.
  Z.SetFilesToProcess({});
  Z.Expand();
  Z.Verify();
  // Delete is given the name inside the archive, A.TXT, not the path that was compressed.
  Z.SetFilesToProcess({"A.TXT"});
  Z.Delete();
  // An exact match also fails if one operation calls another through its virtual method, since
  // that call would be recorded too. The later Scan must stay below this line, or the list would
  // hold a sixth name.
  EXPECT_EQ(Counting.Calls, (std::vector<std::string>{"Compress", "Scan", "Expand", "Verify", "Delete"}));
  EXPECT_EQ(test::ReadFileBytes(Dir / "out/A.TXT"), test::Bytes("aaa"));
  // Deleting the last entry leaves an archive that still scans successfully, with no names in it.
  EXPECT_TRUE(Z.Scan());
  EXPECT_TRUE(Z.FileNames().empty());
}

}  // namespace
}  // namespace zarnel
