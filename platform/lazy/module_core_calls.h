// Inside a module: takes the loader's table for the calls back into it.
#ifndef PICODEX_PLATFORM_LAZY_MODULE_CORE_CALLS_H_
#define PICODEX_PLATFORM_LAZY_MODULE_CORE_CALLS_H_

#include "platform/lazy/module_abi.h"

namespace picodex::lazy {

// False when `core` comes from another build; the module then offers nothing.
bool AcceptCoreCalls(const CoreCalls* core);

}  // namespace picodex::lazy

// Declares the module's entry: PICODEX_MODULE_ENTRY(const picodex::lazy::CoreCalls* core) { ... }
#define PICODEX_MODULE_ENTRY \
  extern "C" __attribute__((visibility("default"))) const picodex::lazy::TableHeader* PicodexModuleEntry

#endif  // PICODEX_PLATFORM_LAZY_MODULE_CORE_CALLS_H_
