// Fuzzes the configuration document: parsing, generation selection, and every kind
// of registry and folder request against whatever the document describes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/sxs/sxs_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace picodex::sxs;
  // Not write-enabled: folder requests must not create directories while fuzzing.
  CSxsConfig config(false, std::string_view(reinterpret_cast<const char*>(data), size));
  // Generations of each family range, one between ranges, and one past them all.
  static constexpr int32_t kGenerations[] = {7, 8, 1200, 1500, 2000, 2005, 2009, 3001, 4000};
  size_t total = 0;
  for (int32_t generation : kGenerations) {
    // Each kind once, with the selectors taking turns; errors are the common case,
    // and each costs an exception, so the requests are kept few.
    for (int32_t kind = -1; kind <= 5; ++kind) {
      const int32_t selector = 1 + (kind + 1) % 3;
      try {
        total += config.ResolveRegistryPath(selector, kind, 10, u"", generation).size();
      } catch (const CVeskSXSError& e) {
        total += std::string_view(e.what()).size();
      }
    }
    std::u16string path;
    // Named requests, so the host program's manifest is never consulted.
    config.ResolveRegistryPathNoThrow(&path, 2, kKindApplications, 0, u"APPLICATIONSROOT");
    config.ResolveRegistryPathNoThrow(&path, 1, kKindApplications, 0, u"Vesk Lumivane");
    total += path.size();
    for (int32_t folder : {kFolderCommonAppData, kFolderAppData, kFolderLocalAppData}) {
      config.GetApplicationFolderNoThrow(&path, folder, 10, nullptr);
      config.GetApplicationsRootFolderNoThrow(&path, folder, nullptr);
      total += path.size();
    }
  }
  volatile size_t sink = total;
  (void)sink;
  return 0;
}
