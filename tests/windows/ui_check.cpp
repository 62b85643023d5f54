// The window, drawing and dialog layer on Windows, checked against the platform
// itself (run under Wine with a display by dialogs.sh): dialogs from a dialog
// resource and from our template text run by the platform's dialog manager and
// driven by a session script; F1 help; a message box of our own with a check box;
// painting through a canvas and pictures of windows; the stretch copy over
// caller-owned buffers; metafiles played by the platform's player.
// Prints a PASS or FAIL line per check; the exit status is the number of failures.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/win/gdi.h"
#include "platform/win/ui/canvas.h"
#include "platform/win/ui/cdialog.h"
#include "platform/win/ui/ui.h"
#include "platform/win/unicode.h"
#include "platform/win/windows/win32.h"

namespace picodex::win {
namespace {

// Becomes the exit status of the program, so zero means that every check passed.
int failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

bool IsPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, 8);
  // The stream turns false when fewer than 8 bytes were read, so a missing or cut file fails
  // before the signature is compared.
  return in && std::string(head, 8) == "\x89PNG\r\n\x1a\n";
}

// Must be called before the dialog opens, because the dialog's own modal loop runs the script. The
// script is captured by copy, since Drive has returned by then. A script error is only printed;
// the check on the dialog's outcome is what fails.
void Drive(std::string script) {
  SetModalDriver([script](HWND dialog) {
    std::string error;
    if (!RunUiScript(dialog, script, &error)) std::printf("script: %s\n", error.c_str());
  });
}

// The dialog resource 100 of this program (ui_check.rc), the way a settings dialog
// of the plug-in runs.
class ResourceDialog : public CDialog {
 public:
  ResourceDialog() : CDialog(100, nullptr) {}
  int quality = 80;
  int progressive = 0;
  std::vector<int> help_ids;

 protected:
  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    // The range comes before the position, because a trackbar limits a position to the range it
    // has at that moment. The 1 in the second message asks for a redraw.
    SendMessage(GetDlgItem(101), TBM_SETRANGE, 0, MakeLParam(1, 100));
    SendMessage(GetDlgItem(101), TBM_SETPOS, 1, quality);
    return true;
  }
  void DoDataExchange(DataExchange& dx) override {
    // Ties controls 101 and 102 to the fields. After OK the driven values are expected in the
    // fields through these two lines.
    DDX_Slider(dx, 101, quality);
    DDX_Check(dx, 102, progressive);
  }
  // Returning true says the message is dealt with and `result` holds the answer; all other
  // messages go on to CDialog. Help raised from a menu is not recorded, since its identifier would
  // name a menu item and not a control.
  bool OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == WM_HELP) {
      const auto* info = reinterpret_cast<const HELPINFO*>(lparam);
      if (info && info->context_type == HELPINFO_WINDOW) help_ids.push_back(info->control_id);
      result = 1;
      return true;
    }
    return CDialog::OnMessage(msg, wparam, lparam, result);
  }
};

void CheckResourceDialog() {
  // Removes the picture of an earlier run, which would otherwise let the PNG check pass when no
  // new one was written.
  std::remove("dialog.png");
  ResourceDialog dialog;
  // 37 and 1 differ from the starting values 80 and 0, so the check passes only if the controls'
  // state reached the fields. "click 1" presses IDOK.
  Drive("trackbar 101 37\ncheck 102 1\nscreenshot dialog.png\nclick 1\n");
  const intptr_t result = dialog.DoModal();
  Check(result == IDOK && dialog.quality == 37 && dialog.progressive == 1,
        "a dialog resource runs in the dialog manager; slider, check box and OK reach its fields (result " +
            std::to_string(result) + ", quality " + std::to_string(dialog.quality) + ")");
  Check(IsPng("dialog.png"), "the driven dialog is pictured as a PNG file");

  ResourceDialog help;
  Drive("key tab\nkey f1\nkey escape\n");
  const intptr_t cancelled = help.DoModal();
  // One Tab from the starting focus lands on control 2, and exactly one entry is expected, so F1
  // must be reported once and for the focused control.
  Check(cancelled == IDCANCEL && help.help_ids == std::vector<int>{2},
        "F1 asks the dialog for help about the control with the focus, Escape cancels");
}

