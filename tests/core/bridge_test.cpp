// The host image bridge against hosts that behave in every way the contract lets
// them: odd row pitches, resolutions below the floor, images that refuse the
// writing face, fail to allocate or hand back no buffer.
#include "core/bridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "picodex/com_ptr.h"

namespace picodex {
namespace {

// A host status that counts its releases, so a test can see that the bridge does
// not leak one the host stored.
class HostStatus final : public IStatus {
 public:
  HRESULT PICODEX_STDCALL QueryInterface(const Guid&, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t PICODEX_STDCALL AddRef() override { return ++refs; }
  uint32_t PICODEX_STDCALL Release() override { return --refs; }
  int32_t PICODEX_STDCALL GetPluginError() override { return 99; }
  int32_t PICODEX_STDCALL GetSystemError() override { return 0; }
  const char16_t* PICODEX_STDCALL GetMessage() override { return nullptr; }
  void* PICODEX_STDCALL GetData() override { return nullptr; }
  uint32_t refs = 1;
};

// A host image whose every answer a test chooses.
class TestImage final : public IImageWriter {
 public:
  bool answer_writer = true;
  bool create_fails = false;
  bool no_bits = false;
  int32_t extra_stride = 0;  // bytes beyond 4 * width
  HostStatus* status_to_leave = nullptr;

  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> buffer;
  int32_t set_x_dpi = -1, set_y_dpi = -1;

  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!(iid == IID_IUnknown) && !(answer_writer && iid == IID_IImageWriter)) return E_NOINTERFACE;
    *object = static_cast<IImageWriter*>(this);
    return S_OK;
  }
  uint32_t PICODEX_STDCALL AddRef() override { return 2; }
  uint32_t PICODEX_STDCALL Release() override { return 1; }
  int32_t PICODEX_STDCALL HostSlot3() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot4() override { return 0; }
  int32_t PICODEX_STDCALL GetStride(int32_t) override { return stride; }
  bool PICODEX_STDCALL GetResolution(int32_t* x, int32_t* y) override { return false; }
  bool PICODEX_STDCALL SetResolution(int32_t x, int32_t y) override {
    set_x_dpi = x, set_y_dpi = y;
    return true;
  }
  bool PICODEX_STDCALL GetSize(int32_t* w, int32_t* h) override {
    *w = width, *h = height;
    return true;
  }
  int32_t PICODEX_STDCALL HostSlot9() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot10() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot11() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot12() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot13() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot14() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot15() override { return 0; }
  uint8_t* PICODEX_STDCALL GetBits() override { return no_bits || buffer.empty() ? nullptr : buffer.data(); }
  HBITMAP PICODEX_STDCALL GetBitmapHandle() override { return nullptr; }
  bool PICODEX_STDCALL GetMetaData(IMetaDataSet**) override { return false; }
  bool PICODEX_STDCALL AttachMetaData(IMetaDataSet*) override { return false; }
  bool PICODEX_STDCALL CreateImage(int32_t w, int32_t h, int32_t bpp, IStatus** status) override {
    if (status && status_to_leave) *status = status_to_leave;
    if (create_fails || bpp != 32) return false;
    width = w, height = h, stride = 4 * w + extra_stride;
    buffer.assign(size_t(stride) * h, 0xEE);  // padding stays 0xEE unless written
    return true;
  }

  IUnknown* Unknown() { return static_cast<IImageWriter*>(this); }
  uint32_t Pixel(int32_t x, int32_t row, int32_t pitch) const {
    uint32_t v = 0;
    std::memcpy(&v, buffer.data() + size_t(row) * pitch + 4 * size_t(x), 4);
    return v;
  }
};

// A small kit picture: pixel (x, stored row r) is blue 16x+r, green 0x20 + r, red 0x30.
kit::Image KitPicture(uint32_t w, uint32_t h, int32_t x_dpi = 0, int32_t y_dpi = 0) {
  kit::Image image;
  EXPECT_TRUE(image.Create(w, h, 24));
  for (uint32_t r = 0; r < h; ++r) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = image.Row(r) + 3 * x;
      p[0] = uint8_t(16 * x + r), p[1] = uint8_t(0x20 + r), p[2] = 0x30;
    }
  }
  image.SetXDpi(x_dpi);
  image.SetYDpi(y_dpi);
  return image;
}

uint32_t Expected(uint32_t x, uint32_t r) { return (16 * x + r) | ((0x20 + r) << 8) | (0x30u << 16); }

// The host's row pitch rounded down to whole pixels; rows stay where the host puts
// them, and bytes between rows are left alone.
struct StrideCase {
  const char* name;
  int32_t extra;  // host stride is 4 * width + extra
  int32_t pitch_extra;  // the pitch the bridge writes with is 4 * width + this
};

const StrideCase kStrideCases[] = {
    {"packed", 0, 0},
    {"ragged_rounded_down", 2, 0},
    {"wider_rows", 8, 8},
    {"wider_and_ragged", 7, 4},
};

class BridgeStride : public ::testing::TestWithParam<StrideCase> {};

