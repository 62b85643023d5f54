// Reading files into host images through the real plug-in: every reader decodes
// every format, transparency is blended over white, and failures come back as
// status objects.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host_doubles.h"
#include "picture_helpers.h"

namespace picodex::testing {
namespace {

constexpr int32_t kW = 32, kH = 24;

uint8_t Red(uint32_t p) { return uint8_t(p >> 16); }
uint8_t Green(uint32_t p) { return uint8_t(p >> 8); }
uint8_t Blue(uint32_t p) { return uint8_t(p); }
uint8_t Grey(int32_t x, int32_t y) { return uint8_t(x * 5 + y * 3 + 7); }

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Files written by hand, byte by byte, from the formats' published layouts.
std::vector<uint8_t> MakePpm() {
  const std::string header = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t p = Gradient(x, y);
      out.insert(out.end(), {Red(p), Green(p), Blue(p)});
    }
  }
  return out;
}

std::vector<uint8_t> MakePgm() {
  const std::string header = "P5\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) out.push_back(Grey(x, y));
  }
  return out;
}

// PGX: "PG", byte order, sign, depth, width, height, then the samples.
std::vector<uint8_t> MakePgx() {
  const std::string header = "PG ML + 8 " + std::to_string(kW) + " " + std::to_string(kH) + "\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) out.push_back(Grey(x, y));
  }
  return out;
}

// Sun Raster, standard type: a 32-byte big-endian header, then rows of blue, green,
// red (each row a multiple of 16 bits: 32 * 3 bytes already is).
std::vector<uint8_t> MakeRas() {
  std::vector<uint8_t> out;
  for (uint32_t v : {0x59A66A95u, uint32_t(kW), uint32_t(kH), 24u, uint32_t(kW * kH * 3), 1u, 0u, 0u}) {
    PutBigEndian32(out, v);
  }
  static_assert(kW * 3 % 2 == 0);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t p = Gradient(x, y);
      out.insert(out.end(), {Blue(p), Green(p), Red(p)});
    }
  }
  return out;
}

struct Fixture {
  const char* name;     // file name; its extension says the format
  const char* im_from;  // made from this hand-written file by ImageMagick ("im.*") or
                        // netpbm ("pnm.*"), or null
  bool grey;            // compare with the grey picture
  int tolerance;        // largest channel difference accepted
};

// Every format the readers know, made independently of the plug-in.
const Fixture kFixtures[] = {
    {"hand.ppm", nullptr, false, 0},   {"hand.pgm", nullptr, true, 0},
    {"hand.pgx", nullptr, true, 0},    {"hand.ras", nullptr, false, 0},
    {"im.bmp", "hand.ppm", false, 0},  {"im.png", "hand.ppm", false, 0},
    {"im.tif", "hand.ppm", false, 0},  {"pnm.tga", "hand.ppm", false, 0},
    {"im.pcx", "hand.ppm", false, 0},  {"im.ico", "hand.ppm", false, 0},
    {"im.jpg", "hand.ppm", false, 40}, {"im.gif", "hand.ppm", false, 48},
    {"im.jp2", "hand.ppm", false, 40}, {"im.pnm", "hand.pgm", true, 0},
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

class EveryReader : public ::testing::TestWithParam<Fixture> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    WriteBytes(*dir_ / "hand.ppm", MakePpm());
    WriteBytes(*dir_ / "hand.pgm", MakePgm());
    WriteBytes(*dir_ / "hand.pgx", MakePgx());
    WriteBytes(*dir_ / "hand.ras", MakeRas());
  }
  static void TearDownTestSuite() { delete dir_; }
  static TempDir* dir_;
};
TempDir* EveryReader::dir_ = nullptr;