void CheckTemplateDialog() {
  // GROUP on control 11 opens the radio group and GROUP on the OK button ends it, so 11 and 12
  // exclude each other without any code here.
  const auto tmpl = ParseDialogTemplate(
      "DIALOG 120 60\nCAPTION \"Radio\"\nFONT 8 \"MS Shell Dlg\"\nSTYLE POPUP|CAPTION|SYSMENU|MODALFRAME\n"
      "CONTROL 11 Button AUTORADIOBUTTON|GROUP|TABSTOP 5 5 50 10 \"One\"\n"
      "CONTROL 12 Button AUTORADIOBUTTON 5 17 50 10 \"Two\"\n"
      "CONTROL 1 Button DEFPUSHBUTTON|GROUP|TABSTOP 5 40 50 14 \"OK\"\n");
  std::vector<int> checked;
  // The first click sets 11 and the second has to clear it again, which gives {0, 1} when OK is
  // pressed. Enter reaches OK because it is the default button.
  Drive("click 11\nclick 12\nkey enter\n");
  const intptr_t result = DialogBoxIndirect(*tmpl, nullptr,
                                            [&](HWND dialog, UINT msg, WPARAM wparam, LPARAM) -> intptr_t {
                                              // For everything but the OK command this answers 1
                                              // to WM_INITDIALOG, letting the dialog manager set
                                              // the focus, and 0 to the rest, which leaves them to
                                              // it.
                                              if (msg != WM_COMMAND || LoWord(wparam) != IDOK) return msg == WM_INITDIALOG;
                                              // Read before EndDialog, while the controls are
                                              // certain to exist.
                                              for (int id : {11, 12}) checked.push_back(IsDlgButtonChecked(dialog, id));
                                              EndDialog(dialog, IDOK);
                                              return 1;
                                            },
                                            0);
  Check(result == IDOK && checked == std::vector<int>{0, 1},
        "a template of ours runs in the dialog manager; radio buttons of a group exclude each other, Enter presses OK");
}

void CheckMessageBox() {
  const auto tmpl = ParseDialogTemplate(
      "DIALOG 150 50\nCAPTION \"Box\"\nFONT 8 \"MS Shell Dlg\"\nSTYLE POPUP|CAPTION|SYSMENU|MODALFRAME\n"
      "CONTROL 6 Button DEFPUSHBUTTON|TABSTOP 5 30 40 14 \"&Yes\"\n"
      "CONTROL 7 Button PUSHBUTTON|TABSTOP 50 30 40 14 \"&No\"\n");
  // Both callbacks and the control's window procedure refer to these locals. That works because
  // they run inside the MessageBox call below, before this function returns.
  bool ticked = false;
  int painted = 0;
  // The pair stands in for the next message box: the first callback builds and shows the window,
  // and the second gets it after the answer, reads its state and destroys it.
  HookNextMessageBox(
      {[&](const MessageBoxRequest&) -> HWND {
         HWND box = CreateDialogIndirect(*tmpl, nullptr,
                                         [](HWND dialog, UINT msg, WPARAM wparam, LPARAM) -> intptr_t {
                                           // The button's identifier is passed on as the result,
                                           // so 6 and 7 come out of MessageBox as IDYES and IDNO.
                                           if (msg == WM_COMMAND && (LoWord(wparam) == 6 || LoWord(wparam) == 7)) {
                                             EndDialog(dialog, LoWord(wparam));
                                             return 1;
                                           }
                                           return msg == WM_INITDIALOG;
                                         },
                                         0);
         HWND check = CreateWindowEx(0, kButtonClass, u"Never again", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                                     8, 8, 120, 16, box, 1234);
         // A control that paints itself through a canvas.
         HWND swatch = CreateWindowEx(0, kStaticClass, u"", WS_CHILD | WS_VISIBLE, 140, 8, 30, 20, box, 1235);
         // In this layer WM_PAINT carries the canvas in wparam, so the control draws on that and
         // does not begin a paint of its own. The counter proves that the procedure was really
         // called.
         SetWindowProc(swatch, [&painted](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
           if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wparam, lparam);
           ++painted;
           RECT r;
           GetClientRect(hwnd, &r);
           reinterpret_cast<Canvas*>(wparam)->FillRect(r, Rgb(255, 0, 0));
           return 0;
         });
         // The check box was added after the template was built, so it does not have the dialog's
         // font unless it is given it.
         SetWindowFont(check, GetWindowFont(box));
         ShowDialog(box);
         return box;
       },
       [&](HWND box, int) {
         ticked = IsDlgButtonChecked(box, 1234) == BST_CHECKED;
         const RenderedWindow picture = RenderWindow(box);
         RECT r;
         GetWindowRect(GetDlgItem(box, 1235), &r);
         // Index of the swatch's centre: it is 30 by 20, so 15 across and 10 down. The client
         // offsets turn a position in the box into one in the picture. With the swatch at (140, 8)
         // that is column client_left + 155 and row client_top + 18.
         const size_t at = static_cast<size_t>(picture.client_top + r.top + 10) * picture.width + picture.client_left + r.left + 15;
         // The bounds test stands before the pixel is read. The expected value is opaque red, with
         // alpha in the top byte.
         Check(painted > 0 && at < picture.argb.size() && picture.argb[at] == 0xFFFF0000u,
               "a window painted through a canvas shows in its picture");
         DestroyWindow(box);
       }});
  Drive("check 1234 1\nclick 7\n");
  const int answer = MessageBox(nullptr, u"Question?", u"Box", MB_YESNO);
  Check(answer == IDNO && ticked, "a message box of our own is answered by its buttons and keeps its check box");
}

