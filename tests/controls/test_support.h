// What the tests of the help system and the controls share: a private registry,
// a fake desktop opener that records its arguments, and temporary folders.
#ifndef PICODEX_TESTS_CONTROLS_TEST_SUPPORT_H_
#define PICODEX_TESTS_CONTROLS_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "platform/win/shell.h"

namespace picodex::testing_support {

namespace fs = std::filesystem;

inline fs::path MakeTempFolder(const std::string& stem) {
  std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
  const char* made = mkdtemp(pattern.data());
  return made ? fs::path(made) : fs::path();
}

// Both registry hives go to a fresh folder for the whole test program.
class PrivateRegistry : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = MakeTempFolder("picodex-registry");
    setenv("PICODEX_REGISTRY_DIR", folder_.c_str(), 1);
    unsetenv("PICODEX_MACHINE_REGISTRY_DIR");
  }
  void TearDown() override {
    win::CloseRegistryStores();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

 private:
  fs::path folder_;
};

// An opener that writes each argument it gets on a line of its own, framed by
// brackets, and exits with a chosen status.
class FakeOpener {
 public:
  explicit FakeOpener(int exit_status = 0) : folder_(MakeTempFolder("picodex-opener")) {
    log_ = folder_ / "argv.log";
    script_ = folder_ / "opener.sh";
    std::ofstream(script_) << "#!/bin/sh\n"
                           << "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" << log_.string() << "'; done\n"
                           << "exit " << exit_status << "\n";
    chmod(script_.c_str(), 0700);
    const char* old = std::getenv(win::kOpenerVariable);
    had_previous_ = old != nullptr;
    if (old) previous_ = old;
    setenv(win::kOpenerVariable, script_.c_str(), 1);
  }
  ~FakeOpener() {
    if (had_previous_) setenv(win::kOpenerVariable, previous_.c_str(), 1);
    else unsetenv(win::kOpenerVariable);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The arguments of every call, in order.
  std::vector<std::string> Arguments() const {
    std::vector<std::string> args;
    std::ifstream in(log_);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // Arguments may hold line breaks: split at "]\n[" frames.
    size_t pos = 0;
    while (pos < text.size()) {
      if (text[pos] != '[') break;
      size_t end = text.find("]\n", pos);
      while (end != std::string::npos && end + 2 < text.size() && text[end + 2] != '[') end = text.find("]\n", end + 1);
      if (end == std::string::npos) break;
      args.push_back(text.substr(pos + 1, end - pos - 1));
      pos = end + 2;
    }
    return args;
  }

 private:
  fs::path folder_, log_, script_;
  bool had_previous_ = false;
  std::string previous_;
};

}  // namespace picodex::testing_support

#endif  // PICODEX_TESTS_CONTROLS_TEST_SUPPORT_H_
