// Loads the real picodex.so through the reference host, as a user's host does.
#ifndef PICODEX_TESTS_INTEGRATION_PLUGIN_FIXTURE_H_
#define PICODEX_TESTS_INTEGRATION_PLUGIN_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/plugin_loader.h"
#include "host/plugin_manager.h"
#include "picodex/picodex.h"
// Every test program gets a registry of its own, never the user's.
#include "writer_settings_fixture.h"

namespace picodex::testing {

// The library stays loaded for the whole test program: its static components live
// as long as a host would keep them.
inline host::PluginLibrary& Plugin() {
  static std::unique_ptr<host::PluginLibrary> lib = [] {
    std::string error;
    const char* path = std::getenv("PICODEX_PLUGIN");
    auto l = host::PluginLibrary::Open(path ? path : PICODEX_BINARY_DIR "/picodex.so", error);
    if (!l) {
      std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
      std::abort();
    }
    return l;
  }();
  return *lib;
}

inline ComPtr<IComponent> ComponentAt(int32_t index) {
  ComPtr<IComponent> c;
  Plugin().Enumerator()->GetComponent(index, c.Put());
  return c;
}

template <typename T>
ComPtr<T> Query(IUnknown* object, const Guid& iid) {
  ComPtr<T> out;
  if (object) object->QueryInterface(iid, out.PutVoid());
  return out;
}

inline std::u16string Str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

}  // namespace picodex::testing

#endif  // PICODEX_TESTS_INTEGRATION_PLUGIN_FIXTURE_H_
