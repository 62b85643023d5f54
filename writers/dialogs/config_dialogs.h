// The settings dialogs of the JPEG, PNG, TIFF and JPEG 2000 writers, and the
// functions a saver's Configure runs: each shows its dialog modally with the
// options given, and on OK writes the user's choices back and returns true; on
// any other ending the options stay as they were and the result is false.
#ifndef PICODEX_WRITERS_DIALOGS_CONFIG_DIALOGS_H_
#define PICODEX_WRITERS_DIALOGS_CONFIG_DIALOGS_H_

#include <string>

#include "platform/win/ui/cdialog.h"
#include "shared/help/help_dialog.h"
#include "writers/settings/writer_settings.h"

namespace picodex::writers {

bool RunJpegConfigDialog(JpegOptions& options);
bool RunPngConfigDialog(PngOptions& options);
bool RunTiffConfigDialog(TiffOptions& options);
bool RunJp2ConfigDialog(Jp2Options& options);
// The same, chosen by the options' type (for code shared by the four savers).
inline bool RunConfigDialog(JpegOptions& options) { return RunJpegConfigDialog(options); }
inline bool RunConfigDialog(PngOptions& options) { return RunPngConfigDialog(options); }
inline bool RunConfigDialog(TiffOptions& options) { return RunTiffConfigDialog(options); }
inline bool RunConfigDialog(Jp2Options& options) { return RunJp2ConfigDialog(options); }

// Template and control identifiers.
inline constexpr uint32_t kJpegDialogId = 4000, kTiffDialogId = 4020, kPngDialogId = 4022, kJp2DialogId = 4025;

class CJPEGConfigDlg : public help::CHelpDialog {
 public:
  static constexpr int kSlider = 4001, kProgressive = 4003, kValue = 4005;
  CJPEGConfigDlg() : CHelpDialog(kJpegDialogId, nullptr) {}
  int32_t quality = 80;
  bool progressive = false;

 protected:
  bool OnInitDialog() override;
  void OnHScroll(win::UINT code, win::UINT pos, win::HWND scroll_bar) override;
  void OnOK() override;
};

class CPNGConfigDlg : public help::CHelpDialog {
 public:
  static constexpr int kConvert = 4002;
  CPNGConfigDlg() : CHelpDialog(kPngDialogId, nullptr) {}
  int32_t convert256 = 0;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(win::DataExchange& dx) override;
};

// The TIFF dialog is a plain dialog: no context help and no mnemonic repair.
class CTIFFConfigDlg : public win::CDialog {
 public:
  static constexpr int kFirstRadio = 4010, kSlider = 4019, kValue = 4021;
  CTIFFConfigDlg() : CDialog(kTiffDialogId, nullptr) {}
  int32_t jpeg_quality = 80;
  int32_t compression_index = 1;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(win::DataExchange& dx) override;
  void OnHScroll(win::UINT code, win::UINT pos, win::HWND scroll_bar) override;
};

class CJP2ConfigDlg : public help::CHelpDialog {
 public:
  static constexpr int kSlider = 4014, kValue = 4024;
  CJP2ConfigDlg() : CHelpDialog(kJp2DialogId, nullptr) {}
  int32_t quality = 20;
  std::u16string value_text;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(win::DataExchange& dx) override;
  void OnHScroll(win::UINT code, win::UINT pos, win::HWND scroll_bar) override;
};

}  // namespace picodex::writers

#endif  // PICODEX_WRITERS_DIALOGS_CONFIG_DIALOGS_H_
