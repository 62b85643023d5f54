// A fresh localization strategy for each test: no language current, dictionary not
// yet loaded by the strategy, empty active table.
#ifndef PICODEX_TESTS_LOCALIZATION_LOCALIZATION_FIXTURE_H_
#define PICODEX_TESTS_LOCALIZATION_LOCALIZATION_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "platform/win/app.h"
#include "platform/win/unicode.h"
#include "shared/localization/dictionary.h"
#include "shared/localization/keltowin_app.h"
#include "shared/localization/ui_localization.h"
#include "tests/localization/po_reader.h"

namespace picodex::loc {

class FreshLocalization : public testing::Test {
 protected:
  void SetUp() override {
    app_ = dynamic_cast<CKeltoWinApp*>(win::AfxGetApp());
    ASSERT_NE(app_, nullptr);
    ASSERT_TRUE(CreateLocalization(kDictionaryLocalizationType));
    GetCurrentLocalization()->set_dictionary_resource_id(static_cast<int32_t>(kDictionaryResourceId));
    GetTranslationTable().Clear();
  }

  static std::string CurrentCode() { return GetCurrentLocalization()->current_language().Code(); }

  // The German text the translators gave for `english`.
  static std::u16string German(const std::string& english) {
    static const test::PoCatalog deu = test::ReadPoCatalog(test::PoDirectory() / "deu.po");
    auto it = deu.messages.find(english);
    return it == deu.messages.end() ? u"(no German text)" : win::Utf8ToUtf16(it->second);
  }

  CKeltoWinApp* app_ = nullptr;
};

}  // namespace picodex::loc

#endif  // PICODEX_TESTS_LOCALIZATION_LOCALIZATION_FIXTURE_H_
