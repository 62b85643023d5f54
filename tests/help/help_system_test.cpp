// Finding the help file of a language among the files beside the program, and the
// help operation with its notices.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/app.h"
#include "platform/win/registry.h"
#include "platform/win/ui/ui.h"
#include "platform/win/unicode.h"
#include "shared/controls/conditional_message_box.h"
#include "shared/help/help_system.h"
#include "shared/localization/keltowin_app.h"
#include "shared/sxs/sxs_config.h"
#include "tests/controls/test_support.h"

namespace picodex::help {
namespace {

using namespace win;
namespace fs = std::filesystem;

const auto* const kRegistry = ::testing::AddGlobalTestEnvironment(new testing_support::PrivateRegistry);

std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }

// A folder with the given files. "name/" makes a folder, "name@what" a file whose
// content is `what` (one of kContents) or, for "@self", a link to this program;
// any other file holds a few words of text.
const std::map<std::string, std::string> kContents = {
    {"chm", std::string("ITSF\x03\x00\x00\x00", 8)},  // compiled help
    {"hlp", std::string("?_\x03\x00", 4)},            // classic help
    {"elf", "\x7F" "ELF\x02\x01\x01"},
    {"script", "#!/bin/sh\necho help\n"},
    {"exe", "MZ\x90\x00"},
};

class HelpFolderFixture {
 public:
  explicit HelpFolderFixture(const std::vector<std::string>& names)
      : folder_(testing_support::MakeTempFolder("picodex-help")) {
    for (const std::string& entry : names) {
      const size_t at = entry.find('@');
      const std::string name = entry.substr(0, at), what = at == std::string::npos ? "" : entry.substr(at + 1);
      if (name.ends_with('/')) fs::create_directory(folder_ / name.substr(0, name.size() - 1));
      else if (what == "self") fs::create_symlink(fs::read_symlink("/proc/self/exe"), folder_ / name);
      else std::ofstream(folder_ / name, std::ios::binary) << (what.empty() ? std::string("help") : kContents.at(what));
    }
  }
  ~HelpFolderFixture() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  const fs::path& path() const { return folder_; }

