// Savers are not written yet: every factory refuses to create one.
#include "writers/saver_factory.h"

namespace picodex {

// Null makes CreateSaver return false for a valid out-pointer. These are full definitions of the
// factories' NewSaver, so a program can link either this set or the savers' own, not both.
IImageSaver* CBitmapSaverFactory::NewSaver(IPluginManager*) { return nullptr; }
IImageSaver* CGifSaverFactory::NewSaver(IPluginManager*) { return nullptr; }
IImageSaver* CJP2SaverFactory::NewSaver(IPluginManager*) { return nullptr; }
IImageSaver* CJpegSaverFactory::NewSaver(IPluginManager*) { return nullptr; }
IImageSaver* CPcxSaverFactory::NewSaver(IPluginManager*) { return nullptr; }
IImageSaver* CPngSaverFactory::NewSaver(IPluginManager*) { return nullptr; }
IImageSaver* CTargaSaverFactory::NewSaver(IPluginManager*) { return nullptr; }
IImageSaver* CTiffSaverFactory::NewSaver(IPluginManager*) { return nullptr; }

}  // namespace picodex
