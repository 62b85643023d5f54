// The loader's side of CoreCalls: the one window tree, the files being replaced and
// the picture memory of this process, handed to every module it loads.
#include "platform/lazy/lazy_module.h"
#include "platform/win/ui/ui_private.h"
#include "platform/win/unicode.h"

namespace picodex::lazy {

// Builds one table of plain function pointers to this process's window, file, image and thread
// functions, and returns that same table on every call. LazyModule::Load passes its address to a
// module's entry function, so code inside the module works on the loader's state through these
// pointers.
const CoreCalls& CoreCallsForModules() {
  // Static because modules are never unloaded: the table's address stays good after Load returns,
  // and concurrent first calls still build it once.
  static const CoreCalls calls = [] {
    // Only the header has default values, so a pointer added to CoreCalls but not assigned here
    // would hold garbage.
    CoreCalls c;
    c.get_window = &win::GetWindow;
    c.get_client_rect = &win::GetClientRect;
    c.get_window_rect = &win::GetWindowRect;
    c.get_window_text = &win::GetWindowText;
    c.get_window_font = &win::GetWindowFont;
    c.style_of = &win::ui_internal::StyleOf;
    c.send_message = &win::SendMessage;
    c.is_window = &win::IsWindow;
    c.is_dialog_ended = &win::IsDialogEnded;
    c.pump_posted_messages = &win::PumpPostedMessages;
    c.fire_due_timers = &win::FireDueTimers;
    c.next_timer_due = &win::NextTimerDue;
    c.load_cursor = &win::LoadCursor;
    c.get_cursor = &win::GetCursor;
    c.send_mouse = &win::SendMouse;
    c.send_key = &win::SendKey;
    c.send_char = &win::SendChar;
    c.utf16_to_utf8 = &win::Utf16ToUtf8;
    // A member function does not fit a plain function pointer; a lambda without captures does,
    // taking the object as its first argument.
    c.file_replacement_begin = [](win::FileReplacement* f, const std::string& target, const std::string& prefix) {
      return f->Begin(target, prefix);
    };
    c.file_replacement_write = [](win::FileReplacement* f, std::span<const uint8_t> bytes) { return f->Write(bytes); };
    c.file_replacement_commit = [](win::FileReplacement* f) { return f->Commit(); };
    c.file_replacement_abandon = [](win::FileReplacement* f) { f->Abandon(); };
    c.image_create = [](kit::Image* image, uint32_t width, uint32_t height, uint32_t bpp,
                        const kit::DecodeLimits& limits) { return image->Create(width, height, bpp, limits); };
    c.image_alpha_create = [](kit::Image* image, uint8_t initial) { image->AlphaCreate(initial); };
    c.image_destroy = [](kit::Image* image) { image->Destroy(); };
    c.image_note_damage = [](kit::Image* image, std::string_view text) { image->NoteDamage(text); };
    c.image_get_pixel_color = [](const kit::Image* image, uint32_t x, uint32_t stored_row) {
      return image->GetPixelColor(x, stored_row);
    };
    c.thread_limit = &kit::ThreadLimit;
    c.plan_bands = &kit::PlanBands;
    c.run_bands = &kit::RunBands;
    return c;
  }();
  return calls;
}

}  // namespace picodex::lazy
