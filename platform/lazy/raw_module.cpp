// The camera raw module's entry: the LibRaw decoder.
#include "platform/lazy/decoder_module.h"

PICODEX_MODULE_ENTRY(const picodex::lazy::CoreCalls* core) {
  return picodex::lazy::DecoderModuleEntry<picodex::kit::DecodeRaw>(core);
}