TEST_P(EveryReader, DecodesTheFormat) {
  const Fixture& f = GetParam();
  const std::string path = *dir_ / f.name;
  if (f.im_from && std::strncmp(f.name, "pnm.", 4) == 0) {
    // ImageMagick 6.9 writes Targa rows top first under a bottom-left origin, so the
    // Targa fixture comes from netpbm.
    PICODEX_REQUIRE_TOOL("/usr/bin/pamtotga");
    int rc = 0;
    RunCommand("/usr/bin/pamtotga -rgb -norle " + (*dir_ / f.im_from) + " > " + path + " 2>/dev/null", &rc);
    ASSERT_EQ(rc, 0) << "netpbm could not make " << f.name;
  } else if (f.im_from) {
    PICODEX_REQUIRE_TOOL("/usr/bin/convert");
    int rc = 0;
    RunCommand("/usr/bin/convert " + (*dir_ / f.im_from) + " " + path + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << "ImageMagick could not make " << f.name;
  }
  ComPtr<host::HostImage> expected = MakeHostImage(kW, kH, [&](int32_t x, int32_t y) {
    const uint8_t g = Grey(x, y);
    return f.grey ? Bgrx(g, g, g) : Gradient(x, y);
  });
  // The reader used does not restrict the format: each one decodes each file.
  for (int32_t reader : kReaderIndices) {
    SCOPED_TRACE("reader " + std::to_string(reader));
    IStatus* status = nullptr;
    ComPtr<host::HostImage> image = ReadThrough(reader, path, &status);
    ASSERT_TRUE(image) << StatusText(status);
    ASSERT_EQ(image->Width(), kW);
    ASSERT_EQ(image->Height(), kH);
    EXPECT_LE(MaxChannelDifference(*image.Get(), *expected.Get()), f.tolerance);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(image->PixelAt(x, y) >> 24, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryReader, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n) c = (c == '.') ? '_' : c;
                           return n;
                         });

// A host image object that answers nothing but IUnknown.
class NotAnImage final : public IUnknown {
 public:
  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  uint32_t PICODEX_STDCALL AddRef() override { return 1; }
  uint32_t PICODEX_STDCALL Release() override { return 1; }
};

// Every failure is a decode error of the reader unit; the status's system error
// names the cause a host can tell its user (0 when the data itself was refused).
TEST(ReaderStatus, EveryFailureIsADecodeErrorOfTheReaderUnit) {
  TempDir dir;
  WriteBytes(dir / "empty.png", {});
  WriteBytes(dir / "junk.png", std::vector<uint8_t>(300, 0x5A));
  WriteBytes(dir / "good.ppm", MakePpm());
  ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  NotAnImage not_an_image;
  struct Case {
    const char* what;
    std::string file;
    IUnknown* image;
    int32_t system_error;
  };
  ComPtr<host::HostImage> host = host::HostImage::Create();
  IUnknown* host_unknown = static_cast<IImageWriter*>(host.Get());
  const Case cases[] = {
      {"missing file", dir / "missing.png", host_unknown, ENOENT},
      {"zero bytes", dir / "empty.png", host_unknown, 0},
      {"unrecognised content", dir / "junk.png", host_unknown, 0},
      {"a folder", dir.path(), host_unknown, EISDIR},
      // Refused at once: a reader that opened it would wait for a writer forever.
      {"a FIFO", dir / "pipe.png", host_unknown, 0},
      {"null host image", dir / "good.ppm", nullptr, 0},
      {"host image without IImageWriter", dir / "good.ppm", &not_an_image, 0},
  };
  auto reader = Initialized<ISourceFactory>(kPngReader, IID_ISourceFactory);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IStatus* status = nullptr;
    IObject* item = reinterpret_cast<IObject*>(0x1);
    EXPECT_FALSE(reader->CreateSource(U16(c.file).c_str(), c.image, &item, &status));
    EXPECT_EQ(item, reinterpret_cast<IObject*>(0x1));  // not touched
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(StatusText(status).substr(0, 23), "3 PicodexSourceFactory ");
    EXPECT_EQ(status->GetSystemError(), c.system_error);
    status->Release();
    EXPECT_FALSE(reader->CreateSource(U16(c.file).c_str(), c.image, nullptr, nullptr));
  }
  IStatus* status = nullptr;
  EXPECT_FALSE(reader->CreateSource(nullptr, host_unknown, nullptr, &status));
  EXPECT_EQ(StatusText(status).substr(0, 23), "5 PicodexSourceFactory ");
  if (status) status->Release();
}

// A host image that cannot take the picture makes the read fail with the bridge's
// status: success would give the host an empty picture as the file's content.
// (A JPEG, which is decoded straight into the host's buffer, fails the same way.)
TEST(ReaderStatus, HostImageWithoutMemoryFailsTheRead) {
  TempDir dir;
  WriteBytes(dir / "good.ppm", MakePpm());
  ComPtr<host::HostImage> photo = MakeHostImage(kW, kH, Gradient);
  ASSERT_TRUE(SaveThrough(kJpegWriter, photo.Get(), dir / "good.jpg"));
  for (const char* file : {"good.ppm", "good.jpg"}) {
    SCOPED_TRACE(file);
    NoMemoryImage no_memory;
    auto reader = Initialized<ISourceFactory>(kBmpReader, IID_ISourceFactory);
    IStatus* status = nullptr;
    IObject* item = nullptr;
    EXPECT_FALSE(reader->CreateSource(U16(dir / file).c_str(),
                                      static_cast<IImageWriter*>(&no_memory), &item, &status));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(StatusText(status), "6 PixBufCxImage2Vane 66");
    if (status) status->Release();
    EXPECT_EQ(no_memory.refs(), 1u);
  }
}

