// The metafile module's entry: the WMF and EMF player, drawing with cairo.
#include "platform/lazy/decoder_module.h"

using namespace picodex;

PICODEX_MODULE_ENTRY(const lazy::CoreCalls* core) {
  if (!lazy::AcceptCoreCalls(core)) return nullptr;
  static const lazy::MetafileCalls calls = [] {
    lazy::MetafileCalls c;
    c.decoder.decode = &lazy::DecodeAndKeepError<kit::DecodeMetafile>;
    c.looks_like_wmf = &kit::metafile::LooksLikeWmf;
    c.looks_like_emf = &kit::metafile::LooksLikeEmf;
    c.read_wmf_picture = &kit::metafile::ReadWmfPicture;
    c.read_emf_picture = &kit::metafile::ReadEmfPicture;
    return c;
  }();
  return &calls.header;
}
