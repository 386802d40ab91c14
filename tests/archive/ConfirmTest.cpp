// The confirmation box: which line is asked, with which texts and caption, and
// what each answer does to the proposed name.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"

namespace zarnel {
namespace {

// The fixture replaces the message box with a handler that records each question with its caption
// and answers from a queue. The tests call ConfirmFile directly and look at two results: the new
// name, which it changes in place, and the recorded questions. A name of "*" stands for stop and
// an empty one for skip. Since the handler is set outside the component, it is installed before
// each test and put back after it.
struct TAsked {
  std::string Text;
  std::string Caption;
  bool operator==(const TAsked&) const = default;
};

// Records every question and answers from a script (Yes when it runs out).
class ConfirmFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    Z.OnConfirm = [this](const std::string& Text, const std::string& Caption) {
      Asked.push_back({Text, Caption});
      if (Answers.empty()) return TMessageAnswer::mrYes;
      TMessageAnswer A = Answers.front();
      Answers.pop_front();
      return A;
    };
    Z.SetConfirm(true);
  }

  // NewName is taken by value, so tests can pass literals while ConfirmFile still gets a string it
  // may change.
  std::string Confirm(const std::string& Name, std::string NewName, TZarnelProcessMode Mode) {
    Z.ConfirmFile(Name, NewName, Mode);
    return NewName;
  }

  TZarnelInternals Z;
  std::vector<TAsked> Asked;
  std::deque<TMessageAnswer> Answers;
};

TEST_F(ConfirmFileTest, AsksTheLineOfEachOperationWithBothTexts) {
  struct TCase {
    TZarnelProcessMode Mode;
    bool VerifyMode;
    const char* Text;
  };
  // Verify mode changes only the question for expanding; compressing with it on still asks the
  // compress line. The verify and delete lines hold one %s and so show only the first name.
  const TCase Cases[] = {
      {cmLHACompress, false, "Compress /src/a.txt as A.TXT?"},
      {cmLHACompress, true, "Compress /src/a.txt as A.TXT?"},
      {cmLHAExpand, false, "Expand /src/a.txt to A.TXT?"},
      {cmLHAExpand, true, "Verify archive integrity of /src/a.txt?"},
      {cmLHADelete, false, "Delete /src/a.txt from the archive?"},
  };
  for (const TCase& C : Cases) {
    Asked.clear();
    Z.SetVerifyMode(C.VerifyMode);
    EXPECT_EQ(Confirm("/src/a.txt", "A.TXT", C.Mode), "A.TXT");
    EXPECT_EQ(Asked, (std::vector<TAsked>{{C.Text, "Please confirm"}})) << C.Text;
  }
}

// The three answers are used up in order: Cancel gives "*", No gives an empty name and Yes leaves
// "b".
TEST_F(ConfirmFileTest, CancelStopsNoSkipsYesKeepsTheName) {
  Answers = {TMessageAnswer::mrCancel, TMessageAnswer::mrNo, TMessageAnswer::mrYes};
  EXPECT_EQ(Confirm("a", "b", cmLHAExpand), "*");
  EXPECT_EQ(Confirm("a", "b", cmLHAExpand), "");
  EXPECT_EQ(Confirm("a", "b", cmLHAExpand), "b");
  EXPECT_EQ(Asked.size(), 3u);
}

