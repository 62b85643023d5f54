// Drawing a window tree into pixels: headless rendering and PNG files.
#include <cairo.h>

#include <memory>

#include "platform/win/file_replacement.h"
#include "platform/win/ui/canvas.h"
#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"

namespace picodex::win {
using namespace ui_internal;
namespace {

// Paints a window and its children into a cairo image and hands back the pixels or writes them as
// a PNG file. RenderWindow sizes the picture, draws a frame unless the window is a child, and lets
// PaintTree send WM_PAINT from the parent down, each window clipped to the visible part of its
// parent. It then copies the pixels out and joins the problems the canvas noted with those
// CollectOverflow finds. RenderWindowToPng wraps that copy in a second surface and streams it to
// disk.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

constexpr COLORREF kCaptionFill = Rgb(255, 255, 255);
constexpr COLORREF kFrame = Rgb(100, 100, 100);

// Children paint after their parent and in reverse window order, so the first
// child ends on top, as on the platform.
void PaintTree(HWND hwnd, Canvas& canvas, int origin_x, int origin_y, const RECT& parent_clip) {
  RECT client;
  GetClientRect(hwnd, &client);
  // `parent_clip` is in canvas coordinates, so taking off the origin brings it into this window's
  // own. A window 100 wide at x 50 under a clip ending at 120 gets min(100, 120 - 50) = 70 as its
  // right edge.
  const RECT clip = {std::max(client.left, parent_clip.left - origin_x), std::max(client.top, parent_clip.top - origin_y),
                     std::min(client.right, parent_clip.right - origin_x), std::min(client.bottom, parent_clip.bottom - origin_y)};
  // Nothing below an empty clip can show, so the whole branch is left out.
  if (clip.Width() <= 0 || clip.Height() <= 0) return;
  canvas.BeginWindow(hwnd, origin_x, origin_y, clip);
  SendMessage(hwnd, WM_PAINT, reinterpret_cast<WPARAM>(&canvas), 0);
  canvas.EndWindow();
  std::vector<HWND> children;
  for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
  // Back to canvas coordinates, the form the children expect their parent's clip in.
  const RECT own_clip = {origin_x + clip.left, origin_y + clip.top, origin_x + clip.right, origin_y + clip.bottom};
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!(StyleOf(*it) & WS_VISIBLE)) continue;
    RECT r;
    // The rectangle is used as relative to the parent's client area, hence the origin added below.
    GetWindowRect(*it, &r);
    PaintTree(*it, canvas, origin_x + r.left, origin_y + r.top, own_clip);
  }
}

void PaintFrame(HWND top, Canvas& canvas, int width, int height) {
  canvas.BeginWindow(top, 0, 0, {0, 0, width, height});
  canvas.FillRect({0, 0, width, height}, kCaptionFill);
  canvas.FrameRect({0, 0, width, height}, kFrame);
  LogFont font = GetWindowFont(top);
  canvas.SelectFont(font);
  canvas.SetTextColor(Rgb(0, 0, 0));
  // The text ends 28 pixels before the right edge to leave room for the close box: at width 200 it
  // stops at 172 and the cross runs from 182 to 190.
  RECT caption = {8, kFrameWidth, width - 28, kFrameWidth + kCaptionHeight};
  canvas.DrawText(GetWindowText(top), &caption, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  // The close box.
  const int cx = width - 14, cy = kFrameWidth + kCaptionHeight / 2;
  canvas.Line(cx - 4, cy - 4, cx + 4, cy + 4, Rgb(0, 0, 0));
  canvas.Line(cx - 4, cy + 4, cx + 4, cy - 4, Rgb(0, 0, 0));
  canvas.EndWindow();
}

void CollectOverflow(HWND hwnd, std::vector<RenderProblem>& problems) {
  RECT parent;
  GetClientRect(hwnd, &parent);
  for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!(StyleOf(c) & WS_VISIBLE)) continue;
    RECT r;
    GetWindowRect(c, &r);
    // Compares positions with the direct parent only. In a parent 200 wide, a right edge of 200
    // fits and 201 is reported.
    if (r.left < 0 || r.top < 0 || r.right > parent.right || r.bottom > parent.bottom) {
      problems.push_back({c, "clipped", GetWindowText(c)});
    }
    CollectOverflow(c, problems);
  }
}

}  // namespace

void PaintWindowTree(HWND top, Canvas& canvas) {
  RECT client;
  GetClientRect(top, &client);
  PaintTree(top, canvas, 0, 0, client);
}

RenderedWindow RenderWindow(HWND top) {
  RenderedWindow out;
  RECT client;
  // Empty `argb` is the sign of failure that RenderWindowToPng checks.
  if (!GetClientRect(top, &client)) return out;
  const bool framed = !(StyleOf(top) & WS_CHILD);
  out.client_left = framed ? kFrameWidth : 0;
  out.client_top = framed ? kFrameWidth + kCaptionHeight : 0;
  out.width = client.Width() + (framed ? 2 * kFrameWidth : 0);
  // `client_top` already holds the upper frame and the caption, so only the lower frame is added.
  out.height = client.Height() + out.client_top + (framed ? kFrameWidth : 0);
  if (out.width <= 0 || out.height <= 0) return out;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out.width, out.height));
  std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
  Canvas canvas(cr.get());
  // The frame must come first: it fills the whole picture, client area included, and the window
  // tree is painted over it.
  if (framed) PaintFrame(top, canvas, out.width, out.height);
  RECT whole = {out.client_left, out.client_top, out.client_left + client.Width(), out.client_top + client.Height()};
  PaintTree(top, canvas, out.client_left, out.client_top, whole);
  // Cairo requires a flush before the pixels are read directly, or pending drawing could be
  // missed.
  cairo_surface_flush(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  out.argb.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    // Cairo's rows may be padded, so each is found by the stride and copied alone, leaving `argb`
    // without gaps. ARGB32 pixels are 32-bit words in native byte order.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    std::copy(row, row + out.width, out.argb.begin() + static_cast<ptrdiff_t>(y) * out.width);
  }
  for (const Canvas::Problem& p : canvas.problems()) out.problems.push_back({p.window, p.what, p.text});
  CollectOverflow(top, out.problems);
  return out;
}

bool RenderWindowToPng(HWND top, const std::string& path, std::vector<RenderProblem>* problems) {
  RenderedWindow rendered = RenderWindow(top);
  if (rendered.argb.empty()) return false;
  // Replaces the caller's list, and does so even if writing the file fails later.
  if (problems) *problems = rendered.problems;
  // The surface borrows the pixels of `rendered` without copying them, so `rendered` has to
  // outlive it.
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(rendered.argb.data()), CAIRO_FORMAT_ARGB32, rendered.width, rendered.height,
      rendered.width * 4));
  // Written like any other picture beside a user's files: whole, or not at all.
  FileReplacement file;
  if (!file.Begin(path)) return false;
  const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<FileReplacement*>(closure);
    return out->Write({data, length}) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  };
  // Commit is reached only after the whole stream was written.
  return cairo_surface_write_to_png_stream(surface.get(), write, &file) == CAIRO_STATUS_SUCCESS &&
         file.Commit();
}

}  // namespace picodex::win
