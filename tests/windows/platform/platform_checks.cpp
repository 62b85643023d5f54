// Checks of the Windows forms of the platform services against the real system
// (run under Wine by tests/windows/run.sh): the registry, file replacement, file
// search and descriptors, known folders, code pages, library loading and the
// resources the resource script gives the module. Prints one line per failed check
// and exits 1 when any failed.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/file_replacement.h"
#include "platform/win/files.h"
#include "platform/win/known_folders.h"
#include "platform/win/module.h"
#include "platform/win/registry.h"
#include "platform/win/system_info.h"
#include "platform/win/unicode.h"
#include "platform/win/version.h"
#include "tests/windows/platform/system_calls.h"

namespace win = picodex::win;

namespace {

// Shared by all the checks here; a failed check adds one and the run goes on, and main turns any
// non-zero count into exit code 1.
int g_failures = 0;

// Records the failure and returns, so later steps still run. A step that needs an earlier result
// has to guard itself, as `if (reader >= 0)` does in the replacement checks.
void Check(bool ok, const std::string& what) {
  if (!ok) {
    ++g_failures;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

using checks::Listing;
using checks::ReadAll;
using checks::WriteAll;

// --- registry ----------------------------------------------------------------------------

void RegistryChecks() {
  // The process id gives each running instance its own key, so two runs at once don't disturb each
  // other. It also makes the key a new one, which the disposition check below depends on.
  const std::u16string path = u"Software\\picodex-checks\\" + win::Utf8ToUtf16(std::to_string(checks::ProcessId()));
  win::HKEY key = nullptr;
  win::DWORD disposition = 0;
  Check(win::RegCreateKeyEx(win::HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, win::KEY_ALL_ACCESS, nullptr,
                            &key, &disposition) == win::ERROR_SUCCESS && key,
        "registry: create a key below the current user");
  Check(disposition == win::REG_CREATED_NEW_KEY, "registry: a new key says it was created");
  const uint32_t quality = 37;
  // The DWORD goes in as its four bytes in memory order, and the same four bytes are read back
  // into a uint32_t further down.
  Check(win::RegSetValueEx(key, u"JpegQuality", 0, win::REG_DWORD, reinterpret_cast<const uint8_t*>(&quality),
                           4) == win::ERROR_SUCCESS,
        "registry: write a DWORD");
  const char16_t text[] = u"eighty";
  // sizeof counts the terminating null: u"eighty" is 7 units, so 14 bytes are stored. The size
  // queries below expect exactly that 14.
  win::RegSetValueEx(key, u"Text", 0, win::REG_SZ, reinterpret_cast<const uint8_t*>(text), sizeof text);

  // One query and its expected outcome. The type and size matter only when the status is
  // ERROR_SUCCESS.
  struct Read {
    const char16_t* name;
    win::LSTATUS status;
    win::DWORD type;
    win::DWORD size;
  };
  const Read reads[] = {
      {u"JpegQuality", win::ERROR_SUCCESS, win::REG_DWORD, 4},
      {u"jpegquality", win::ERROR_SUCCESS, win::REG_DWORD, 4},  // names ignore case
      {u"Text", win::ERROR_SUCCESS, win::REG_SZ, sizeof text},
      {u"Missing", win::ERROR_FILE_NOT_FOUND, 0, 0},
  };
  for (const Read& r : reads) {
    win::DWORD type = 0, size = 0;
    // A null data pointer asks only for the type and the size, so no buffer is needed to learn how
    // large the value is.
    const win::LSTATUS rc = win::RegQueryValueEx(key, r.name, nullptr, &type, nullptr, &size);
    // For "Missing" only the status is compared, because type and size carry no meaning after a
    // failed query.
    Check(rc == r.status && (rc != win::ERROR_SUCCESS || (type == r.type && size == r.size)),
          "registry: query " + win::Utf16ToUtf8(r.name));
  }
  uint32_t value = 0;
  // The size works in both directions: it goes in as the capacity of the buffer and comes back as
  // the size of the data. It has to be set again before every query that passes a buffer.
  win::DWORD size = 4, type = 0;
  win::RegQueryValueEx(key, u"JpegQuality", nullptr, &type, reinterpret_cast<uint8_t*>(&value), &size);
  Check(value == 37, "registry: the DWORD reads back");
  uint8_t small[2];
  size = sizeof small;
  // The buffer holds 2 bytes and the value needs 14. The call must fail, yet still report 14, so
  // that a caller can allocate that much and ask again.
  Check(win::RegQueryValueEx(key, u"Text", nullptr, &type, small, &size) == win::ERROR_MORE_DATA &&
            size == sizeof text,
        "registry: a short buffer gives ERROR_MORE_DATA and the size");
  // One byte over the cap, the smallest size that has to be refused.
  std::vector<uint8_t> huge(win::kMaxValueDataBytes + 1);
  Check(win::RegSetValueEx(key, u"Huge", 0, win::REG_BINARY, huge.data(), static_cast<win::DWORD>(huge.size())) ==
            win::ERROR_INVALID_PARAMETER,
        "registry: a value over the cap is refused");

  // Enumeration, then clean-up through the same calls.
  char16_t name[256];
  // Counted in characters, not bytes, and set to the capacity of the array before the call. Index
  // 0 may be either of the stored values; which one comes first is not tested, since the registry
  // promises no order.
  win::DWORD name_chars = 256;
  Check(win::RegEnumValue(key, 0, name, &name_chars, nullptr, nullptr, nullptr, nullptr) == win::ERROR_SUCCESS,
        "registry: enumerate values");
  win::HKEY read_only = nullptr;
  // A second handle on the same key while the writable one stays open. The access rights belong to
  // the handle, so the write through this one must fail although `key` can still write.
  Check(win::RegOpenKeyEx(win::HKEY_CURRENT_USER, path.c_str(), 0, win::KEY_READ, &read_only) ==
            win::ERROR_SUCCESS,
        "registry: open for reading");
  Check(win::RegSetValueEx(read_only, u"X", 0, win::REG_DWORD, reinterpret_cast<const uint8_t*>(&quality), 4) ==
            win::ERROR_ACCESS_DENIED,
        "registry: a key opened for reading refuses writes");
  win::RegCloseKey(read_only);
  Check(win::RegDeleteValue(key, u"Text") == win::ERROR_SUCCESS, "registry: delete a value");
  win::RegCloseKey(key);
  // The predefined roots are constants rather than opened handles, so code that closes whatever
  // key it was given may pass one here.
  Check(win::RegCloseKey(win::HKEY_CURRENT_USER) == win::ERROR_SUCCESS, "registry: closing a root is harmless");
  // Both handles are closed by now. Windows only marks a key for deletion while a handle to it is
  // open, so an earlier delete could leave it half gone for the open that follows. The remaining
  // value goes with the key.
  Check(win::RegDeleteKey(win::HKEY_CURRENT_USER, path.c_str()) == win::ERROR_SUCCESS, "registry: delete the key");
  Check(win::RegOpenKeyEx(win::HKEY_CURRENT_USER, path.c_str(), 0, win::KEY_READ, &key) ==
            win::ERROR_FILE_NOT_FOUND,
        "registry: a deleted key is gone");
  // Creating the key above also created this parent when it was absent. The result is ignored,
  // because the delete fails harmlessly while another run still has its own key below it.
  win::RegDeleteKey(win::HKEY_CURRENT_USER, u"Software\\picodex-checks");

  win::HKEY user = nullptr;
  Check(win::RegOpenCurrentUser(win::KEY_READ, &user) == win::ERROR_SUCCESS && user, "registry: current user root");
  win::RegCloseKey(user);
  win::RegistryUpdateLock lock(win::RegistryHive::kCurrentUser);
  Check(lock.held(), "registry: the update lock is taken");
}

// --- file replacement --------------------------------------------------------------------

void FileReplacementChecks(const std::u16string& folder) {
  // A target before the replacement: whether it is already there, and whether it is
  // write-protected. The same loop body covers creating and replacing.
  struct Case {
    const char16_t* name;
    bool exists;
    bool read_only;
  };
  const Case cases[] = {
      {u"photo.jpg", true, false},
      {u"read-only.jpg", true, true},
      {u"new.jpg", false, false},
      {u"f\u00fcr \u65e5\u672c.jpg", true, false},  // not representable in the ANSI code page
  };
  for (const Case& c : cases) {
    const std::u16string target = folder + u"\\" + c.name;
    const std::string label = "replacement of " + win::Utf16ToUtf8(c.name) + ": ";
    if (c.exists) {
      WriteAll(target, "old content");
      // Set after the content is written, because WriteAll cannot open a file that is already
      // read-only.
      if (c.read_only) checks::SetReadOnly(target, true);
    }
    // A new object for each case, so no state carries over from the case before.
    win::FileReplacement file;
    Check(file.Begin(win::NativePath(target)), label + "begins");
    Check(file.temp_path().find(".picodex-tmp") != std::string::npos, label + "temporary file beside it");
    const std::string fresh = "new content";
    Check(file.Write({reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size()}), label + "writes");
    // Read back by name while still open, as the Exif step checks what it wrote.
    const int reader = win::OpenDescriptor(file.temp_path(), O_RDONLY);
    // The zeroed buffer is longer than the text: "new content" is 11 bytes of 16, so the rest
    // stays zero and ends the string built from `back`. The read asks for 16 and must report 11.
    char back[16] = {};
    Check(reader >= 0 && win::ReadAt(reader, back, sizeof back, 0) == static_cast<int64_t>(fresh.size()) &&
              std::string(back) == fresh,
          label + "the open temporary file reads back by name");
    // Closed before the commit, so that this second handle does not stand in the way when the
    // temporary file takes the target's name.
    if (reader >= 0) checks::CloseDescriptor(reader);
    // ReadAll answers "<missing>" for a file it cannot open, which is how the case without a
    // target shows that nothing appears at the final name before the commit.
    Check(ReadAll(target) == (c.exists ? "old content" : "<missing>"), label + "target untouched until commit");
    Check(file.Commit(), label + "commits (" + std::to_string(file.error()) + ")");
    Check(ReadAll(target) == fresh, label + "new content in place");
    // Also catches the opposite mistake: an ordinary or a new file must not come out read-only.
    Check(checks::IsReadOnly(target) == c.read_only, label + "read-only attribute kept");
    checks::SetReadOnly(target, false);
  }
  // Each case leaves exactly one file, including the one that did not exist before, so four names
  // are expected. This holds only if the folder was empty at the start, which is why these checks
  // come first among those that share it.
  Check(Listing(folder).size() == std::size(cases), "replacement: no temporary file left behind");

  // Abandoned, failed and interrupted replacements leave nothing.
  const std::u16string target = folder + u"\\photo.jpg";
  {
    // The inner block ends the object's life before the listing, so the removal by its destructor
    // is what gets tested.
    win::FileReplacement file;
    file.Begin(win::NativePath(target));
    file.Write({reinterpret_cast<const uint8_t*>("x"), 1});
  }
  Check(Listing(folder).size() == std::size(cases), "replacement: an uncommitted file goes away");
  {
    // Here the listing is taken while the object is still alive, so the removal must come from
    // RemoveInterruptedFiles and CloseTemp and not from the destructor.
    win::FileReplacement file;
    file.Begin(win::NativePath(target));
    win::RemoveInterruptedFiles();
    // The file goes once its last handle closes, as the process ending closes it.
    file.CloseTemp();
    Check(Listing(folder).size() == std::size(cases), "replacement: an interrupt removes the temporary file");
  }
  {
    win::FileReplacement file;
    // The same object is used for two failing calls. A refused Begin has to leave it usable, and
    // error() has to give the latest reason: first EISDIR, then ENOENT.
    Check(!file.Begin(win::NativePath(folder)) && file.error() == EISDIR, "replacement: a folder is refused");
    Check(!file.Begin(win::NativePath(folder + u"\\missing\\x.jpg")) && file.error() == ENOENT,
          "replacement: a missing folder is reported");
  }
  {
    // Closed, replaced by name (as a save into it does), then committed.
    win::FileReplacement file;
    file.Begin(win::NativePath(target), "~VLM");
    Check(file.temp_path().find("~VLM") != std::string::npos,
          "replacement: the prefix names the temporary file");
    // WriteAll opens the file without sharing it, so it would fail while the object still held its
    // own handle.
    file.CloseTemp();
    WriteAll(win::Utf8ToUtf16(file.temp_path()), "saved by name");
    // The bytes came in through the name and not through Write, so the commit must move whatever
    // file now stands at the temporary path.
    Check(file.Commit() && ReadAll(target) == "saved by name", "replacement: commit takes the file at the name");
  }
  Check(Listing(folder).size() == std::size(cases), "replacement: nothing left after the prefix case");
  {
    // A name relative to the current folder, with "/" (as a command line gives it).
    win::SHCreateDirectoryEx(nullptr, folder + u"\\sub", nullptr);
    WriteAll(folder + u"\\sub\\x.jpg", "old");
    // The current folder belongs to the whole process, so it is set just for this case and changed
    // again below.
    checks::SetCurrentFolder(folder);
    win::FileReplacement file;
    file.Begin("sub/x.jpg");
    file.Write({reinterpret_cast<const uint8_t*>("rel"), 3});
    Check(file.Commit() && ReadAll(folder + u"\\sub\\x.jpg") == "rel",
          "replacement: a relative name with slashes (" + std::to_string(file.error()) + ")");
    // Windows keeps the current folder open, and an open folder cannot be removed. Without this
    // step the clean-up at the end of main would leave the test folder behind.
    checks::SetCurrentFolder(win::GetTempPath());
    checks::RemoveTree(folder + u"\\sub");
  }
}

// --- files -------------------------------------------------------------------------------

void FileChecks(const std::u16string& folder) {
  // The four bytes are used again below: the search expects size 4, and the read from offset 1
  // expects "TSF".
  WriteAll(folder + u"\\Help_DEU.chm", "ITSF");
  WriteAll(folder + u"\\help_eng.chmx", "x");  // its short alias may match "*.chm"
  // Windows also matches patterns against short 8.3 names, where an extension is cut to three
  // letters, so "*.chm" can match the .chmx file through an alias such as HELP_E~1.CHM. One result
  // means the long name was what counted. The pattern is joined with "/" on purpose.
  const auto found = win::FindFiles(folder + u"/*.chm", win::NameCase::kIgnore);
  Check(found.size() == 1 && found[0].name == u"Help_DEU.chm" && found[0].size == 4,
        "files: a wildcard finds only real matches");
  Check(win::FileExists(folder + u"\\HELP_deu.CHM"), "files: existence ignores case");
  Check(!win::FileExists(folder + u"\\none.chm"), "files: a missing file does not exist");

  const auto temp = win::GetTempFileName(folder, u"~VLM");
  // The Windows call of this name uses only the first three characters of a prefix, so finding all
  // four of "~VLM" tells the two apart. The file must exist already, because creating it is what
  // reserves the name.
  Check(temp && temp->find(u"~VLM") != std::u16string::npos && win::FileExists(*temp),
        "files: a temporary name keeps the whole prefix and the file exists");
  Check(!win::GetTempFileName(std::u16string(win::kMaxTempFolderChars + 1, u'a'), u"~VLM"),
        "files: a folder path over the limit is refused");
  const std::u16string moved = folder + u"\\moved.tmp";
  // `moved` now exists, which the next check needs: renaming onto it must fail. Help_DEU.chm must
  // survive that failure, since it is opened further down.
  Check(temp && win::MoveFile(*temp, moved), "files: rename");
  Check(!win::MoveFile(folder + u"\\Help_DEU.chm", moved), "files: a rename never replaces a file");
  Check(win::DeleteFile(moved) && !win::FileExists(moved), "files: delete");
  // Counting from 0, "C:\a/b\c.txt" has separators at 2, 4 and 6, and the last one wins. A bare
  // name has none and gives npos.
  Check(win::LastPathSeparator(u"C:\\a/b\\c.txt") == 6 && win::LastPathSeparator(u"c.txt") == std::u16string::npos,
        "files: both separators count");

  const std::string native = win::NativePath(folder + u"\\Help_DEU.chm");
  const int fd = win::OpenForReading(native);
  char head[8] = {};
  // Asks for 8 bytes from offset 1 of a 4-byte file, so a short count of 3 is the right answer and
  // not an error.
  Check(fd >= 0 && win::ReadAt(fd, head, 8, 1) == 3 && std::memcmp(head, "TSF", 3) == 0,
        "files: a read at a position");
  const auto info = win::DescribeDescriptor(fd);
  Check(info && info->regular && !info->directory && info->size == 4, "files: descriptor information");
  checks::CloseDescriptor(fd);
  // This file is the one FileReplacementChecks left in the folder, so those checks must have run
  // first.
  std::FILE* stream = win::OpenFileStream(win::NativePath(folder + u"\\f\u00fcr \u65e5\u672c.jpg"), "rb");
  Check(stream != nullptr, "files: a stream on a name outside the ANSI code page");
  if (stream) std::fclose(stream);
  Check(!win::IsProgramFile(native), "files: a help file is not the program");
  Check(win::IsProgramFile(win::NativePath(checks::ProgramPath())), "files: the program is recognised");
  win::DeleteFile(folder + u"\\Help_DEU.chm");
  win::DeleteFile(folder + u"\\help_eng.chmx");
}

// --- known folders, code pages, libraries --------------------------------------------------

void FolderChecks(const std::u16string& folder) {
  for (const int csidl : {win::CSIDL_APPDATA, win::CSIDL_LOCAL_APPDATA, win::CSIDL_COMMON_APPDATA}) {
    std::u16string path;
    // More than 3 characters means more than a bare drive root such as "C:\".
    Check(win::SHGetFolderPath(nullptr, csidl, nullptr, 0, &path) == 0 && path.size() > 3,
          "folders: known folder " + std::to_string(csidl));
  }
  std::u16string path;
  Check(win::SHGetFolderPath(nullptr, 9999, nullptr, 0, &path) == picodex::E_INVALIDARG,
        "folders: an unknown folder id is refused");
  // Three levels that don't exist yet, joined with forward slashes, so one call must create all of
  // them and accept the separator.
  const std::u16string deep = folder + u"/Vesk/Vesk 9/Lumivane";
  Check(win::SHCreateDirectoryEx(nullptr, deep, nullptr) == 0, "folders: create a tree joined with slashes");
  // The second call finds the folder there. Callers can tell that code apart from a real failure
  // and go on.
  Check(win::SHCreateDirectoryEx(nullptr, deep, nullptr) == static_cast<int32_t>(checks::kErrorAlreadyExists),
        "folders: an existing folder is reported as such");
  // Removes from the topmost folder created above, so all three levels go.
  checks::RemoveTree(folder + u"\\Vesk");
  char name[1024];
  uint32_t length = 0;
  // The name must be longer than ".exe" alone and end with a null inside the buffer, since it is
  // read here as a C string.
  Check(win::GetProgramFileName(name, sizeof name, &length) == 0 && length > 4 &&
            std::string(name).ends_with(".exe"),
        "folders: the program's file name");
  // Four bytes cannot hold even ".exe" with its null, so no program name can fit.
  Check(win::GetProgramFileName(name, 4, &length) == static_cast<int32_t>(checks::kErrorInsufficientBuffer),
        "folders: a short buffer is reported");
}

// Each table row is converted in both directions from constants. Neither conversion gets the
// other's output, so two mistakes that cancel each other would still show up.
void CodePageChecks() {
  struct Case {
    uint32_t code_page;
    std::string bytes;
    std::u16string text;
  };
  // "Gr\xFC\xDF" is split from "e" because a hex escape takes in every hex digit after it: "\xDFe"
  // would be read as one escape.
  const Case round_trips[] = {
      {1252, "Gr\xFC\xDF" "e", u"Gr\u00FC\u00DFe"},
      {1251, "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
      {932, "\x83\x65\x83\x58\x83\x67", u"\u30C6\u30B9\u30C8"},
      {65001, "\xC3\xA9", u"\u00E9"},
  };
  for (const Case& c : round_trips) {
    const auto wide = win::MultiByteToWide(c.code_page, c.bytes);
    const auto narrow = win::WideToMultiByte(c.code_page, c.text);
    Check(wide && *wide == c.text && narrow && *narrow == c.bytes,
          "code pages: round trip in " + std::to_string(c.code_page));
  }
  Check(!win::WideToMultiByte(1252, u"\u65E5"), "code pages: a character the page lacks fails");
  // Windows can by default replace U+0100 with a plain "A" in page 1252. The wrapper must report a
  // failure instead of changing the text silently.
  Check(!win::WideToMultiByte(1252, u"\u0100"), "code pages: no best-fit look-alike");
  // In page 932 the byte 0x83 is the first half of a character, as in the table above, where 0x83
  // 0x65 gives one. Alone it has no meaning.
  Check(!win::MultiByteToWide(932, "\x83"), "code pages: a cut double-byte sequence fails");
  // 0xC3 opens a two-byte sequence, which 0xA9 completes in the table above.
  Check(!win::MultiByteToWide(65001, "\xC3"), "code pages: broken UTF-8 fails");
  Check(win::GetACP() != 0, "code pages: the system's ANSI code page");
  Check(win::LoadLibraryFile(u"kernel32.dll") != nullptr, "libraries: load a system library");
  Check(win::LoadLibraryFile(u"picodex-no-such-library.dll") == nullptr, "libraries: a missing one is null");
  Check(win::ProcessorsAvailable() >= 1, "system: processors");
}

// --- resources ---------------------------------------------------------------------------


void ResourceChecks(const std::string& dictionary_path, bool with_display) {
  const win::HMODULE self = win::ThisModule();
  // These checks are linked into the program itself, so both lookups must name one module. In a
  // DLL they would differ.
  Check(self != nullptr && self == win::ProgramModule(), "resources: this program is its own module");
  Check(win::GetModuleFileName(self).ends_with(u".exe"), "resources: module file name");
  struct StringCase {
    uint32_t id;
    std::u16string text;
  };
  // The texts are compared as they are stored: an insert such as "%1!s!" must come back
  // unformatted, and an identifier without an entry gives an empty string.
  const StringCase strings[] = {
      {3000, u"Blur\\Emboss"},
      {3040, u"TIFF (Tagged Image File Format) format (Writer)"},
      {20500, u"The help file cannot be opened: %1!s!"},
      {3003, u""},  // no such entry
  };
  for (const StringCase& s : strings) {
    Check(win::LoadStringRaw(self, s.id) == s.text, "resources: string " + std::to_string(s.id));
  }
  const std::u16string notice = win::LoadStringRaw(self, 20505);
  Check(notice.find(u"\n\nNote:\n") != std::u16string::npos, "resources: line breaks survive in strings");

  // Binary mode, because text mode would turn CR LF pairs into LF and the comparison would then
  // fail. If the file cannot be read, `expected` stays empty and its size won't match that of a
  // resource with data.
  std::ifstream in(dictionary_path, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  for (const win::ResName type : {win::ResName("DICTIONARY"), win::ResName("dictionary")}) {
    const auto dictionary = win::FindResource(self, type, 1u);
    // The sizes are compared before memcmp, so it never reads past the shorter of the two.
    Check(dictionary && dictionary->size() == expected.str().size() &&
              std::memcmp(dictionary->data(), expected.str().data(), dictionary->size()) == 0,
          "resources: the dictionary's bytes, type named in any case");
  }
  Check(!win::FindResource(self, "DICTIONARY", 2u), "resources: no second dictionary");

  const std::vector<win::ResName> icons = win::EnumResourceNames(self, win::RT_GROUP_ICON);
  std::vector<uint32_t> ids;
  for (const win::ResName& n : icons) ids.push_back(n.id);
  // Compared as a whole list, so both the set and the order count. An icon group added to or
  // removed from the resource script needs the same change here. Note the gap between 20066 and
  // 20069.
  const std::vector<uint32_t> expected_ids = {2,     3,     4,     20065, 20066, 20069, 20070, 20071,
                                              20072, 20073, 20074, 20075, 20076, 20077, 20078, 20079,
                                              20080, 20081, 20082, 20083, 20084, 20085, 20086};
  Check(ids == expected_ids, "resources: the icon groups in identifier order");

  // The item count and the caption expected in a dialog template; the caption is checked a second
  // time on the created window.
  struct DialogCase {
    uint32_t id;
    uint16_t items;
    std::u16string caption;
  };
  const DialogCase dialogs[] = {
      {4000, 6, u"JPEG Settings"},
      {20000, 4, u"Help Topics"},
  };
  for (const DialogCase& d : dialogs) {
    const auto bytes = win::FindResource(self, win::RT_DIALOG, d.id);
    // 26 bytes is the fixed header of an extended dialog template: 16 bytes up to the item count,
    // 2 for the count and 8 for position and size. The reads below stay within it, except for the
    // caption.
    bool ok = bytes && bytes->size() > 26;
    if (ok) {
      const uint8_t* p = bytes->data();
      uint16_t version, signature, items;
      // The fields are copied out rather than read through a cast pointer, because resource bytes
      // promise no alignment.
      std::memcpy(&version, p, 2);
      std::memcpy(&signature, p + 2, 2);
      std::memcpy(&items, p + 16, 2);
      // Version 1 with signature 0xFFFF marks an extended template. In the older form these bytes
      // hold the style, and the other offsets would not apply.
      ok = version == 1 && signature == 0xFFFF && items == d.items;
      // Caption after the empty menu and class fields.
      const auto* caption = reinterpret_cast<const char16_t*>(p + 26 + 2 + 2);
      // The string is read only once the header has matched. An empty menu and an empty class take
      // one zero word each, so the caption starts at byte 26 + 2 + 2 = 30.
      ok = ok && std::u16string(caption) == d.caption;
    }
    Check(ok, "resources: dialog " + std::to_string(d.id));
    // The system's dialog manager takes the template as it is (it needs a display).
    if (!with_display) continue;
    // The bytes above show what was stored; this shows that Windows accepts the template and gives
    // the window its caption and an OK button.
    const auto shown = checks::CreateDialogFromResource(d.id);
    Check(shown && shown->caption == d.caption && shown->has_ok,
          "resources: the dialog manager shows dialog " + std::to_string(d.id));
  }

  const auto version = win::FindResource(self, win::RT_VERSION, 1u);
  // The block name joins the language 0409 (US English) and the code page 04b0 (1200, Unicode) in
  // hex, and must match the name used in the version resource.
  Check(version && win::QueryString(*version, u"\\StringFileInfo\\040904b0\\ProductName") == u"picodex",
        "resources: the version block's product name");
}

}  // namespace

// Usage: platform_checks.exe [DICTIONARY.bin [--dialogs]]: with the dictionary the
// program's resources are checked against it; --dialogs (under a display) also has
// the dialog manager create each dialog.
int main(int argc, char** argv) {
  // One folder serves three groups, and their order matters: FileReplacementChecks counts files in
  // an empty folder, and FileChecks opens one that it leaves behind.
  const std::u16string folder = checks::MakeTempFolder();
  RegistryChecks();
  FileReplacementChecks(folder);
  FileChecks(folder);
  FolderChecks(folder);
  CodePageChecks();
  // Without a dictionary path the resource checks are skipped altogether, and "--dialogs" counts
  // only as the second argument.
  if (argc > 1) ResourceChecks(argv[1], argc > 2 && std::string(argv[2]) == "--dialogs");
  checks::RemoveTree(folder);
  std::printf("%s: %d failed\n", g_failures ? "FAILED" : "passed", g_failures);
  return g_failures ? 1 : 0;
}
