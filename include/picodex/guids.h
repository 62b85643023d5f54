// Interface and class identifiers of the plug-in and of the host objects it uses.
#ifndef PICODEX_GUIDS_H_
#define PICODEX_GUIDS_H_

#include "picodex/types.h"

namespace picodex {

// Plug-in interfaces.
inline constexpr Guid IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
// The entry point and the enumerator hand out this interface. Its IHaveID face has no identifier
// here and is reached by converting the pointer, not by a query.
inline constexpr Guid IID_IComponent = MakeGuid("{730ED4B2-B251-4D1F-A87B-880BAF8D193E}");
inline constexpr Guid IID_IComponentEnum = MakeGuid("{97017179-47B3-4724-95FD-2AEEE1EC4C76}");
inline constexpr Guid IID_IExtList = MakeGuid("{16590F0E-AD00-4206-8349-2F076760A2F1}");
// ISourceFactory derives from IUnknown, not from IComponent, so an IComponent pointer does not
// convert to it; a query with this value is the way across.
inline constexpr Guid IID_ISourceFactory = MakeGuid("{6B1B1D7F-628B-4B11-AC74-47618826A104}");
inline constexpr Guid IID_IMetaDataAdjuster = MakeGuid("{4D108E13-AF87-437B-B3E3-A81AE2E5C812}");
// CreateSource returns its item under this interface. IImageSaver extends it but has no identifier
// here, as CreateSaver hands that type out directly.
inline constexpr Guid IID_IObject = MakeGuid("{432C21F4-6C17-4384-9DD9-0F6F5516A24D}");
inline constexpr Guid IID_IImageSaverFactory = MakeGuid("{E1262EF3-6E29-450A-A1BF-C26FAA62C787}");
inline constexpr Guid IID_IConfigurable = MakeGuid("{3B3FE171-F65F-4B36-89F1-8D7F0FC59078}");
// Unlike the source and saver factories, IFilterFactory extends IComponent, so CreateFilter
// follows Terminate at slot 10.
inline constexpr Guid IID_IFilterFactory = MakeGuid("{15C18D22-F71E-4B9E-B635-8BD5F4D0947A}");
inline constexpr Guid IID_IFilter = MakeGuid("{BB9DDF91-9EC5-4168-95E0-D62877F5A7C8}");
inline constexpr Guid IID_IStatus = MakeGuid("{2FE1527E-61F1-490D-8096-41F89504D4CC}");
// Status out-parameters are typed IStatus. Slots 7 and 8 exist only in IStatusEx, so a caller must
// query with this value before reading the source file or line.
inline constexpr Guid IID_IStatusEx = MakeGuid("{79AB9CF1-8662-4403-A9EB-A66286697598}");
inline constexpr Guid IID_IDisplayable = MakeGuid("{672A29CD-C256-4EFE-A4C7-2D6E999BDC24}");
// Objects of this type enter the host through the `display` argument of SetEntry and come out
// through GetDisplayEntry.
inline constexpr Guid IID_ICustomMetaDataObject =
    MakeGuid("{7AD1CA9A-875B-4E79-8A92-CCA53C3FAD66}");
// Picodex's own addition, answered by the source item of a reader.
inline constexpr Guid IID_IDecodeReport = MakeGuid("{85DD2746-CE2A-47A7-899A-910CEA6D361A}");

// Host interfaces.
inline constexpr Guid IID_IHostLanguage = MakeGuid("{D755A7E8-5507-4653-857C-7194C6725894}");
// IImageWriter keeps the IImage slots and adds 19 and 20, so one pointer serves both uses. IImage
// has no identifier of its own here.
inline constexpr Guid IID_IImageWriter = MakeGuid("{3AB78644-969B-4BC8-802D-3EE90EB9AF27}");
inline constexpr Guid IID_IMetaDataSet = MakeGuid("{CA8B9A14-EB2B-4CF0-A144-B9090EED4168}");
// The reading and writing interfaces are separate branches of IUnknown; neither pointer can be
// cast to the other.
inline constexpr Guid IID_IMetaDataWriter = MakeGuid("{7B0B277C-DBD9-45CD-B482-F4D708013F11}");
inline constexpr Guid IID_IMetaDataDisplay = MakeGuid("{5928603E-6AA1-4097-B855-521B55F8CC70}");

// Component class identifiers (IHaveID::GetID).
inline constexpr Guid CLSID_CGdipEnum = MakeGuid("{5148C5FA-31D8-4D01-A588-20E32BB6546C}");
// GetID returns a pointer to such a value. Host and plug-in are separate binaries that can each
// hold a copy, so compare the values, not the addresses.
inline constexpr Guid CLSID_CBmpSourceFactory = MakeGuid("{2283AE02-407C-4429-B929-7278FBFF20E3}");
inline constexpr Guid CLSID_CJpegSaverFactory = MakeGuid("{3612FB46-AC05-41E8-8A6A-0BA0F61DE278}");
inline constexpr Guid CLSID_CGifSaverFactory = MakeGuid("{54E42300-AE3C-42D0-81E2-A2F7B27C3153}");
inline constexpr Guid CLSID_CBitmapSaverFactory =
    MakeGuid("{B2AC166D-55C9-4B51-9664-7BF2BDA31E39}");
inline constexpr Guid CLSID_CTiffSaverFactory = MakeGuid("{9C7086A7-9215-4393-89F4-54632454736F}");
inline constexpr Guid CLSID_CTargaSaverFactory = MakeGuid("{4F4354C5-2E4B-4F3B-9909-710C30D62ADD}");
inline constexpr Guid CLSID_CPngSaverFactory = MakeGuid("{58C1B35F-3E79-41EC-931E-B59ECF3D8A09}");
inline constexpr Guid CLSID_CGrayScaleFactory = MakeGuid("{17308B0E-849D-43C9-A9DE-2B58ACDF4815}");
inline constexpr Guid CLSID_CPcxSaverFactory = MakeGuid("{D278FC50-D156-4B80-9C15-F4E8E27AB531}");
inline constexpr Guid CLSID_CJpegSourceFactory = MakeGuid("{83B01C88-7117-42E9-8EE7-FDF7C1A79127}");
inline constexpr Guid CLSID_CPcxSourceFactory = MakeGuid("{C8A6AF65-5212-4E2B-9431-963CF30A27E4}");
// This class, CPbxSourceFactory and CWMFSourceFactory have no saver class of the same name in this
// list.
inline constexpr Guid CLSID_CRasSourceFactory = MakeGuid("{D34E9A8B-93A9-4AA6-86D3-EBF58AE482D4}");
inline constexpr Guid CLSID_CPbxSourceFactory = MakeGuid("{CCD71290-05D0-4712-8273-1FD358D0EAD1}");
inline constexpr Guid CLSID_CTifSourceFactory = MakeGuid("{A7F360BB-01ED-4E21-A609-EA3286951637}");
inline constexpr Guid CLSID_CPNGSourceFactory = MakeGuid("{6A0FEA52-3A40-40A5-BA5F-CCC0374073A7}");
inline constexpr Guid CLSID_CTargaSourceFactory =
    MakeGuid("{95B9C83B-FF7C-4B27-A5F9-96A7B7257EAA}");
inline constexpr Guid CLSID_CWMFSourceFactory = MakeGuid("{0A1B71FA-3958-4289-B5B3-01CDC750E8C1}");
inline constexpr Guid CLSID_CGifSourceFactory = MakeGuid("{21BBA604-BAB8-4307-B544-28A098182C1B}");
inline constexpr Guid CLSID_CEmbossFactory = MakeGuid("{CF9AD458-5375-46D5-8E05-CEB4DEC23D75}");
inline constexpr Guid CLSID_CEdgeFactory = MakeGuid("{ADFA6162-7AC6-489D-B047-43FACB0D6468}");
inline constexpr Guid CLSID_CJP2SourceFactory = MakeGuid("{0E4807F6-B510-4D7F-B328-3C4B60E12E48}");
// A new entry needs an unused value, or GetID could not tell two classes apart. Existing values
// must stay, since a separately built host or plug-in compares against them.
inline constexpr Guid CLSID_CJP2SaverFactory = MakeGuid("{57322560-39F9-4D76-98B5-BC6D2674BCC2}");

}  // namespace picodex

#endif  // PICODEX_GUIDS_H_
