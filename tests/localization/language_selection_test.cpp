// Following the host's language: SyncHostLanguage against a host that changes its
// language between Initialize calls, the application's start-up and its
// translating message box.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "picodex/interfaces.h"
#include "platform/win/window.h"
#include "shared/localization/localization.h"
#include "tests/localization/localization_fixture.h"

namespace picodex::loc {
namespace {

// A host that says its language, or declines to, and counts what it was asked.
class FakeHost final : public IPluginManager, public IHostLanguage {
 public:
  explicit FakeHost(bool answers_language) : answers_language_(answers_language) {}

  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (iid == IID_IUnknown) *object = static_cast<IPluginManager*>(this);
    if (iid == IID_IHostLanguage && answers_language_) *object = static_cast<IHostLanguage*>(this);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t PICODEX_STDCALL AddRef() override { return ++refs_; }
  uint32_t PICODEX_STDCALL Release() override { return --refs_; }
  int32_t PICODEX_STDCALL HostSlot3() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot4() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot5() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot6() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot7() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot8() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot9() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot10() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot11() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot12() override { return 0; }
  bool PICODEX_STDCALL CreateImage(IImage**, IImage*) override { return false; }
  bool PICODEX_STDCALL CreateMetaData(IMetaDataWriter**) override { return false; }
  LANGID PICODEX_STDCALL GetLanguage() override { return language; }

  LANGID language = 0x0409;
  uint32_t refs_ = 1;

 private:
  bool answers_language_;
};

int g_help_lookups = 0;

class HostLanguage : public FreshLocalization {
 protected:
  void SetUp() override {
    FreshLocalization::SetUp();
    g_help_lookups = 0;
    SetHelpFileResolver([](CUserInterfaceLocalization&) { ++g_help_lookups; });
  }
  void TearDown() override { SetHelpFileResolver(nullptr); }

  bool Sync(LANGID language) {
    host_.language = language;
    return SyncHostLanguage(&host_);
  }
  static std::u16string Shown(const std::u16string& english) {
    std::u16string text = english;
    Translate(english, text);
    return text;
  }

