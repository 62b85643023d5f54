// The plug-in's application object and its base class, which owns the
// localization strategy, follows the host's language and translates message boxes.
#ifndef PICODEX_SHARED_LOCALIZATION_KELTOWIN_APP_H_
#define PICODEX_SHARED_LOCALIZATION_KELTOWIN_APP_H_

#include <cstdint>
#include <string_view>

#include "picodex/types.h"
#include "platform/win/app.h"

namespace picodex::loc {

class CKeltoWinApp : public win::CWinApp {
 public:
  // Creates the localization strategy of `localization_type` before anything else
  // of the library runs; the strategy lives as long as the application object.
  explicit CKeltoWinApp(int localization_type);
  ~CKeltoWinApp() override;

  int ExitInstance() override;
  // Shows the prompt's translation when there is one, else the prompt.
  int DoMessageBox(std::u16string_view prompt, win::UINT style, uint32_t help_context) override;
  void WinHelp(uintptr_t data, win::UINT command) override;

  // Makes the language of a Windows language identifier current.
  bool ChangeLanguageById(LANGID lang_id);

 private:
  // Creates the strategy when constructed, deletes it when destroyed.
  class LocalizationHolder {
   public:
    explicit LocalizationHolder(int localization_type);
    ~LocalizationHolder();
    LocalizationHolder(const LocalizationHolder&) = delete;
    LocalizationHolder& operator=(const LocalizationHolder&) = delete;
  };
  LocalizationHolder localization_;
};

class CPicodexApp : public CKeltoWinApp {
 public:
  CPicodexApp();
  ~CPicodexApp() override;
  bool InitInstance() override;
};

// Where the application's help requests go; empty until the help system installs
// its handler.
using HelpRequestHandler = void (*)(CKeltoWinApp& app, uintptr_t data, win::UINT command);
void SetHelpRequestHandler(HelpRequestHandler handler);

// The registry root of the application's profile settings.
inline constexpr std::u16string_view kProductRegistryRoot = u"Vesk\\Vesk 9\\";
inline constexpr std::u16string_view kSharedApplicationName = u"Vesk Lumivane Shared";
inline constexpr uint32_t kDictionaryResourceId = 1;
inline constexpr win::UINT kRecentFileCount = 4;

}  // namespace picodex::loc

#endif  // PICODEX_SHARED_LOCALIZATION_KELTOWIN_APP_H_
