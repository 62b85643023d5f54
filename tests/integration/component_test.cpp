// The component model as a host meets it: the entry point, the enumerator, the 22
// factories, interface queries, reference counts, initialisation and icons.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "picture_helpers.h"
#include "plugin_fixture.h"
#include "platform/win/unicode.h"

namespace picodex::testing {
namespace {

// What the host should see of one component. The index is the number passed to the enumerator, and
// type is 2 for a reader, 3 for a writer and 4 for a filter.
struct ComponentRow {
  int32_t index;
  int32_t type;
  Guid clsid;
  const char* name;
  // Compared position by position, so the order matters as much as the content. It stays empty for
  // filters, which offer no extension list at all.
  std::vector<std::u16string> extensions;  // readers and writers
};

// Built on the first call and then shared by the tests. Row n must describe index n, because
// SaverIdsPairReadersWithWriters looks rows up by position to name the failing reader.
const std::vector<ComponentRow>& Table() {
  static const std::vector<ComponentRow> kRows = {
      {0, 2, CLSID_CBmpSourceFactory, "BMP (Windows Bitmap) format (Reader)", {u"bmp", u"ico", u"dib"}},
      {1, 3, CLSID_CJpegSaverFactory, "JPEG (Joint Photographic Experts Group) format (Writer)", {u"jpg"}},
      {2, 3, CLSID_CGifSaverFactory, "CompuServe GIF format (Writer)", {u"gif"}},
      {3, 3, CLSID_CBitmapSaverFactory, "BMP (Windows Bitmap) format (Writer)", {u"bmp"}},
      {4, 3, CLSID_CTiffSaverFactory, "TIFF (Tagged Image File Format) format (Writer)", {u"tif"}},
      {5, 3, CLSID_CTargaSaverFactory, "Truevision Targa format (Writer)", {u"tga"}},
      {6, 3, CLSID_CPngSaverFactory, "PNG (Portable Network Graphics) format (Writer)", {u"png"}},
      {7, 4, CLSID_CGrayScaleFactory, "Color\\Convert to Gray Scale", {}},
      {8, 3, CLSID_CPcxSaverFactory, "PCX (ZSoft Paintbrush) format (Writer)", {u"pcx"}},
      {9, 2, CLSID_CJpegSourceFactory, "JPEG (Joint Photographic Experts Group) format (Reader)",
       {u"jpeg", u"jpg", u"jpe", u"jfif"}},
      {10, 2, CLSID_CPcxSourceFactory, "PCX (ZSoft Paintbrush) format (Reader)", {u"pcx", u"pcc"}},
      {11, 2, CLSID_CRasSourceFactory, "RAS (Sun Raster) format (Reader)", {u"ras"}},
      {12, 2, CLSID_CPbxSourceFactory, "Portable graphics (PNM, PPM, PGM) format (Reader)",
       {u"pnm", u"ppm", u"pgm", u"pgx"}},
      {13, 2, CLSID_CTifSourceFactory, "TIFF (Tagged Image File Format) format (Reader)", {u"tif", u"tiff"}},
      {14, 2, CLSID_CPNGSourceFactory, "PNG (Portable Network Graphics) format (Reader)", {u"png"}},
      {15, 2, CLSID_CTargaSourceFactory, "Truevision Targa format (Reader)", {u"tga"}},
      {16, 2, CLSID_CWMFSourceFactory, "Windows metafiles (EMF, WMF) format (Reader)", {u"emf", u"wmf"}},
      {17, 2, CLSID_CGifSourceFactory, "CompuServe GIF format (Reader)", {u"gif"}},
      {18, 4, CLSID_CEmbossFactory, "Blur\\Emboss", {}},
      {19, 4, CLSID_CEdgeFactory, "Misc\\Find Edges", {}},
      {20, 2, CLSID_CJP2SourceFactory, "JPEG 2000 format (Reader)", {u"jp2", u"jpc", u"jpf", u"j2k", u"j2c"}},
      {21, 3, CLSID_CJP2SaverFactory, "JPEG 2000 format (Writer)", {u"jp2"}},
  };
  return kRows;
}

// The library builds its static objects in a fixed order when it is loaded (the
// application object first, so that a component may localize in its constructor)
// and destroys them in the reverse order when it goes. The loaded library notes
// each one in a trace file; a host process loads it, lists the components and exits.
TEST(LibraryLoad, BuildsStaticObjectsInOrderAndDestroysThemInReverse) {
  // The application object, the enumerator and the 22 factories, 24 names in order of
  // construction. This is not the order of the enumerator's indexes: CPcxSourceFactory is built
  // first among the factories but has index 10.
  const std::vector<std::string> kOrder = {
      "CPicodexApp",         "CGdipEnum",          "CPcxSourceFactory",   "CJP2SourceFactory",
      "CRasSourceFactory",   "CPbxSourceFactory",  "CTifSourceFactory",   "CPNGSourceFactory",
      "CTargaSourceFactory", "CWMFSourceFactory",  "CGifSourceFactory",   "CBmpSourceFactory",
      "CBitmapSaverFactory", "CGifSaverFactory",   "CJP2SaverFactory",    "CJpegSourceFactory",
      "CJpegSaverFactory",   "CPcxSaverFactory",   "CPngSaverFactory",    "CTargaSaverFactory",
      "CTiffSaverFactory",   "CEdgeFactory",       "CEmbossFactory",      "CGrayScaleFactory",
  };
  TempDir dir;
  const std::string trace = dir / "trace.txt";
  const char* cli = std::getenv("PICODEX_CLI");
  const char* plugin = std::getenv("PICODEX_PLUGIN");
  // The trace variable is set for the child process alone, so the copy of the library loaded in
  // this test process is not affected. An environment variable that is set but empty counts as
  // unset, and the build folder's file is used.
  const std::string command = "PICODEX_LOAD_TRACE=" + trace + " " + (cli && *cli ? cli : PICODEX_BINARY_DIR "/picodex") +
                              " --plugin " + (plugin && *plugin ? plugin : PICODEX_BINARY_DIR "/picodex.so") +
                              " components >/dev/null 2>&1";
  // Starts at a failing value, so the assertion cannot pass unless the command reported success.
  int rc = -1;
  RunCommand(command, &rc);
  ASSERT_EQ(rc, 0) << command;
  std::vector<std::string> events;
  // The trace can be read only after the host process has ended, since the destruction lines are
  // written while the library goes.
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) events.push_back(line);
  // One "+" line for each construction, then one "-" line for each destruction in reverse: 48
  // lines, from +CPicodexApp to -CPicodexApp. Comparing the whole list also catches an object that
  // is missing, built twice or never destroyed.
  std::vector<std::string> expected;
  for (const std::string& name : kOrder) expected.push_back("+" + name);
  for (auto it = kOrder.rbegin(); it != kOrder.rend(); ++it) expected.push_back("-" + *it);
  EXPECT_EQ(events, expected);
}

TEST(EntryPoint, HandsOutTheSameConstantEnumerator) {
  auto* entry = reinterpret_cast<GetPrimaryComponentFn>(
      dlsym(RTLD_DEFAULT, kEntryPointName));  // not global: the library is loaded locally
  EXPECT_EQ(entry, nullptr);
  IComponent* first = Plugin().Primary();
  ASSERT_NE(first, nullptr);
  // The count is constant. With a real count, a Release that returned 1 would be followed by an
  // AddRef that returned 2; here both give 1, so a host can neither destroy the enumerator nor
  // keep it alive.
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(first->AddRef(), 1u);
  EXPECT_EQ(first->GetType(), kComponentEnumerator);
  EXPECT_EQ(win::Utf16ToUtf8(first->GetName()), "xImage types enumerator");
  EXPECT_EQ(*first->GetID(), CLSID_CGdipEnum);
  char16_t path[64];
  // An arbitrary mark: the failing call below must leave the icon index as it was.
  int32_t icon = -7;
  EXPECT_FALSE(first->GetIconLocation(path, 64, &icon));
  EXPECT_EQ(icon, -7);
  // A null manager is enough here, unlike for the readers and writers.
  EXPECT_TRUE(first->Initialize(nullptr, 0));
  EXPECT_TRUE(first->Terminate(0));
}

TEST(Enumerator, IUnknownIsTheEnumeratingFace) {
  IComponent* primary = Plugin().Primary();
  void* unknown = nullptr;
  void* enumerating = nullptr;
  void* component = nullptr;
  // The pointers obtained here are not released, which leaks nothing because the enumerator's
  // count does not move.
  ASSERT_EQ(primary->QueryInterface(IID_IUnknown, &unknown), S_OK);
  ASSERT_EQ(primary->QueryInterface(IID_IComponentEnum, &enumerating), S_OK);
  ASSERT_EQ(primary->QueryInterface(IID_IComponent, &component), S_OK);
  // A host that asks for IUnknown gets the IComponentEnum pointer, not the IComponent pointer that
  // the entry point returns. Reading that void pointer as an IComponent would therefore be wrong;
  // the interface has to be asked for by its own identifier.
  EXPECT_EQ(unknown, enumerating);
  EXPECT_EQ(component, static_cast<void*>(primary));
  EXPECT_EQ(Plugin().Enumerator()->GetCount(), 22);
}

TEST(Enumerator, GetComponentBounds) {
  IComponentEnum* e = Plugin().Enumerator();
  // Only compared and never dereferenced; it shows whether a failing call wrote to the
  // out-pointer.
  IComponent* sentinel = reinterpret_cast<IComponent*>(0x1234);
  // Valid indexes run from 0 to 21, so 22 is the first one past the end.
  for (int32_t bad : {22, -1, 1000}) {
    IComponent* out = sentinel;
    EXPECT_FALSE(e->GetComponent(bad, &out)) << bad;
    EXPECT_EQ(out, sentinel) << "out-pointer must stay untouched for index " << bad;
  }
  EXPECT_EQ(*ComponentAt(0)->GetID(), CLSID_CBmpSourceFactory);
  EXPECT_EQ(*ComponentAt(21)->GetID(), CLSID_CJP2SaverFactory);
}

TEST(Components, TableAsTheHostSeesIt) {
  ASSERT_EQ(Table().size(), 22u);
  for (const ComponentRow& row : Table()) {
    SCOPED_TRACE(row.name);
    ComPtr<IComponent> c = ComponentAt(row.index);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetType(), row.type);
    EXPECT_EQ(*c->GetID(), row.clsid);
    EXPECT_EQ(c->GetFlags(), 0u);
    EXPECT_EQ(c->GetPriority(), 500);
    EXPECT_EQ(win::Utf16ToUtf8(c->GetName()), row.name);
    // Factories have a constant count too: AddRef and Release both answer 1.
    EXPECT_EQ(c->AddRef(), 1u);
    EXPECT_EQ(c->Release(), 1u);
    // A filter must refuse the extension list, and there is nothing further to compare for it.
    if (row.type == kComponentFilterFactory) {
      EXPECT_FALSE(Query<IExtList>(c.Get(), IID_IExtList));
      continue;
    }
    auto ext = Query<IExtList>(c.Get(), IID_IExtList);
    ASSERT_TRUE(ext);
    ASSERT_EQ(ext->GetExtensionCount(), int32_t(row.extensions.size()));
    for (size_t i = 0; i < row.extensions.size(); ++i) {
      EXPECT_EQ(Str(ext->GetExtension(int32_t(i))), row.extensions[i]);
    }
    // The count itself is already out of range: the BMP reader has three extensions at 0 to 2, so
    // index 3 gives null, as does a negative index.
    EXPECT_EQ(ext->GetExtension(int32_t(row.extensions.size())), nullptr);
    EXPECT_EQ(ext->GetExtension(-1), nullptr);
  }
}

