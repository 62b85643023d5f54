// Persisted writer options: defaults, what loads from odd stored values, what a
// store writes, broken stores, and two processes storing at once.
#include "writers/settings/writer_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "shared/sxs/sxs_reg_key.h"

namespace picodex::writers {
namespace {

// Relative to HKEY_CURRENT_USER. The report test spells out the same path with the root in front.
constexpr char16_t kFileFormats[] = u"Software\\Vesk\\Vesk 9\\Vesk Lumivane\\Settings\\FileFormats";

// Gives every test a private, initially empty registry directory, chosen through
// PICODEX_REGISTRY_DIR, so that tests neither see each other's values nor touch a real store.
class WriterSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "picodex-settings-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer, and `tmpl`
    // holds the real path only after the call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("PICODEX_REGISTRY_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    // Connections are closed before their files are deleted; otherwise the next test could go on
    // using a store from the removed directory.
    win::CloseRegistryStores();
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The FileFormats key as the tests see it, outside the code under test.
  static sxs::CSxsRegKey FileFormats() {
    return sxs::CSxsRegKey(sxs::kRootCurrentUser, kFileFormats, 0xF003F);
  }
  static bool FileFormatsExists() { return FileFormats().Exists(); }
  // Counts values by enumerating until the call fails. A missing key also gives 0, so tests that
  // care about the difference ask FileFormatsExists as well.
  static size_t StoredValueCount() {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, kFileFormats, 0, win::KEY_READ, &key) != 0) {
      return 0;
    }
    size_t count = 0;
    char16_t name[64];
    // RegEnumValue overwrites `chars` with the length of the name it returned, so the buffer size
    // has to be set again before each call. The running count doubles as the index.
    for (win::DWORD chars = 64; win::RegEnumValue(key, win::DWORD(count), name, &chars, nullptr,
                                                  nullptr, nullptr, nullptr) == 0;
         chars = 64) {
      ++count;
    }
    win::RegCloseKey(key);
    return count;
  }
  std::string UserStore() const { return dir_ + "/user.registry.db"; }

  std::string dir_;
};

// The order matters: PNG goes first, while the key is still absent, because the JPEG load after it
// creates the key and would hide one made by PNG.
TEST_F(WriterSettingsTest, WithNoKeyEveryWriterKeepsItsDefaults) {
  PngOptions png;
  LoadSettings(png);
  EXPECT_EQ(png.convert256, 0);
  EXPECT_FALSE(FileFormatsExists()) << "a PNG load creates nothing";

  JpegOptions jpeg;
  LoadSettings(jpeg);
  EXPECT_EQ(jpeg.quality, 80);
  EXPECT_EQ(jpeg.progressive, 0);
  EXPECT_TRUE(FileFormatsExists()) << "a JPEG load creates the keys";
  EXPECT_EQ(StoredValueCount(), 0u) << "but writes no value";

  TiffOptions tiff;
  LoadSettings(tiff);
  EXPECT_EQ(tiff.compression_index, 1);
  EXPECT_EQ(tiff.jpeg_quality, 80);
  Jp2Options jp2;
  LoadSettings(jp2);
  EXPECT_EQ(jp2.quality, 20);
  EXPECT_EQ(StoredValueCount(), 0u);
}

TEST_F(WriterSettingsTest, TiffAndJp2LoadsCreateTheKeysToo) {
  TiffOptions tiff;
  LoadSettings(tiff);
  EXPECT_TRUE(FileFormatsExists());
  // Drops the open connection and wipes the directory, so the key the TIFF load made cannot
  // satisfy the JP2 check.
  win::CloseRegistryStores();
  std::filesystem::remove_all(dir_);
  Jp2Options jp2;
  LoadSettings(jp2);
  EXPECT_TRUE(FileFormatsExists());
}

// Stored values written straight into the registry, and what each load makes of them.
struct LoadCase {
  const char* name;
  // Writes the raw values, bypassing StoreSettings, which would normalise flags and could not
  // produce wrong types.
  std::function<void(sxs::CSxsRegKey&)> store;
  // Loads into fresh options and compares. Fields without a usable stored value must show their
  // defaults.
  std::function<void()> check;
};
// Prints the name, since the two std::function members have no readable form.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

