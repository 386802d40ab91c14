// The entry display of the Brellin window: a chosen entry's details in the
// option and progress controls, the status line of each file an operation
// handles, and the progress and result of an operation.
#include <QCoreApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTime>
#include <algorithm>

#include "demo/LHAcommon.h"
#include "demo/LHAmain.h"

using brellin::ButtonFace;
using brellin::SetBackground;
using brellin::Shown;
using brellin::WindowColour;
using zarnel::TZarnel;

namespace {

constexpr const char* NoMatchMessage = "No match between archive list and display!";

const QColor HighlightColour(0x80, 0x80, 0x80);  // gray, marks an entry display

// "Datestamp" text of a DOS date-time (date in the high 16 bits), in the
// locale's short date and long time formats; empty when the value is no date.
QString DateStampText(int32_t DosDateTime) {
  const auto Value = static_cast<uint32_t>(DosDateTime);
  const uint32_t D = Value >> 16;
  const uint32_t T = Value & 0xFFFF;
  const QDate Date(static_cast<int>(1980 + (D >> 9)), static_cast<int>((D >> 5) & 0x0F), static_cast<int>(D & 0x1F));
  const QTime Clock(static_cast<int>(T >> 11), static_cast<int>((T >> 5) & 0x3F), static_cast<int>((T & 0x1F) * 2));
  if (!Date.isValid() || !Clock.isValid()) return {};
  const QLocale Locale;
  // The long time format without the time zone.
  QString TimeFormat = Locale.timeFormat(QLocale::LongFormat);
  TimeFormat.remove(QLatin1Char('t'));
  TimeFormat = TimeFormat.trimmed();
  return Locale.toString(Date, QLocale::ShortFormat) + QLatin1Char(' ') + Locale.toString(Clock, TimeFormat);
}

// The CMethod button that stands for an entry's method: "None" for data kept as
// it is (stored entries, LArc's -lz4-, PMarc's -pm0-, folders and links), -1
// for methods none of the three buttons is.
int MethodButton(zarnel::TZarnelMethod Method) {
  switch (Method) {
    case zarnel::colh0:
    case zarnel::colz4:
    case zarnel::copm0:
    case zarnel::colhd: return 0;
    case zarnel::colh1: return 1;
    case zarnel::colh5: return 2;
    default: return -1;
  }
}

}  // namespace

// An entry display still up is taken down first, so that the two texts written here land under the
// operation's own labels and colours.
void TForm1::showInfo(TZarnel& Component) {
  ResetFileInfo();
  Time->setText(QString::asprintf("%-5.1fsecs", Component.ElapsedTime / 1000.0));
  Percentage->setText(QString::number(Component.CompressionPercentage()) + QLatin1Char('%'));
}

// Ends the entry display and puts the user's own method and header back. SavedMethod is the
// marker: at -1 no entry is on display and clearing the status line is all there is to do.
void TForm1::ResetFileInfo() {
  Status->clear();
  if (SavedMethod == -1) return;
  const int Method = SavedMethod;
  // Must be -1 before showInfo is called below: showInfo calls back into this method, and the
  // marker is what stops that inner call from recursing.
  SavedMethod = -1;
  CMethod->SetItemIndex(Method);
  const int Header = SavedHeader;
  SavedHeader = -1;
  ArchiveHeader->SetItemIndex(Header);
  SetBackground(CMethod, ButtonFace());
  SetBackground(ArchiveHeader, ButtonFace());
  SetBackground(Percentage, WindowColour());
  SetBackground(Time, WindowColour());
  TimeLabel->setText(QStringLiteral("Time:"));
  Key->setVisible(!Edit1->text().isEmpty());
  showInfo(*Zarnel1);
  Time->clear();
}

void TForm1::Zarnel1CheckFile(const std::string& originalFilePath, std::string& newFilePath, int32_t,
                              zarnel::TZarnelProcessMode mode) {
  // Among several entries of one name, only the one chosen is expanded.
  if (mode == zarnel::cmLHAExpand && SelectedEntry >= 0 && Zarnel1->FileInformationIndex() != SelectedEntry) {
    newFilePath.clear();
    return;
  }
  if (mode == zarnel::cmLHAExpand && !Zarnel1->VerifyMode() && Zarnel1->ExtendedFormats()) {
    AskBeforeReplacing(newFilePath);
    if (newFilePath.empty() || newFilePath == "*") return;
    FCurrentTarget = newFilePath;
  }
  const QString Original = Shown(originalFilePath);
  const QString New = Shown(newFilePath);
  switch (mode) {
    case zarnel::cmLHACompress:
      Status->setText(QStringLiteral("Compressing ") + Original + QStringLiteral(" as ") + New);
      break;
    case zarnel::cmLHAExpand:
      Status->setText(
          (Zarnel1->VerifyMode() ? QStringLiteral("Verifying expansion of ") : QStringLiteral("Expanding ")) +
          Original + QStringLiteral(" to ") + New);
      break;
    case zarnel::cmLHADelete: Status->setText(QStringLiteral("Deleting ") + Original); break;
  }
  Status->repaint();
}

