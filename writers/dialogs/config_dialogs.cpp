/*
 * Runs the modal settings dialogs for the JPEG, PNG, TIFF and JP2 options. Each Run function
 * copies the options into a dialog's fields, shows it and copies them back only on IDOK, so a
 * cancelled dialog leaves the caller's options untouched. While a dialog is open its fields are
 * the working copy: slider moves update them at once, while check boxes and radio buttons are read
 * by data exchange or, for JPEG, in OnOK.
 */
#include "writers/dialogs/config_dialogs.h"

#include <string>

#include "platform/win/app.h"
#include "platform/win/unicode.h"
#include "shared/localization/ui_localization.h"

namespace picodex::writers {
namespace {

using namespace win;

std::u16string Decimal(int32_t value) { return Utf8ToUtf16(std::to_string(value)); }

int SliderPos(HWND slider) { return static_cast<int>(SendMessage(slider, TBM_GETPOS, 0, 0)); }

}  // namespace

bool CJPEGConfigDlg::OnInitDialog() {
  CHelpDialog::OnInitDialog();
  HWND slider = GetDlgItem(kSlider);
  // The range must come before the position, because a trackbar clamps the position to its current
  // range. The low word holds the minimum, 1, and the high word the maximum, 100.
  SendMessage(slider, TBM_SETRANGE, 0, MakeLParam(1, 100));
  SendMessage(slider, TBM_SETPOS, 1, quality);
  SetDlgItemText(hwnd_, kValue, Decimal(quality));
  CheckDlgButton(hwnd_, kProgressive, progressive ? BST_CHECKED : BST_UNCHECKED);
  loc::LocalizeWindow(hwnd_);
  return true;
}

void CJPEGConfigDlg::OnHScroll(UINT, UINT, HWND) {
  quality = SliderPos(GetDlgItem(kSlider));
  SetDlgItemText(hwnd_, kValue, Decimal(quality));
}

// OnHScroll has kept quality current, so only the check box is left to read.
void CJPEGConfigDlg::OnOK() {
  progressive = IsDlgButtonChecked(hwnd_, kProgressive) == BST_CHECKED;
  CHelpDialog::OnOK();
}

bool CPNGConfigDlg::OnInitDialog() {
  CHelpDialog::OnInitDialog();
  loc::LocalizeWindow(hwnd_);
  return true;
}

void CPNGConfigDlg::DoDataExchange(DataExchange& dx) { DDX_Check(dx, kConvert, convert256); }

bool CTIFFConfigDlg::OnInitDialog() {
  CDialog::OnInitDialog();  // checks the radio button at the compression index
  HWND slider = GetDlgItem(kSlider);
  SendMessage(slider, TBM_SETRANGE, 0, MakeLParam(1, 100));
  SendMessage(slider, TBM_SETPOS, 1, jpeg_quality);
  SetDlgItemText(hwnd_, kValue, Decimal(jpeg_quality));
  loc::LocalizeWindow(hwnd_);
  return true;
}

// jpeg_quality takes no part in the exchange; OnInitDialog and OnHScroll carry it.
void CTIFFConfigDlg::DoDataExchange(DataExchange& dx) { DDX_Radio(dx, kFirstRadio, compression_index); }

void CTIFFConfigDlg::OnHScroll(UINT, UINT, HWND) {
  jpeg_quality = SliderPos(GetDlgItem(kSlider));
  SetDlgItemText(hwnd_, kValue, Decimal(jpeg_quality));
}

bool CJP2ConfigDlg::OnInitDialog() {
  CHelpDialog::OnInitDialog();  // the slider keeps the range it was created with
  SetDlgItemText(hwnd_, kValue, Decimal(quality));
  loc::LocalizeWindow(hwnd_);
  return true;
}

void CJP2ConfigDlg::DoDataExchange(DataExchange& dx) {
  DDX_Slider(dx, kSlider, quality);
  DDX_Text(dx, kValue, value_text);
}

void CJP2ConfigDlg::OnHScroll(UINT, UINT, HWND) {
  // Runs DoDataExchange from controls to fields: moving from 50 to 60 sets quality to 60, while
  // value_text picks up the old label, 50, until the next line rewrites the control.
  UpdateData(true);
  SetDlgItemText(hwnd_, kValue, Decimal(quality));
}

bool RunJpegConfigDialog(JpegOptions& options) {
  ModuleStateScope module_state;
  CJPEGConfigDlg dialog;
  dialog.quality = options.quality;
  dialog.progressive = options.progressive != 0;
  if (dialog.DoModal() != IDOK) return false;
  options.quality = dialog.quality;
  options.progressive = dialog.progressive ? 1 : 0;
  return true;
}

bool RunPngConfigDialog(PngOptions& options) {
  ModuleStateScope module_state;
  CPNGConfigDlg dialog;
  dialog.convert256 = options.convert256;
  if (dialog.DoModal() != IDOK) return false;
  // Stored as 0 or 1, so a check state of 2 would also become 1.
  options.convert256 = dialog.convert256 != 0 ? 1 : 0;
  return true;
}

bool RunTiffConfigDialog(TiffOptions& options) {
  ModuleStateScope module_state;
  CTIFFConfigDlg dialog;
  dialog.jpeg_quality = options.jpeg_quality;
  dialog.compression_index = options.compression_index;
  if (dialog.DoModal() != IDOK) return false;
  options.jpeg_quality = dialog.jpeg_quality;
  options.compression_index = dialog.compression_index;
  return true;
}

bool RunJp2ConfigDialog(Jp2Options& options) {
  ModuleStateScope module_state;
  CJP2ConfigDlg dialog;
  dialog.quality = options.quality;
  if (dialog.DoModal() != IDOK) return false;
  options.quality = dialog.quality;
  return true;
}

}  // namespace picodex::writers