 private:
  fs::path folder_;
};

struct SearchCase {
  const char* name;
  LANGID language;  // 0: no language
  std::vector<std::string> files;
  const char* expected;  // nullptr: nothing found
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

const SearchCase kSearchCases[] = {
    {"OwnLanguageBeforeEnglish", 0x0407, {"App_DEU.chm", "App_eng.chm"}, "App_DEU.chm"},
    {"EnglishWhenOwnIsMissing", 0x0407, {"App_eng.chm"}, "App_eng.chm"},
    {"PrimaryLanguageFallback", 0x2C0A, {"App_ESP.chm", "App_eng.chm"}, "App_ESP.chm"},
    {"OwnBeforePrimary", 0x2C0A, {"App_ESL.chm", "App_ESP.chm"}, "App_ESL.chm"},
    {"ClassicHelpOfTheLanguage", 0x0407, {"App_DEU.hlp", "App_eng.chm"}, "App_DEU.hlp"},
    {"CompiledPrimaryBeforeOwnClassic", 0x2C0A, {"App_ESL.hlp", "App_ESP.chm"}, "App_ESP.chm"},
    {"FallbackNameBeforeEnglish", 0x0407, {"App@chm", "App_eng.chm"}, "App"},
    {"FallbackMayBeClassicHelp", 0x0407, {"App@hlp", "App_eng.hlp"}, "App"},
    {"FallbackMustNotBeAFolder", 0x0407, {"App/", "App_eng.chm"}, "App_eng.chm"},
    {"AFolderCountsForTheOthers", 0x0407, {"App_DEU.chm/", "App_eng.chm"}, "App_DEU.chm"},
    {"EnglishClassicHelp", 0x0407, {"App_eng.hlp"}, "App_eng.hlp"},
    {"EnglishCompiledBeforeClassic", 0x0407, {"App_eng.hlp", "App_eng.chm"}, "App_eng.chm"},
    {"AnyCompiledHelpFirstByName", 0x0407, {"App_zzz.chm", "App_FRA.chm", "App_ITA.hlp"}, "App_FRA.chm"},
    {"AnyClassicHelp", 0x0407, {"App_ITA.hlp", "Other.chm"}, "App_ITA.hlp"},
    {"NoLanguage", 0, {"App_eng.chm"}, "App_eng.chm"},
    {"NothingForThePrefix", 0x0407, {"Other_DEU.chm", "App_DEU.txt"}, nullptr},
    {"EmptyFolder", 0x0407, {}, nullptr},
    // The host program carries the application's name without an extension and
    // lies in the help folder: it is never help, nor is any other program.
    {"TheRunningProgramIsNotHelp", 0x0407, {"App@self", "App_eng.chm"}, "App_eng.chm"},
    {"TheRunningProgramAloneIsNoHelp", 0x0407, {"App@self"}, nullptr},
    {"ALinkToTheProgramNamedAsHelp", 0x0407, {"App_DEU.chm@self", "App_eng.chm"}, "App_eng.chm"},
    {"AnotherProgramUnderTheName", 0x0407, {"App@elf", "App_eng.hlp"}, "App_eng.hlp"},
    {"AScriptUnderTheName", 0x0407, {"App@script", "App_eng.chm"}, "App_eng.chm"},
    {"AWindowsProgramUnderTheName", 0x0407, {"App@exe", "App_eng.chm"}, "App_eng.chm"},
    {"AProgramNamedAsEnglishHelp", 0x0407, {"App_eng.chm@elf", "App_eng.hlp"}, "App_eng.hlp"},
    {"WildcardsPassOverPrograms", 0x0407, {"App_aaa.chm@elf", "App_bbb.chm"}, "App_bbb.chm"},
    // The fallback name has no help extension; other content is not the help
    // operation's to open.
    {"FallbackOfAnotherType", 0x0407, {"App", "App_eng.chm"}, "App_eng.chm"},
    // Help files come from a platform whose names ignore case.
    {"CodeInAnotherCase", 0x0407, {"app_deu.CHM", "App_eng.chm"}, "app_deu.CHM"},
    {"EnglishInAnotherCase", 0x0407, {"APP_ENG.HLP"}, "APP_ENG.HLP"},
    {"FallbackInAnotherCase", 0x0407, {"APP@chm", "App_eng.chm"}, "APP"},
    {"WildcardsInAnotherCase", 0x0407, {"app_ITA.Chm"}, "app_ITA.Chm"},
    {"ExactSpellingBeforeOtherCases", 0x0407, {"App_deu.chm", "App_DEU.chm", "APP_DEU.CHM"}, "App_DEU.chm"},
};

class FindHelpFileTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FindHelpFileTest, ChoosesTheFirstCandidateThatExists) {
  const SearchCase& c = GetParam();
  HelpFolderFixture folder(c.files);
  const loc::CLanguage language = c.language ? loc::CLanguage::FromLangId(c.language) : loc::CLanguage();
  std::u16string found;
  // A trailing separator on the folder changes nothing.
  const bool ok = FindHelpFile(found, U16(folder.path().string() + "/"), u"App_", language, u"App");
  if (!c.expected) {
    EXPECT_FALSE(ok);
    return;
  }
  ASSERT_TRUE(ok);
  EXPECT_EQ(found, U16((folder.path() / c.expected).string()));
}

INSTANTIATE_TEST_SUITE_P(Combinations, FindHelpFileTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The help operation of the library's application object, with the notices
// captured and the opener faked.
class HelpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dynamic_cast<loc::CKeltoWinApp*>(AfxGetApp());
    ASSERT_NE(app_, nullptr);
    previous_handler_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
      boxes_.push_back(request);
      if (request.window) {
        check_boxes_.push_back(GetDlgItem(request.window, controls::CConditionalMessageBox::kCheckBoxId) != nullptr);
        if (tick_ && check_boxes_.back()) {
          ClickControl(GetDlgItem(request.window, controls::CConditionalMessageBox::kCheckBoxId));
        }
      }
      return IDOK;
    });
    previous_driver_ = SetModalDriver([this](HWND dialog) { dialogs_.push_back(GetWindowText(dialog)); });
    ForgetNeverShowAgain();
  }
  void TearDown() override {
    SetMessageBoxHandler(previous_handler_);
    SetModalDriver(previous_driver_);
    ForgetNeverShowAgain();
  }

  void ForgetNeverShowAgain() {
    sxs::CSxsConfig config(false);
    const std::u16string path = config.ResolveRegistryPath(2, sxs::kKindSharedForApplications, 0, u"", 2009);
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RegDeleteValue(key, kNoticeValueName.data());
      RegCloseKey(key);
    }
  }

  void Language(LANGID id) { ASSERT_TRUE(app_->ChangeLanguageById(id)); }
  void RequestHelp(const fs::path& file) {
    app_->set_help_file_path(U16(file.string()));
    app_->WinHelp(0x80000000 | 4001, 0);
  }

  loc::CKeltoWinApp* app_ = nullptr;
  std::vector<MessageBoxRequest> boxes_;
  std::vector<bool> check_boxes_;
  std::vector<std::u16string> dialogs_;
  bool tick_ = false;

 private:
  MessageBoxHandler previous_handler_;
  ModalDriver previous_driver_;
};

