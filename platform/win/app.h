// The application object of a module: one per binary, constructed with the
// module's static objects. It carries the module's name, help file and profile
// root, answers message boxes and help requests, and is started (InitInstance) by
// the platform the first time the module's code asks for it, by which time every
// static object of the module exists.
#ifndef PICODEX_PLATFORM_WIN_APP_H_
#define PICODEX_PLATFORM_WIN_APP_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/module.h"
#include "platform/win/window.h"

namespace picodex::win {

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual bool InitInstance();
  virtual int ExitInstance();
  // Shows `prompt` with the platform's message box; returns the button chosen.
  virtual int DoMessageBox(std::u16string_view prompt, UINT style, uint32_t help_context);
  // A help request (context data and help command); the platform's does nothing.
  virtual void WinHelp(uintptr_t data, UINT command);

  // The root of the per-application profile settings.
  void SetRegistryKey(std::u16string_view key);
  void LoadStdProfileSettings(UINT max_recent_files);
  const std::u16string& registry_key() const { return registry_key_; }
  UINT recent_file_count() const { return recent_file_count_; }

  // The module's name without extension (used as the message-box caption).
  std::u16string app_name;

  // The help file's full path: the module's path with ".hlp" until replaced.
  // Searches queued for it run when it is read.
  std::u16string help_file_path();
  void set_help_file_path(std::u16string path);
  // A search for the help file, which answers the path found, or nothing. Most
  // runs never read the path, so the search waits until it is: then the searches
  // queued since the last reading run latest first, and the first that finds a
  // file sets the path, as running each at once would have left it. Searches are
  // told apart by `key` (what they look for): one queued again moves to the end,
  // as the earlier one would find the same, so the queue stays small whatever the
  // number of changes between two readings.
  using HelpFileSearch = std::function<std::optional<std::u16string>()>;
  void QueueHelpFileSearch(std::u16string key, HelpFileSearch search);

 private:
  friend CWinApp* AfxGetApp();
  std::mutex help_file_mutex_;
  std::u16string help_file_path_;
  std::vector<std::pair<std::u16string, HelpFileSearch>> help_file_searches_;
  bool started_ = false;
  std::u16string registry_key_;
  UINT recent_file_count_ = 0;
};

// The module's application object, started on the first call; null when the module
// has none.
CWinApp* AfxGetApp();

// Shows a message box through the application object (or the platform's box when
// the module has none).
int AfxMessageBox(std::u16string_view prompt, UINT style = MB_OK, uint32_t help_context = 0);

// The module whose resources are used: the scoped one inside a ModuleStateScope,
// else this module.
HMODULE AfxGetResourceHandle();

// Makes this module's resources and application object the current ones while the
// scope lives (a call that arrives from another module's code).
class ModuleStateScope {
 public:
  ModuleStateScope();
  ~ModuleStateScope();
  ModuleStateScope(const ModuleStateScope&) = delete;
  ModuleStateScope& operator=(const ModuleStateScope&) = delete;

 private:
  HMODULE previous_;
};

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_APP_H_
