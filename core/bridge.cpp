#include "core/bridge.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/status.h"
#include "picodex/com_ptr.h"
#include "platform/kit/kit.h"
#include "platform/kit/parallel.h"
#include "platform/kit/pixel_rows.h"

namespace picodex {
namespace {

// Failure places of ImageToHost, reported with the bridge's unit.
constexpr int32_t kLineNoImageWriter = 58;
constexpr int32_t kLineCreateImage = 66;
constexpr int32_t kLineNoBits = 73;

// Host resolutions below this are not passed on (the host keeps its own).
constexpr int32_t kMinHostDpi = 72;

// Zeroes the pixels of every row (not the bytes past them, which are the host's).
void ClearRows(const kit::BgrxRows& rows) {
  if (rows.bits == nullptr || rows.pitch < size_t(rows.width) * 4) return;
  for (uint32_t r = 0; r < rows.height; ++r) std::memset(rows.bits + r * rows.pitch, 0, size_t(rows.width) * 4);
}

// The resolution step of ImageToHost.
void ResolutionToHost(IImageWriter* writer, int32_t x_dpi, int32_t y_dpi) {
  if (x_dpi >= kMinHostDpi && y_dpi >= kMinHostDpi) writer->SetResolution(x_dpi, y_dpi);
}

}  // namespace

bool NewHostRows(IUnknown* host_image, uint32_t width, uint32_t height, kit::BgrxRows& rows,
                 IStatus** status, ComPtr<IImageWriter>* writer_out) {
  ComPtr<IImageWriter> writer;
  if (host_image->QueryInterface(IID_IImageWriter, writer.PutVoid()) != S_OK || !writer) {
    return Fail(status, kPluginErrorHostImage, kBridgeUnit, kLineNoImageWriter);
  }
  // The host may leave a status of its own; ours replaces it, so it is released here
  // rather than leaked.
  IStatus* host_status = nullptr;
  if (!writer->CreateImage(static_cast<int32_t>(width), static_cast<int32_t>(height), 32,
                           status ? &host_status : nullptr)) {
    if (host_status) host_status->Release();
    return Fail(status, kPluginErrorHostImage, kBridgeUnit, kLineCreateImage);
  }
  if (host_status) host_status->Release();
  uint8_t* bits = writer->GetBits();
  if (!bits) return Fail(status, kPluginErrorHostImage, kBridgeUnit, kLineNoBits);
  // The pitch is rounded down: a host that reports a ragged stride gets packed rows.
  rows = {bits, width, height, static_cast<size_t>(writer->GetStride(0)) & ~size_t{3}};
  if (writer_out) *writer_out = std::move(writer);
  return true;
}

void PixelsToHost(const kit::Image& image, const kit::BgrxRows& rows) {
  kit::ForEachBand(image.Height(), kit::MinRowsPerBand(image.Width()), [&](const kit::Band& band) {
    for (uint32_t r = band.begin; r < band.end; ++r) {
      kit::ExpandBgrRow(image.Row(r), rows.bits + r * rows.pitch, image.Width());
    }
  });
}

bool ImageToHost(const kit::Image* image, IUnknown* host_image, IStatus** status) {
  if (!image || !host_image) return false;
  kit::BgrxRows rows;
  ComPtr<IImageWriter> writer;
  if (!NewHostRows(host_image, image->Width(), image->Height(), rows, status, &writer)) return false;
  if (image->Bpp() == 24 && image->IsValid()) PixelsToHost(*image, rows);
  ResolutionToHost(writer.Get(), image->XDpi(), image->YDpi());
  return true;
}

bool HostRows(IImage* host_image, kit::BgrxRows& rows) {
  if (!host_image) return false;
  int32_t w = 0, h = 0;
  host_image->GetSize(&w, &h);
  uint8_t* bits = host_image->GetBits();
  if (!bits || w <= 0 || h <= 0) return false;
  const int32_t stride = host_image->GetStride(0);
  // A pitch shorter than a row would read pixels twice or past the buffer.
  if (stride < 0 || int64_t{stride} < int64_t{w} * 4) return false;
  rows = {bits, static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<size_t>(stride)};
  return true;
}

bool ImageFromHost(IImage* host_image, kit::Image& image, HostAlpha alpha) {
  kit::BgrxRows rows;
  if (!HostRows(host_image, rows)) return false;
  return kit::CreateFromArray(image, rows.bits, rows.width, rows.height, 32,
                              static_cast<uint32_t>(rows.pitch), false,
                              alpha == HostAlpha::kKeep ? kit::FourthByte::kAlpha
                                                        : kit::FourthByte::kIgnored);
}

bool JpegFileToHost(const char16_t* file_name, IImageWriter* writer, std::string& damage) {
  if (!file_name || !writer) return false;
  kit::BgrxRows given;
  const auto host_rows = [writer, &given](uint32_t width, uint32_t height) -> kit::BgrxRows {
    if (width > uint32_t{INT32_MAX} || height > uint32_t{INT32_MAX}) return {};
    if (!writer->CreateImage(static_cast<int32_t>(width), static_cast<int32_t>(height), 32, nullptr)) {
      return {};
    }
    const int32_t stride = writer->GetStride(0);
    if (stride < 0) return {};
    // The pitch is rounded down as ImageToHost rounds it.
    given = {writer->GetBits(), width, height, static_cast<size_t>(stride) & ~size_t{3}};
    return given;
  };
  kit::RowsLoad found;
  if (!kit::LoadJpegIntoRows(file_name, host_rows, found)) {
    // The decoder may have stopped part-way through the host's rows, or filled them
    // with the grey of a file that holds no image data: they are blanked again, as the
    // host gave them, so that the host never keeps part of a picture from a read that
    // failed. (The usual way the caller takes next makes its buffer afresh.)
    ClearRows(given);
    return false;
  }
  ResolutionToHost(writer, found.x_dpi, found.y_dpi);
  damage = std::move(found.damage);
  return true;
}

}  // namespace picodex
