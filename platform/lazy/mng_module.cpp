// The MNG module's entry: the libmng decoder of MNG and JNG files.
#include "platform/lazy/decoder_module.h"

PICODEX_MODULE_ENTRY(const picodex::lazy::CoreCalls* core) {
  return picodex::lazy::DecoderModuleEntry<picodex::kit::DecodeMng>(core);
}
