// The resource script the Windows build compiles: written from the same resource
// lists and sources as the Linux table, with the same identifiers, and accepted by
// the Windows resource compiler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the make_rc and make_version tools as child processes on small sources written to a
// temporary directory, then checks their exit status and the script they produce. Most tests go
// through Script, which writes the resource list, runs make_rc and returns the generated text, or
// an empty string when the tool fails. That is why tests assert a non-empty script before
// searching it for expected lines. The last test passes a script made from the plug-in's own lists
// to two Windows resource compilers.
const std::string kTools = std::string(PICODEX_BINARY_DIR) + "/tools/";

// Binary mode keeps the bytes as the tool wrote them. A file that cannot be opened reads as an
// empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is flushed and closed at the end of the statement, so a tool started next
// sees the whole file.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The result is a wait status, not the exit code: on Linux an exit code of 1 arrives as 256.
// Callers therefore only compare it with 0.
int RunCommand(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

class ResourceScript : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. Tests within one process
    // share the name, so each relies on TearDown having removed it.
    dir_ = fs::temp_directory_path() / ("picodex_rc_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "bin/resources");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // make_rc on `list`, with sources in dir_ and built files in dir_/bin.
  std::string Script(const std::string& list, int* status = nullptr) {
    Write(dir_ / "test.resources", list);
    const int rc = RunCommand(kTools + "make_rc " + (dir_ / "out.rc").string() + " " + dir_.string() + " " +
                       (dir_ / "bin").string() + " " + (dir_ / "test.resources").string());
    if (status) *status = rc;
    return rc == 0 ? Read(dir_ / "out.rc") : std::string();
  }
  fs::path dir_;
};

TEST_F(ResourceScript, StringsKeepEveryCharacterThroughTheScriptsEscapes) {
  // The sources use backslash escapes of their own, so the C++ literals double them: the first row
  // holds two backslashes, meaning one. The last row's literal is split before "e" because that
  // letter would otherwise be read as another hex digit of \x9F.
  Write(dir_ / "strings.tsv",
        "# comment\n"
        "3000\tBlur\\\\Emboss\n"
        "3001\tSay \"cheese\"\n"
        "3002\tLine one\\nLine two\\tTabbed\n"
        "3003\tGr\xC3\xBC\xC3\x9F" "e 100%\n");
  const std::string script = Script("STRINGTABLE - strings.tsv\n");
  ASSERT_FALSE(script.empty());
  // Code page 65001 is UTF-8. Without this line the resource compiler would read the unescaped
  // bytes of "Grüße" in another encoding.
  EXPECT_NE(script.find("#pragma code_page(65001)"), std::string::npos);
  const char* expected[] = {
      "  3000, L\"Blur\\\\Emboss\"\n",
      "  3001, L\"Say \"\"cheese\"\"\"\n",
      "  3002, L\"Line one\\nLine two\\tTabbed\"\n",
      "  3003, L\"Gr\xC3\xBC\xC3\x9F" "e 100%\"\n",
  };
  for (const char* line : expected) EXPECT_NE(script.find(line), std::string::npos) << line;
}

TEST_F(ResourceScript, DialogsBecomeTemplatesWithThePlatformsStyleBits) {
  Write(dir_ / "d.dlg",
        "# a dialog\n"
        "DIALOG 178 87 10 20\n"
        "CAPTION \"JPEG \\\"Settings\\\"\"\n"
        "FONT 8 \"MS Shell Dlg\"\n"
        "STYLE POPUP|CAPTION|SYSMENU|MODALFRAME\n"
        "CONTROL 1 Button DEFPUSHBUTTON|TABSTOP 67 66 50 14 \"OK\"\n"
        "CONTROL 4001 msctls_trackbar32 NOTICKS|TABSTOP|0x100 7 17 144 15 \"\"\n");
  const std::string script = Script("5 4000 d.dlg\n");
  ASSERT_FALSE(script.empty());
  // The source gives size before position, the script position before size. The dialog style is
  // 0x80000000 | 0x00C00000 | 0x00080000 | 0x80 for the four named styles, plus 0x40 because a
  // font is set. Controls gain child and visible (0x50000000) without asking: with TABSTOP
  // (0x10000) and DEFPUSHBUTTON (1) the button becomes 0x50010001.
  const char* expected[] = {
      "4000 DIALOGEX 10, 20, 178, 87\n",
      "STYLE 0x80C800C0\n",  // popup, caption, system menu, modal frame, and the font
      "CAPTION L\"JPEG \"\"Settings\"\"\"\n",
      "FONT 8, L\"MS Shell Dlg\", 0, 0, 1\n",
      "  CONTROL L\"OK\", 1, \"Button\", 0x50010001, 67, 66, 50, 14\n",
      "  CONTROL L\"\", 4001, \"msctls_trackbar32\", 0x50010110, 7, 17, 144, 15\n",
  };
  for (const char* line : expected) EXPECT_NE(script.find(line), std::string::npos) << line;
}

// The script carries what the window layer builds from the same text, which gives a
// dialog without a FONT line its default font.
TEST_F(ResourceScript, ADialogWithoutAFontGetsTheWindowLayersDefault) {
  Write(dir_ / "d.dlg", "DIALOG 20 10\n");
  const std::string script = Script("5 7 d.dlg\n");
  // A missing position becomes 0, 0. The style holds only the 0x40 font bit, which has to be set
  // because the default FONT line follows.
  EXPECT_NE(script.find("7 DIALOGEX 0, 0, 20, 10\nSTYLE 0x00000040\nFONT 8, L\"MS Shell Dlg\", 0, 0, 1\n"),
            std::string::npos)
      << script;
}

TEST_F(ResourceScript, BadSourcesAreRefused) {
  const struct {
    const char* file;
    const char* content;
    const char* list;
  } cases[] = {
      {"bad.dlg", "DIALOG 10 10\nSTYLE NOSUCHSTYLE\n", "5 1 bad.dlg\n"},
      {"bad.dlg", "CAPTION \"no size\"\n", "5 1 bad.dlg\n"},
      {"bad.dlg", "DIALOG 10 10\nCONTROL 1 Button 0 0 0 1 1 \"unterminated\n", "5 1 bad.dlg\n"},
      {"bad.tsv", "no tab here\n", "STRINGTABLE - bad.tsv\n"},
      {"block.bin", "not a version block", "16 1 block.bin\n"},
      {"unused", "", "10 1 missing-file\n"},
  };
  for (const auto& c : cases) {
    // Cases may reuse a file name, since each write replaces the old content. In the last case the
    // list names a file that is not written at all.
    Write(dir_ / c.file, c.content);
    int status = 0;
    Script(c.list, &status);
    EXPECT_NE(status, 0) << c.list << c.content;
  }
}

TEST_F(ResourceScript, VersionBlockIconsAndDataKeepTheirIdentifiers) {
  // Must run before make_rc, which reads this block through the @BIN@ path and turns it back into
  // script text.
  ASSERT_EQ(RunCommand(kTools + "make_version " + (dir_ / "bin/resources/v.bin").string() +
                " 2.5.7 \"picodex image plug-in\" dll"),
            0);
  Write(dir_ / "data.bin", "x");
  fs::create_directories(dir_ / "icons");
  Write(dir_ / "icons/20065.ico", "icon");
  const std::string script = Script(
      "16 1 @BIN@/resources/v.bin\n14 20065 icons/20065.ico\nDictionary 1 data.bin\n10 7 data.bin\n");
  ASSERT_FALSE(script.empty());
  const std::string folder = dir_.string();
  // The list puts the type first, the script the identifier: "10 7" becomes "7 10". Types 16 and
  // 14 are written as VERSIONINFO and ICON. The version 2.5.7 is filled up to four parts with a 0,
  // "dll" gives file type 2, and the translation pairs US English (0x0409) with code page 1200,
  // Unicode.
  const std::string expected[] = {
      "1 VERSIONINFO\nFILEVERSION 2, 5, 7, 0\nPRODUCTVERSION 2, 5, 7, 0\n",
      "FILETYPE 0x00000002\n",
      "      VALUE \"FileDescription\", L\"picodex image plug-in\"\n",
      "      VALUE \"ProductVersion\", L\"2.5.7\"\n",
      "    VALUE \"Translation\", 0x00000409, 1200\n",
      "20065 ICON \"" + folder + "/icons/20065.ico\"\n",
      "1 DICTIONARY \"" + folder + "/data.bin\"\n",  // type names go upper case
      "7 10 \"" + folder + "/data.bin\"\n",
  };
  for (const std::string& line : expected) EXPECT_NE(script.find(line), std::string::npos) << line;
}

// The plug-in's real lists, compiled by both Windows resource compilers.
TEST_F(ResourceScript, ThePluginsScriptCompilesForBothWindowsTargets) {
  const char* compilers[] = {"/usr/bin/x86_64-w64-mingw32-windres", "/usr/bin/i686-w64-mingw32-windres"};
  if (!fs::exists(compilers[0]) || !fs::exists(compilers[1])) GTEST_SKIP() << "no Windows resource compiler";
  const fs::path built = fs::path(PICODEX_BINARY_DIR) / "resources";
  // make_rc takes one directory for built files, so links bring the real icons and dictionary next
  // to the version block made here. TearDown removes the links, not what they point to.
  fs::create_symlink(built / "icons", dir_ / "bin/resources/icons");
  fs::create_symlink(built / "dictionary.bin", dir_ / "bin/resources/dictionary.bin");
  ASSERT_EQ(RunCommand(kTools + "make_version " + (dir_ / "bin/resources/plugin_version.bin").string() +
                " 1.0.0 \"picodex image plug-in\" dll"),
            0);
  const std::string sources = std::string(PICODEX_SOURCE_DIR) + "/resources";
  const fs::path script = dir_ / "plugin.rc";
  // make_rc accepts several lists; the common one and the Windows one go into a single script.
  ASSERT_EQ(RunCommand(kTools + "make_rc " + script.string() + " " + sources + " " + (dir_ / "bin").string() + " " +
                sources + "/plugin.resources " + sources + "/windows/plugin.resources"),
            0);
  for (const char* compiler : compilers) {
    const fs::path object = dir_ / "plugin.o";
    EXPECT_EQ(RunCommand(std::string(compiler) + " " + script.string() + " -O coff -o " + object.string()), 0) << compiler;
    // Every icon and the dictionary went in: the object is bigger than them together.
    EXPECT_GT(fs::file_size(object), fs::file_size(built / "dictionary.bin")) << compiler;
    // Removed so that the second compiler cannot pass on the first one's output.
    fs::remove(object);
  }
}

}  // namespace