// The source item says whether the file was damaged; the picture still arrives.
TEST(ReaderItem, ReportsDamagedFiles) {
  TempDir dir;
  WriteBytes(dir / "good.ppm", MakePpm());
  ComPtr<host::HostImage> photo = MakeHostImage(64, 128, Gradient);
  ASSERT_TRUE(SaveThrough(kJpegWriter, photo.Get(), dir / "whole.jpg"));
  std::vector<uint8_t> jpeg = ReadBytes(dir / "whole.jpg");
  jpeg.resize(jpeg.size() * 2 / 3);
  WriteBytes(dir / "cut.jpg", jpeg);
  struct Case {
    const char* file;
    const char16_t* damage;  // null: sound
  };
  const Case cases[] = {{"good.ppm", nullptr}, {"whole.jpg", nullptr},
                        {"cut.jpg", u"Premature end of JPEG file"}};
  auto reader = Initialized<ISourceFactory>(kJpegReader, IID_ISourceFactory);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ComPtr<host::HostImage> image = host::HostImage::Create();
    ComPtr<IObject> item;
    ASSERT_TRUE(reader->CreateSource(U16(dir / c.file).c_str(), static_cast<IImageWriter*>(image.Get()),
                                     item.Put(), nullptr));
    EXPECT_GT(image->Width(), 0);
    auto report = Query<IDecodeReport>(item.Get(), IID_IDecodeReport);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->IsDamaged(), c.damage != nullptr);
    EXPECT_EQ(Str(report->GetDamage()), Str(c.damage));
    // Both faces are one object.
    auto object = Query<IObject>(report.Get(), IID_IObject);
    EXPECT_EQ(object.Get(), item.Get());
  }
}

// A JPEG whose decode into the host's buffer does not come to a good end leaves no
// part of a picture there: a file with no image data (which the decoder pads with
// grey) and one whose rows all decode before a stray frame header stops it both fail
// the read with the host's buffer blank.
TEST(ReaderStatus, FailedJpegLeavesNoPartOfAPicture) {
  TempDir dir;
  ComPtr<host::HostImage> photo = MakeHostImage(kW, kH, Gradient);
  ASSERT_TRUE(SaveThrough(kJpegWriter, photo.Get(), dir / "whole.jpg"));
  const std::vector<uint8_t> whole = ReadBytes(dir / "whole.jpg");
  auto find_marker = [&](uint8_t marker) {
    for (size_t i = 2; i + 1 < whole.size(); ++i) {
      if (whole[i] == 0xFF && whole[i + 1] == marker) return i;
    }
    return whole.size();
  };
  const size_t sos = find_marker(0xDA), sof = find_marker(0xC0);
  ASSERT_LT(sos + 4, whole.size());
  ASSERT_LT(sof, sos);
  auto segment_end = [&](size_t marker_at) {
    return whole.begin() + std::ptrdiff_t(marker_at + 2 + size_t(whole[marker_at + 2] << 8 | whole[marker_at + 3]));
  };
  // Up to the end of the scan header: no entropy-coded data at all.
  const std::vector<uint8_t> header_only(whole.begin(), segment_end(sos));
  // The whole picture, then a second frame header before the end of image.
  std::vector<uint8_t> second_frame(whole.begin(), whole.end() - 2);
  second_frame.insert(second_frame.end(), whole.begin() + std::ptrdiff_t(sof), segment_end(sof));
  second_frame.insert(second_frame.end(), {0xFF, 0xD9});
  WriteBytes(dir / "header_only.jpg", header_only);
  WriteBytes(dir / "second_frame.jpg", second_frame);
  auto reader = Initialized<ISourceFactory>(kJpegReader, IID_ISourceFactory);
  for (const char* file : {"header_only.jpg", "second_frame.jpg"}) {
    SCOPED_TRACE(file);
    ComPtr<host::HostImage> image = host::HostImage::Create();
    IStatus* status = nullptr;
    IObject* item = nullptr;
    EXPECT_FALSE(reader->CreateSource(U16(dir / file).c_str(), static_cast<IImageWriter*>(image.Get()),
                                      &item, &status));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(StatusText(status).substr(0, 23), "3 PicodexSourceFactory ");
    if (status) status->Release();
    for (int32_t y = 0; y < image->Height(); ++y) {
      for (int32_t x = 0; x < image->Width(); ++x) ASSERT_EQ(image->PixelAt(x, y), 0u) << x << ", " << y;
    }
  }
}