TEST(Components, QueryInterfaceRules) {
  const Guid kUnknownIid = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  for (int32_t i = 0; i < 22; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IComponent> c = ComponentAt(i);
    // The null out-pointer is refused even though the interface asked for is supported.
    EXPECT_EQ(c->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    // Starts as non-null so that the check below proves the failing query cleared it. GetComponent
    // differs: on failure it leaves its out-pointer alone.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(c->QueryInterface(kUnknownIid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(c->QueryInterface(IID_IUnknown, &a), S_OK);
    // The cast holds because a factory's IUnknown is its IComponent pointer, as the last check of
    // the loop confirms. It would not hold for the enumerator.
    auto* comp = static_cast<IComponent*>(a);
    ASSERT_EQ(comp->QueryInterface(IID_IUnknown, &b), S_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, static_cast<void*>(c.Get()));
  }
  // Each kind answers its own interface and not the others'.
  const struct {
    // Index 0 is a reader, 1 a writer and 7 a filter. The reader is listed twice because it also
    // answers IID_IMetaDataAdjuster.
    int32_t index;
    Guid yes, no;
  } kKinds[] = {{0, IID_ISourceFactory, IID_IImageSaverFactory},
                {0, IID_IMetaDataAdjuster, IID_IFilterFactory},
                {1, IID_IImageSaverFactory, IID_ISourceFactory},
                {7, IID_IFilterFactory, IID_IExtList}};
  for (const auto& k : kKinds) {
    // Queried as IUnknown whatever the identifier, since only success or failure matters and no
    // method of the interface is called.
    EXPECT_TRUE(Query<IUnknown>(ComponentAt(k.index).Get(), k.yes)) << k.index;
    EXPECT_FALSE(Query<IUnknown>(ComponentAt(k.index).Get(), k.no)) << k.index;
  }
}

// Each reader names the writer of its own format (a swapped pair would still be
// "some writer"); readers of formats the plug-in cannot write name none and leave
// the identifier alone.
TEST(Components, SaverIdsPairReadersWithWriters) {
  const struct {
    int32_t reader;
    // Empty when GetSaverID must return false.
    std::optional<Guid> writer;
  } kPairs[] = {
      {0, CLSID_CBitmapSaverFactory}, {9, CLSID_CJpegSaverFactory},  {10, CLSID_CPcxSaverFactory},
      {11, std::nullopt},             {12, std::nullopt},            {13, CLSID_CTiffSaverFactory},
      {14, CLSID_CPngSaverFactory},   {15, CLSID_CTargaSaverFactory}, {16, std::nullopt},
      {17, CLSID_CGifSaverFactory},   {20, CLSID_CJP2SaverFactory},
  };
  // Counts the table's readers, 11 at present, so that a reader added there without a pair here
  // fails the test instead of going unchecked.
  size_t readers = 0;
  for (const ComponentRow& row : Table()) readers += row.type == kComponentReaderFactory;
  ASSERT_EQ(std::size(kPairs), readers);
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(Table()[pair.reader].name);
    auto source = Query<ISourceFactory>(ComponentAt(pair.reader).Get(), IID_ISourceFactory);
    ASSERT_TRUE(source);
    const Guid untouched = MakeGuid("{11111111-1111-1111-1111-111111111111}");
    Guid id = untouched;
    EXPECT_EQ(source->GetSaverID(&id), pair.writer.has_value());
    // Index 0 must yield the BMP writer's identifier, while index 11 has no writer and must leave
    // the preset value in place.
    EXPECT_EQ(id, pair.writer.value_or(untouched));
  }
}

