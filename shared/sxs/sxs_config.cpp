/*
 * Turns a generation, an application and a root or folder identifier into a registry path or a
 * folder, using an XML document built into the program. A lookup parses the document on first use,
 * selects the VERSION element of the generation and reads attributes below it; version_ and
 * generation_ remember that choice for the next call. LoadDocument has to come before
 * SelectGeneration, and both before the helpers that read version_. Failures are thrown as
 * CVeskSXSError with a code and a facility, and the NoThrow methods pass the same work through
 * CatchAsHresult, always for the current generation.
 */
#include "shared/sxs/sxs_config.h"

#include <tinyxml2.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/known_folders.h"
#include "platform/win/module.h"
#include "platform/win/unicode.h"

// Handed on together with its size, so the parser does not look for a terminating zero.
extern const unsigned char kSxsConfigXml[];
extern const unsigned kSxsConfigXml_size;

namespace picodex::sxs {
namespace {

using tinyxml2::XMLElement;

constexpr int32_t kErrorInvalidFunction = 1;     // a request kind outside 0 to 4
constexpr int32_t kErrorPathNotFound = 3;        // the application has no sub-key or folder
constexpr int32_t kErrorNotEnoughMemory = 8;     // the program's name filled the buffer
constexpr int32_t kErrorInvalidBlock = 9;        // a missing attribute
constexpr int32_t kErrorInvalidData = 13;        // missing element, parse error, no family
constexpr int32_t kErrorModNotFound = 126;
constexpr int32_t kErrorBadPathname = 161;       // a folder name that leaves its base
constexpr int32_t kErrorFileExists = 80;
constexpr int32_t kErrorAlreadyExists = 183;
constexpr int32_t kErrorNoUnicodeTranslation = 1113;
constexpr int32_t kErrorUnsupportedType = 1630;  // generation or application not in the document
// Serves both as the size of the program-name buffer and as the limit for that name with the
// manifest suffix added.
constexpr uint32_t kProgramNameLimit = 32767;

// The five families and the generations each owns. The numbers between the
// ranges (1000, 2000, 3000) belong to none.
struct FamilyRange {
  // Both ends are included: 2008 belongs to the third row and 2009 to the fourth. The name has to
  // equal the "name" attribute of a FAMILY element.
  std::u16string_view name;
  int32_t first;
  int32_t last;
};
constexpr FamilyRange kFamilies[] = {
    {u"Vesk Origins", INT32_MIN, 999},  {u"Vesk Meridian", 1001, 1999},
    {u"Vesk Horizon", 2001, 2008},      {u"Vesk Lumivane", 2009, 2999},
    {u"Vesk Zenith", 3001, 3999},
};
static_assert(std::ranges::is_sorted(kFamilies, {}, &FamilyRange::first));

// Registry root elements by kind.
constexpr const char* kKindElements[] = {
    "REGISTRY-SHARED-FOR-ALL",          // kKindSharedForAll
    "REGISTRY-SHARED-FOR-FAMILIES",     // kKindSharedForFamilies
    "REGISTRY-SHARED-FOR-APPLICATIONS", // kKindSharedForApplications
    "REGISTRY-INSTALLATION",            // kKindInstallation
    "REGISTRY-APPLICATIONS",            // kKindApplications
};
// The array is indexed by kind, so a new kind needs its row in the matching place; this check
// catches a wrong number of rows, not a wrong order.
static_assert(std::size(kKindElements) == kKindApplications + 1);

// Being noreturn, it can end functions such as FindApplication that have no result to give when
// nothing matches.
[[noreturn]] void Throw(int32_t code, int32_t facility) { throw CVeskSXSError(code, facility); }

std::u16string FromUtf8(const char* text) {
  if (!text || !*text) return {};
  std::u16string wide = win::Utf8ToUtf16(text);
  // The conversion replaces bad sequences; a text that does not come back the
  // same was not valid UTF-8.
  if (win::Utf16ToUtf8(wide) != text) Throw(kErrorNoUnicodeTranslation, kFacilityText);
  return wide;
}

// An attribute's text; empty when it is absent.
std::u16string Attribute(const XMLElement* element, const char* name) {
  // An absent and an empty attribute look the same here. Callers for which the difference matters
  // ask the element for the attribute first.
  return FromUtf8(element->Attribute(name));
}

bool FamilyFits(const std::u16string& name, int32_t generation) {
  return std::ranges::any_of(kFamilies, [&](const FamilyRange& f) {
    return f.name == name && generation >= f.first && generation <= f.last;
  });
}

bool HasId(const XMLElement* element, int32_t id) {
  int value = 0;
  // A missing "id", or one that is not a number, is no match rather than an error, so the search
  // goes on to the next element.
  return element->QueryIntAttribute("id", &value) == tinyxml2::XML_SUCCESS && value == id;
}

// A folder name from the document, made relative and checked not to climb out of
// the folder it is joined to.
std::u16string SafeRelativeFolder(std::u16string name) {
  // Done first, so that the checks below have one separator to deal with and "a\..\b" is split
  // like "a/../b".
  std::ranges::replace(name, u'\\', u'/');
  const bool absolute = !name.empty() && name.front() == u'/';
  const bool drive = name.size() >= 2 && name[1] == u':';
  if (absolute || drive) Throw(kErrorBadPathname, kFacilityFolder);
  size_t start = 0;
  // Compares whole pieces, so "a/../b" is refused while "a..b" passes. The "<=" allows one empty
  // piece after a trailing slash; after the last piece, start is one past the size and the loop
  // ends.
  while (start <= name.size()) {
    size_t end = name.find(u'/', start);
    if (end == std::u16string::npos) end = name.size();
    if (name.compare(start, end - start, u"..") == 0) Throw(kErrorBadPathname, kFacilityFolder);
    start = end + 1;
  }
  return name;
}

}  // namespace

std::u16string JoinPath(const std::u16string& left, const std::u16string& right,
                        char16_t separator) {
  // Puts one separator between two non-empty parts: with "/", the pairs "a" and "b", "a/" and "b",
  // and "a/" and "/b" all give "a/b". If either part is empty the other comes back unchanged, with
  // no separator added.
  if (left.empty()) return right;
  const bool left_ends = left.back() == separator;
  const bool right_starts = !right.empty() && right.front() == separator;
  if (left_ends && right_starts) return left + right.substr(1);
  if (!left_ends && !right_starts && !right.empty()) return left + separator + right;
  return left + right;
}

CSxsConfig::CSxsConfig(bool write_enabled)
    : CSxsConfig(write_enabled,
                 std::string_view(reinterpret_cast<const char*>(kSxsConfigXml), kSxsConfigXml_size)) {}

// Nothing is parsed yet, so a malformed document shows up at the first lookup and not here.
CSxsConfig::CSxsConfig(bool write_enabled, std::string_view document)
    : write_enabled_(write_enabled), text_(document) {}

CSxsConfig::~CSxsConfig() = default;

void CSxsConfig::LoadDocument() {
  if (document_) return;
  auto document = std::make_unique<tinyxml2::XMLDocument>();
  if (document->Parse(text_.data(), text_.size()) != tinyxml2::XML_SUCCESS) {
    Throw(kErrorInvalidData, kFacilityDocument);
  }
  // Stored only after a successful parse; after a failure document_ stays null and the next lookup
  // parses again. The elements that version_ and FindApplication point to belong to this document.
  document_ = std::move(document);
}

void CSxsConfig::SelectGeneration(int32_t generation) {
  if (version_ && generation == generation_) return;
  // Cleared before the search, so that a failed selection cannot leave the former generation's
  // element to be used by the shortcut above.
  version_ = nullptr;
  const XMLElement* root = document_->FirstChildElement("VESK");
  const XMLElement* family = root ? root->FirstChildElement("FAMILY") : nullptr;
  for (; family; family = family->NextSiblingElement("FAMILY")) {
    // The first family whose name and range both fit is the one searched. Generation 2000 lies in
    // no range and ends in the usage error below; 2005 finds its family but still fails, with
    // another code, if no VERSION has that id.
    if (FamilyFits(Attribute(family, "name"), generation)) break;
  }
  if (!family) Throw(kErrorInvalidData, kFacilityUsage);
  for (const XMLElement* v = family->FirstChildElement("VERSION"); v;
       v = v->NextSiblingElement("VERSION")) {
    if (HasId(v, generation)) {
      version_ = v;
      generation_ = generation;
      return;
    }
  }
  Throw(kErrorUnsupportedType, kFacilityDocument);
}

std::u16string CSxsConfig::RegistryRoot(const char* element_name, int32_t root_selector) const {
  const XMLElement* element = version_->FirstChildElement(element_name);
  if (!element) Throw(kErrorInvalidData, kFacilityDocument);
  const char* attribute = root_selector == kRootLocalMachine  ? "HKLM"
                          : root_selector == kRootCurrentUser ? "HKCU"
                                                              : nullptr;
  if (!attribute) Throw(kErrorInvalidData, kFacilityDocument);
  // A missing attribute is an error of its own, while one that is present but empty is returned as
  // an empty root.
  if (!element->Attribute(attribute)) Throw(kErrorInvalidBlock, kFacilityDocument);
  return Attribute(element, attribute);
}

const XMLElement* CSxsConfig::FindApplication(int32_t application_id,
                                              const std::u16string& application_name) const {
  for (const XMLElement* app = version_->FirstChildElement("APPLICATION"); app;
       app = app->NextSiblingElement("APPLICATION")) {
    // A name, when given, decides alone and the id is not looked at. The comparison is exact,
    // including case.
    const bool match = application_name.empty() ? HasId(app, application_id)
                                                : Attribute(app, "name") == application_name;
    if (match) return app;
  }
  Throw(kErrorUnsupportedType, kFacilityDocument);
}

std::u16string CSxsConfig::ResolveRegistryPath(int32_t root_selector, int32_t kind,
                                               int32_t application_id,
                                               const std::u16string& application_name,
                                               int32_t generation) {
  std::u16string name = application_name;
  // With neither id nor name, the running program identifies itself through its manifest. If the
  // manifest yields no name either, the name stays empty and the search is for id 0.
  if (kind == kKindApplications && application_id == 0 && name.empty()) {
    name = ManifestAssemblyName();
  }
  LoadDocument();
  SelectGeneration(generation);
  // Generation 7 has no roots shared by families or applications.
  if (generation == 7 && (kind == kKindSharedForFamilies || kind == kKindSharedForApplications)) {
    kind = kKindSharedForAll;
  }
  // Guards the index into kKindElements. It comes after the generation is selected, so with a bad
  // generation and a bad kind the generation's error is the one reported.
  if (kind < kKindSharedForAll || kind > kKindApplications) {
    Throw(kErrorInvalidFunction, kFacilityManifest);
  }
  const std::u16string root = RegistryRoot(kKindElements[kind], root_selector);
  if (kind != kKindApplications) return root;
  // This name together with id 0 asks for the parent of the application keys, so no APPLICATION
  // element is looked up.
  if (name == kApplicationsRoot && application_id == 0) return root;
  const std::u16string subkey = Attribute(FindApplication(application_id, name), "subkey");
  if (subkey.empty()) Throw(kErrorPathNotFound, kFacilityFolder);
  // Joined, never interpreted: the registry treats the text as key names only.
  return JoinPath(root, subkey);
}

void CSxsConfig::OpenKey(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask,
                         int32_t kind, int32_t application_id,
                         const std::u16string& application_name, int32_t generation) {
  if (generation != kCurrentGeneration && !write_enabled_) {
    // The rights are dropped silently: for another generation, KEY_READ | KEY_WRITE comes down to
    // KEY_READ, and the caller learns of it only when a write fails.
    access_mask &= ~(win::KEY_SET_VALUE | win::KEY_CREATE_SUB_KEY);
  }
  std::u16string path =
      ResolveRegistryPath(root_selector, kind, application_id, application_name, generation);
  // Assigned after the path is complete, so a failed lookup leaves the caller's key as it was.
  key = CSxsRegKey(root_selector, std::move(path), access_mask);
}

void CSxsConfig::OpenApplicationKey(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask,
                                    int32_t application_id, int32_t generation) {
  // The empty name makes the id decide; an id of 0 then stands for the running program.
  OpenKey(key, root_selector, access_mask, kKindApplications, application_id, u"", generation);
}

void CSxsConfig::OpenApplicationsRootKey(CSxsRegKey& key, int32_t root_selector,
                                         uint32_t access_mask, int32_t generation) {
  // Id 0 and this name form the pair that ResolveRegistryPath answers with the root itself.
  OpenKey(key, root_selector, access_mask, kKindApplications, 0, std::u16string(kApplicationsRoot),
          generation);
}

void CSxsConfig::OpenSharedForAllKey(CSxsRegKey& key, int32_t root_selector,
                                     uint32_t access_mask, int32_t generation) {
  // Id and name play no part for kinds other than kKindApplications, so neutral values are passed
  // here and in the next three methods.
  OpenKey(key, root_selector, access_mask, kKindSharedForAll, 0, u"", generation);
}

void CSxsConfig::OpenSharedForFamiliesKey(CSxsRegKey& key, int32_t root_selector,
                                          uint32_t access_mask, int32_t generation) {
  // For generation 7 this opens the same path as OpenSharedForAllKey, and so does
  // OpenSharedForApplicationsKey.
  OpenKey(key, root_selector, access_mask, kKindSharedForFamilies, 0, u"", generation);
}

void CSxsConfig::OpenSharedForApplicationsKey(CSxsRegKey& key, int32_t root_selector,
                                              uint32_t access_mask, int32_t generation) {
  OpenKey(key, root_selector, access_mask, kKindSharedForApplications, 0, u"", generation);
}

void CSxsConfig::OpenInstallationKey(CSxsRegKey& key, int32_t root_selector,
                                     uint32_t access_mask, int32_t generation) {
  OpenKey(key, root_selector, access_mask, kKindInstallation, 0, u"", generation);
}

std::u16string CSxsConfig::FolderBase(int32_t folder_id) const {
  const XMLElement* folders = version_->FirstChildElement("FOLDERS");
  if (!folders) Throw(kErrorInvalidData, kFacilityDocument);
  // Every folder id other than the common one is treated as belonging to the current user.
  const char* attribute = folder_id == kFolderCommonAppData ? "ALLUSERS" : "CURRENTUSER";
  if (!folders->Attribute(attribute)) Throw(kErrorInvalidBlock, kFacilityDocument);
  return SafeRelativeFolder(Attribute(folders, attribute));
}

std::u16string CSxsConfig::ResolveFolder(int32_t folder_id, int32_t application_id,
                                         const std::u16string& application_name,
                                         int32_t generation, void* user_token) {
  std::u16string name = application_name;
  if (application_id == 0 && name.empty()) name = ManifestAssemblyName();
  std::u16string platform_folder;
  // Asked before the document is loaded, so a folder the platform cannot supply is reported first,
  // with the platform's own HRESULT as the code.
  const HRESULT hr = win::SHGetFolderPath(nullptr, folder_id, user_token, 0, &platform_folder);
  if (hr < 0) Throw(hr, kFacilityFolder);
  LoadDocument();
  SelectGeneration(generation);
  std::u16string folder = JoinPath(platform_folder, FolderBase(folder_id), u'/');
  // The applications' common folder ends here; for an application its own folder is added, and
  // that name goes through the same check as the base.
  if (!(name == kApplicationsRoot && application_id == 0)) {
    const std::u16string app_folder = Attribute(FindApplication(application_id, name), "folder");
    if (app_folder.empty()) Throw(kErrorPathNotFound, kFacilityFolder);
    folder = JoinPath(folder, SafeRelativeFolder(app_folder), u'/');
  }
  // Without write access the path is only worked out, so the caller may receive a folder that does
  // not exist.
  if (write_enabled_) {
    const int32_t rc = win::SHCreateDirectoryEx(nullptr, folder, nullptr);
    // The two "exists" codes count as success, which lets repeated calls for the same folder work.
    if (rc != 0 && rc != kErrorFileExists && rc != kErrorAlreadyExists) Throw(rc, kFacilityFolder);
  }
  return folder;
}

std::u16string CSxsConfig::GetApplicationFolder(int32_t folder_id, int32_t application_id,
                                                int32_t generation, void* user_token) {
  return ResolveFolder(folder_id, application_id, u"", generation, user_token);
}

std::u16string CSxsConfig::GetApplicationsRootFolder(int32_t folder_id, int32_t generation,
                                                     void* user_token) {
  return ResolveFolder(folder_id, 0, std::u16string(kApplicationsRoot), generation, user_token);
}

HRESULT CSxsConfig::ResolveRegistryPathNoThrow(std::u16string* path, int32_t root_selector,
                                               int32_t kind, int32_t application_id,
                                               const std::u16string& application_name) {
  // The result is assigned inside the guarded call, so *path keeps its old value when the lookup
  // throws. The other methods that fill a path work the same way.
  return CatchAsHresult([&] {
    *path = ResolveRegistryPath(root_selector, kind, application_id, application_name,
                                kCurrentGeneration);
  });
}

HRESULT CSxsConfig::OpenKeyNoThrow(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask,
                                   int32_t kind, int32_t application_id,
                                   const std::u16string& application_name) {
  // Because the generation is the current one, OpenKey leaves the access mask whole even when
  // write_enabled_ is false.
  return CatchAsHresult([&] {
    OpenKey(key, root_selector, access_mask, kind, application_id, application_name,
            kCurrentGeneration);
  });
}

HRESULT CSxsConfig::OpenApplicationKeyNoThrow(CSxsRegKey& key, int32_t root_selector,
                                              uint32_t access_mask, int32_t application_id) {
  return CatchAsHresult([&] {
    OpenApplicationKey(key, root_selector, access_mask, application_id, kCurrentGeneration);
  });
}

HRESULT CSxsConfig::OpenApplicationsRootKeyNoThrow(CSxsRegKey& key, int32_t root_selector,
                                                   uint32_t access_mask) {
  return CatchAsHresult(
      [&] { OpenApplicationsRootKey(key, root_selector, access_mask, kCurrentGeneration); });
}

HRESULT CSxsConfig::OpenSharedForAllKeyNoThrow(CSxsRegKey& key, int32_t root_selector,
                                               uint32_t access_mask) {
  return CatchAsHresult(
      [&] { OpenSharedForAllKey(key, root_selector, access_mask, kCurrentGeneration); });
}

HRESULT CSxsConfig::OpenSharedForFamiliesKeyNoThrow(CSxsRegKey& key, int32_t root_selector,
                                                    uint32_t access_mask) {
  return CatchAsHresult(
      [&] { OpenSharedForFamiliesKey(key, root_selector, access_mask, kCurrentGeneration); });
}

HRESULT CSxsConfig::OpenSharedForApplicationsKeyNoThrow(CSxsRegKey& key, int32_t root_selector,
                                                        uint32_t access_mask) {
  return CatchAsHresult(
      [&] { OpenSharedForApplicationsKey(key, root_selector, access_mask, kCurrentGeneration); });
}

HRESULT CSxsConfig::OpenInstallationKeyNoThrow(CSxsRegKey& key, int32_t root_selector,
                                               uint32_t access_mask) {
  return CatchAsHresult(
      [&] { OpenInstallationKey(key, root_selector, access_mask, kCurrentGeneration); });
}

HRESULT CSxsConfig::ResolveFolderNoThrow(std::u16string* path, int32_t folder_id,
                                         int32_t application_id,
                                         const std::u16string& application_name,
                                         void* user_token) {
  return CatchAsHresult([&] {
    *path = ResolveFolder(folder_id, application_id, application_name, kCurrentGeneration,
                          user_token);
  });
}

HRESULT CSxsConfig::GetApplicationFolderNoThrow(std::u16string* path, int32_t folder_id,
                                                int32_t application_id, void* user_token) {
  return CatchAsHresult([&] {
    *path = GetApplicationFolder(folder_id, application_id, kCurrentGeneration, user_token);
  });
}

HRESULT CSxsConfig::GetApplicationsRootFolderNoThrow(std::u16string* path, int32_t folder_id,
                                                     void* user_token) {
  return CatchAsHresult(
      [&] { *path = GetApplicationsRootFolder(folder_id, kCurrentGeneration, user_token); });
}

std::u16string ReadManifestAssemblyName(const std::string& manifest_path) {
  tinyxml2::XMLDocument manifest;
  std::FILE* file = win::OpenFileStream(manifest_path, "rb");
  // A manifest that is missing, cannot be parsed or lacks the elements gives an empty name and no
  // error; a name that is not valid UTF-8 still throws from Attribute.
  if (!file) return {};
  const tinyxml2::XMLError loaded = manifest.LoadFile(file);
  // LoadFile leaves the stream open, so it is closed here, before the result is tested, and both
  // outcomes release it.
  std::fclose(file);
  if (loaded != tinyxml2::XML_SUCCESS) return {};
  // Element names are compared as written, so an "assembly" element with a namespace prefix is not
  // found.
  const XMLElement* assembly = manifest.FirstChildElement("assembly");
  const XMLElement* identity = assembly ? assembly->FirstChildElement("assemblyIdentity") : nullptr;
  return identity ? Attribute(identity, "name") : std::u16string();
}

std::u16string ManifestAssemblyName() {
  std::vector<char> program(kProgramNameLimit);
  uint32_t length = 0;
  const int32_t rc = win::GetProgramFileName(program.data(), kProgramNameLimit, &length);
  if (rc == 122) Throw(kErrorNotEnoughMemory, kFacilityManifest);  // the name filled the buffer
  if (rc != 0) Throw(rc, kFacilityManifest);
  static constexpr std::string_view kSuffix = ".manifest";
  // Leaves room for the nine characters of the suffix and a terminator: a length of 32757 just
  // fits, and 32758 is refused.
  if (length + kSuffix.size() + 1 > kProgramNameLimit) Throw(kErrorInvalidData, kFacilityManifest);
  // The suffix follows the full program name, extension included, so "tool.exe" leads to
  // "tool.exe.manifest" in the same folder.
  return ReadManifestAssemblyName(std::string(program.data(), length) + std::string(kSuffix));
}

HRESULT SxsLoadLibrary(const std::u16string& file_name, void** module) {
  return CatchAsHresult([&] {
    *module = nullptr;
    // The caller's pointer was set to null beforehand and receives the handle only after the test,
    // so a failed load leaves null there.
    void* handle = win::LoadLibraryFile(file_name);
    if (!handle) Throw(kErrorModNotFound, kFacilityLibrary);
    *module = handle;
  });
}

}  // namespace picodex::sxs
