// Resolving registry paths and folders of a generation from the configuration
// document.
#include "shared/sxs/sxs_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "platform/win/unicode.h"
#include "tests/sxs/sxs_test_util.h"

namespace picodex::sxs {
namespace {

using testing::SxsTest;
using testing::Thrown;
using testing::ThrownBy;

// Checks how CSxsConfig turns a root selector, a kind, an application and a generation into
// registry paths, access masks and folders, and how failures come out as a code with a facility or
// as an HRESULT. Expected failures are captured with ThrownBy and compared as Thrown values. The
// path table runs against the embedded document, while tests of odd input hand their own document
// to the constructor. Folder and manifest tests derive from SxsTest, which points the environment
// at a temporary directory before a config is built.
constexpr uint32_t kAllAccess = 0xF003F;

// One registry request against the embedded document: a path or an error.
struct PathCase {
  // Becomes the suffix of the generated test name, so it must be unique in the table and hold just
  // letters, digits and underscores.
  const char* name;
  int32_t selector;
  int32_t kind;
  // With id 0 the lookup goes by `app_name`; the rows with a nonzero id leave the name empty.
  int32_t app_id;
  std::u16string app_name;
  int32_t generation;
  std::u16string path;      // expected when `error` is not set
  std::optional<Thrown> error;
};
// GoogleTest finds this overload through the namespace of PathCase and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// Generation 2009 resolves below "Vesk 9" and generation 7 below "Vesk 7", but for 7 the kinds 1
// and 2 fall together into "Software\Vesk\Shared" while kind 3 keeps its own path. The failures
// separate two situations: 1500 belongs to a range whose family lacks that version and gives 1630,
// while 1000, 2000 and 4000 belong to no range and give 13 with facility 0x20000. Kinds run from 0
// to 4, so -1 and 5 are refused with code 1.
const PathCase kPathCases[] = {
    {"HostApplicationOfCurrentGeneration", 2, 4, 10, u"", 2009,
     u"Software\\Vesk\\Vesk 9\\Vesk Lumivane", std::nullopt},
    {"HostApplicationForTheMachine", 1, 4, 10, u"", 2009, u"Software\\Vesk\\Vesk 9\\Vesk Lumivane",
     std::nullopt},
    {"ApplicationByName", 2, 4, 0, u"Vesk Lumivane Tools", 2009,
     u"Software\\Vesk\\Vesk 9\\Vesk Lumivane Tools", std::nullopt},
    {"ApplicationsRoot", 2, 4, 0, u"APPLICATIONSROOT", 2009, u"Software\\Vesk", std::nullopt},
    {"SharedForApplications", 2, 2, 0, u"", 2009, u"Software\\Vesk\\Vesk 9\\Applications",
     std::nullopt},
    {"Generation7SharedForApplicationsIsSharedForAll", 2, 2, 0, u"", 7, u"Software\\Vesk\\Shared",
     std::nullopt},
    {"Generation7SharedForFamiliesIsSharedForAll", 1, 1, 0, u"", 7, u"Software\\Vesk\\Shared",
     std::nullopt},
    {"Generation7InstallationStaysItself", 2, 3, 0, u"", 7,
     u"Software\\Vesk\\Vesk 7\\Installation", std::nullopt},
    {"Generation8KeepsItsFamilyRoot", 2, 1, 0, u"", 8, u"Software\\Vesk\\Vesk 8\\Families",
     std::nullopt},
    {"FamilyWithoutTheGeneration", 2, 4, 10, u"", 1500, u"", Thrown{1630, 0x10000}},
    {"GenerationBetweenRanges2000", 2, 4, 10, u"", 2000, u"", Thrown{13, 0x20000}},
    {"GenerationBetweenRanges1000", 2, 4, 10, u"", 1000, u"", Thrown{13, 0x20000}},
    {"GenerationBeyondAllRanges", 2, 4, 10, u"", 4000, u"", Thrown{13, 0x20000}},
    {"ApplicationWithoutSubKey", 2, 4, 11, u"", 2009, u"", Thrown{3, 0x30000}},
    {"UnknownApplication", 2, 4, 99, u"", 2009, u"", Thrown{1630, 0x10000}},
    {"ApplicationNamesAreCaseSensitive", 2, 4, 0, u"vesk lumivane", 2009, u"",
     Thrown{1630, 0x10000}},
    {"MissingHiveAttribute", 2, 3, 0, u"", 2009, u"", Thrown{9, 0x10000}},
    {"ClassesRootHasNoPaths", 3, 0, 0, u"", 2009, u"", Thrown{13, 0x10000}},
    {"KindAboveRange", 2, 5, 0, u"", 2009, u"", Thrown{1, 0x40000}},
    {"KindBelowRange", 2, -1, 0, u"", 2009, u"", Thrown{1, 0x40000}},
};

class SxsPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SxsPathTest, ResolvesOrThrows) {
  const PathCase& c = GetParam();
  CSxsConfig config(false);
  std::u16string path;
  // The path is assigned inside the guarded call, so it stays empty when the request throws.
  const std::optional<Thrown> thrown = ThrownBy([&] {
    path = config.ResolveRegistryPath(c.selector, c.kind, c.app_id, c.app_name, c.generation);
  });
  // Compares two optionals: a missing error matches a missing expectation, and an error nobody
  // expected fails here too.
  EXPECT_EQ(thrown, c.error);
  if (!c.error) {
    // Both sides are converted to UTF-8 so that a mismatch prints as readable text.
    EXPECT_EQ(win::Utf16ToUtf8(path), win::Utf16ToUtf8(c.path));
  }
}

INSTANTIATE_TEST_SUITE_P(EmbeddedDocument, SxsPathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A document without a family of the second range, with a family listed twice,
// with an element missing, and with a name that is not UTF-8.
constexpr char kOddDocument[] =
    "<VESK>"
    "<FAMILY name='Vesk Lumivane'><VERSION id='2010'/></FAMILY>"
    "<FAMILY name='Vesk Lumivane'><VERSION id='2011'/></FAMILY>"
    "<FAMILY name='Vesk Origins'><VERSION id='5'><REGISTRY-APPLICATIONS HKCU='Apps'/></VERSION>"
    "<VERSION id='6'><REGISTRY-APPLICATIONS HKCU='Apps'/>"
    "<APPLICATION id='1' name='\xC3\x28' subkey='A'/></VERSION></FAMILY>"
    "</VESK>";

TEST(SxsDocumentTest, OddDocumentsFailTheWayTheyShould) {
  CSxsConfig config(false, kOddDocument);
  // Returns the error of one request, with the selector fixed at 2 and no application name.
  auto resolve = [&](int32_t kind, int32_t id, int32_t generation) {
    return ThrownBy([&] { config.ResolveRegistryPath(2, kind, id, u"", generation); });
  };
  // The embedded document answers 1630 for the same generation, because there the family exists
  // and just lacks the version.
  EXPECT_EQ(resolve(4, 1, 1500), (Thrown{13, 0x20000})) << "no family of the second range";
  // Version 2011 sits in the second "Vesk Lumivane" entry. The search stops at the first one,
  // which holds 2010, and so reports the version as unknown.
  EXPECT_EQ(resolve(4, 1, 2011), (Thrown{1630, 0x10000})) << "only the first fitting family counts";
  EXPECT_EQ(resolve(0, 0, 5), (Thrown{13, 0x10000})) << "no REGISTRY-SHARED-FOR-ALL";
  // The byte C3 opens a two-byte sequence and 28 cannot continue it. Searching by name has to
  // convert the stored name, so the request fails with 1113 instead of reporting an unknown
  // application.
  EXPECT_EQ(ThrownBy([&] { config.ResolveRegistryPath(2, 4, 0, u"x", 6); }),
            (Thrown{1113, 0x70000}))
      << "an application name that is not UTF-8";

  // FAMILY is left unclosed. The constructor accepts the text, and the parse error appears when
  // the document is loaded.
  CSxsConfig broken(false, "<VESK><FAMILY></VESK>");
  EXPECT_EQ(ThrownBy([&] { broken.LoadDocument(); }), (Thrown{13, 0x10000}));
  CSxsConfig empty(false, "");
  // No LoadDocument call comes first: the request itself reports that the document is unusable,
  // with the same error.
  EXPECT_EQ(ThrownBy([&] { empty.ResolveRegistryPath(2, 0, 0, u"", 2009); }), (Thrown{13, 0x10000}));
}

// Asks one object for generation 2009, then 7, then a failing 2000, then 2009 again. The last
// answer must equal the first, so neither the switch nor the failed request may leave state behind
// that changes later results.
TEST(SxsDocumentTest, OneObjectFollowsEachRequestedGeneration) {
  CSxsConfig config(false);
  EXPECT_EQ(config.ResolveRegistryPath(2, 4, 10, u"", 2009), u"Software\\Vesk\\Vesk 9\\Vesk Lumivane");
  EXPECT_EQ(config.ResolveRegistryPath(2, 4, 10, u"", 7), u"Software\\Vesk\\Vesk 7\\Vesk Lumivane");
  EXPECT_NE(ThrownBy([&] { config.ResolveRegistryPath(2, 4, 10, u"", 2000); }), std::nullopt);
  EXPECT_EQ(config.ResolveRegistryPath(2, 4, 10, u"", 2009), u"Software\\Vesk\\Vesk 9\\Vesk Lumivane");
}

struct MaskCase {
  const char* name;
  int32_t generation;
  bool write_enabled;
  // 0xF0039 is 0xF003F without the bits 0x2 and 0x4, the rights to set values and to create
  // subkeys.
  uint32_t expected_mask;
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class SxsMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SxsMaskTest, WriteRightsDependOnGenerationAndFlag) {
  const MaskCase& c = GetParam();
  CSxsConfig config(c.write_enabled);
  CSxsRegKey key;
  // Application 10 has to resolve in both generations used below, 8 and 2009; otherwise this call
  // would throw before a mask could be compared.
  config.OpenApplicationKey(key, kRootCurrentUser, kAllAccess, 10, c.generation);
  EXPECT_EQ(key.AccessMask(), c.expected_mask);
  EXPECT_EQ(key.RootSelector(), kRootCurrentUser);
}

// The two write bits go away just for generation 8 with writing disabled. Generation 2009 keeps
// the full mask whatever the flag says.
INSTANTIATE_TEST_SUITE_P(Generations, SxsMaskTest,
                         ::testing::Values(MaskCase{"OlderReadOnly", 8, false, 0xF0039},
                                           MaskCase{"OlderWriteEnabled", 8, true, kAllAccess},
                                           MaskCase{"CurrentReadOnly", 2009, false, kAllAccess},
                                           MaskCase{"CurrentWriteEnabled", 2009, true, kAllAccess}),
                         [](const auto& info) { return std::string(info.param.name); });

struct JoinCase {
  std::u16string left, right, joined;
};

TEST(SxsJoinTest, PutsExactlyOneSeparatorAtTheSeam) {
  // When both sides have text, the seam ends up with one separator whether zero, one or two were
  // given. When one side is empty the other comes back unchanged, so a leading or trailing
  // separator survives.
  const JoinCase cases[] = {
      {u"a\\", u"\\b", u"a\\b"}, {u"a", u"b", u"a\\b"},   {u"", u"\\b", u"\\b"},
      {u"a", u"", u"a"},         {u"a\\", u"b", u"a\\b"}, {u"a", u"\\b", u"a\\b"},
      {u"a\\", u"", u"a\\"},     {u"", u"", u""},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(win::Utf16ToUtf8(JoinPath(c.left, c.right)), win::Utf16ToUtf8(c.joined))
        << win::Utf16ToUtf8(c.left) << " + " << win::Utf16ToUtf8(c.right);
  }
  // The separator is an optional third argument; the calls above rely on the backslash as its
  // default.
  EXPECT_EQ(JoinPath(u"/x/", u"/y", u'/'), u"/x/y");
}

class SxsFolderTest : public SxsTest {
 protected:
  // Folders come back as UTF-16, while `dir_` and the filesystem calls work with narrow strings.
  std::string Path(const std::u16string& folder) { return win::Utf16ToUtf8(folder); }
};

// The ids 26, 28 and 35 land below the config, data and common directories that SxsTest put into
// the environment.
TEST_F(SxsFolderTest, MapsPlatformFoldersAndCreatesThemWhenWriteEnabled) {
  CSxsConfig config(true);
  const std::string app = Path(config.GetApplicationFolder(26, 10, 2009, nullptr));
  // The last component is the folder name of the application, "Lumivane", which differs from its
  // registry name "Vesk Lumivane".
  EXPECT_EQ(app, dir_ + "/config/Vesk/Vesk 9/Lumivane");
  EXPECT_TRUE(std::filesystem::is_directory(app));
  // Asking again finds it already there, which is fine.
  EXPECT_EQ(Path(config.GetApplicationFolder(26, 10, 2009, nullptr)), app);
  EXPECT_EQ(Path(config.GetApplicationsRootFolder(28, 2009, nullptr)), dir_ + "/data/Vesk/Vesk 9");
  EXPECT_EQ(Path(config.GetApplicationsRootFolder(35, 2009, nullptr)),
            dir_ + "/common/Vesk/Vesk 9");

  // Without write access the path is computed but nothing is created. Application 11 is used
  // because the folder of application 10 already exists from the steps above.
  CSxsConfig reader(false);
  const std::string viewer = Path(reader.GetApplicationFolder(26, 11, 2009, nullptr));
  EXPECT_EQ(viewer, dir_ + "/config/Vesk/Vesk 9/Lumivane Viewer");
  EXPECT_FALSE(std::filesystem::exists(viewer));
}

TEST_F(SxsFolderTest, FailuresCarryTheFolderFacility) {
  CSxsConfig config(true);
  EXPECT_EQ(ThrownBy([&] { config.GetApplicationFolder(26, 12, 2009, nullptr); }),
            (Thrown{3, 0x30000}))
      << "an application without a folder";
  // The code is already an HRESULT and is carried whole. The cast is needed because the literal is
  // unsigned and would not fit an int32_t inside braces.
  EXPECT_EQ(ThrownBy([&] { config.GetApplicationFolder(5, 10, 2009, nullptr); }),
            (Thrown{int32_t(0x80070057), 0x30000}))
      << "a platform folder id we do not know";
  std::u16string path;
  // The twin takes the output pointer first and no generation, and returns the same code without
  // the facility.
  EXPECT_EQ(config.GetApplicationFolderNoThrow(&path, 5, 10, nullptr), int32_t(0x80070057));

  // A file where the folder should be.
  std::filesystem::create_directories(dir_ + "/config/Vesk/Vesk 9");
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // folder is requested.
  std::ofstream(dir_ + "/config/Vesk/Vesk 9/Lumivane") << "in the way";
  EXPECT_EQ(ThrownBy([&] { config.GetApplicationFolder(26, 10, 2009, nullptr); }),
            (Thrown{267, 0x30000}));
}

TEST_F(SxsFolderTest, FolderNamesCannotLeaveTheirBase) {
  constexpr char kDocument[] =
      "<VESK><FAMILY name='Vesk Lumivane'>"
      "<VERSION id='2009'><FOLDERS CURRENTUSER='Vesk' ALLUSERS='/etc'/>"
      "<APPLICATION id='1' folder='..\\..\\escape'/><APPLICATION id='2' folder='a/../../b'/>"
      "<APPLICATION id='3' folder='C:\\Windows'/><APPLICATION id='4' folder='ok\\..more'/>"
      "</VERSION></FAMILY></VESK>";
  // Writing is enabled so that a name wrongly accepted would really create a folder, which the
  // last check of this test looks for.
  CSxsConfig config(true, kDocument);
  // The three names cover parent steps written with backslashes, parent steps in the middle
  // written with slashes, and a drive letter.
  for (int32_t id : {1, 2, 3}) {
    EXPECT_EQ(ThrownBy([&] { config.GetApplicationFolder(26, id, 2009, nullptr); }),
              (Thrown{161, 0x30000}))
        << "application " << id;
  }
  // The base folder from the document is held to the same rule: an absolute ALLUSERS value is
  // refused with 161.
  EXPECT_EQ(ThrownBy([&] { config.GetApplicationsRootFolder(35, 2009, nullptr); }),
            (Thrown{161, 0x30000}));
  // A component that merely starts with two dots is an ordinary name, so the check has to look at
  // whole components. The backslash becomes a slash in the result.
  EXPECT_EQ(Path(config.GetApplicationFolder(26, 4, 2009, nullptr)),
            dir_ + "/config/Vesk/ok/..more");
  // Two steps up from config/Vesk would end exactly here.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/escape"));
}

TEST(SxsErrorTest, TwinsAndTextFollowTheCodeAndFacility) {
  CSxsConfig config(false);
  std::u16string path;
  // Application 11 has no subkey, which the throwing form reports as code 3; the twin returns it
  // as 0x80070000 plus 3.
  EXPECT_EQ(config.ResolveRegistryPathNoThrow(&path, 2, 4, 11, u""), int32_t(0x80070003));
  // No generation is passed, and the path that comes back is that of generation 2009.
  EXPECT_EQ(config.ResolveRegistryPathNoThrow(&path, 2, 4, 10, u""), S_OK);
  EXPECT_EQ(path, u"Software\\Vesk\\Vesk 9\\Vesk Lumivane");
  CSxsRegKey key;
  EXPECT_EQ(config.OpenApplicationKeyNoThrow(key, 2, kAllAccess, 10), S_OK);
  EXPECT_EQ(key.Path(), path);

  // 1629 is 0x65D and goes into the low half of 0x80070000; the facility 0x50000 is dropped.
  EXPECT_EQ(HresultFromSxs(CVeskSXSError(1629, 0x50000)), int32_t(0x8007065D));
  // A code with the top bit set is already an HRESULT and passes through unchanged.
  EXPECT_EQ(HresultFromSxs(CVeskSXSError(int32_t(0x80004005), 0x30000)), int32_t(0x80004005));
  // Zero must stay S_OK and not turn into 0x80070000.
  EXPECT_EQ(HresultFromSxs(CVeskSXSError(0, 0x10000)), 0);
  // An exception of a foreign type becomes 0x8000FFFF instead of leaving the call.
  EXPECT_EQ(CatchAsHresult([] { throw std::runtime_error("x"); }), int32_t(0x8000FFFF));

  EXPECT_STREQ(CVeskSXSError(1629, 0x50000).what(),
               "CVeskSXSError 0x0000065D -> 0x00050000 [ The data supplied is of the wrong type. ]");
  // The message text is found for the HRESULT form of code 5 as well as for a plain code.
  EXPECT_STREQ(CVeskSXSError(int32_t(0x80070005), 0x30000).what(),
               "CVeskSXSError 0x80070005 -> 0x00030000 [ Access is denied. ]");
  // 4242 is 0x1092 and has no message, so the brackets stay empty but keep both spaces.
  EXPECT_STREQ(CVeskSXSError(4242, 0x10000).what(), "CVeskSXSError 0x00001092 -> 0x00010000 [  ]");
}

class SxsManifestTest : public SxsTest {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The stream is closed before the path is returned, so a reader sees the full text.
    std::ofstream(path) << text;
    return path;
  }
};

TEST_F(SxsManifestTest, ReadsTheAssemblyNameOrNothing) {
  EXPECT_EQ(ReadManifestAssemblyName(Write(
                "good", "<?xml version='1.0'?><assembly manifestVersion='1.0'>"
                        "<assemblyIdentity type='win32' name='Vesk Lumivane' version='9.0.0.0'/>"
                        "</assembly>")),
            u"Vesk Lumivane");
  // This and the following inputs give an empty name rather than an exception.
  EXPECT_EQ(ReadManifestAssemblyName(dir_ + "/missing"), u"");
  EXPECT_EQ(ReadManifestAssemblyName(Write("noname", "<assembly><assemblyIdentity/></assembly>")),
            u"");
  EXPECT_EQ(ReadManifestAssemblyName(Write("wrongroot", "<other><assemblyIdentity name='x'/></other>")),
            u"");
  // The name attribute is complete, but the document is cut off after it, and a partly parsed
  // manifest yields nothing.
  EXPECT_EQ(ReadManifestAssemblyName(Write("broken", "<assembly><assemblyIdentity name='x'")), u"");
}

TEST_F(SxsManifestTest, ApplicationZeroWithoutNameIsTheHostProgramsAssembly) {
  char exe[4096];
  // readlink does not terminate the buffer, so the length it returns is needed to build the
  // string.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  // The manifest is looked up beside the running program, under its full file name with
  // ".manifest" appended.
  const std::string manifest = std::string(exe, size_t(n)) + ".manifest";
  std::ofstream(manifest) << "<assembly><assemblyIdentity name='Vesk Lumivane Tools'/></assembly>";
  CSxsConfig config(false);
  std::u16string path;
  const std::optional<Thrown> thrown =
      ThrownBy([&] { path = config.ResolveRegistryPath(2, 4, 0, u"", 2009); });
  // The file lies outside the temporary directory of the test, so it is removed before the checks.
  // ThrownBy has already caught a lookup error by then, so this line is still reached.
  std::filesystem::remove(manifest);
  EXPECT_EQ(thrown, std::nullopt);
  EXPECT_EQ(path, u"Software\\Vesk\\Vesk 9\\Vesk Lumivane Tools");
}

TEST(SxsLibraryTest, LoadsByFileNameOrSaysModuleNotFound) {
  void* module = nullptr;
  // 0x8007007E wraps code 126, module not found.
  EXPECT_EQ(SxsLoadLibrary(u"libpicodex-no-such-library.so", &module), int32_t(0x8007007E));
  EXPECT_EQ(module, nullptr);
  // A bare file name goes through the search of the dynamic loader.
  ASSERT_EQ(SxsLoadLibrary(u"libc.so.6", &module), S_OK);
  EXPECT_NE(module, nullptr);
}

}  // namespace
}  // namespace picodex::sxs