TEST_F(HelpRequestTest, TheLanguagesOwnHelpOpensWithoutANotice) {
  testing_support::FakeOpener opener;
  HelpFolderFixture folder({"App_DEU.chm"});
  Language(0x0407);
  RequestHelp(folder.path() / "App_DEU.chm");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(opener.Arguments(), std::vector<std::string>{(folder.path() / "App_DEU.chm").string()});
}

TEST_F(HelpRequestTest, EnglishHelpInAnotherLanguageIsAnnouncedWithALinkAndACheckBox) {
  testing_support::FakeOpener opener;
  HelpFolderFixture folder({"App_eng.chm"});
  Language(0x0407);
  RequestHelp(folder.path() / "App_eng.chm");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].style, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(boxes_[0].text.find(u"<a"), std::u16string::npos);  // the platform gets plain text
  EXPECT_TRUE(check_boxes_[0]);
  std::u16string german;
  ASSERT_TRUE(loc::LoadLocalizedString(german, kMsgEnglishHelpOnly));
  EXPECT_EQ(boxes_[0].text.substr(0, 20), german.substr(0, 20));
  EXPECT_EQ(opener.Arguments().size(), 1u);  // and the help opens all the same
}

TEST_F(HelpRequestTest, EnglishHelpIsAnnouncedToUsEnglishButNotToBritishEnglish) {
  testing_support::FakeOpener opener;
  HelpFolderFixture folder({"App_eng.chm"});
  Language(0x0409);
  RequestHelp(folder.path() / "App_eng.chm");
  EXPECT_EQ(boxes_.size(), 1u);
  Language(0x0809);
  RequestHelp(folder.path() / "App_eng.chm");
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(opener.Arguments().size(), 2u);
}

TEST_F(HelpRequestTest, NeverShowAgainSilencesTheEnglishHelpNotice) {
  testing_support::FakeOpener opener;
  HelpFolderFixture folder({"App_eng.chm"});
  Language(0x040C);
  tick_ = true;
  RequestHelp(folder.path() / "App_eng.chm");
  RequestHelp(folder.path() / "App_eng.chm");
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(opener.Arguments().size(), 2u);
}

TEST_F(HelpRequestTest, NoHelpFileAtAllPointsToTheManualsPage) {
  testing_support::FakeOpener opener;
  HelpFolderFixture folder({});
  Language(0x0809);
  RequestHelp(folder.path() / "App_eng.chm");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find(u"https://www.vesk.example/manuals"), std::u16string::npos);
  EXPECT_NE(boxes_[0].text.find(u"Dear User,"), std::u16string::npos);
  EXPECT_FALSE(check_boxes_[0]);
  EXPECT_TRUE(opener.Arguments().empty());
}

TEST_F(HelpRequestTest, WebAddressesAreOpenedAlthoughNoSuchFileExists) {
  testing_support::FakeOpener opener;
  Language(0x0809);
  app_->set_help_file_path(u"HTTP://www.vesk.example/help/index.htm");
  app_->WinHelp(0, 0);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(opener.Arguments(), std::vector<std::string>{"HTTP://www.vesk.example/help/index.htm"});
}

TEST_F(HelpRequestTest, WithoutAnOpenerTheHelpViewerDialogIsShown) {
  HelpFolderFixture folder({"App_eng.chm"});
  Language(0x0809);
  setenv(kOpenerVariable, "/nonexistent/opener", 1);
  RequestHelp(folder.path() / "App_eng.chm");
  unsetenv(kOpenerVariable);
  EXPECT_EQ(dialogs_, std::vector<std::u16string>{u"Help Topics"});
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(HelpRequestTest, OtherOpenerFailuresAreReportedWithTheSystemsReason) {
  testing_support::FakeOpener opener(2);
  HelpFolderFixture folder({"App_eng.chm"});
  Language(0x0809);
  RequestHelp(folder.path() / "App_eng.chm");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].text.starts_with(u"The help file cannot be opened: ")) << Utf16ToUtf8(boxes_[0].text);
  EXPECT_GT(boxes_[0].text.size(), std::u16string_view(u"The help file cannot be opened: ").size());
}