TEST_F(ConfirmFileTest, AsksNothingWhenThereIsNothingToAsk) {
  struct TCase {
    const char* Why;
    bool Confirm;
    std::vector<std::string> Lines;
    std::string NewName;
    TZarnelProcessMode Mode;
  };
  // The list ends at index 2, while the delete question is at index 3, so there is no line to ask.
  const std::vector<std::string> Three = {"Please confirm", "Compress %s as %s?", "Expand %s to %s?"};
  const TCase Cases[] = {
      {"Confirm off", false, DefaultConfirmMessages, "b", cmLHACompress},
      {"handler answered stop", true, DefaultConfirmMessages, "*", cmLHACompress},
      {"handler answered skip", true, DefaultConfirmMessages, "", cmLHADelete},
      {"no lines", true, {}, "b", cmLHACompress},
      {"no delete line", true, Three, "b", cmLHADelete},
      {"empty question", true, {"Please confirm", ""}, "b", cmLHACompress},
  };
  for (const TCase& C : Cases) {
    Z.SetConfirm(C.Confirm);
    Z.SetConfirmMessages(C.Lines);
    // No is queued on purpose: if a question were asked after all, "b" would come back empty and
    // the name check would fail along with the record.
    Answers = {TMessageAnswer::mrNo};
    EXPECT_EQ(Confirm("a", C.NewName, C.Mode), C.NewName) << C.Why;
    EXPECT_TRUE(Asked.empty()) << C.Why;
  }
}

TEST_F(ConfirmFileTest, ThreeLinesConfirmCompressionsButNotDeletionsOrVerifications) {
  Z.SetConfirmMessages({"Please confirm", "Compress %s as %s?", "Expand %s to %s?"});
  // Four answers are queued but only two are used, because the delete and verify lines at index 3
  // and 4 are absent and those names pass unchanged.
  Answers = {TMessageAnswer::mrNo, TMessageAnswer::mrNo, TMessageAnswer::mrNo, TMessageAnswer::mrNo};
  EXPECT_EQ(Confirm("a", "b", cmLHACompress), "");
  EXPECT_EQ(Confirm("a", "b", cmLHAExpand), "");
  Z.SetVerifyMode(true);
  EXPECT_EQ(Confirm("a", "b", cmLHAExpand), "b");
  EXPECT_EQ(Confirm("a", "b", cmLHADelete), "b");
  EXPECT_EQ(Asked.size(), 2u);
}

TEST_F(ConfirmFileTest, OwnLinesAndCaptionAreUsedAsFormats) {
  Z.SetConfirmMessages({"Sure?", "Pack %s", "Unpack this file", "100%% gone: %s / %s", "x"});
  Confirm("a", "b", cmLHACompress);  // one %s shows only the first text
  Confirm("a", "b", cmLHAExpand);    // no %s: the line as it stands
  Confirm("a", "b", cmLHADelete);
  EXPECT_EQ(Asked,
            (std::vector<TAsked>{{"Pack a", "Sure?"}, {"Unpack this file", "Sure?"}, {"100% gone: a / b", "Sure?"}}));
}

TEST_F(ConfirmFileTest, OnlyTheCaptionLineMeansNoQuestion) {
  Z.SetConfirmMessages({"Please confirm"});
  EXPECT_EQ(Confirm("a", "b", cmLHACompress), "b");
  EXPECT_TRUE(Asked.empty());
}

TEST_F(ConfirmFileTest, ABadLineRaisesConvertErrorAndLeavesTheName) {
  // The three lines fail for different reasons: a number format given a text, a third %s with only
  // two names to fill it, and a percent sign with nothing after it.
  for (const char* Line : {"Compress %d?", "Compress %s as %s to %s?", "Compress %"}) {
    Z.SetConfirmMessages({"Please confirm", Line});
    std::string NewName = "b";
    EXPECT_THROW(Z.ConfirmFile("a", NewName, cmLHACompress), EConvertError) << Line;
    EXPECT_EQ(NewName, "b");
  }
  // The text is formatted before the box is shown, so a bad line never reaches the user as a
  // half-finished question.
  EXPECT_TRUE(Asked.empty());
}

TEST_F(ConfirmFileTest, NameAndNewNameMayBeTheSameString) {
  Answers = {TMessageAnswer::mrCancel};
  std::string T = "README.TXT";
  // Both parameters refer to T, so the question must be built before the answer is written;
  // otherwise it would show the "*" and not README.TXT.
  Z.ConfirmFile(T, T, cmLHADelete);
  EXPECT_EQ(T, "*");
  EXPECT_EQ(Asked, (std::vector<TAsked>{{"Delete README.TXT from the archive?", "Please confirm"}}));
}

}  // namespace
}  // namespace zarnel
