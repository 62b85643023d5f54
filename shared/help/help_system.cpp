#include "shared/help/help_system.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "platform/win/app.h"
#include "platform/win/files.h"
#include "platform/win/known_folders.h"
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

// What a candidate help file turned out to be.
enum class HelpFileKind { kHelp, kFolder, kProgram, kOther };

// Signatures of the two help formats the help operation opens.
constexpr std::string_view kCompiledHelpMagic = "ITSF";
constexpr std::string_view kClassicHelpMagic = "?_\x03\x00";
// Starts of files the desktop's opener would run rather than show.
constexpr std::array<std::string_view, 3> kProgramMagics = {"\x7F" "ELF", "#!", "MZ"};

std::string FirstBytes(const std::string& path, size_t count) {
  std::string bytes(count, '\0');
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(in ? count : static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// The running program under any name: a link to it, or the host executable that
// carries the application's name without an extension.
bool IsRunningProgram(const std::string& path) { return win::IsProgramFile(path); }

HelpFileKind Classify(const std::u16string& path, const win::FindData& entry) {
  if (entry.is_directory) return HelpFileKind::kFolder;
  const std::string native = win::NativePath(path);
  if (IsRunningProgram(native)) return HelpFileKind::kProgram;
  const std::string head = FirstBytes(native, 4);
  auto starts = [&](std::string_view magic) { return head.starts_with(magic); };
  if (std::ranges::any_of(kProgramMagics, starts)) return HelpFileKind::kProgram;
  // The help operation chooses its viewer by the name; a name without a help
  // extension (the application's bare name) has to show by its content that it
  // is a help file.
  if (EndsWithNoCase(entry.name, u".chm") || EndsWithNoCase(entry.name, u".hlp")) return HelpFileKind::kHelp;
  return starts(kCompiledHelpMagic) || starts(kClassicHelpMagic) ? HelpFileKind::kHelp : HelpFileKind::kOther;
}

// Which kinds a search step takes: help files, and folders except where the step
// says otherwise; never a program.
enum class Folders { kAccept, kRefuse };

bool Acceptable(HelpFileKind kind, Folders folders) {
  return kind == HelpFileKind::kHelp || (kind == HelpFileKind::kFolder && folders == Folders::kAccept);
}

// The files named by `pattern` in `folder` without regard to case, as on the
// platform help files come from: the exact spelling first, then in name order,
// so the choice never depends on the order the file system lists a folder in.
std::vector<win::FindData> MatchesNoCase(const std::u16string& folder, const std::u16string& pattern) {
  std::vector<win::FindData> found = win::FindFiles(folder + u"/" + pattern, win::NameCase::kIgnore);
  std::ranges::sort(found, [&](const win::FindData& a, const win::FindData& b) {
    if ((a.name == pattern) != (b.name == pattern)) return a.name == pattern;
    return a.name < b.name;
  });
  return found;
}

// The first acceptable file `pattern` names in `folder`, in `out`; `out` holds the
// path as built when there is none.
bool FindCandidate(std::u16string& out, const std::u16string& folder, const std::u16string& pattern, Folders folders) {
  out = folder + u"/" + pattern;
  for (const win::FindData& entry : MatchesNoCase(folder, pattern)) {
    const std::u16string path = folder + u"/" + entry.name;
    if (!Acceptable(Classify(path, entry), folders)) continue;
    out = path;
    return true;
  }
  return false;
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

// The help file as it is now: it may have gone, or been replaced by a program,
// since the search chose it.
bool IsShowableFile(const std::u16string& file) {
  const std::vector<win::FindData> found = win::FindFiles(file);
  return !found.empty() && Classify(file, found.front()) != HelpFileKind::kProgram;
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
  auto found = [&](const std::u16string& name, Folders folders = Folders::kAccept) {
    return FindCandidate(out, folder, name, folders);
  };
  if (found(prefix + code + u".chm")) return true;
  if (primary.IsValid() && found(prefix + win::Utf8ToUtf16(primary.Code()) + u".chm")) return true;
  if (found(prefix + code + u".hlp")) return true;
  if (found(fallback_name, Folders::kRefuse)) return true;
  if (found(prefix + u"eng.chm")) return true;
  if (found(prefix + u"eng.hlp")) return true;
  return found(prefix + u"*.chm") || found(prefix + u"*.hlp");
}

std::u16string HelpFolder() {
  std::u16string program = win::GetModuleFileName(win::ProgramModule());
  if (program.empty()) {
    // A host without a resource table of its own: ask the system for the program.
    char path[4096];
    uint32_t length = 0;
    if (win::GetProgramFileName(path, sizeof path, &length) == 0) {
      program = win::Utf8ToUtf16(std::string_view(path, length));
    }
  }
  const size_t slash = win::LastPathSeparator(program);
  return slash == std::u16string::npos ? std::u16string() : program.substr(0, slash);
}

void ResolveHelpFileInFolder(loc::CUserInterfaceLocalization& strategy, const std::u16string& folder) {
  win::CWinApp* app = win::AfxGetApp();
  if (!app) return;
  const std::u16string name = WithoutSpaces(app->app_name);
  std::u16string path;
  if (FindHelpFile(path, folder, name + u"_", strategy.current_language(), name)) app->set_help_file_path(path);
}

void ResolveHelpFile(loc::CUserInterfaceLocalization& strategy) {
  win::CWinApp* app = win::AfxGetApp();
  if (!app) return;
  // The search (eight scans of the program's folder) waits until the path is read;
  // it looks for the language and name of this moment.
  std::u16string name = WithoutSpaces(app->app_name);
  const loc::CLanguage language = strategy.current_language();
  std::u16string key = name + u"|" + win::Utf8ToUtf16(language.Code());
  app->QueueHelpFileSearch(std::move(key), [name = std::move(name), language]() -> std::optional<std::u16string> {
    std::u16string path;
    if (FindHelpFile(path, HelpFolder(), name + u"_", language, name)) return path;
    return std::nullopt;
  });
}

void ShowHelp(loc::CKeltoWinApp& app, uintptr_t, win::UINT) {
  const loc::CUserInterfaceLocalization* strategy = loc::GetCurrentLocalization();
  if (!strategy) return;
  const std::u16string file = app.help_file_path();
  const std::string code = strategy->current_language().Code();
  if (!IsAddress(file) && !IsShowableFile(file)) {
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
