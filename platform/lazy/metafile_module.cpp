// The metafile module's entry: the WMF and EMF player, drawing with cairo.
#include "platform/lazy/decoder_module.h"

namespace picodex::kit {
// The metafile decoder's header reader (the kit's header reader declares it likewise).
bool ProbeMetafile(Bytes data, PictureHeader& out);
}  // namespace picodex::kit

using namespace picodex;

PICODEX_MODULE_ENTRY(const lazy::CoreCalls* core) {
  if (!lazy::AcceptCoreCalls(core)) return nullptr;
  static const lazy::MetafileCalls calls = [] {
    lazy::MetafileCalls c;
    c.decoder.decode = &lazy::DecodeAndKeepError<kit::DecodeMetafile>;
    c.probe = &kit::ProbeMetafile;
    return c;
  }();
  return &calls.header;
}
