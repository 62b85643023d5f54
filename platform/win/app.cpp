/*
 * Keeps one current application object and, for each thread, the module whose resources are in
 * use. Constructing a CWinApp registers it and derives its name and help path from the module's
 * file; AfxGetApp starts it on first use, and AfxMessageBox goes through it. Help file searches
 * are queued under a mutex and run when the path is read.
 */
#include "platform/win/app.h"

#include <utility>

namespace picodex::win {
namespace {

// Plain pointers with constant initialisation: they are valid before any static
// constructor of the module has run.
CWinApp* g_app = nullptr;
thread_local HMODULE t_resource_module = nullptr;

std::u16string BaseNameWithoutExtension(std::u16string path) {
  const size_t slash = path.find_last_of(u"/\\");
  if (slash != std::u16string::npos) path.erase(0, slash + 1);
  // "/opt/plug.x.so" gives "plug.x": just the last extension goes. A leading dot is kept, so
  // ".plug" stays whole.
  const size_t dot = path.rfind(u'.');
  if (dot != std::u16string::npos && dot > 0) path.erase(dot);
  return path;
}

std::u16string WithExtension(std::u16string path, std::u16string_view extension) {
  const size_t slash = path.find_last_of(u"/\\");
  const size_t dot = path.rfind(u'.');
  // A dot before the last slash belongs to a directory: "/opt/a.b/tool" becomes
  // "/opt/a.b/tool.hlp".
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) path.erase(dot);
  return path + std::u16string(extension);
}

}  // namespace

CWinApp::CWinApp() {
  const std::u16string module_path = GetModuleFileName(ThisModule());
  app_name = BaseNameWithoutExtension(module_path);
  if (!module_path.empty()) help_file_path_ = WithExtension(module_path, u".hlp");
  g_app = this;
}

CWinApp::~CWinApp() {
  // A later object may have taken over the pointer, and must stay registered.
  if (g_app == this) g_app = nullptr;
}

bool CWinApp::InitInstance() { return true; }

std::u16string CWinApp::help_file_path() {
  std::lock_guard lock(help_file_mutex_);
  // Searches run with the mutex held, so one that calls back into these help file methods would
  // deadlock. After queuing A, B, A, the order is B, A, and A runs first.
  for (auto search = help_file_searches_.rbegin(); search != help_file_searches_.rend(); ++search) {
    if (std::optional<std::u16string> found = search->second()) {
      help_file_path_ = std::move(*found);
      break;
    }
  }
  // Cleared even when nothing was found; the next reading then returns the stored path without
  // searching again.
  help_file_searches_.clear();
  return help_file_path_;
}

void CWinApp::set_help_file_path(std::u16string path) {
  std::lock_guard lock(help_file_mutex_);
  // A path set now replaces whatever earlier searches would find.
  help_file_searches_.clear();
  help_file_path_ = std::move(path);
}

void CWinApp::QueueHelpFileSearch(std::u16string key, HelpFileSearch search) {
  std::lock_guard lock(help_file_mutex_);
  std::erase_if(help_file_searches_, [&](const auto& queued) { return queued.first == key; });
  help_file_searches_.emplace_back(std::move(key), std::move(search));
}

int CWinApp::ExitInstance() { return 0; }

int CWinApp::DoMessageBox(std::u16string_view prompt, UINT style, uint32_t help_context) {
  return MessageBox(nullptr, prompt, app_name, style, help_context);
}

void CWinApp::WinHelp(uintptr_t, UINT) {}

void CWinApp::SetRegistryKey(std::u16string_view key) { registry_key_ = key; }

void CWinApp::LoadStdProfileSettings(UINT max_recent_files) { recent_file_count_ = max_recent_files; }

CWinApp* AfxGetApp() {
  // The flag is set before InitInstance runs, so a call to AfxGetApp from inside it returns the
  // object instead of starting it again.
  if (g_app && !std::exchange(g_app->started_, true)) g_app->InitInstance();
  return g_app;
}

int AfxMessageBox(std::u16string_view prompt, UINT style, uint32_t help_context) {
  if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(prompt, style, help_context);
  return MessageBox(nullptr, prompt, u"", style, help_context);
}

HMODULE AfxGetResourceHandle() { return t_resource_module ? t_resource_module : ThisModule(); }

// Saves the thread's previous module, so nested scopes unwind correctly if they end in reverse
// order on the thread that opened them.
ModuleStateScope::ModuleStateScope() : previous_(std::exchange(t_resource_module, ThisModule())) {}

ModuleStateScope::~ModuleStateScope() { t_resource_module = previous_; }

}  // namespace picodex::win
