// The three filters through the real plug-in: progress, results, and the status of
// every failure, with small host doubles that refuse on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <utility>
#include <vector>

#include "host/progress.h"
#include "host_doubles.h"
#include "picture_helpers.h"

namespace picodex::testing {
namespace {

struct FilterRow {
  const char* name;
  int32_t index;
  const char* factory_unit;
  int32_t create_line;
  const char* filter_unit;
  int32_t null_result_line, new_image_line, no_writer_line, buffer_line;
  const char* caption;
};

const FilterRow kFilters[] = {
    {"Emboss", kEmbossFilter, "EmbossFactory", 115, "EmbossFilter", 92, 135, 139, 142, "Embossing"},
    {"Edges", kEdgeFilter, "EdgeFactory", 116, "EdgeFilter", 92, 135, 139, 142, "Find edges"},
    {"GrayScale", kGrayFilter, "GrayScaleFactory", 115, "GrayScaleFilter", 91, 133, 137, 140,
     "Converting to gray scale"},
};

// --- host doubles ----------------------------------------------------------------------

// A plug-in manager that hands out `image` (or refuses when it is null).
class DoubleManager final : public StackObject<IPluginManager> {
 public:
  explicit DoubleManager(IImage* image) : image_(image) {}
  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override { return Offer(iid, object); }
  int32_t PICODEX_STDCALL HostSlot3() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot4() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot5() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot6() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot7() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot8() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot9() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot10() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot11() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot12() override { return 0; }
  bool PICODEX_STDCALL CreateImage(IImage** image, IImage*) override {
    if (!image_) return false;
    image_->AddRef();
    *image = image_;
    return true;
  }
  bool PICODEX_STDCALL CreateMetaData(IMetaDataWriter**) override { return false; }

