#include "shared/help/help_system.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/win/app.h"
#include "platform/win/files.h"
#include "platform/win/module.h"
#include "platform/win/shell.h"
#include "platform/win/unicode.h"
#include "shared/controls/conditional_message_box.h"
#include "shared/controls/dlg_ie4_necessary.h"
#include "shared/controls/open_link.h"
#include "shared/sxs/sxs_config.h"
#include "shared/sxs/sxs_error.h"

namespace picodex::help {
namespace {

constexpr int32_t kNoticeScope = sxs::kRootCurrentUser;
constexpr int32_t kNoticeGeneration = sxs::kCurrentGeneration;
constexpr uint32_t kNoHelpFlags = controls::CConditionalMessageBox::kFlagRichText;
constexpr uint32_t kEnglishHelpFlags =
    controls::CConditionalMessageBox::kFlagRichText | controls::CConditionalMessageBox::kFlagShowCheckBox;
// The longest system message put into the "cannot open" notice.
constexpr size_t kMaxSystemMessageChars = 255;
// A name that ends in a language code and ".chm" has at least this many characters.
constexpr size_t kMinCodedNameChars = 7;

// Targets the help operation hands on even though no such file exists.
constexpr std::array<std::u16string_view, 3> kAddressPrefixes = {u"http://", u"ftp://", u"mail:"};

constexpr char16_t FoldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, {}, FoldCase, FoldCase);
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsAddress(std::u16string_view target) {
  return std::ranges::any_of(kAddressPrefixes, [&](std::u16string_view p) { return StartsWithNoCase(target, p); });
}

std::u16string WithoutSpaces(std::u16string text) {
  std::erase(text, u' ');
  return text;
}

bool IsDirectory(const std::u16string& path) {
  const auto found = win::FindFiles(path);
  return !found.empty() && found.front().is_directory;
}

// The first match of a wildcard name in name order, so the choice does not depend
// on the order the file system lists a folder in.
std::optional<std::u16string> FirstMatch(const std::u16string& folder, const std::u16string& pattern) {
  std::vector<win::FindData> found = win::FindFiles(folder + u"/" + pattern);
  if (found.empty()) return std::nullopt;
  std::ranges::sort(found, {}, &win::FindData::name);
  return folder + u"/" + found.front().name;
}

// "%i" in a notice takes the link identifier; the text may be a translation, so it
// never goes to printf as a format.
std::u16string WithNumber(std::u16string text, int32_t number) {
  for (std::u16string_view placeholder : {u"%i", u"%d"}) {
    const size_t at = text.find(placeholder);
    if (at == std::u16string::npos) continue;
    return text.replace(at, placeholder.size(), win::Utf8ToUtf16(std::to_string(number)));
  }
  return text;
}

void ShowNotice(uint32_t message_id, int32_t link_id, uint32_t flags) {
  std::u16string text;
  loc::LoadLocalizedString(text, message_id);
  controls::CConditionalMessageBox box(std::u16string(kNoticeValueName), kNoticeScope, kNoticeGeneration, flags);
  box.Show(WithNumber(text, link_id), win::MB_OK | win::MB_ICONINFORMATION);
}

void ReportOpenFailure(intptr_t result) {
  if (result == win::SE_ERR_NOASSOC) {
    controls::CDlgIE4Necessary dialog(nullptr);
    dialog.DoModal();
    return;
  }
  std::u16string reason = win::Utf8ToUtf16(sxs::SystemMessageText(static_cast<int32_t>(result)));
  if (reason.size() > kMaxSystemMessageChars) reason.resize(kMaxSystemMessageChars);
  // Loaded untranslated; the message box offers the whole text to the dictionary.
  std::u16string text = win::LoadStringRaw(win::AfxGetResourceHandle(), kMsgCannotOpenHelp);
  const size_t at = text.find(u"%1!s!");
  if (at != std::u16string::npos) text.replace(at, 5, reason);
  win::AfxMessageBox(text, win::MB_OK);
}

void OpenHelpFile(const std::u16string& file) {
  const intptr_t result = win::ShellExecute(nullptr, u"open", file, win::SW_SHOWNORMAL);
  if (result < 32) ReportOpenFailure(result);
}

// A help file named for the base language while another language is current:
// the user is told that the help is in English.
void NoticeEnglishHelp(const std::u16string& file, std::string_view current_code) {
  if (file.size() < kMinCodedNameChars) return;
  const std::string file_code = win::Utf16ToUtf8(std::u16string_view(file).substr(file.size() - 7, 3));
  const std::u16string file_code16 = win::Utf8ToUtf16(file_code);
  if (EqualNoCase(file_code16, win::Utf8ToUtf16(current_code))) return;
  if (!(loc::CLanguage::FromCode(file_code) == loc::BaseLanguage())) return;
  ShowNotice(kMsgEnglishHelpOnly, controls::kLinkHelpFileSupport, kEnglishHelpFlags);
}

void HandleHelpRequest(loc::CKeltoWinApp& app, uintptr_t data, win::UINT command) { ShowHelp(app, data, command); }

// The library's application object gets its help when the library loads.
const bool kInstalled = (InstallHelpSystem(), true);

}  // namespace

