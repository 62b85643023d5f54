// The calls between the code that loads a lazy module (the plug-in, or the program)
// and the module. The dialogs' drawing, the metafile player and the camera raw and
// MNG decoders, and the TIFF and JPEG 2000 codecs need libraries (cairo with X11,
// fontconfig, FreeType, HarfBuzz and ICU; LibRaw; libmng; libtiff with its six
// compression libraries; OpenJPEG) that a plain conversion never uses, so they live in
// modules of their own, opened with dlopen on first use, and the libraries are
// mapped only then.
//
// The tables are plain function pointers in both directions: the module calls back
// into its loader for the state that must exist once per process (the window tree,
// files being replaced, picture memory), and the loader calls the module through
// the table the module hands back. Both sides come from one build; the version and
// the table sizes catch a module left over from another.
#ifndef PICODEX_PLATFORM_LAZY_MODULE_ABI_H_
#define PICODEX_PLATFORM_LAZY_MODULE_ABI_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/kit/image.h"
#include "platform/kit/kit.h"
#include "platform/kit/picture_header.h"
#include "platform/kit/parallel.h"
#include "platform/win/file_replacement.h"
#include "platform/win/ui/canvas.h"
#include "platform/win/ui/fonts.h"
#include "platform/win/ui/ui.h"

