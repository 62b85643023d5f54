// A record of the order in which a loaded library builds and destroys its static
// objects, for tests that check it. Silent unless the environment variable
// PICODEX_LOAD_TRACE names a file; then each event appends one line to it:
// "+name" when an object is built, "-name" when it is destroyed.
#ifndef PICODEX_PLATFORM_WIN_LOAD_TRACE_H_
#define PICODEX_PLATFORM_WIN_LOAD_TRACE_H_

#include <string_view>

namespace picodex::win {

void NoteStaticObject(std::string_view name, bool built);

// Construction priorities of the library's static objects, which live in several
// files: the language orders them only within a file, so across files they carry
// these (lower first; destruction runs in the reverse order). Objects without a
// priority come after all of these.
inline constexpr int kInitOrderApplication = 1000;
inline constexpr int kInitOrderComponents = 1001;

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_LOAD_TRACE_H_
