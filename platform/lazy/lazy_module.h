// A module opened with dlopen the first time its table is asked for, from the
// folder of the file that holds this code (the plug-in, or the program) or, for a
// program installed in bin/, from ../lib/picodex beside it. Never from the current
// directory or a search path taken from the environment: whoever controls those
// would choose the code that runs inside a user's process.
#ifndef PICODEX_PLATFORM_LAZY_LAZY_MODULE_H_
#define PICODEX_PLATFORM_LAZY_LAZY_MODULE_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/lazy/module_abi.h"

namespace picodex::lazy {

class LazyModule {
 public:
  // `file_name`: "picodex-ui.so"; `what`: how a user would name it ("dialog").
  LazyModule(const char* file_name, const char* what) : file_name_(file_name), what_(what) {}
  LazyModule(const LazyModule&) = delete;
  LazyModule& operator=(const LazyModule&) = delete;

  // The module's table, which must be `table_size` bytes; null when the module
  // cannot be loaded. The first failure is told on standard error ("the dialog
  // module /…/picodex-ui.so cannot be loaded: <reason>") and kept in error().
  const TableHeader* Table(uint32_t table_size);
  const std::string& error() const { return error_; }

 private:
  void Load(uint32_t table_size);

  const char* file_name_;
  const char* what_;
  std::once_flag once_;
  const TableHeader* table_ = nullptr;
  std::string error_;
};

// The table every module gets back: this process's window tree, files and memory.
const CoreCalls& CoreCallsForModules();

}  // namespace picodex::lazy

#endif  // PICODEX_PLATFORM_LAZY_LAZY_MODULE_H_