namespace picodex::lazy {

// Raised whenever a table below changes shape.
inline constexpr uint32_t kModuleAbiVersion = 5;

// Every module exports this one C function (ModuleEntryFn).
inline constexpr const char* kModuleEntrySymbol = "PicodexModuleEntry";

struct TableHeader {
  uint32_t abi_version = kModuleAbiVersion;
  uint32_t size = 0;  // sizeof the whole table
};

// What a module calls back in its loader.
struct CoreCalls {
  TableHeader header{kModuleAbiVersion, sizeof(CoreCalls)};
  // The window tree.
  win::HWND (*get_window)(win::HWND hwnd, win::UINT relation);
  bool (*get_client_rect)(win::HWND hwnd, win::RECT* rect);
  bool (*get_window_rect)(win::HWND hwnd, win::RECT* rect);
  std::u16string (*get_window_text)(win::HWND hwnd);
  win::LogFont (*get_window_font)(win::HWND hwnd);
  uint32_t (*style_of)(win::HWND hwnd);
  win::LRESULT (*send_message)(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
  bool (*is_window)(win::HWND hwnd);
  bool (*is_dialog_ended)(win::HWND dialog, intptr_t* result);
  int (*pump_posted_messages)();
  int (*fire_due_timers)(uint32_t elapsed_ms);
  std::optional<uint32_t> (*next_timer_due)();
  win::HCURSOR (*load_cursor)(uintptr_t id);
  win::HCURSOR (*get_cursor)();
  void (*send_mouse)(win::HWND top, win::UINT msg, win::POINT client_point);
  void (*send_key)(win::HWND top, win::UINT vk, bool shift, bool alt);
  void (*send_char)(win::HWND top, char16_t ch, bool alt);
  std::string (*utf16_to_utf8)(std::u16string_view utf16);
  // Files written beside a user's files (removed on interrupt by the loader's handler).
  bool (*file_replacement_begin)(win::FileReplacement* file, const std::string& target, const std::string& prefix);
  bool (*file_replacement_write)(win::FileReplacement* file, std::span<const uint8_t> bytes);
  bool (*file_replacement_commit)(win::FileReplacement* file);
  void (*file_replacement_abandon)(win::FileReplacement* file);
  // Picture memory, under the loader's limits and out-of-memory accounting.
  bool (*image_create)(kit::Image* image, uint32_t width, uint32_t height, uint32_t bpp,
                       const kit::DecodeLimits& limits);
  void (*image_alpha_create)(kit::Image* image, uint8_t initial);
  void (*image_destroy)(kit::Image* image);
  void (*image_note_damage)(kit::Image* image, std::string_view text);
  kit::RgbQuad (*image_get_pixel_color)(const kit::Image* image, uint32_t x, uint32_t stored_row);
  // The process's worker threads.
  unsigned (*thread_limit)();
  std::vector<kit::Band> (*plan_bands)(uint32_t count, uint32_t min_per_band);
  void (*run_bands)(std::span<const kit::Band> bands, const std::function<void(const kit::Band&)>& work);
};

// The dialog module: drawing, fonts and text, headless rendering and the X11 display.
struct UiCalls {
  TableHeader header{kModuleAbiVersion, sizeof(UiCalls)};
  void (*canvas_begin_window)(win::Canvas* canvas, win::HWND hwnd, int origin_x, int origin_y,
                              const win::RECT& clip_in_client);
  void (*canvas_end_window)(win::Canvas* canvas);
  void (*canvas_fill_rect)(win::Canvas* canvas, const win::RECT& rect, win::COLORREF colour);
  void (*canvas_frame_rect)(win::Canvas* canvas, const win::RECT& rect, win::COLORREF colour);
  void (*canvas_line)(win::Canvas* canvas, int x0, int y0, int x1, int y1, win::COLORREF colour);
  void (*canvas_focus_rect)(win::Canvas* canvas, const win::RECT& rect);
  void (*canvas_fill_ellipse)(win::Canvas* canvas, const win::RECT& rect, win::COLORREF colour);
  void (*canvas_frame_ellipse)(win::Canvas* canvas, const win::RECT& rect, win::COLORREF colour);
  void (*canvas_fill_polygon)(win::Canvas* canvas, const std::vector<win::POINT>& points, win::COLORREF colour);
  void (*canvas_select_font)(win::Canvas* canvas, const win::LogFont& font);
  win::TextMetrics (*canvas_get_text_metrics)(win::Canvas* canvas);
  win::SIZE (*canvas_get_text_extent)(win::Canvas* canvas, std::u16string_view text);
  void (*canvas_text_out)(win::Canvas* canvas, int x, int y, std::u16string_view text);
  int (*canvas_draw_text)(win::Canvas* canvas, std::u16string_view text, win::RECT* rect, win::UINT flags);
  win::RECT (*canvas_text_bounds)(win::Canvas* canvas, std::u16string_view label, const win::RECT& rect,
                                  win::UINT flags);
  win::MnemonicText (*strip_mnemonic)(std::u16string_view label);
  win::fonts::ShapedText (*shape)(const win::LogFont& font, std::u16string_view text);
  win::fonts::Metrics (*latin_metrics)(const win::LogFont& font);
  win::SIZE (*measure_text)(const win::LogFont& font, std::u16string_view text);
  win::SIZE (*measure_wrapped_text)(const win::LogFont& font, std::u16string_view text, int max_width);
  win::RenderedWindow (*render_window)(win::HWND top);
  bool (*render_window_to_png)(win::HWND top, const std::string& path, std::vector<win::RenderProblem>* problems);
  void (*paint_window_tree)(win::HWND top, win::Canvas& canvas);
  bool (*run_on_x11)(win::HWND dialog, const std::string& display_name);
  void (*message_beep)(win::UINT type);
  uint32_t (*message_beep_count)();
};

// A decoder module. `last_error` carries the thread's last system error out of the
// module (ENOMEM tells a picture that did not fit from data the decoder refused).
struct DecoderCalls {
  TableHeader header{kModuleAbiVersion, sizeof(DecoderCalls)};
  bool (*decode)(std::span<const uint8_t> data, kit::Image& out, const kit::DecodeLimits& limits, int* last_error);
};

// A codec module (TIFF, JPEG 2000): its decoder and its encoder, which also carries
// the thread's last error out. `encode_to` is EncodeJp2To and `encode_from_rows_to`
// EncodeJp2FromRowsTo (JPEG 2000 only).
struct CodecCalls {
  TableHeader header{kModuleAbiVersion, sizeof(CodecCalls)};
  DecoderCalls decoder;
  bool (*encode)(const kit::Image& image, std::vector<uint8_t>& out, std::string& error, int* last_error);
  bool (*encode_to)(const kit::Image& image, kit::OffsetSink& out, std::string& error,
                    uint64_t max_single_tile_pixels, uint32_t tile_side, int* last_error) = nullptr;
  bool (*encode_from_rows_to)(const kit::BgrxRows& rows, const kit::Image& settings, kit::OffsetSink& out,
                              std::string& error, uint64_t max_single_tile_pixels, uint32_t tile_side,
                              int* last_error) = nullptr;
};

// The metafile module also reads a metafile's picture size without playing it.
struct MetafileCalls {
  TableHeader header{kModuleAbiVersion, sizeof(MetafileCalls)};
  DecoderCalls decoder;
  bool (*probe)(std::span<const uint8_t> data, kit::PictureHeader& out);
};

// A module's entry: null when `core` does not match the module's build.
extern "C" {
using ModuleEntryFn = const TableHeader* (*)(const CoreCalls* core);
}

}  // namespace picodex::lazy

#endif  // PICODEX_PLATFORM_LAZY_MODULE_ABI_H_