  FakeHost host_{true};
};

TEST_F(HostLanguage, FollowsTheHostThroughItsLanguageChanges) {
  EXPECT_FALSE(GetCurrentLocalization()->current_language().IsValid());

  EXPECT_TRUE(Sync(0x0407));  // German: the dictionary is loaded and the table built
  EXPECT_EQ(CurrentCode(), "DEU");
  EXPECT_EQ(Shown(u"&Help"), u"&Hilfe");
  EXPECT_EQ(g_help_lookups, 1);
  EXPECT_TRUE(Sync(0x0407));  // the same language again changes nothing
  EXPECT_EQ(g_help_lookups, 1);

  EXPECT_TRUE(Sync(0x0C07));  // German (Austria) is DEU, whose identifier differs ...
  EXPECT_EQ(CurrentCode(), "DEU");
  EXPECT_TRUE(Sync(0x0C07));  // ... so every later call changes to DEU again
  EXPECT_EQ(g_help_lookups, 3);
  EXPECT_EQ(Shown(u"&Help"), u"&Hilfe");

  EXPECT_TRUE(Sync(0x0409));  // US English: current, with an empty table
  EXPECT_EQ(CurrentCode(), "ENU");
  EXPECT_TRUE(GetTranslationTable().empty());

  EXPECT_TRUE(Sync(0x0809));  // British English: the base language
  EXPECT_EQ(CurrentCode(), "ENG");
  EXPECT_EQ(GetCurrentLocalization()->current_language(), BaseLanguage());

  EXPECT_TRUE(Sync(0x0407));
  EXPECT_FALSE(Sync(0x0422));  // Ukrainian is not translated: DEU stays, texts are English
  EXPECT_EQ(CurrentCode(), "DEU");
  EXPECT_TRUE(GetTranslationTable().empty());
  EXPECT_EQ(Shown(u"&Help"), u"&Help");

  EXPECT_TRUE(Sync(0x0407));  // back to German: the emptied table is built again
  EXPECT_EQ(Shown(u"&Help"), u"&Hilfe");
  EXPECT_EQ(host_.refs_, 1u);  // every reference taken was released
}

// English needs no translation, so its dictionary is only checked; the first
// other language reads it, and gets all of it.
TEST_F(HostLanguage, AnEnglishStartReadsTheDictionaryWhenAnotherLanguageNeedsIt) {
  EXPECT_TRUE(Sync(0x0409));
  EXPECT_EQ(CurrentCode(), "ENU");
  EXPECT_TRUE(Sync(0x0407));
  EXPECT_EQ(Shown(u"&Help"), u"&Hilfe");

  const auto bytes = win::FindResource(win::ThisModule(), kDictionaryResourceType, kDictionaryResourceId);
  ASSERT_TRUE(bytes);
  CMergedLocalizationDictionary direct;
  ASSERT_TRUE(LoadDictionaryBytes(*bytes, direct));
  CGrowingArchive read_later, read_at_once;
  GetMergedDictionary().Serialize(read_later);
  direct.Serialize(read_at_once);
  EXPECT_EQ(read_later.bytes(), read_at_once.bytes());
}

TEST_F(HostLanguage, AnEnglishStartFailsAsBeforeWithoutItsDictionary) {
  GetCurrentLocalization()->set_dictionary_resource_id(2);  // no such resource
  EXPECT_FALSE(Sync(0x0409));
  EXPECT_FALSE(GetCurrentLocalization()->current_language().IsValid());
  GetCurrentLocalization()->set_dictionary_resource_id(1);
  EXPECT_TRUE(Sync(0x0409));
  EXPECT_EQ(CurrentCode(), "ENU");
}

TEST_F(HostLanguage, HostWithoutLanguageChangesNothing) {
  ASSERT_TRUE(Sync(0x0407));
  FakeHost mute(false);
  EXPECT_FALSE(SyncHostLanguage(&mute));
  EXPECT_FALSE(SyncHostLanguage(nullptr));
  EXPECT_EQ(CurrentCode(), "DEU");
  EXPECT_EQ(Shown(u"&Help"), u"&Hilfe");
}

TEST_F(HostLanguage, ADictionaryThatFailsToLoadIsTriedAgain) {
  GetCurrentLocalization()->set_dictionary_resource_id(2);  // no such resource
  EXPECT_FALSE(Sync(0x0407));
  EXPECT_FALSE(GetCurrentLocalization()->current_language().IsValid());
  GetCurrentLocalization()->set_dictionary_resource_id(1);
  EXPECT_TRUE(Sync(0x0407));
  EXPECT_EQ(CurrentCode(), "DEU");
}

TEST_F(HostLanguage, ChangeWithoutStrategyFails) {
  DestroyLocalization();
  EXPECT_FALSE(app_->ChangeLanguageById(0x0407));
  EXPECT_FALSE(Sync(0x0407));
}

TEST_F(FreshLocalization, StartUpSetsProfileRootAndDictionary) {
  GetCurrentLocalization()->set_dictionary_resource_id(0);
  EXPECT_TRUE(app_->InitInstance());
  EXPECT_EQ(app_->registry_key(), u"Vesk\\Vesk 9\\Vesk Lumivane Shared");
  EXPECT_EQ(app_->recent_file_count(), 4u);
  EXPECT_EQ(GetCurrentLocalization()->dictionary_resource_id(), 1);
}

TEST_F(FreshLocalization, MessageBoxShowsThePromptTranslated) {
  std::optional<win::MessageBoxRequest> seen;
  auto previous = win::SetMessageBoxHandler([&](const win::MessageBoxRequest& r) {
    seen = r;
    return win::IDCANCEL;
  });
  ASSERT_TRUE(app_->ChangeLanguageById(0x0407));
  EXPECT_EQ(win::AfxMessageBox(u"Never show this message again", win::MB_OKCANCEL, 77), win::IDCANCEL);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->text, German("Never show this message again"));
  EXPECT_EQ(seen->style, win::MB_OKCANCEL);
  EXPECT_EQ(seen->help_context, 77u);
  win::AfxMessageBox(u"Not in the dictionary");
  EXPECT_EQ(seen->text, u"Not in the dictionary");
  win::SetMessageBoxHandler(std::move(previous));
}

TEST(MessageBox, UnattendedBoxesAnswerAsIfClosed) {
  EXPECT_EQ(win::MessageBox(nullptr, u"?", u"", win::MB_OK), win::IDOK);
  EXPECT_EQ(win::MessageBox(nullptr, u"?", u"", win::MB_YESNOCANCEL), win::IDCANCEL);
  EXPECT_EQ(win::MessageBox(nullptr, u"?", u"", win::MB_YESNO), win::IDNO);
}

}  // namespace
}  // namespace picodex::loc