// F1 as it was in the command-line host: the host program lies in the help folder
// under the application's name. Here this test program is both.
TEST_F(HelpRequestTest, TheProgramBesideThePlugInIsNeverOpenedAsHelp) {
  testing_support::FakeOpener opener;
  const fs::path program = fs::read_symlink("/proc/self/exe");
  ASSERT_EQ(U16(program.parent_path().string()), HelpFolder());
  const std::u16string saved_name = app_->app_name, saved_file = app_->help_file_path();
  app_->app_name = U16(program.filename().string());
  app_->set_help_file_path(u"/nonexistent/App.hlp");
  ResolveHelpFile(*loc::GetCurrentLocalization());
  EXPECT_NE(app_->help_file_path(), U16(program.string()));
  app_->WinHelp(0x80000000 | 4001, 0);
  // A help path that has come to name a program since it was found is no help either.
  HelpFolderFixture folder({"App_eng.chm@self"});
  Language(0x0809);
  RequestHelp(folder.path() / "App_eng.chm");
  EXPECT_TRUE(opener.Arguments().empty());
  ASSERT_EQ(boxes_.size(), 2u);
  for (const MessageBoxRequest& box : boxes_) EXPECT_NE(box.text.find(u"Dear User,"), std::u16string::npos);
  app_->app_name = saved_name;
  app_->set_help_file_path(saved_file);
}

// A language change queues its search; reading the path runs the searches queued
// since the last reading, latest first, and the first that finds a file wins, as
// searching at every change would have left the path.
TEST_F(HelpRequestTest, QueuedSearchesRunWhenThePathIsReadAndTheLatestThatFindsWins) {
  const std::u16string saved = app_->help_file_path();
  std::vector<std::string> ran;
  auto search = [&ran](std::string name, std::optional<std::u16string> answer) {
    return [&ran, name, answer] {
      ran.push_back(name);
      return answer;
    };
  };
  using Names = std::vector<std::string>;
  struct Step {
    std::vector<std::pair<std::string, std::optional<std::u16string>>> queued;  // key = name's first letter
    std::u16string read;
    Names ran;
  };
  app_->set_help_file_path(u"/before.chm");
  const Step steps[] = {
      {{{"a", u"/a.chm"}, {"b", u"/b.chm"}, {"c", std::nullopt}}, u"/b.chm", {"c", "b"}},
      {{}, u"/b.chm", {}},                                          // searched once only
      {{{"c", std::nullopt}}, u"/b.chm", {"c"}},                    // none finds: the path stays
      {{{"a", u"/a.chm"}, {"b", std::nullopt}, {"a2", u"/a.chm"}},  // "a" again: it moves last
       u"/a.chm", {"a2"}},
  };
  for (const Step& step : steps) {
    ran.clear();
    for (const auto& [name, answer] : step.queued) app_->QueueHelpFileSearch(U16(name.substr(0, 1)), search(name, answer));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(app_->help_file_path(), step.read);
    EXPECT_EQ(ran, step.ran);
  }
  // A path set after a search was queued replaces what the search would find.
  app_->QueueHelpFileSearch(u"a", search("a", u"/a.chm"));
  app_->set_help_file_path(u"/set.chm");
  EXPECT_EQ(app_->help_file_path(), u"/set.chm");
  app_->set_help_file_path(saved);
}

TEST_F(HelpRequestTest, ALanguageChangeFindsTheHelpFileOfTheNewLanguage) {
  HelpFolderFixture folder({"App_DEU.chm", "App_eng.chm"});
  const std::u16string saved_name = app_->app_name;
  app_->app_name = u"A pp";  // spaces are dropped from the name
  Language(0x0407);
  ResolveHelpFileInFolder(*loc::GetCurrentLocalization(), U16(folder.path().string()));
  EXPECT_EQ(app_->help_file_path(), U16((folder.path() / "App_DEU.chm").string()));
  // A failed search keeps the previous file.
  HelpFolderFixture empty({});
  ResolveHelpFileInFolder(*loc::GetCurrentLocalization(), U16(empty.path().string()));
  EXPECT_EQ(app_->help_file_path(), U16((folder.path() / "App_DEU.chm").string()));
  app_->app_name = saved_name;
}

}  // namespace
}  // namespace picodex::help