const LoadCase kLoadCases[] = {
    {"NonZeroCompressionModeLoadsAsProgressive",
     [](sxs::CSxsRegKey& k) { k.WriteDword(u"JpegComprMode", 7); },
     [] {
       // A flag counts as set when it is not zero: 7 loads as 1.
       JpegOptions o;
       LoadSettings(o);
       EXPECT_EQ(o.progressive, 1);
     }},
    {"StringQualityIsIgnoredAndTheNextValueStillLoads",
     [](sxs::CSxsRegKey& k) {
       k.WriteString(u"JpegQuality", u"95");
       k.WriteDword(u"JpegComprMode", 1);
     },
     [] {
       // The text "95" is not converted to a number. The bad type leaves quality at its default 80
       // without stopping the load of the next value.
       JpegOptions o;
       LoadSettings(o);
       EXPECT_EQ(o.quality, 80);
       EXPECT_EQ(o.progressive, 1);
     }},
    {"SixtyFourBitQualityIsIgnored", [](sxs::CSxsRegKey& k) { k.WriteQword(u"JpegQuality", 95); },
     [] {
       // 95 would fit, but the value's type is what counts, so the default 80 stays.
       JpegOptions o;
       LoadSettings(o);
       EXPECT_EQ(o.quality, 80);
     }},
    {"QualityIsTakenAsStored", [](sxs::CSxsRegKey& k) { k.WriteDword(u"JpegQuality", 300); },
     [] {
       // No clamping on load: 300 arrives as 300, although the dialog's slider ends at 100.
       JpegOptions o;
       LoadSettings(o);
       EXPECT_EQ(o.quality, 300);
     }},
    {"TiffCompressionOutOfRangeIsKept",
     [](sxs::CSxsRegKey& k) {
       k.WriteDword(u"TIFFComprMode", 9);
       k.WriteDword(u"TiffJpegQuality", 55);
     },
     [] {
       TiffOptions o;
       LoadSettings(o);
       EXPECT_EQ(o.compression_index, 9);
       EXPECT_EQ(o.jpeg_quality, 55);
     }},
    {"TiffQualityLoadsWhenTheCompressionIsUnreadable",
     [](sxs::CSxsRegKey& k) {
       k.WriteBinary(u"TIFFComprMode", {2});
       k.WriteDword(u"TiffJpegQuality", 42);
     },
     [] {
       // The one-byte binary value leaves the compression at its default 1, and the quality stored
       // beside it is still read as 42.
       TiffOptions o;
       LoadSettings(o);
       EXPECT_EQ(o.compression_index, 1);
       EXPECT_EQ(o.jpeg_quality, 42);
     }},
    {"StoredJp2QualityIsWhatLoads", [](sxs::CSxsRegKey& k) { k.WriteDword(u"Jp2Quality", 100); },
     [] {
       Jp2Options o;
       LoadSettings(o);
       EXPECT_EQ(o.quality, 100);
     }},
    {"PngFlagIsNormalised", [](sxs::CSxsRegKey& k) { k.WriteDword(u"PngConvert256", 5); },
     [] {
       PngOptions o;
       LoadSettings(o);
       EXPECT_EQ(o.convert256, 1);
     }},
    {"ValueNamesIgnoreCase", [](sxs::CSxsRegKey& k) { k.WriteDword(u"JPEGQUALITY", 33); },
     [] {
       JpegOptions o;
       LoadSettings(o);
       EXPECT_EQ(o.quality, 33);
     }},
};

class WriterSettingsLoadTest : public WriterSettingsTest,
                               public ::testing::WithParamInterface<LoadCase> {};

// The key must exist before the case writes to it, and it is closed before the check so that the
// load opens the key for itself.
TEST_P(WriterSettingsLoadTest, LoadsWhatIsUsable) {
  sxs::CSxsRegKey key = FileFormats();
  key.Create();
  GetParam().store(key);
  key.Close();
  GetParam().check();
}

