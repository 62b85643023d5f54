// The language hand-off through the real picodex.so and the reference host, whose
// language changes between Initialize calls. Component names are loaded once, at
// their first request, in the language current then, so each step reads the name
// of a component not named before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "host/plugin_loader.h"
#include "host/plugin_manager.h"
#include "platform/win/unicode.h"
#include "tests/localization/po_reader.h"

namespace picodex {
namespace {

class PluginLanguage : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    const char* path = std::getenv("PICODEX_PLUGIN");
    plugin_ = host::PluginLibrary::Open(path ? path : PICODEX_BINARY_DIR "/picodex.so", error);
    ASSERT_TRUE(plugin_) << error;
    manager_ = host::HostPluginManager::Create(0x0409);
    const auto deu = test::ReadPoCatalog(test::PoDirectory() / "deu.po");
    for (const auto& [english, german] : deu.messages) {
      english_.insert(english);
      german_.insert(german);
    }
  }

  // Initialize on the BMP reader factory with the host in `language`.
  void InitializeWith(LANGID language) {
    manager_->SetLanguage(language);
    ComPtr<IComponent> reader;
    ASSERT_TRUE(plugin_->Enumerator()->GetComponent(0, reader.Put()));
    EXPECT_TRUE(reader->Initialize(manager_.Get(), 0));
  }

  std::string FirstNameOf(int32_t index) {
    ComPtr<IComponent> component;
    if (!plugin_->Enumerator()->GetComponent(static_cast<uint32_t>(index), component.Put())) return "?";
    return win::Utf16ToUtf8(component->GetName());
  }

  bool IsGerman(const std::string& name) { return german_.count(name) && !english_.count(name); }
  bool IsEnglish(const std::string& name) { return english_.count(name) > 0; }

  std::unique_ptr<host::PluginLibrary> plugin_;
  ComPtr<host::HostPluginManager> manager_;
  std::set<std::string> english_, german_;
};

TEST_F(PluginLanguage, HostLanguageChangesReachTheComponentNames) {
  InitializeWith(0x0407);
  EXPECT_PRED1([&](const std::string& n) { return IsGerman(n); }, FirstNameOf(1));
  InitializeWith(0x0C07);  // German (Austria) gives DEU
  EXPECT_PRED1([&](const std::string& n) { return IsGerman(n); }, FirstNameOf(2));
  InitializeWith(0x0409);  // US English: nothing translated
  EXPECT_PRED1([&](const std::string& n) { return IsEnglish(n); }, FirstNameOf(3));
  InitializeWith(0x0809);  // British English, the base language
  EXPECT_PRED1([&](const std::string& n) { return IsEnglish(n); }, FirstNameOf(4));
  InitializeWith(0x0407);
  EXPECT_PRED1([&](const std::string& n) { return IsGerman(n); }, FirstNameOf(5));
  InitializeWith(0x0422);  // Ukrainian is not translated: English texts
  EXPECT_PRED1([&](const std::string& n) { return IsEnglish(n); }, FirstNameOf(6));
  InitializeWith(0x0407);  // and German comes back with the host
  EXPECT_PRED1([&](const std::string& n) { return IsGerman(n); }, FirstNameOf(7));
}

}  // namespace
}  // namespace picodex
