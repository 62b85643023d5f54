#include "shared/localization/keltowin_app.h"

#include <string>

#include "picodex/com_ptr.h"
#include "picodex/guids.h"
#include "platform/win/load_trace.h"
#include "shared/localization/dictionary.h"
#include "shared/localization/localization.h"
#include "shared/localization/ui_localization.h"

namespace picodex::loc {
namespace {

HelpRequestHandler g_help_request_handler = nullptr;

// The library's application object. Defined beside SyncHostLanguage, which every
// component calls, so that any binary using the localization has it. It is built
// before the components, so that one may localize in its constructor, and goes
// after them.
__attribute__((init_priority(win::kInitOrderApplication))) CPicodexApp the_app;

}  // namespace

CKeltoWinApp::LocalizationHolder::LocalizationHolder(int localization_type) {
  CreateLocalization(localization_type);
}

CKeltoWinApp::LocalizationHolder::~LocalizationHolder() { DestroyLocalization(); }

CKeltoWinApp::CKeltoWinApp(int localization_type) : localization_(localization_type) {}

CKeltoWinApp::~CKeltoWinApp() = default;

int CKeltoWinApp::ExitInstance() { return CWinApp::ExitInstance(); }

int CKeltoWinApp::DoMessageBox(std::u16string_view prompt, win::UINT style, uint32_t help_context) {
  std::u16string shown(prompt);
  Translate(prompt, shown);
  return win::MessageBox(nullptr, shown, app_name, style, help_context);
}

void CKeltoWinApp::WinHelp(uintptr_t data, win::UINT command) {
  if (g_help_request_handler) g_help_request_handler(*this, data, command);
}

bool CKeltoWinApp::ChangeLanguageById(LANGID lang_id) {
  const CLanguage language = CLanguage::FromLangId(lang_id);
  CUserInterfaceLocalization* strategy = GetCurrentLocalization();
  return strategy && strategy->ChangeLanguage(language);
}

CPicodexApp::CPicodexApp() : CKeltoWinApp(kDictionaryLocalizationType) {
  win::NoteStaticObject("CPicodexApp", true);
}

CPicodexApp::~CPicodexApp() { win::NoteStaticObject("CPicodexApp", false); }

bool CPicodexApp::InitInstance() {
  const bool result = CKeltoWinApp::InitInstance();
  SetRegistryKey(std::u16string(kProductRegistryRoot) + std::u16string(kSharedApplicationName));
  LoadStdProfileSettings(kRecentFileCount);
  if (CUserInterfaceLocalization* strategy = GetCurrentLocalization()) {
    strategy->set_dictionary_resource_id(kDictionaryResourceId);
  }
  return result;
}

void SetHelpRequestHandler(HelpRequestHandler handler) { g_help_request_handler = handler; }

bool SyncHostLanguage(IPluginManager* plugin_manager) {
  if (!plugin_manager) return false;
  ComPtr<IHostLanguage> host_language;
  if (plugin_manager->QueryInterface(IID_IHostLanguage, host_language.PutVoid()) != S_OK ||
      !host_language) {
    return false;
  }
  const LANGID host_id = host_language->GetLanguage();

  // The call comes from the host's code: use this library's resources and
  // application object while it runs.
  win::ModuleStateScope module_state;
  auto* app = dynamic_cast<CKeltoWinApp*>(win::AfxGetApp());
  if (!app) return false;
  const CUserInterfaceLocalization* strategy = GetCurrentLocalization();
  const CLanguage current = strategy ? strategy->current_language() : BaseLanguage();
  // After a failed change the table may be empty although the current language is
  // unchanged; a host asking for that language again gets it rebuilt.
  const bool table_current = !strategy || !strategy->last_change_failed();
  if (current.LangId() == host_id && table_current) return true;
  return app->ChangeLanguageById(host_id);
}

}  // namespace picodex::loc