INSTANTIATE_TEST_SUITE_P(StoredValues, WriterSettingsLoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriterSettingsTest, StoreWritesEachWritersValuesAsNumbers) {
  // Quality 95, progressive 7. Flags are reduced to 0 or 1 on the way out, while numbers such as
  // the TIFF index 9 below are stored as they are.
  StoreSettings(JpegOptions{95, 7});
  StoreSettings(TiffOptions{55, 9});
  StoreSettings(PngOptions{3});
  StoreSettings(Jp2Options{100});
  sxs::CSxsRegKey key = FileFormats();
  EXPECT_EQ(key.ReadDword(u"JpegQuality"), 95u);
  EXPECT_EQ(key.ReadDword(u"JpegComprMode"), 1u) << "a flag is written as 1";
  EXPECT_EQ(key.ReadDword(u"TIFFComprMode"), 9u);
  EXPECT_EQ(key.ReadDword(u"TiffJpegQuality"), 55u);
  EXPECT_EQ(key.ReadDword(u"PngConvert256"), 1u);
  EXPECT_EQ(key.ReadDword(u"Jp2Quality"), 100u);
  // Two values each for JPEG and TIFF, one each for PNG and JP2. A seventh would mean a store
  // wrote something beyond its own names.
  EXPECT_EQ(StoredValueCount(), 6u);

  // Another saver's next load sees them.
  JpegOptions jpeg;
  LoadSettings(jpeg);
  EXPECT_EQ(jpeg.quality, 95);
  EXPECT_EQ(jpeg.progressive, 1);
}

TEST_F(WriterSettingsTest, StoreThatCannotBeOpenedFallsBackSilently) {
  // A regular file stands where the registry directory should be, so no store can be created
  // beneath it.
  const std::string blocker = dir_ + "/blocker";
  std::ofstream(blocker) << "not a directory";
  setenv("PICODEX_REGISTRY_DIR", blocker.c_str(), 1);
  // Deliberately not the defaults 80 and 0: the checks show that a failed load leaves the caller's
  // values alone and does not reset them.
  JpegOptions jpeg{60, 1};
  LoadSettings(jpeg);
  EXPECT_EQ(jpeg.quality, 60);
  EXPECT_EQ(jpeg.progressive, 1);
  // Nothing is checked after this call; it passes by returning without an exception.
  StoreSettings(jpeg);
  TiffOptions tiff;
  LoadSettings(tiff);
  EXPECT_EQ(tiff.compression_index, 1);
  std::ostringstream report;
  EXPECT_EQ(PrintWriterSettings(report, false), 0);
  EXPECT_NE(report.str().find("default"), std::string::npos);
}

