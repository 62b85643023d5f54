// Resolves the registry paths and folders of a product generation from the
// configuration document embedded in the library (resources/sxs_config.xml).
//
// A CSxsConfig is a short-lived local: make one per operation. Its document is
// parsed on the first request and the selected generation is kept between
// requests. Requests throw CVeskSXSError; each has a twin (suffix NoThrow) that
// returns the HRESULT and works on the current generation, 2009.
#ifndef PICODEX_SHARED_SXS_SXS_CONFIG_H_
#define PICODEX_SHARED_SXS_SXS_CONFIG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "picodex/types.h"
#include "shared/sxs/sxs_error.h"
#include "shared/sxs/sxs_reg_key.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace picodex::sxs {

// Kinds of registry roots.
inline constexpr int32_t kKindSharedForAll = 0;
inline constexpr int32_t kKindSharedForFamilies = 1;
inline constexpr int32_t kKindSharedForApplications = 2;
inline constexpr int32_t kKindInstallation = 3;
inline constexpr int32_t kKindApplications = 4;

inline constexpr int32_t kCurrentGeneration = 2009;
// With application id 0, names the applications root itself.
inline constexpr std::u16string_view kApplicationsRoot = u"APPLICATIONSROOT";

// Platform folder ids used with ResolveFolder.
inline constexpr int32_t kFolderCommonAppData = 35;
inline constexpr int32_t kFolderAppData = 26;
inline constexpr int32_t kFolderLocalAppData = 28;

// Joins two path parts with exactly one separator at the seam: an empty left part
// gives the right part, an empty right part the left part.
std::u16string JoinPath(const std::u16string& left, const std::u16string& right,
                        char16_t separator = u'\\');

class CSxsConfig {
 public:
  explicit CSxsConfig(bool write_enabled);
  // Works on `document` (UTF-8 XML) instead of the embedded one.
  CSxsConfig(bool write_enabled, std::string_view document);
  ~CSxsConfig();
  CSxsConfig(const CSxsConfig&) = delete;
  CSxsConfig& operator=(const CSxsConfig&) = delete;

  std::u16string ResolveRegistryPath(int32_t root_selector, int32_t kind, int32_t application_id,
                                     const std::u16string& application_name, int32_t generation);
  // Makes `key` name the resolved path; nothing is opened yet. Outside generation
  // 2009 a configuration that is not write-enabled drops the set-value and
  // create-sub-key rights from `access_mask`.
  void OpenKey(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask, int32_t kind,
               int32_t application_id, const std::u16string& application_name,
               int32_t generation);
  void OpenApplicationKey(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask,
                          int32_t application_id, int32_t generation);
  void OpenApplicationsRootKey(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask,
                               int32_t generation);
  void OpenSharedForAllKey(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask,
                           int32_t generation);
  void OpenSharedForFamiliesKey(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask,
                                int32_t generation);
  void OpenSharedForApplicationsKey(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask,
                                    int32_t generation);
  void OpenInstallationKey(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask,
                           int32_t generation);

  // A folder below the platform folder `folder_id` (35, 26 or 28); created with
  // its parents when the configuration is write-enabled. `user_token` null means
  // the current user.
  std::u16string ResolveFolder(int32_t folder_id, int32_t application_id,
                               const std::u16string& application_name, int32_t generation,
                               void* user_token);
  std::u16string GetApplicationFolder(int32_t folder_id, int32_t application_id,
                                      int32_t generation, void* user_token);
  std::u16string GetApplicationsRootFolder(int32_t folder_id, int32_t generation,
                                           void* user_token);

  HRESULT ResolveRegistryPathNoThrow(std::u16string* path, int32_t root_selector, int32_t kind,
                                     int32_t application_id,
                                     const std::u16string& application_name);
  HRESULT OpenKeyNoThrow(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask,
                         int32_t kind, int32_t application_id,
                         const std::u16string& application_name);
  HRESULT OpenApplicationKeyNoThrow(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask,
                                    int32_t application_id);
  HRESULT OpenApplicationsRootKeyNoThrow(CSxsRegKey& key, int32_t root_selector,
                                         uint32_t access_mask);
  HRESULT OpenSharedForAllKeyNoThrow(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask);
  HRESULT OpenSharedForFamiliesKeyNoThrow(CSxsRegKey& key, int32_t root_selector,
                                          uint32_t access_mask);
  HRESULT OpenSharedForApplicationsKeyNoThrow(CSxsRegKey& key, int32_t root_selector,
                                              uint32_t access_mask);
  HRESULT OpenInstallationKeyNoThrow(CSxsRegKey& key, int32_t root_selector, uint32_t access_mask);
  HRESULT ResolveFolderNoThrow(std::u16string* path, int32_t folder_id, int32_t application_id,
                               const std::u16string& application_name, void* user_token);
  HRESULT GetApplicationFolderNoThrow(std::u16string* path, int32_t folder_id,
                                      int32_t application_id, void* user_token);
  HRESULT GetApplicationsRootFolderNoThrow(std::u16string* path, int32_t folder_id,
                                           void* user_token);

  // Parses the document if that has not happened yet (code 13, facility 0x10000
  // when it is not well-formed).
  void LoadDocument();

 private:
  void SelectGeneration(int32_t generation);
  std::u16string RegistryRoot(const char* element, int32_t root_selector) const;
  const tinyxml2::XMLElement* FindApplication(int32_t application_id,
                                              const std::u16string& application_name) const;
  std::u16string FolderBase(int32_t folder_id) const;

  bool write_enabled_;
  std::string text_;
  std::unique_ptr<tinyxml2::XMLDocument> document_;
  const tinyxml2::XMLElement* version_ = nullptr;
  int32_t generation_ = 0;
};

// The host program's side-by-side assembly name: the `name` of `assemblyIdentity`
// below `assembly` in "<program>.manifest"; empty when there is no such file,
// element or attribute.
std::u16string ManifestAssemblyName();
// The same, from a given manifest file.
std::u16string ReadManifestAssemblyName(const std::string& manifest_path);

// Loads a shared library by file name (the module in `*module`); a failure comes
// back as an HRESULT of facility 0x60000's error.
HRESULT SxsLoadLibrary(const std::u16string& file_name, void** module);

}  // namespace picodex::sxs

#endif  // PICODEX_SHARED_SXS_SXS_CONFIG_H_