// Paths to success the other tests do not take: a reader the host never
// initialized, and metafiles through readers of other formats. (A host that cannot
// make the buffer fails the read: HostImageWithoutMemoryFailsTheRead.)
TEST(ReaderPaths, SucceedWheneverTheFileDecodes) {
  TempDir dir;
  WriteBytes(dir / "good.ppm", MakePpm());
  const std::string metafiles = std::string(PICODEX_SOURCE_DIR) + "/fuzz/corpus/metafile/";
  struct Row {
    const char* what;
    int32_t reader;
    std::string file;
    bool uninitialized;
    int32_t width;  // expected in the host image; 0: any positive width
  };
  const Row rows[] = {
      {"before Initialize", kPngReader, dir / "good.ppm", true, kW},
      {"placeable WMF through the GIF reader", kGifReader, metafiles + "placeable-shapes-text-dib.wmf", false, 0},
      {"plain WMF through the JPEG reader", kJpegReader, metafiles + "plain-clip-save-polypolygon.wmf", false, 0},
      {"EMF through the BMP reader", kBmpReader, metafiles + "shapes-text-dib.emf", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ComPtr<IComponent> component = ComponentAt(row.reader);
    if (row.uninitialized) {
      ASSERT_TRUE(component->Terminate(0));  // as if the host never called Initialize
    } else {
      ASSERT_TRUE(component->Initialize(Manager(), 0));
    }
    auto reader = Query<ISourceFactory>(component.Get(), IID_ISourceFactory);
    ASSERT_TRUE(reader);
    ComPtr<host::HostImage> image = host::HostImage::Create();
    IStatus* status = nullptr;
    EXPECT_TRUE(reader->CreateSource(U16(row.file).c_str(), static_cast<IImageWriter*>(image.Get()), nullptr,
                                     &status));
    EXPECT_EQ(status, nullptr) << StatusText(status);
    if (status) status->Release();
    EXPECT_GT(image->Height(), 0);
    if (row.width) {
      EXPECT_EQ(image->Width(), row.width);
      EXPECT_EQ(image->PixelAt(3, 2), Gradient(3, 2));
    } else {
      EXPECT_GT(image->Width(), 0);
    }
    component->Initialize(Manager(), 0);
  }
}

TEST(ReaderItem, IsAPlainObjectThatDiesAtItsLastRelease) {
  TempDir dir;
  WriteBytes(dir / "good.ppm", MakePpm());
  auto reader = Initialized<ISourceFactory>(kBmpReader, IID_ISourceFactory);
  ComPtr<host::HostImage> image = host::HostImage::Create();
  IObject* item = nullptr;
  ASSERT_TRUE(reader->CreateSource(U16(dir / "good.ppm").c_str(),
                                   static_cast<IImageWriter*>(image.Get()), &item, nullptr));
  ASSERT_NE(item, nullptr);
  void* face = nullptr;
  EXPECT_EQ(item->QueryInterface(IID_IObject, &face), S_OK);
  EXPECT_EQ(face, static_cast<void*>(item));
  EXPECT_EQ(item->QueryInterface(IID_ISourceFactory, &face), E_NOINTERFACE);
  item->Reserved();
  EXPECT_EQ(item->Release(), 1u);
  EXPECT_EQ(item->Release(), 0u);

  // Without an item out-pointer the call still fills the host image.
  ComPtr<host::HostImage> again = host::HostImage::Create();
  EXPECT_TRUE(reader->CreateSource(U16(dir / "good.ppm").c_str(),
                                   static_cast<IImageWriter*>(again.Get()), nullptr, nullptr));
  EXPECT_EQ(again->Width(), kW);
}

TEST(ReaderPixels, TransparencyIsBlendedOverWhite) {
  PICODEX_REQUIRE_TOOL("/usr/bin/convert");
  TempDir dir;
  const std::string png = dir / "alpha.png";
  int rc = 0;
  // Pixel 0: red at half opacity; pixel 1: fully transparent black; pixel 2: opaque blue.
  RunCommand("/usr/bin/convert -size 3x1 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'point 0,0' "
             "-fill blue -draw 'point 2,0' PNG32:" + png + " 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  ComPtr<host::HostImage> image = ReadThrough(kPngReader, png);
  ASSERT_TRUE(image);
  const uint32_t half = image->PixelAt(0, 0);
  EXPECT_EQ(Red(half), 255);
  EXPECT_NEAR(Green(half), 127, 1);
  EXPECT_NEAR(Blue(half), 127, 1);
  EXPECT_EQ(image->PixelAt(1, 0), Bgrx(255, 255, 255));
  EXPECT_EQ(image->PixelAt(2, 0), Bgrx(0, 0, 255));
  EXPECT_EQ(half >> 24, 0u);
}

// TIFF as scanners, print shops and image editors write it reaches the host as the
// colours it stands for, transparency blended over white.
TEST(ReaderPixels, DeepTiffArrivesAsItsColours) {
  PICODEX_REQUIRE_TOOL("/usr/bin/convert");
  struct Case {
    const char* make;  // ImageMagick arguments for a 3 x 1 picture
    uint32_t pixels[3];
  };
  const Case cases[] = {
      // 16-bit RGB with premultiplied alpha: red at half opacity, nothing, blue.
      {"-size 3x1 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'point 0,0' -fill blue -draw 'point 2,0' -depth 16 "
       "-define tiff:alpha=associated",
       {Bgrx(255, 127, 127), Bgrx(255, 255, 255), Bgrx(0, 0, 255)}},
      // 16-bit CMYK: magenta and yellow, cyan with half black, black.
      {"-size 1x1 xc:'cmyk(0,255,255,0)' xc:'cmyk(255,0,0,128)' xc:'cmyk(0,0,0,255)' +append -depth 16",
       {Bgrx(255, 0, 0), Bgrx(0, 127, 127), Bgrx(0, 0, 0)}},
      // 12-bit grey: black, half, white.
      {"-size 3x1 xc:black -fill 'gray(50%)' -draw 'point 1,0' -fill white -draw 'point 2,0' -depth 12",
       {Bgrx(0, 0, 0), Bgrx(128, 128, 128), Bgrx(255, 255, 255)}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    const std::string tif = dir / "deep.tif";
    int rc = 0;
    RunCommand("/usr/bin/convert " + std::string(c.make) + " " + tif + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    ComPtr<host::HostImage> image = ReadThrough(kTiffReader, tif);
    ASSERT_TRUE(image);
    for (int32_t x = 0; x < 3; ++x) {
      const uint32_t got = image->PixelAt(x, 0), want = c.pixels[x];
      EXPECT_NEAR(Red(got), Red(want), 1) << "pixel " << x;
      EXPECT_NEAR(Green(got), Green(want), 1) << "pixel " << x;
      EXPECT_NEAR(Blue(got), Blue(want), 1) << "pixel " << x;
      EXPECT_EQ(got >> 24, 0u);
    }
  }
}

TEST(ReaderPixels, PaletteGifArrivesAsFullColour) {
  PICODEX_REQUIRE_TOOL("/usr/bin/convert");
  TempDir dir;
  const std::string gif = dir / "palette.gif";
  int rc = 0;
  RunCommand("/usr/bin/convert -size 3x2 xc:'#123456' -fill '#ABCDEF' -draw 'point 1,0' " + gif +
                 " 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(RunCommand("/usr/bin/identify -format '%[type]' " + gif).find("Palette"), std::string::npos);
  ComPtr<host::HostImage> image = ReadThrough(kGifReader, gif);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->PixelAt(0, 0), Bgrx(0x12, 0x34, 0x56));
  EXPECT_EQ(image->PixelAt(1, 0), Bgrx(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(image->PixelAt(2, 1), Bgrx(0x12, 0x34, 0x56));
}

TEST(ReaderPixels, ResolutionReachesTheHost) {
  PICODEX_REQUIRE_TOOL("/usr/bin/convert");
  TempDir dir;
  int rc = 0;
  RunCommand("/usr/bin/convert -size 4x4 xc:gray -units PixelsPerInch -density 300 " +
                 (dir / "dpi.tif") + " 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  ComPtr<host::HostImage> image = ReadThrough(kJpegReader, dir / "dpi.tif");
  ASSERT_TRUE(image);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(image->GetResolution(&x, &y));
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 300);
}

}  // namespace
}  // namespace picodex::testing
