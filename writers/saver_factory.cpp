/*
 * Ties each output format to its fixed data and gives the writer factories their shared behaviour.
 * A factory's constructor hands one table row to CSaverFactoryBase, which keeps a copy and answers
 * for extension, class id and error place from it. CreateSaver then takes the format's saver from
 * the virtual NewSaver, passing on the plugin manager held by state_, so Initialize has to come
 * before CreateSaver for the saver to receive the manager given there.
 */
#include "writers/saver_factory.h"

#include "core/status.h"
#include "picodex/guids.h"

namespace picodex {
namespace {

constexpr WriterInfo kBmpWriter{u"bmp", 3033, CLSID_CBitmapSaverFactory, u"BmpTargetFactory", 110};
constexpr WriterInfo kGifWriter{u"gif", 3034, CLSID_CGifSaverFactory, u"GifTargetFactory", 110};
constexpr WriterInfo kJp2Writer{u"jp2", 3035, CLSID_CJP2SaverFactory, u"JP2TargetFactory", 111};
constexpr WriterInfo kJpegWriter{u"jpg", 3036, CLSID_CJpegSaverFactory, u"JpegTargetFactory", 110};
constexpr WriterInfo kPcxWriter{u"pcx", 3037, CLSID_CPcxSaverFactory, u"PcxTargetFactory", 110};
constexpr WriterInfo kPngWriter{u"png", 3038, CLSID_CPngSaverFactory, u"PngTargetFactory", 117};
constexpr WriterInfo kTargaWriter{u"tga", 3039, CLSID_CTargaSaverFactory, u"TargaTargetFactory",
                                  110};
constexpr WriterInfo kTiffWriter{u"tif", 3040, CLSID_CTiffSaverFactory, u"TiffTargetFactory", 117};

}  // namespace

HRESULT CSaverFactoryBase::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  // The object has three interface bases, so the template argument picks which one is answered;
  // IUnknown shares IComponent's answer, which keeps one identity pointer.
  if (iid == IID_IUnknown || iid == IID_IComponent) return AnswerInterface<IComponent>(this, object);
  if (iid == IID_IExtList) return AnswerInterface<IExtList>(this, object);
  if (iid == IID_IImageSaverFactory) return AnswerInterface<IImageSaverFactory>(this, object);
  return E_NOINTERFACE;
}

bool CSaverFactoryBase::CreateSaver(IImageSaver** saver, IStatus** status) {
  if (!saver) {
    return Fail(status, kPluginErrorNullArgument, info_.factory_unit, info_.create_saver_line);
  }
  IImageSaver* created = NewSaver(state_.PluginManager());
  // A null from NewSaver leaves both *saver and status as the caller passed them; only the return
  // value tells.
  if (!created) return false;
  *saver = created;
  return true;
}

CBitmapSaverFactory::CBitmapSaverFactory() : CSaverFactoryBase(kBmpWriter) {}
CGifSaverFactory::CGifSaverFactory() : CSaverFactoryBase(kGifWriter) {}
CJP2SaverFactory::CJP2SaverFactory() : CSaverFactoryBase(kJp2Writer) {}
CJpegSaverFactory::CJpegSaverFactory() : CSaverFactoryBase(kJpegWriter) {}
CPcxSaverFactory::CPcxSaverFactory() : CSaverFactoryBase(kPcxWriter) {}
CPngSaverFactory::CPngSaverFactory() : CSaverFactoryBase(kPngWriter) {}
CTargaSaverFactory::CTargaSaverFactory() : CSaverFactoryBase(kTargaWriter) {}
CTiffSaverFactory::CTiffSaverFactory() : CSaverFactoryBase(kTiffWriter) {}

}  // namespace picodex