TEST(Components, InitializeAndTerminate) {
  // One manager serves all 22 components, so a reference leaked by any of them shows in the final
  // count.
  auto manager = host::HostPluginManager::Create(0x0409);
  for (const ComponentRow& row : Table()) {
    SCOPED_TRACE(row.name);
    ComPtr<IComponent> c = ComponentAt(row.index);
    // Readers and writers need a plug-in manager; filters do without.
    EXPECT_EQ(c->Initialize(nullptr, 0), row.type == kComponentFilterFactory);
    EXPECT_TRUE(c->Initialize(manager.Get(), 0));
    EXPECT_TRUE(c->Initialize(manager.Get(), 0));  // the same manager again: no extra reference
    EXPECT_TRUE(c->Terminate(0));
    // A second Terminate also succeeds, but must not give the manager's reference back twice.
    EXPECT_TRUE(c->Terminate(0));
  }
  // Every reference taken was given back.
  EXPECT_EQ(manager->AddRef(), 2u);
  EXPECT_EQ(manager->Release(), 1u);
}

TEST(Components, FilterIconLocationBounds) {
  ComPtr<IComponent> gray = ComponentAt(7);
  char16_t probe[2048];
  int32_t icon = -1;
  // The large buffer is used to learn the path, whose length sets the exact limits tried below.
  ASSERT_TRUE(gray->GetIconLocation(probe, 2048, &icon));
  const std::u16string path(probe);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), u'/');
  EXPECT_NE(path.find(u"picodex.so"), std::u16string::npos);

  // Room for the path and its terminator. The filling is not zero, so the terminator found later
  // must have been written by the call.
  std::vector<char16_t> buf(path.size() + 1, u'x');
  // A size equal to the path's length is one too small, because the terminator needs a place as
  // well.
  EXPECT_FALSE(gray->GetIconLocation(buf.data(), uint32_t(path.size()), &icon));
  EXPECT_TRUE(gray->GetIconLocation(buf.data(), uint32_t(path.size() + 1), &icon));
  EXPECT_EQ(std::u16string(buf.data()), path);
  // Each of the three calls spoils one argument and keeps the others valid, so each refusal has a
  // single cause.
  EXPECT_FALSE(gray->GetIconLocation(nullptr, 2048, &icon));
  EXPECT_FALSE(gray->GetIconLocation(buf.data(), 0, &icon));
  EXPECT_FALSE(gray->GetIconLocation(buf.data(), uint32_t(buf.size()), nullptr));

  const struct {
    int32_t index, icon;
  } kIcons[] = {{7, 0}, {18, 1}, {19, 2}};
  for (const auto& k : kIcons) {
    // Reset in each round so that a result left from the previous filter cannot pass for this one.
    icon = -1;
    EXPECT_TRUE(ComponentAt(k.index)->GetIconLocation(probe, 2048, &icon));
    EXPECT_EQ(icon, k.icon);
  }
  // A reader has no icon, even with a buffer that is large enough.
  EXPECT_FALSE(ComponentAt(0)->GetIconLocation(probe, 2048, &icon));
}

}  // namespace
}  // namespace picodex::testing