 private:
  IImage* image_;
};

// --- helpers ---------------------------------------------------------------------------

ComPtr<IFilter> MakeFilter(int32_t index, IImage* image, IPluginManager* manager) {
  ComPtr<IComponent> c = ComponentAt(index);
  c->Initialize(manager, 0);
  auto factory = Query<IFilterFactory>(c.Get(), IID_IFilterFactory);
  ComPtr<IFilter> filter;
  factory->CreateFilter(image, filter.Put(), nullptr);
  c->Initialize(Manager(), 0);  // the factory goes back to the shared host
  return filter;
}

// Pixel at buffer row `row` (row 0 is the first row of the host buffer).
uint32_t BufferPixel(host::HostImage& image, int32_t x, int32_t row) {
  return image.PixelAt(x, image.Height() - 1 - row);
}

ComPtr<host::HostImage> RunFilter(int32_t index, host::HostImage& source) {
  ComPtr<IFilter> filter = MakeFilter(index, &source, Manager());
  IImage* result = nullptr;
  if (!filter || !filter->Apply(nullptr, &result, nullptr, nullptr)) return {};
  ComPtr<host::HostImage> out;
  out.Attach(static_cast<host::HostImage*>(static_cast<IImageWriter*>(result)));
  return out;
}

void PrintTo(const FilterRow& f, std::ostream* os) { *os << f.name; }

class EveryFilter : public ::testing::TestWithParam<FilterRow> {};

TEST_P(EveryFilter, ProgressInOrderAndAFreshImageEachRun) {
  const FilterRow& f = GetParam();
  ComPtr<host::HostImage> source = MakeHostImage(9, 7, Gradient);
  const std::vector<uint8_t> before(source->GetBits(), source->GetBits() + 9 * 7 * 4);
  ComPtr<IFilter> filter = MakeFilter(f.index, source.Get(), Manager());
  ASSERT_TRUE(filter);
  EXPECT_FALSE(filter->HasDialog());
  EXPECT_FALSE(filter->ShowDialog(nullptr));

  host::TerminalProgress progress(nullptr);
  IImage* first = nullptr;
  IImage* second = nullptr;
  ASSERT_TRUE(filter->Apply(nullptr, &first, &progress, nullptr));
  const std::vector<std::string> expected = {"text:" + std::string(f.caption), "step:1/5", "step:2/5",
                                             "step:3/5", "step:4/5", "finish:1"};
  EXPECT_EQ(progress.Calls(), expected);
  // No progress object: the run is the same without it.
  ASSERT_TRUE(filter->Apply(source.Get(), &second, nullptr, nullptr));
  ASSERT_NE(first, second);
  int32_t w = 0, h = 0;
  first->GetSize(&w, &h);
  EXPECT_EQ(w, 9);
  EXPECT_EQ(h, 7);
  EXPECT_EQ(0, std::memcmp(first->GetBits(), second->GetBits(), 9 * 7 * 4));
  EXPECT_EQ(before, std::vector<uint8_t>(source->GetBits(), source->GetBits() + 9 * 7 * 4));
  first->Release();
  second->Release();
}

TEST_P(EveryFilter, StatusPlaces) {
  const FilterRow& f = GetParam();
  auto unit = [](const char* u, int32_t line, int code) {
    return std::to_string(code) + " " + u + " " + std::to_string(line);
  };
  auto factory = Initialized<IFilterFactory>(f.index, IID_IFilterFactory);
  ComPtr<host::HostImage> source = MakeHostImage(4, 4, Gradient);

  IStatus* status = nullptr;
  IFilter* untouched = reinterpret_cast<IFilter*>(0x1);
  EXPECT_FALSE(factory->CreateFilter(nullptr, &untouched, &status));
  EXPECT_EQ(untouched, reinterpret_cast<IFilter*>(0x1));
  EXPECT_EQ(StatusText(status), unit(f.factory_unit, f.create_line, 5));
  if (status) status->Release();
  EXPECT_FALSE(factory->CreateFilter(source.Get(), nullptr, nullptr));

  // Null result: nothing runs, the progress object stays untouched.
  ComPtr<IFilter> filter = MakeFilter(f.index, source.Get(), Manager());
  host::TerminalProgress progress(nullptr);
  status = nullptr;
  EXPECT_FALSE(filter->Apply(nullptr, nullptr, &progress, &status));
  EXPECT_EQ(StatusText(status), unit(f.filter_unit, f.null_result_line, 5));
  if (status) status->Release();
  EXPECT_TRUE(progress.Calls().empty());

  ReadOnlyImage read_only;
  NoMemoryImage no_memory;
  DoubleManager refuses(nullptr), gives_read_only(&read_only), gives_no_memory(&no_memory);
  struct Case {
    const char* what;
    IPluginManager* manager;
    int32_t line;
  };
  const Case cases[] = {
      {"no plug-in manager", nullptr, f.new_image_line},
      {"manager makes no image", &refuses, f.new_image_line},
      {"image without IImageWriter", &gives_read_only, f.no_writer_line},
      {"buffer not created", &gives_no_memory, f.buffer_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IFilter> doomed = MakeFilter(f.index, source.Get(), c.manager);
    ASSERT_TRUE(doomed);
    IImage* result = reinterpret_cast<IImage*>(0x1);
    status = nullptr;
    EXPECT_FALSE(doomed->Apply(nullptr, &result, nullptr, &status));
    EXPECT_EQ(result, reinterpret_cast<IImage*>(0x1));
    EXPECT_EQ(StatusText(status), unit(f.filter_unit, c.line, 6));
    if (status) status->Release();
  }
  // Every reference the failed runs took on the host's objects was given back.
  EXPECT_EQ(read_only.refs(), 1u);
  EXPECT_EQ(no_memory.refs(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Filters, EveryFilter, ::testing::ValuesIn(kFilters),
                         [](const auto& info) { return std::string(info.param.name); });

// --- results ---------------------------------------------------------------------------

TEST(Emboss, UniformPictureGivesMidGreyWithLitAndShadedBorders) {
  constexpr int32_t w = 6, h = 5, v = 50;
  ComPtr<host::HostImage> source = MakeHostImage(w, h, [](int32_t, int32_t) { return Bgrx(v, v, v); });
  ComPtr<host::HostImage> out = RunFilter(kEmbossFilter, *source.Get());
  ASSERT_TRUE(out);
  auto expected = [&](int32_t x, int32_t row) {
    // Each channel is P(x-1, row+1) - P(x+1, row-1) + 127; outside pixels count 0.
    const int plus = (x - 1 >= 0 && row + 1 < h) ? v : 0;
    const int minus = (x + 1 < w && row - 1 >= 0) ? v : 0;
    const uint8_t c = uint8_t(std::clamp(plus - minus + 127, 0, 255));
    return Bgrx(c, c, c);
  };
  for (int32_t row = 0; row < h; ++row) {
    for (int32_t x = 0; x < w; ++x) ASSERT_EQ(BufferPixel(*out.Get(), x, row), expected(x, row)) << x << "," << row;
  }
  EXPECT_EQ(BufferPixel(*out.Get(), 2, 2), Bgrx(127, 127, 127));
  EXPECT_EQ(BufferPixel(*out.Get(), 2, 0), Bgrx(177, 177, 177));  // first row
  EXPECT_EQ(BufferPixel(*out.Get(), 0, 2), Bgrx(77, 77, 77));     // first column
  EXPECT_EQ(BufferPixel(*out.Get(), 0, 0), Bgrx(127, 127, 127));
}

TEST(FindEdges, FlatAreasTurnWhiteAndALonePixelStaysDark) {
  constexpr int32_t w = 7, h = 7;
  ComPtr<host::HostImage> source = MakeHostImage(w, h, [](int32_t x, int32_t y) {
    return (x == 3 && y == 3) ? Bgrx(0, 0, 0) : Bgrx(255, 255, 255);
  });
  ComPtr<host::HostImage> out = RunFilter(kEdgeFilter, *source.Get());
  ASSERT_TRUE(out);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t want = (x == 3 && y == 3) ? Bgrx(0, 0, 0) : Bgrx(255, 255, 255);
      ASSERT_EQ(out->PixelAt(x, y), want) << x << "," << y;
    }
  }
}

TEST(GrayScale, WeightsAndAZeroFourthByte) {
  ComPtr<host::HostImage> source = MakeHostImage(3, 2, [](int32_t x, int32_t y) {
    const uint32_t colours[] = {Bgrx(255, 0, 0, 0xFF), Bgrx(255, 255, 255, 0x80), Bgrx(0, 0, 255),
                                Bgrx(0, 255, 0), Bgrx(10, 20, 30, 7), Bgrx(0, 0, 0)};
    return colours[y * 3 + x];
  });
  ComPtr<host::HostImage> out = RunFilter(kGrayFilter, *source.Get());
  ASSERT_TRUE(out);
  auto grey = [](int r, int g, int b) {
    const uint8_t l = uint8_t((306 * r + 601 * g + 117 * b) >> 10);
    return Bgrx(l, l, l, 0);
  };
  EXPECT_EQ(out->PixelAt(0, 0), grey(255, 0, 0));
  EXPECT_EQ(out->PixelAt(0, 0), Bgrx(76, 76, 76));
  EXPECT_EQ(out->PixelAt(1, 0), Bgrx(255, 255, 255));
  EXPECT_EQ(out->PixelAt(2, 0), grey(0, 0, 255));
  EXPECT_EQ(out->PixelAt(0, 1), grey(0, 255, 0));
  EXPECT_EQ(out->PixelAt(1, 1), grey(10, 20, 30));
  EXPECT_EQ(out->PixelAt(2, 1), Bgrx(0, 0, 0));
}

// --- banded runs -----------------------------------------------------------------------

// The filters by their definitions, pixel by pixel on the host's buffer rows (stored
// row r is buffer row r): a 3x3 kernel over the neighbours inside the picture, the
// weights present scaling the sum at the borders (see kit::Filter), or the grey level.
struct Definition {
  int32_t index;
  std::array<int32_t, 9> kernel;  // empty for grey
  int32_t factor, offset;
};

const Definition kDefinitions[] = {
    {kEmbossFilter, {0, 0, -1, 0, 0, 0, 1, 0, 0}, 0, 127},
    {kEdgeFilter, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, -1, 255},
    {kGrayFilter, {}, 0, 0},
};

uint32_t DefinedPixel(const Definition& d, host::HostImage& src, int32_t x, int32_t row) {
  const uint32_t here = BufferPixel(src, x, row);
  auto channel = [](uint32_t pixel, int c) { return int32_t((pixel >> (8 * c)) & 0xFF); };
  if (d.index == kGrayFilter) {
    const auto l = uint8_t((306 * channel(here, 2) + 601 * channel(here, 1) + 117 * channel(here, 0)) >> 10);
    return Bgrx(l, l, l);
  }
  int32_t out[3];
  for (int c = 0; c < 3; ++c) {
    int32_t sum = 0, present = 0, total = 0;
    for (int32_t r = 0; r < 3; ++r) {
      for (int32_t q = 0; q < 3; ++q) {
        const int32_t weight = d.kernel[size_t(r * 3 + q)];
        total += weight;
        const int32_t sx = x + q - 1, sy = row + r - 1;
        if (sx < 0 || sy < 0 || sx >= src.Width() || sy >= src.Height()) continue;
        sum += weight * channel(BufferPixel(src, sx, sy), c);
        present += weight;
      }
    }
    int32_t v;
    if (d.factor == 0 || present == 0) v = sum + d.offset;
    else if (present == total) v = sum / d.factor + d.offset;
    else v = (sum * total) / (present * d.factor) + d.offset;
    out[c] = std::clamp(v, 0, 255);
  }
  return Bgrx(uint8_t(out[2]), uint8_t(out[1]), uint8_t(out[0]));
}

// Sets PICODEX_THREADS for the life of the object (the plug-in reads it on every run).
class ThreadLimit {
 public:
  explicit ThreadLimit(const char* value) { setenv("PICODEX_THREADS", value, 1); }
  ~ThreadLimit() { unsetenv("PICODEX_THREADS"); }
};

// One pixel, one row, one column, and a picture the plug-in cuts into two bands of
// unequal heights on two threads (its rows at the picture's edges and on either side
// of the cut are checked; the kit's tests compare whole banded pictures); every
// fourth byte of the source set, none of the result's; the new image keeps the
// source's resolution.
TEST(FilterBands, GiveThePixelsOfTheDefinition) {
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {1031, 517}};
  for (const auto& [w, h] : sizes) {
    ComPtr<host::HostImage> source = MakeHostImage(w, h, [](int32_t x, int32_t y) {
      const uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
      return Bgrx(uint8_t(v >> 3), uint8_t(v >> 11), uint8_t(v >> 19), uint8_t(v | 1));
    });
    source->SetResolution(300, 150);
    std::vector<int32_t> rows;
    for (int32_t row = 0; row < h; ++row) {
      if (h < 100 || row < 2 || row >= h - 2 || std::abs(row - h / 2) <= 2) rows.push_back(row);
    }
    for (const Definition& d : kDefinitions) {
      std::vector<uint8_t> first_run;
      for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(::testing::Message() << "filter " << d.index << ", " << w << "x" << h << ", threads " << threads);
        const ThreadLimit limit(threads);
        ComPtr<host::HostImage> out = RunFilter(d.index, *source.Get());
        ASSERT_TRUE(out);
        ASSERT_EQ(out->Width(), w);
        ASSERT_EQ(out->Height(), h);
        int32_t x_dpi = 0, y_dpi = 0;
        EXPECT_TRUE(out->GetResolution(&x_dpi, &y_dpi));
        EXPECT_EQ(x_dpi, 300);
        EXPECT_EQ(y_dpi, 150);
        for (const int32_t row : rows) {
          for (int32_t x = 0; x < w; ++x) {
            ASSERT_EQ(BufferPixel(*out.Get(), x, row), DefinedPixel(d, *source.Get(), x, row)) << x << "," << row;
          }
        }
        const std::vector<uint8_t> bytes(out->GetBits(), out->GetBits() + size_t(w) * h * 4);
        if (first_run.empty()) {
          first_run = bytes;
        } else {
          EXPECT_TRUE(bytes == first_run);
        }
      }
    }
  }
}

// A host that hands back the source itself as the new image: making the new buffer
// replaces the one the filter would read, which it must not read afterwards.
TEST_P(EveryFilter, SourceHandedBackAsTheNewImage) {
  const FilterRow& f = GetParam();
  ComPtr<host::HostImage> source = MakeHostImage(5, 4, Gradient);
  DoubleManager gives_source(source.Get());
  ComPtr<IFilter> filter = MakeFilter(f.index, source.Get(), &gives_source);
  IImage* result = nullptr;
  ASSERT_TRUE(filter->Apply(nullptr, &result, nullptr, nullptr));
  EXPECT_EQ(result, static_cast<IImage*>(static_cast<IImageWriter*>(source.Get())));
  EXPECT_EQ(source->Width(), 5);
  EXPECT_EQ(source->Height(), 4);
  result->Release();
}

}  // namespace
}  // namespace picodex::testing