TEST_P(BridgeStride, WritesEachRowAtThePitchRoundedDownToFourBytes) {
  const StrideCase& c = GetParam();
  const uint32_t w = 3, h = 4;
  const kit::Image picture = KitPicture(w, h);
  TestImage host;
  host.extra_stride = c.extra;
  ASSERT_TRUE(ImageToHost(&picture, host.Unknown(), nullptr));
  const int32_t pitch = int32_t(4 * w) + c.pitch_extra;
  for (uint32_t r = 0; r < h; ++r) {
    for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(host.Pixel(x, r, pitch), Expected(x, r)) << x << ", row " << r;
  }
  // What lies after the last written pixel is untouched.
  const size_t written_end = size_t(h - 1) * pitch + 4 * w;
  for (size_t i = written_end; i < host.buffer.size(); ++i) EXPECT_EQ(host.buffer[i], 0xEE) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(HostPitch, BridgeStride, ::testing::ValuesIn(kStrideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Resolutions reach the host only when both are at least 72 dpi.
struct ResolutionCase {
  const char* name;
  int32_t x_dpi, y_dpi;
  bool passed_on;
};

const ResolutionCase kResolutionCases[] = {
    {"both_300", 300, 300, true}, {"exactly_72", 72, 72, true},  {"uneven_96_by_600", 96, 600, true},
    {"x_71", 71, 300, false},     {"y_71", 300, 71, false},     {"none_given", 0, 0, false},
};

class BridgeResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(BridgeResolution, FloorOf72) {
  const ResolutionCase& c = GetParam();
  const kit::Image picture = KitPicture(2, 2, c.x_dpi, c.y_dpi);
  TestImage host;
  ASSERT_TRUE(ImageToHost(&picture, host.Unknown(), nullptr));
  EXPECT_EQ(host.set_x_dpi, c.passed_on ? c.x_dpi : -1);
  EXPECT_EQ(host.set_y_dpi, c.passed_on ? c.y_dpi : -1);
}

INSTANTIATE_TEST_SUITE_P(KitResolution, BridgeResolution, ::testing::ValuesIn(kResolutionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The three failure places: each is error 6 of the bridge's unit, each with a line
// of its own; a status the host left is replaced and released, not leaked.
TEST(BridgeFailure, ThreePlacesEachWithItsOwnLine) {
  const kit::Image picture = KitPicture(2, 2);
  struct Case {
    const char* name;
    void (*arrange)(TestImage&);
    bool host_asked_to_allocate;  // and so may have left a status of its own
  };
  const Case cases[] = {
      {"no writing face", [](TestImage& t) { t.answer_writer = false; }, false},
      {"allocation refused", [](TestImage& t) { t.create_fails = true; }, true},
      {"no pixel buffer", [](TestImage& t) { t.no_bits = true; }, true},
  };
  std::vector<int32_t> lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostStatus host_status;
    TestImage host;
    host.status_to_leave = &host_status;
    c.arrange(host);
    IStatus* status = nullptr;
    EXPECT_FALSE(ImageToHost(&picture, host.Unknown(), &status));
    ASSERT_NE(status, nullptr);
    ASSERT_NE(status, &host_status);
    EXPECT_EQ(status->GetPluginError(), 6);
    ComPtr<IStatusEx> extended;
    ASSERT_EQ(status->QueryInterface(IID_IStatusEx, extended.PutVoid()), S_OK);
    EXPECT_EQ(std::u16string(extended->GetSourceFile()), u"PixBufCxImage2Vane");
    EXPECT_GT(extended->GetSourceLine(), 0);
    lines.push_back(extended->GetSourceLine());
    status->Release();
    EXPECT_EQ(host_status.refs, c.host_asked_to_allocate ? 0u : 1u) << "the host's own status is released";
    // Without a status out-pointer: the same failure, nothing created.
    TestImage quiet;
    c.arrange(quiet);
    EXPECT_FALSE(ImageToHost(&picture, quiet.Unknown(), nullptr));
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0], lines[1]);
  EXPECT_NE(lines[1], lines[2]);
  EXPECT_NE(lines[0], lines[2]);

  IStatus* status = nullptr;
  TestImage host;
  EXPECT_FALSE(ImageToHost(nullptr, host.Unknown(), &status));
  EXPECT_FALSE(ImageToHost(&picture, nullptr, &status));
  EXPECT_EQ(status, nullptr) << "missing arguments give no status";
}

// The fourth byte: 0 on the way to the host whatever the kit's alpha; on the way
// back it becomes the kit picture's alpha, 255 included.
TEST(BridgeFourthByte, ZeroToTheHostAlphaFromIt) {
  kit::Image picture = KitPicture(2, 1);
  picture.AlphaCreate(128);
  TestImage host;
  ASSERT_TRUE(ImageToHost(&picture, host.Unknown(), nullptr));
  EXPECT_EQ(host.Pixel(0, 0, host.stride) >> 24, 0u);
  EXPECT_EQ(host.Pixel(1, 0, host.stride) >> 24, 0u);

  const struct {
    uint8_t fourth[3];
  } kRows[] = {{{255, 255, 255}}, {{0, 0, 0}}, {{0, 127, 255}}};
  for (const auto& row : kRows) {
    TestImage source;
    ASSERT_TRUE(source.CreateImage(3, 1, 32, nullptr));
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = source.buffer.data() + 4 * x;
      p[0] = 1, p[1] = 2, p[2] = 3, p[3] = row.fourth[x];
    }
    kit::Image back;
    ASSERT_TRUE(ImageFromHost(&source, back));
    ASSERT_TRUE(back.HasAlpha());
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back.AlphaRow(0)[x], row.fourth[x]) << "pixel " << x;
    const kit::RgbQuad colour = back.GetPixelColor(2, 0);
    EXPECT_TRUE(colour.blue == 1 && colour.green == 2 && colour.red == 3);
  }
}

}  // namespace
}  // namespace picodex