bool FindHelpFile(std::u16string& out, std::u16string folder, const std::u16string& prefix,
                  const loc::CLanguage& language, const std::u16string& fallback_name) {
  while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
  const std::u16string code = win::Utf8ToUtf16(language.Code());
  const loc::CLanguage primary = language.PrimaryLanguageFallback();
  auto in_folder = [&](const std::u16string& name) { return folder + u"/" + name; };
  auto found = [&](const std::u16string& path) {
    out = path;
    return win::FileExists(path);
  };
  if (found(in_folder(prefix + code + u".chm"))) return true;
  if (primary.IsValid() && found(in_folder(prefix + win::Utf8ToUtf16(primary.Code()) + u".chm"))) return true;
  if (found(in_folder(prefix + code + u".hlp"))) return true;
  if (found(in_folder(fallback_name)) && !IsDirectory(out)) return true;
  if (found(in_folder(prefix + u"eng.chm"))) return true;
  if (found(in_folder(prefix + u"eng.hlp"))) return true;
  for (const char16_t* extension : {u"*.chm", u"*.hlp"}) {
    out = in_folder(prefix + extension);
    if (auto match = FirstMatch(folder, prefix + extension)) {
      out = *match;
      return true;
    }
  }
  return false;
}

std::u16string HelpFolder() {
  std::u16string program = win::GetModuleFileName(win::ProgramModule());
  if (program.empty()) {
    // A host without a resource table of its own: ask the kernel for the program.
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n > 0) program = win::Utf8ToUtf16(std::string_view(path, static_cast<size_t>(n)));
  }
  const size_t slash = program.find_last_of(u'/');
  return slash == std::u16string::npos ? std::u16string() : program.substr(0, slash);
}

void ResolveHelpFileInFolder(loc::CUserInterfaceLocalization& strategy, const std::u16string& folder) {
  win::CWinApp* app = win::AfxGetApp();
  if (!app) return;
  const std::u16string name = WithoutSpaces(app->app_name);
  std::u16string path;
  if (FindHelpFile(path, folder, name + u"_", strategy.current_language(), name)) app->help_file_path = path;
}

void ResolveHelpFile(loc::CUserInterfaceLocalization& strategy) { ResolveHelpFileInFolder(strategy, HelpFolder()); }

void ShowHelp(loc::CKeltoWinApp& app, uintptr_t, win::UINT) {
  const loc::CUserInterfaceLocalization* strategy = loc::GetCurrentLocalization();
  if (!strategy) return;
  const std::u16string file = app.help_file_path;
  const std::string code = strategy->current_language().Code();
  if (!win::FileExists(file) && !IsAddress(file)) {
    ShowNotice(kMsgNoHelpFiles, controls::kLinkManualsDownload, kNoHelpFlags);
    return;
  }
  // There is no classic help viewer here; classic help goes to the desktop's
  // opener like compiled help, without the English-help notice.
  if (EndsWithNoCase(file, u".hlp")) {
    OpenHelpFile(file);
    return;
  }
  NoticeEnglishHelp(file, code);
  OpenHelpFile(file);
}

void InstallHelpSystem() {
  loc::SetHelpFileResolver(&ResolveHelpFile);
  loc::SetHelpRequestHandler(&HandleHelpRequest);
}

}  // namespace picodex::help
