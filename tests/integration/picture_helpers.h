// Pictures, files and outside tools for the tests of reading, writing and filtering
// through the real plug-in.
#ifndef PICODEX_TESTS_INTEGRATION_PICTURE_HELPERS_H_
#define PICODEX_TESTS_INTEGRATION_PICTURE_HELPERS_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/host_image.h"
#include "host/plugin_manager.h"
#include "platform/win/unicode.h"
#include "plugin_fixture.h"
#include "writer_settings_fixture.h"

namespace picodex::testing {

namespace fs = std::filesystem;

// Component indices of the table a host sees.
inline constexpr int32_t kBmpReader = 0, kJpegWriter = 1, kGifWriter = 2, kBmpWriter = 3,
                         kTiffWriter = 4, kTargaWriter = 5, kPngWriter = 6, kGrayFilter = 7,
                         kPcxWriter = 8, kJpegReader = 9, kTiffReader = 13, kPngReader = 14, kGifReader = 17,
                         kEmbossFilter = 18, kEdgeFilter = 19, kJp2Writer = 21;
inline constexpr int32_t kReaderIndices[] = {0, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20};

// The host's manager, shared by the tests; components are initialised with it.
inline IPluginManager* Manager() {
  static ComPtr<host::HostPluginManager> manager = host::HostPluginManager::Create(0x0409);
  return manager.Get();
}

template <typename T>
ComPtr<T> Initialized(int32_t index, const Guid& iid) {
  ComPtr<IComponent> c = ComponentAt(index);
  if (c) c->Initialize(Manager(), 0);
  return Query<T>(c.Get(), iid);
}

// A temporary folder per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "picodex-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (fs::path(path_) / name).string(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::u16string U16(const std::string& s) { return win::Utf8ToUtf16(s); }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Pixel values as the host stores them: blue | green << 8 | red << 16 | fourth << 24.
inline constexpr uint32_t Bgrx(uint8_t r, uint8_t g, uint8_t b, uint8_t fourth = 0) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(fourth) << 24;
}

// A host image of w x h whose pixel (x, y from the top) is `pixel(x, y)`.
inline ComPtr<host::HostImage> MakeHostImage(int32_t w, int32_t h,
                                             const std::function<uint32_t(int32_t, int32_t)>& pixel) {
  ComPtr<host::HostImage> image = host::HostImage::Create();
  image->CreateImage(w, h, 32, nullptr);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) image->SetPixelAt(x, y, pixel(x, y));
  }
  return image;
}

// A smooth colour picture: every channel changes across it, without wrapping for
// pictures up to 64 x 48.
inline uint32_t Gradient(int32_t x, int32_t y) {
  return Bgrx(uint8_t(x * 3 + 10), uint8_t(y * 4 + 20), uint8_t((x + y) * 2 + 30));
}

// Reads `path` through reader `index`; null when CreateSource fails.
inline ComPtr<host::HostImage> ReadThrough(int32_t index, const std::string& path,
                                           IStatus** status = nullptr) {
  auto reader = Initialized<ISourceFactory>(index, IID_ISourceFactory);
  ComPtr<host::HostImage> image = host::HostImage::Create();
  if (!reader || !reader->CreateSource(U16(path).c_str(), static_cast<IImageWriter*>(image.Get()),
                                       nullptr, status)) {
    return {};
  }
  return image;
}

// Saves `image` through writer `index`; the saver's result.
inline bool SaveThrough(int32_t index, IImage* image, const std::string& path,
                        IStatus** status = nullptr) {
  auto factory = Initialized<IImageSaverFactory>(index, IID_IImageSaverFactory);
  ComPtr<IImageSaver> saver;
  if (!factory || !factory->CreateSaver(saver.Put(), nullptr)) return false;
  return saver->Save(U16(path).c_str(), image, status);
}

// A status's code, unit and line in one comparable string: "11 PngTargetItem 147".
inline std::string StatusText(IStatus* status) {
  if (!status) return "no status";
  auto ex = Query<IStatusEx>(status, IID_IStatusEx);
  return std::to_string(status->GetPluginError()) + " " +
         (ex ? win::Utf16ToUtf8(ex->GetSourceFile()) + " " + std::to_string(ex->GetSourceLine())
             : std::string("?"));
}

// The `picodex` command under test: $PICODEX_CLI, else the one in the build tree.
inline std::string Cli() {
  const char* env = std::getenv("PICODEX_CLI");
  return env && *env ? env : PICODEX_BINARY_DIR "/picodex";
}

// Runs a shell command; its standard output, and its exit status in `exit_code`.
inline std::string RunCommand(const std::string& command, int* exit_code = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int rc = pclose(pipe);
  if (exit_code) *exit_code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline bool HaveTool(const char* path) { return access(path, X_OK) == 0; }

#define PICODEX_REQUIRE_TOOL(path) \
  if (!HaveTool(path)) GTEST_SKIP() << path << " is not installed"

// Largest difference of any channel between two host images of the same size.
inline int MaxChannelDifference(host::HostImage& a, host::HostImage& b) {
  int worst = 0;
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      const uint32_t p = a.PixelAt(x, y), q = b.PixelAt(x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        worst = std::max(worst, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
      }
    }
  }
  return worst;
}

}  // namespace picodex::testing

#endif  // PICODEX_TESTS_INTEGRATION_PICTURE_HELPERS_H_
