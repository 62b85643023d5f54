// Inside a module: the functions of its loader that the module's code calls by
// name, each passed on through the loader's table. They must not be linked from
// the loader's libraries instead, which would give the module a second, empty
// window tree of its own.
#include "platform/kit/image.h"
#include "platform/kit/parallel.h"
#include "platform/lazy/module_core_calls.h"
#include "platform/win/file_replacement.h"
#include "platform/win/ui/ui_private.h"
#include "platform/win/unicode.h"

namespace picodex::lazy {
namespace {
// Null until AcceptCoreCalls takes a table. The forwarders below dereference it without a check,
// so the module's entry has to accept the table before module code calls one of them. The using
// declarations further down reach this same variable from the win and kit namespaces, so one
// acceptance serves both.
const CoreCalls* g_core = nullptr;
}

bool AcceptCoreCalls(const CoreCalls* core) {
  // The order of the tests matters: the pointer is tested before the header is read, and the
  // header before a function in the table can be called. The size must match exactly, so a table
  // with one function pointer more is refused even when its version agrees.
  if (!core || core->header.abi_version != kModuleAbiVersion || core->header.size != sizeof(CoreCalls)) return false;
  // A refused table leaves the earlier value in place. The address is kept, not a copy, so the
  // loader's table has to outlive the module's calls.
  g_core = core;
  return true;
}

}  // namespace picodex::lazy

namespace picodex::win {
using lazy::g_core;

HWND GetWindow(HWND hwnd, UINT relation) { return g_core->get_window(hwnd, relation); }
bool GetClientRect(HWND hwnd, RECT* rect) { return g_core->get_client_rect(hwnd, rect); }
bool GetWindowRect(HWND hwnd, RECT* rect) { return g_core->get_window_rect(hwnd, rect); }
std::u16string GetWindowText(HWND hwnd) { return g_core->get_window_text(hwnd); }
LogFont GetWindowFont(HWND hwnd) { return g_core->get_window_font(hwnd); }
uint32_t ui_internal::StyleOf(HWND hwnd) { return g_core->style_of(hwnd); }
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return g_core->send_message(hwnd, msg, wparam, lparam);
}
bool IsWindow(HWND hwnd) { return g_core->is_window(hwnd); }
bool IsDialogEnded(HWND dialog, intptr_t* result) { return g_core->is_dialog_ended(dialog, result); }
int PumpPostedMessages() { return g_core->pump_posted_messages(); }
int FireDueTimers(uint32_t elapsed_ms) { return g_core->fire_due_timers(elapsed_ms); }
std::optional<uint32_t> NextTimerDue() { return g_core->next_timer_due(); }
HCURSOR LoadCursor(uintptr_t id) { return g_core->load_cursor(id); }
HCURSOR GetCursor() { return g_core->get_cursor(); }
void SendMouse(HWND top, UINT msg, POINT client_point) { g_core->send_mouse(top, msg, client_point); }
void SendKey(HWND top, UINT vk, bool shift, bool alt) { g_core->send_key(top, vk, shift, alt); }
void SendChar(HWND top, char16_t ch, bool alt) { g_core->send_char(top, ch, alt); }
std::string Utf16ToUtf8(std::u16string_view utf16) { return g_core->utf16_to_utf8(utf16); }

// The object itself goes along as `this`: the loader's function works on a FileReplacement that
// the module's code owns, so both sides must agree on its layout. Write, Commit and the destructor
// pass the same address, which ties the steps to one replacement.
bool FileReplacement::Begin(const std::string& target, const std::string& prefix) {
  return g_core->file_replacement_begin(this, target, prefix);
}
bool FileReplacement::Write(std::span<const uint8_t> bytes) { return g_core->file_replacement_write(this, bytes); }
bool FileReplacement::Commit() { return g_core->file_replacement_commit(this); }
// Abandon is what the loader's destructor does; the members then go as usual.
FileReplacement::~FileReplacement() { g_core->file_replacement_abandon(this); }

}  // namespace picodex::win

namespace picodex::kit {
using lazy::g_core;

// The image is handed over by address, as FileReplacement is, so the same agreement on layout
// applies.
bool Image::Create(uint32_t width, uint32_t height, uint32_t bpp, const DecodeLimits& limits) {
  return g_core->image_create(this, width, height, bpp, limits);
}
void Image::AlphaCreate(uint8_t initial) { g_core->image_alpha_create(this, initial); }
void Image::Destroy() { g_core->image_destroy(this); }
void Image::NoteDamage(std::string_view text) { g_core->image_note_damage(this, text); }
RgbQuad Image::GetPixelColor(uint32_t x, uint32_t stored_row) const {
  return g_core->image_get_pixel_color(this, x, stored_row);
}

unsigned ThreadLimit() { return g_core->thread_limit(); }
std::vector<Band> PlanBands(uint32_t count, uint32_t min_per_band) { return g_core->plan_bands(count, min_per_band); }
void RunBands(std::span<const Band> bands, const std::function<void(const Band&)>& work) {
  g_core->run_bands(bands, work);
}

}  // namespace picodex::kit
