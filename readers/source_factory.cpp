#include "readers/source_factory.h"

#include <cerrno>
#include <new>
#include <string>

#include "core/bridge.h"
#include "core/status.h"
#include "picodex/guids.h"
#include "platform/kit/kit.h"
#include "platform/last_error.h"
#include "platform/win/unicode.h"
#include "readers/metadata_hook.h"

namespace picodex {
namespace {

// Failure places of CreateSource.
constexpr int32_t kLineNullFileName = 112;
constexpr int32_t kLineDecodeFailed = 131;

}  // namespace

HRESULT CXimgSourceFactory::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IComponent) return AnswerInterface<IComponent>(this, object);
  if (iid == IID_IExtList) return AnswerInterface<IExtList>(this, object);
  if (iid == IID_ISourceFactory) return AnswerInterface<ISourceFactory>(this, object);
  if (iid == IID_IMetaDataAdjuster) return AnswerInterface<IMetaDataAdjuster>(this, object);
  return E_NOINTERFACE;
}

const char16_t* CXimgSourceFactory::GetExtension(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= extensions_.size()) return nullptr;
  return extensions_[static_cast<size_t>(index)];
}

bool CXimgSourceFactory::GetSaverID(Guid* saver_id) {
  if (!saver_id_ || !saver_id) return false;
  *saver_id = *saver_id_;
  return true;
}

bool CXimgSourceFactory::AdjustMetaData(IImage*) { return false; }

bool CXimgSourceFactory::CreateSource(const char16_t* file_name, IUnknown* image, IObject** item,
                                      IStatus** status) {
  if (!file_name) return Fail(status, kPluginErrorNullArgument, kSourceFactoryUnit, kLineNullFileName);
  auto* source = new (std::nothrow) CGdipSourceItem(state_.PluginManager());
  if (!source) return Fail(status, kPluginErrorDecode, kSourceFactoryUnit, kLineDecodeFailed, ENOMEM);
  if (!source->Load(file_name, image, status)) {
    source->Release();
    return false;
  }
  if (item) {
    *item = static_cast<IObject*>(source);
  } else {
    source->Release();
  }
  return true;
}

HRESULT CGdipSourceItem::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IObject) return AnswerInterface<IObject>(this, object);
  if (iid == IID_IDecodeReport) return AnswerInterface<IDecodeReport>(this, object);
  return E_NOINTERFACE;
}

uint32_t CGdipSourceItem::Release() {
  const uint32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

bool CGdipSourceItem::Load(const char16_t* file_name, IUnknown* image, IStatus** status) {
  // Allocations in the steps below may throw; none of that may reach the host.
  try {
    return LoadInto(file_name, image, status);
  } catch (const std::bad_alloc&) {
    return Fail(status, kPluginErrorDecode, kSourceFactoryUnit, kLineDecodeFailed, ENOMEM);
  }
}

bool CGdipSourceItem::LoadInto(const char16_t* file_name, IUnknown* image, IStatus** status) {
  const auto decode_failed = [status](int32_t system_error) {
    return Fail(status, kPluginErrorDecode, kSourceFactoryUnit, kLineDecodeFailed, system_error);
  };
  if (!image) return decode_failed(0);
  ComPtr<IImageWriter> writer;
  if (image->QueryInterface(IID_IImageWriter, writer.PutVoid()) != S_OK || !writer) {
    return decode_failed(0);
  }
  // A JPEG goes straight into the host's buffer: the same pixels, without a 24-bit
  // picture of the whole file beside it. Anything else, and a JPEG that fails there,
  // takes the way below, which also says what went wrong.
  std::string damage;
  if (JpegFileToHost(file_name, writer.Get(), damage)) {
    damage_ = win::Utf8ToUtf16(damage);
    HandOffReadMetadata(file_name, plugin_manager_.Get(), writer.Get());
    return true;
  }
  // The kit leaves why a load failed (the file's errno, or ENOMEM) as the thread's
  // last error; data it does not take leaves 0.
  kit::Image picture;
  SetLastSystemError(0);
  if (!kit::Load(picture, file_name)) return decode_failed(LastSystemError());
  if (picture.Width() < 1 || picture.Height() < 1) return decode_failed(0);
  if (picture.Bpp() != 24 && !kit::IncreaseBpp(picture, 24)) return decode_failed(ENOMEM);
  if (picture.HasAlpha()) {
    picture.SetBackground({255, 255, 255, 0});
    picture.AlphaStrip();
  }
  // A host image that could not take the picture (its buffer not allocated) is a
  // failure: success would hand the host an empty picture as the file's content.
  if (!ImageToHost(&picture, image, status)) return false;
  damage_ = win::Utf8ToUtf16(picture.Damage());
  // The metadata is extra: a file whose Exif cannot be handed over still reads.
  HandOffReadMetadata(file_name, plugin_manager_.Get(), writer.Get());
  return true;
}

bool CJpegSourceFactory::AdjustMetaData(IImage* image) { return AdjustReadMetadata(image); }

CBmpSourceFactory::CBmpSourceFactory()
    : CXimgSourceFactory(3032, {u"bmp", u"ico", u"dib"}, CLSID_CBmpSourceFactory,
                         CLSID_CBitmapSaverFactory) {}
CJpegSourceFactory::CJpegSourceFactory()
    : CXimgSourceFactory(3021, {u"jpeg", u"jpg", u"jpe", u"jfif"}, CLSID_CJpegSourceFactory,
                         CLSID_CJpegSaverFactory) {}
CPcxSourceFactory::CPcxSourceFactory()
    : CXimgSourceFactory(3022, {u"pcx", u"pcc"}, CLSID_CPcxSourceFactory, CLSID_CPcxSaverFactory) {}
CRasSourceFactory::CRasSourceFactory()
    : CXimgSourceFactory(3024, {u"ras"}, CLSID_CRasSourceFactory, std::nullopt) {}
CPbxSourceFactory::CPbxSourceFactory()
    : CXimgSourceFactory(3025, {u"pnm", u"ppm", u"pgm", u"pgx"}, CLSID_CPbxSourceFactory,
                         std::nullopt) {}
CTifSourceFactory::CTifSourceFactory()
    : CXimgSourceFactory(3026, {u"tif", u"tiff"}, CLSID_CTifSourceFactory,
                         CLSID_CTiffSaverFactory) {}
CPNGSourceFactory::CPNGSourceFactory()
    : CXimgSourceFactory(3027, {u"png"}, CLSID_CPNGSourceFactory, CLSID_CPngSaverFactory) {}
CTargaSourceFactory::CTargaSourceFactory()
    : CXimgSourceFactory(3029, {u"tga"}, CLSID_CTargaSourceFactory, CLSID_CTargaSaverFactory) {}
CWMFSourceFactory::CWMFSourceFactory()
    : CXimgSourceFactory(3030, {u"emf", u"wmf"}, CLSID_CWMFSourceFactory, std::nullopt) {}
CGifSourceFactory::CGifSourceFactory()
    : CXimgSourceFactory(3031, {u"gif"}, CLSID_CGifSourceFactory, CLSID_CGifSaverFactory) {}
CJP2SourceFactory::CJP2SourceFactory()
    : CXimgSourceFactory(3023, {u"jp2", u"jpc", u"jpf", u"j2k", u"j2c"}, CLSID_CJP2SourceFactory,
                         CLSID_CJP2SaverFactory) {}

}  // namespace picodex