void CheckStretchCopy() {
  // Numbering the pixels 1 to 16 makes each result traceable to its source. Both bitmaps work
  // directly on these vectors, with rows of 16 and 8 bytes, so the vectors must outlive them and
  // must not be resized.
  std::vector<uint32_t> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<uint32_t> target(4, 0);
  UniqueBitmap from(CreateBitmapOverBuffer(reinterpret_cast<uint8_t*>(source.data()), 4, 4, 16, RowOrder::kTopDown));
  UniqueBitmap to(CreateBitmapOverBuffer(reinterpret_cast<uint8_t*>(target.data()), 2, 2, 8, RowOrder::kTopDown));
  bool ok = false, refused = false;
  {
    // The inner block undoes things in the required order: the selections end first, then the
    // device contexts, and the bitmaps outside go last, once nothing has them selected.
    UniqueDc a(CreateCompatibleDC(nullptr)), b(CreateCompatibleDC(nullptr));
    ScopedSelect sa(a.get(), from.get()), sb(b.get(), to.get());
    // This mode drops surplus rows and columns; an averaging mode would produce values that the
    // differences tested below could not accept.
    SetStretchBltMode(b.get(), COLORONCOLOR);
    ok = sa.ok() && sb.ok() && StretchBlt(b.get(), 0, 0, 2, 2, a.get(), 0, 0, 4, 4, SRCCOPY);
    // Tried on purpose while the bitmap is still selected, when the delete must be refused.
    refused = !DeleteObject(to.get());
  }
  // Which row and column of each pair the platform keeps is its own choice; every
  // pixel is one of the source's, never a blend, from two rows and two columns.
  const bool dropped = target[0] >= 1 && target[3] <= 16 && target[1] - target[0] == target[3] - target[2] &&
                       target[2] - target[0] == target[3] - target[1] && target[1] > target[0] &&
                       (target[2] - target[0]) % 4 == 0 && target[2] > target[0];
  Check(ok && dropped && refused,
        "the stretch copy drops rows and columns into the caller's buffer; a selected bitmap is not deleted (" +
            std::to_string(target[0]) + " " + std::to_string(target[1]) + " " + std::to_string(target[2]) + " " +
            std::to_string(target[3]) + (ok ? "" : ", failed") + (refused ? "" : ", deleted") + ")");
}

void CheckMetafile() {
  ::HDC reference = ::GetDC(nullptr);
  // The frame is given in hundredths of a millimetre, so pixels are converted through the screen's
  // size. On a screen 320 mm and 1280 pixels wide, 100 pixels give 100 * 32000 / 1280 = 2500, or
  // 25 mm.
  const ::RECT frame{0, 0, ::MulDiv(100, ::GetDeviceCaps(reference, HORZSIZE) * 100, ::GetDeviceCaps(reference, HORZRES)),
                     ::MulDiv(50, ::GetDeviceCaps(reference, VERTSIZE) * 100, ::GetDeviceCaps(reference, VERTRES))};
  ::HDC recorder = ::CreateEnhMetaFileW(reference, nullptr, &frame, nullptr);
  ::ReleaseDC(nullptr, reference);
  // Windows colours keep red in the lowest byte, so 0x0000FF is red here, while the pixel test
  // below writes red as 0xFF0000.
  HBRUSH red = ::CreateSolidBrush(0x0000FF);
  // Only the left half is painted. The white expected at (90, 40) must therefore come from the
  // decoder's background.
  const ::RECT left{0, 0, 50, 50};
  ::FillRect(recorder, &left, red);
  ::DeleteObject(red);
  HENHMETAFILE metafile = ::CloseEnhMetaFile(recorder);
  // The first call, without a buffer, only returns the size needed; the second fills the vector.
  std::vector<uint8_t> bytes(::GetEnhMetaFileBits(metafile, 0, nullptr));
  ::GetEnhMetaFileBits(metafile, static_cast<UINT>(bytes.size()), bytes.data());
  ::DeleteEnhMetaFile(metafile);
  picodex::kit::Image image;
  const bool decoded = picodex::kit::DecodeMetafile(bytes, image, {});
  // Takes y from the top, while the image's rows run from the bottom: in a picture 50 high, y = 10
  // is row 39. Each pixel is three bytes in the order blue, green, red.
  const auto pixel = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = image.Row(image.Height() - 1 - y) + 3 * x;
    return (p[2] << 16) | (p[1] << 8) | p[0];
  };
  Check(decoded && image.Width() == 100 && image.Height() == 50 && pixel(10, 10) == 0xFF0000 && pixel(90, 40) == 0xFFFFFF,
        "an EMF plays into a picture of its frame's size on white");
  std::vector<uint8_t> junk(100, 7);
  picodex::kit::Image refused;
  Check(!picodex::kit::DecodeMetafile(junk, refused, {}), "bytes that are no metafile are refused");
}

}  // namespace

// Each dialog check installs its own script before it opens a dialog, so none depends on a script
// left by another.
int RunChecks() {
  CheckResourceDialog();
  CheckTemplateDialog();
  CheckMessageBox();
  CheckStretchCopy();
  CheckMetafile();
  return failures;
}

}  // namespace picodex::win

int main() { return picodex::win::RunChecks(); }
