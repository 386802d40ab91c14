// What an exception tells a caller besides its message: the entry's stored
// name, the archive offset of its header and the system's error number; and
// the files and entries that are left out without an error, reported through
// OnEntryFailed when it is assigned.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"

namespace zarnel::test {
namespace {

// Provokes failures while opening, compressing, verifying and expanding, then checks the entry
// name, header offset and errno carried by the exceptions. A failure can surface either as an
// exception leaving the call or as a call to OnEntryFailed, so several situations are run both
// with and without that handler. TFailure copies the fields out while the exception is at hand,
// which lets the assertions run after the operation has ended. The handler has to be assigned
// before the operation is started.
struct TFailure {
  std::string Name;
  std::string Message;
  std::string EntryName;
  int64_t Offset;
  int Errno;
};

TEST(ErrorFields, ADamagedEntryNamesItselfAndWhereItsHeaderIs) {
  TempDir Dir;
  // The 0x1234 is stored as the CRC of two.txt and does not match its data, while one.txt stays
  // intact, so the failure must be pinned on the second entry.
  CraftArchive(Dir / "a.lzh", {{"one.txt", Bytes("one")}, {"two.txt", Bytes("two"), "-lh0-", -1, 0x1234}});
  // The sum is 34: a header of 31 bytes, in which 7 is the length of "one.txt", followed by the 3
  // data bytes "one".
  const int64_t Second = 22 + 7 + 2 + 3;  // the first header and its data
  for (const bool Reported : {false, true}) {
    TZarnel Z;
    Z.SetArchiveName(Dir / "a.lzh");
    std::vector<TFailure> Failures;
    if (Reported)
      Z.OnEntryFailed = [&](const std::string& Name, const Exception& E) {
        Failures.push_back({Name, E.Message(), E.EntryName(), E.ArchiveOffset(), E.SystemError()});
      };
    try {
      Z.Verify();
      // Verify may return normally only when a handler took the failure; without one the bad CRC
      // has to leave the call.
      EXPECT_TRUE(Reported);
    } catch (const EZarnelBadCRC& E) {
      EXPECT_FALSE(Reported);
      // Fills the same record as the handler does, so the checks below serve both runs. Name stays
      // empty because no handler supplied one.
      Failures.push_back({"", E.Message(), E.EntryName(), E.ArchiveOffset(), E.SystemError()});
    }
    ASSERT_EQ(Failures.size(), 1u);
    EXPECT_EQ(Failures[0].Message, "Bad CRC during expansion -- data may be invalid");
    EXPECT_EQ(Failures[0].EntryName, "two.txt");
    EXPECT_EQ(Failures[0].Offset, Second);
    EXPECT_EQ(Failures[0].Errno, 0);
  }
}

TEST(ErrorFields, FileErrorsCarryTheSystemsErrorNumber) {
  TempDir Dir;
  try {
    TFileStream S(Dir / "missing.lzh", TFileMode::fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& E) {
    EXPECT_EQ(E.SystemError(), ENOENT);
  }
  TZarnel Z;
  Z.SetArchiveName(Dir / "no/such/folder/a.lzh");
  Z.SetFilesToProcess({Dir / "a.txt"});
  // The source exists by the time Compress runs, so ENOENT comes from the archive's missing folder
  // and not from the input.
  WriteFileText(Dir / "a.txt", "a");
  try {
    Z.Compress();
    ADD_FAILURE();
  } catch (const EStreamError& E) {
    EXPECT_EQ(E.SystemError(), ENOENT) << E.Message();
  }
}

// Described as silent, kept silent without OnEntryFailed, whatever
// ExceptionOnFileError says; reported to OnEntryFailed when it is assigned.
TEST(ErrorFields, WhatIsLeftOutSilentlyIsReportedToOnEntryFailed) {
  struct TCase {
    const char* Title;
    bool ExceptionOnFileError;
    bool Handler;
    // Number of handler calls expected; it depends on Handler alone, not on ExceptionOnFileError.
    size_t Reported;
    bool Raises;
  } Cases[] = {
      {"described: silent", false, false, 0, false},
      {"described: silent also with ExceptionOnFileError", true, false, 0, false},
      {"reported", false, true, 1, false},
      {"reported with ExceptionOnFileError", true, true, 1, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    TempDir Dir;
    WriteFileText(Dir / "here.txt", "here");
    TZarnel Z;
    Z.SetArchiveName(Dir / "a.lzh");
    Z.SetExceptionOnFileError(C.ExceptionOnFileError);
    std::vector<TFailure> Failures;
    if (C.Handler)
      Z.OnEntryFailed = [&](const std::string& Name, const Exception& E) {
        Failures.push_back({Name, E.Message(), E.EntryName(), E.ArchiveOffset(), E.SystemError()});
      };
    // One source exists and one does not. Compress must carry on and still write an archive
    // holding the first.
    Z.SetFilesToProcess({Dir / "here.txt", Dir / "missing.txt"});
    Z.Compress();
    EXPECT_EQ(EntryNames(Dir / "a.lzh"), std::vector<std::string>{"HERE.TXT"});
    ASSERT_EQ(Failures.size(), C.Reported);
    if (C.Reported) {
      EXPECT_EQ(Failures[0].Name, Dir / "missing.txt");
      EXPECT_EQ(Failures[0].Errno, ENOENT);
      EXPECT_NE(Failures[0].Message.find("missing.txt"), std::string::npos);
    }
  }
}

TEST(ErrorFields, ExpandingIntoAMissingFolderIsReportedOrRaised) {
  TempDir Dir;
  CraftArchive(Dir / "a.lzh", {{"one.txt", Bytes("one")}});
  struct TCase {
    bool ExceptionOnFileError;
    bool Handler;
  } Cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.ExceptionOnFileError) + std::to_string(C.Handler));
    TZarnel Z;
    Z.SetArchiveName(Dir / "a.lzh");
    // The folder does not exist and this test does not ask for directories to be made, so creating
    // one.txt fails with ENOENT.
    Z.SetTargetPath(Dir / "missing");
    Z.SetExceptionOnFileError(C.ExceptionOnFileError);
    std::vector<TFailure> Failures;
    if (C.Handler)
      Z.OnEntryFailed = [&](const std::string& Name, const Exception& E) {
        Failures.push_back({Name, E.Message(), E.EntryName(), E.ArchiveOffset(), E.SystemError()});
      };
    bool Raised = false;
    try {
      Z.Expand();
    } catch (const EFCreateError& E) {
      Raised = true;
      EXPECT_EQ(E.EntryName(), "one.txt");
      EXPECT_EQ(E.ArchiveOffset(), 0);
      EXPECT_EQ(E.SystemError(), ENOENT);
    }
    // An assigned handler takes precedence over ExceptionOnFileError: of the four cases only
    // {true, false} raises, and {true, true} reports instead.
    EXPECT_EQ(Raised, C.ExceptionOnFileError && !C.Handler);
    EXPECT_TRUE(Z.ProcessedFiles().empty());
    // The assertion stops the test here if the count is wrong, so Failures[0] below is not read
    // from an empty vector.
    ASSERT_EQ(Failures.size(), C.Handler ? 1u : 0u);
    if (C.Handler) {
      EXPECT_EQ(Failures[0].EntryName, "one.txt");
      EXPECT_EQ(Failures[0].Offset, 0);
      EXPECT_EQ(Failures[0].Errno, ENOENT);
    }
  }
}

}  // namespace
}  // namespace zarnel::test