void TForm1::Zarnel1AfterProcessed(const std::string& originalFilePath, const std::string& newFilePath, int32_t,
                                   zarnel::TZarnelProcessMode mode) {
  const QString Original = Shown(originalFilePath);
  const QString New = Shown(newFilePath);
  switch (mode) {
    case zarnel::cmLHACompress:
      Status->setText(QStringLiteral("Compressed ") + Original + QStringLiteral(" as ") + New);
      break;
    case zarnel::cmLHAExpand:
      Status->setText(QStringLiteral("Expanded ") + Original + QStringLiteral(" as ") + New);
      break;
    case zarnel::cmLHADelete: Status->setText(QStringLiteral("Deleted ") + Original); break;
  }
  Status->repaint();
}

void TForm1::Zarnel1ShowProgress(int32_t& PercentageDone) {
  Percentage->setText(QString::number(PercentageDone) + QLatin1Char('%'));
  ShowWorkingTime();
  // Lets the abort button and repainting work while an operation runs here.
  QCoreApplication::processEvents();
  // With the extended formats the request is taken at the next block, as the
  // command line takes Ctrl-C (else the coder takes it when an entry starts).
  if (FAbortPressed && Zarnel1->ExtendedFormats() && PercentageDone < 100) PercentageDone = -1;
}

void TForm1::ListBox1Click() {
  const int Row = ListBox1->currentRow();
  if (Row < 0) return;
  SetBackground(CMethod, HighlightColour);
  SetBackground(Percentage, HighlightColour);
  SetBackground(ArchiveHeader, HighlightColour);
  SetBackground(Time, HighlightColour);
  TimeLabel->setText(QStringLiteral("Full Size:"));

  // The n-th line of this text is the n-th entry of this name.
  const QString Text = ListBox1->item(Row)->text();
  int Wanted = 1;
  for (int Above = 0; Above < Row; ++Above) {
    if (ListBox1->item(Above)->text() == Text) ++Wanted;
  }
  const std::vector<std::string>& Names = Zarnel1->FileNames();
  const zarnel::TZarnelFileInfo* Info = nullptr;
  int Seen = 0;
  for (size_t I = 0; I < Names.size(); ++I) {
    if (Shown(EntryDisplayName(I)) == Text && ++Seen == Wanted) {
      Info = Zarnel1->FileNameObject(I);
      break;
    }
  }
  if (!Info) {
    if (!Names.empty()) throw zarnel::Exception(NoMatchMessage);
    return;
  }

  if (Info->OriginalSize > 0) {
    const int64_t Ratio = Info->OriginalSize <= 100000 ? Info->CompressedSize * 100 / Info->OriginalSize
                                                       : Info->CompressedSize / (Info->OriginalSize / 100);
    Percentage->setText(QString::number(100 - Ratio) + QLatin1Char('%'));
  } else {
    Percentage->setText(QStringLiteral("(empty)"));
  }
  Time->setText(QString::number((Info->OriginalSize + 512) / 1024) + QStringLiteral(" Kb"));
  Key->setVisible(Info->Encrypted);

  // Shown only: the settings the next operation uses stay the user's, and
  // ResetFileInfo gives the groups their selections back.
  if (SavedMethod == -1) SavedMethod = CMethod->ItemIndex();
  const int Button = MethodButton(Info->Method);
  CMethod->ShowItemIndex(Button);
  if (SavedHeader == -1) SavedHeader = ArchiveHeader->ItemIndex();
  ArchiveHeader->ShowItemIndex(std::min<int>(Info->HeaderLevel, ArchiveHeader->Count() - 1));

  const QString Attributes = QStringLiteral("a--") + QLatin1String((Info->Attributes & 0x01) ? "o" : "w");
  const QString Stamp = DateStampText(Info->DateTime);
  QString Line = Stamp.isEmpty() ? QStringLiteral("No Datestamp")
                                 : QStringLiteral("Datestamp: ") + Stamp + QStringLiteral("  ") + Attributes;
  // A method no button stands for is named.
  if (Button < 0) Line += QStringLiteral("  ") + QLatin1String(zarnel::MethodIds[Info->Method].data(), 5);
  Status->setText(Line);
}