TEST_F(WriterSettingsTest, CorruptStoreLoadsDefaultsAndIsKeptAsideWhereTheReportSaysIt) {
  // Filler that is not a usable store, kept in a variable so the file moved aside can be compared
  // with it byte for byte.
  const std::string garbage(6000, '\x5A');
  std::ofstream(UserStore(), std::ios::binary) << garbage;
  JpegOptions jpeg;
  LoadSettings(jpeg);
  EXPECT_EQ(jpeg.quality, 80);

  const std::vector<std::string> aside = win::MovedAsideStores(win::RegistryHive::kCurrentUser);
  // Asserted, not expected, because aside[0] is used from here on.
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream in(aside[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);

  // A later process (here: a fresh connection) still finds it for the report.
  win::CloseRegistryStores();
  std::ostringstream text, json;
  ASSERT_EQ(PrintWriterSettings(text, false), 0);
  EXPECT_NE(text.str().find(aside[0]), std::string::npos) << text.str();
  ASSERT_EQ(PrintWriterSettings(json, true), 0);
  EXPECT_NE(json.str().find("\"moved_aside\": [\"" + aside[0] + "\"]"), std::string::npos)
      << json.str();
}

TEST_F(WriterSettingsTest, ReportShowsStoredValuesDefaultsAndLocation) {
  // Just the TIFF values are stored, so the report has to mix real numbers with "default" entries
  // for the other writers.
  StoreSettings(TiffOptions{55, 9});
  std::ostringstream text;
  ASSERT_EQ(PrintWriterSettings(text, false), 0);
  const std::string t = text.str();
  EXPECT_NE(t.find("HKEY_CURRENT_USER\\Software\\Vesk\\Vesk 9\\Vesk Lumivane\\Settings\\FileFormats"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find(UserStore()), std::string::npos) << t;
  // The columns are padded to fixed widths, so these strings match spacing as well as content. A
  // change to the report layout has to be made here too.
  EXPECT_NE(t.find("TIFF (tiff)\n  compression  TIFFComprMode     9\n"), std::string::npos) << t;
  EXPECT_NE(t.find("  jpegquality  TiffJpegQuality   55\n"), std::string::npos) << t;
  EXPECT_NE(t.find("  quality      JpegQuality       default\n"), std::string::npos) << t;
  EXPECT_NE(t.find("  quality      Jp2Quality        default\n"), std::string::npos) << t;

  std::ostringstream json;
  ASSERT_EQ(PrintWriterSettings(json, true), 0);
  // In JSON a stored value is a bare number, while an absent one is the string "default"; the real
  // default is given in its own field either way.
  EXPECT_NE(json.str().find("{\"name\": \"TIFFComprMode\", \"option\": \"compression\", \"value\": 9, \"default\": 1}"),
            std::string::npos)
      << json.str();
  EXPECT_NE(json.str().find("{\"name\": \"PngConvert256\", \"option\": \"convert256\", \"value\": \"default\", \"default\": 0}"),
            std::string::npos)
      << json.str();
}

// Printing must be free of side effects, unlike the JPEG, TIFF and JP2 loads, which create the
// key.
TEST_F(WriterSettingsTest, ReportCreatesNoKey) {
  std::ostringstream text;
  ASSERT_EQ(PrintWriterSettings(text, false), 0);
  EXPECT_FALSE(FileFormatsExists());
}

// Quality values each process stores: 1000 + i from the first, 2000 + i from the second.
constexpr int kStores = 150;
// Splits the value into writer and step: 2149 gives base 2 and i 149 and passes, 2150 fails on i,
// and the default 80 fails with base 0. A quality of -1 becomes a huge unsigned number and fails
// as well.
bool FromEitherWriter(uint32_t quality) {
  const uint32_t base = quality / 1000, i = quality % 1000;
  return (base == 1 || base == 2) && i < uint32_t(kStores);
}

TEST_F(WriterSettingsTest, TwoProcessesStoringAtOnceStayConsistentAndTheLastStoreWins) {
  JpegOptions before;
  LoadSettings(before);  // the parent holds a connection across the forks
  // A pipe used as a starting gate: nothing is written to it, the children wait for end of file.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int who = 1; who <= 2; ++who) {
    const pid_t pid = fork();
    if (pid == 0) {
      // End of file arrives once every write end is closed, so a child that kept its own copy
      // would wait for itself forever.
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // both start when the parent closes the pipe
      for (int i = 0; i < kStores; ++i) {
        // The first process stores 1000 to 1149 with progressive 0, the second 2000 to 2149 with
        // progressive 1.
        StoreSettings(JpegOptions{who * 1000 + i, who - 1});
        // StoreSettings hides errors; read back through the error-reporting twin.
        sxs::CSxsRegKey key = FileFormats();
        uint32_t stored = 0;
        // A failed EXPECT in a child would not reach the parent, so each kind of failure has its
        // own exit status. _exit also skips the exit handlers and buffered output inherited from
        // the parent.
        if (key.ReadDwordNoThrow(u"JpegQuality", &stored) != 0) _exit(1);
        if (!FromEitherWriter(stored)) _exit(2);
        // Starts from values no writer stores, so a load that quietly did nothing fails the checks
        // below.
        JpegOptions loaded{-1, -1};
        LoadSettings(loaded);
        if (!FromEitherWriter(uint32_t(loaded.quality))) _exit(3);
        if (loaded.progressive != 0 && loaded.progressive != 1) _exit(4);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  // Closing the parent's write end releases both children.
  close(gate[1]);
  for (pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  JpegOptions last{-1, -1};
  LoadSettings(last);
  // Whichever process finished last, its final store was step 149, so 1149 and 2149 are the two
  // possible results. Anything else means a store was lost or undone.
  EXPECT_TRUE(last.quality == 1000 + kStores - 1 || last.quality == 2000 + kStores - 1)
      << last.quality;
  EXPECT_EQ(StoredValueCount(), 2u);
}

}  // namespace
}  // namespace picodex::writers
