// The writers' settings dialogs, driven through their controls as a person would.
#include <gtest/gtest.h>

#include <functional>

#include "platform/win/ui/ui.h"
#include "writers/dialogs/config_dialogs.h"

namespace picodex::writers {
namespace {

using namespace win;

// Runs `body` on the dialog once it is shown; what `body` leaves open is cancelled.
class DriveDialog {
 public:
  // Installs `body` as the process's modal driver and keeps the one it replaces. The object has to
  // be created before the Run...ConfigDialog call it is meant to drive, and must still be alive
  // while that call runs.
  explicit DriveDialog(std::function<void(HWND)> body) {
    previous_ = SetModalDriver([this, body](HWND dialog) {
      shown_text_ = GetDlgItemText(dialog, 4005) + GetDlgItemText(dialog, 4021) + GetDlgItemText(dialog, 4024);
      body(dialog);
    });
  }
  // Puts the earlier driver back even when a test leaves early, so one test's body cannot answer
  // another test's dialog.
  ~DriveDialog() { SetModalDriver(previous_); }

 private:
  ModalDriver previous_;
  std::u16string shown_text_;
};

int SliderPos(HWND dialog, int id) { return static_cast<int>(SendMessage(GetDlgItem(dialog, id), TBM_GETPOS, 0, 0)); }

// Presses arrow keys, one per step. The sign picks which loop runs: -5 sends five VK_LEFT and no
// VK_RIGHT. Focus comes first because the keys are sent to the dialog and have to reach this
// slider.
void MoveSlider(HWND dialog, int id, int steps_right) {
  SetFocus(GetDlgItem(dialog, id));
  for (int i = 0; i < steps_right; ++i) SendKey(dialog, VK_RIGHT);
  for (int i = 0; i > steps_right; --i) SendKey(dialog, VK_LEFT);
}

TEST(JpegDialogTest, ShowsTheOptionsAndReturnsTheUsersChoiceOnOk) {
  // Quality 75, progressive 1.
  JpegOptions options{75, 1};
  DriveDialog drive([](HWND d) {
    EXPECT_EQ(GetWindowText(d), u"JPEG Settings");
    EXPECT_EQ(SliderPos(d, 4001), 75);
    EXPECT_EQ(SendMessage(GetDlgItem(d, 4001), TBM_GETRANGEMIN, 0, 0), 1);
    EXPECT_EQ(SendMessage(GetDlgItem(d, 4001), TBM_GETRANGEMAX, 0, 0), 100);
    // The label is checked before and after the move to show that it follows the slider: five
    // steps left of 75 must read 70.
    EXPECT_EQ(GetDlgItemText(d, 4005), u"75");
    EXPECT_EQ(IsDlgButtonChecked(d, 4003), BST_CHECKED);
    MoveSlider(d, 4001, -5);
    EXPECT_EQ(GetDlgItemText(d, 4005), u"70");
    // The box starts checked, so one click clears it and progressive must come back as 0.
    ClickControl(GetDlgItem(d, 4003));
    ClickControl(GetDlgItem(d, IDOK));
  });
  EXPECT_TRUE(RunJpegConfigDialog(options));
  EXPECT_EQ(options.quality, 70);
  EXPECT_EQ(options.progressive, 0);
}

TEST(JpegDialogTest, CancelLeavesTheOptionsAlone) {
  JpegOptions options{75, 0};
  DriveDialog drive([](HWND d) {
    // The slider ends at 85 and the box is toggled, so any write that skipped the OK step would
    // show up in the two checks after the dialog closes.
    MoveSlider(d, 4001, 10);
    ClickControl(GetDlgItem(d, 4003));
    ClickControl(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_FALSE(RunJpegConfigDialog(options));
  EXPECT_EQ(options.quality, 75);
  EXPECT_EQ(options.progressive, 0);
}

TEST(JpegDialogTest, AQualityOutsideTheSliderIsReturnedUnchangedWhenNotMoved) {
  // 356 lies beyond the slider's maximum of 100. The thumb stops at 100 while the label keeps 356,
  // and OK must hand back 356, so the result cannot simply be read from the thumb position.
  JpegOptions options{356, 0};
  DriveDialog drive([](HWND d) {
    EXPECT_EQ(SliderPos(d, 4001), 100);
    EXPECT_EQ(GetDlgItemText(d, 4005), u"356");
    // Enter acts as the OK button here, as the TRUE result shows.
    SendKey(d, VK_RETURN);
  });
  EXPECT_TRUE(RunJpegConfigDialog(options));
  EXPECT_EQ(options.quality, 356);
}

TEST(JpegDialogTest, ADialogNobodyAnswersIsCancelled) {
  JpegOptions options{50, 0};
  // An empty body returns with the dialog still open, which has to end as a cancel and not hang
  // the run.
  DriveDialog drive([](HWND) {});
  EXPECT_FALSE(RunJpegConfigDialog(options));
  EXPECT_EQ(options.quality, 50);
}

TEST(PngDialogTest, TheCheckBoxCarriesTheFlag) {
  PngOptions options{0};
  DriveDialog drive([](HWND d) {
    EXPECT_EQ(GetWindowText(d), u"PNG Configuration");
    EXPECT_EQ(IsDlgButtonChecked(d, 4002), BST_UNCHECKED);
    // Had the space toggled the box, the click below would clear it again and convert256 would
    // come back as 0.
    SendChar(d, u' ');  // nothing has this mnemonic
    ClickControl(GetDlgItem(d, 4002));
    SendKey(d, VK_RETURN);
  });
  EXPECT_TRUE(RunPngConfigDialog(options));
  EXPECT_EQ(options.convert256, 1);
}

// One radio button and the compression index that OK must return when it is clicked.
struct RadioCase {
  const char* name;
  int radio_id;
  int index;
};
class TiffRadioTest : public testing::TestWithParam<RadioCase> {};

// The index is the button's place among the group's radio buttons in template
// order, where Group 3 fax (4016) comes before Group 4 fax (4013).
TEST_P(TiffRadioTest, TheCheckedButtonGivesItsIndex) {
  // JPEG quality 80, compression index 1. The Lzw case therefore clicks a button that is already
  // checked, which must leave it checked.
  TiffOptions options{80, 1};
  const RadioCase c = GetParam();
  DriveDialog drive([c](HWND d) {
    EXPECT_EQ(IsDlgButtonChecked(d, 4011), BST_CHECKED);  // LZW, index 1
    ClickControl(GetDlgItem(d, c.radio_id));
    ClickControl(GetDlgItem(d, IDOK));
  });
  EXPECT_TRUE(RunTiffConfigDialog(options));
  EXPECT_EQ(options.compression_index, c.index);
}
// Ids and indexes do not rise together: 4016 gives 3 and 4013 gives 4, so an index worked out as
// id minus 4010 would be wrong for the last three rows.
constexpr RadioCase kRadioCases[] = {
    {"None", 4010, 0}, {"Lzw", 4011, 1}, {"Jpeg", 4012, 2}, {"Group3", 4016, 3}, {"Group4", 4013, 4}, {"Rle", 4017, 5},
};
INSTANTIATE_TEST_SUITE_P(All, TiffRadioTest, testing::ValuesIn(kRadioCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TiffDialogTest, AnIndexOutsideTheGroupChecksNothingAndOkGivesMinusOne) {
  // Index 9 is past the last button, whose index is 5. With nothing checked OK yields -1, so the
  // stored 9 is lost, unlike a JPEG quality outside its slider, which survives.
  TiffOptions options{30, 9};
  DriveDialog drive([](HWND d) {
    for (int id : {4010, 4011, 4012, 4013, 4016, 4017}) EXPECT_EQ(IsDlgButtonChecked(d, id), BST_UNCHECKED);
    EXPECT_EQ(GetDlgItemText(d, 4021), u"30");
    MoveSlider(d, 4019, 2);
    EXPECT_EQ(GetDlgItemText(d, 4021), u"32");
    ClickControl(GetDlgItem(d, IDOK));
  });
  EXPECT_TRUE(RunTiffConfigDialog(options));
  EXPECT_EQ(options.compression_index, -1);
  EXPECT_EQ(options.jpeg_quality, 32);
}

TEST(Jp2DialogTest, TheSliderKeepsItsDefaultRangeSoZeroCanBeChosen) {
  Jp2Options options{20};
  DriveDialog drive([](HWND d) {
    HWND slider = GetDlgItem(d, 4014);
    // The JPEG slider starts at 1, this one at 0. Home jumps to the range minimum, so quality 0
    // can be picked and returned.
    EXPECT_EQ(SendMessage(slider, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessage(slider, TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(GetDlgItemText(d, 4024), u"20");
    SetFocus(slider);
    SendKey(d, VK_HOME);
    EXPECT_EQ(GetDlgItemText(d, 4024), u"0");
    ClickControl(GetDlgItem(d, IDOK));
  });
  EXPECT_TRUE(RunJp2ConfigDialog(options));
  EXPECT_EQ(options.quality, 0);
}

}  // namespace
}  // namespace picodex::writers
