// Basic types shared by the plug-in and its host: GUIDs, result codes, booleans,
// UTF-16 strings. Everything that crosses the boundary has a fixed width.
#ifndef PICODEX_TYPES_H_
#define PICODEX_TYPES_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// The calling convention of every interface method and of the entry point. On
// 32-bit Windows that is the one COM uses (the callee pops its arguments); every
// other target has a single convention, so the macro is empty there. An override
// must repeat it: compilers reject a virtual function whose convention differs
// from the one it overrides.
#if !defined(PICODEX_STDCALL)
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define PICODEX_STDCALL __stdcall
#else
#define PICODEX_STDCALL
#endif
#endif

namespace picodex {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

using LANGID = uint16_t;
using HBITMAP = void*;  // a platform bitmap handle
using HWND = void*;     // a platform window handle

// A 128-bit identifier, compared byte for byte.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  friend bool operator==(const Guid& a, const Guid& b) {
    return std::memcmp(&a, &b, sizeof(Guid)) == 0;
  }
};
static_assert(sizeof(Guid) == 16);

namespace detail {
constexpr uint32_t HexDigit(char c) {
  return (c >= '0' && c <= '9')   ? uint32_t(c - '0')
         : (c >= 'a' && c <= 'f') ? uint32_t(c - 'a' + 10)
         : (c >= 'A' && c <= 'F') ? uint32_t(c - 'A' + 10)
                                  : throw "bad hex digit in GUID";
}
constexpr uint32_t HexAt(const char* s, int pos, int digits) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) v = v * 16 + HexDigit(s[pos + i]);
  return v;
}
}  // namespace detail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time.
constexpr Guid MakeGuid(const char (&s)[39]) {
  if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
    throw "malformed GUID";
  Guid g;
  g.data1 = detail::HexAt(s, 1, 8);
  g.data2 = static_cast<uint16_t>(detail::HexAt(s, 10, 4));
  g.data3 = static_cast<uint16_t>(detail::HexAt(s, 15, 4));
  g.data4[0] = static_cast<uint8_t>(detail::HexAt(s, 20, 2));
  g.data4[1] = static_cast<uint8_t>(detail::HexAt(s, 22, 2));
  for (int i = 0; i < 6; ++i) g.data4[2 + i] = static_cast<uint8_t>(detail::HexAt(s, 25 + 2 * i, 2));
  return g;
}

// Registry notation, upper case: {2283AE02-407C-4429-B929-7278FBFF20E3}.
inline std::string GuidToString(const Guid& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.data1), g.data2, g.data3, g.data4[0], g.data4[1],
                g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

// Component kinds reported by IComponentBase::GetType.
enum ComponentType : int32_t {
  kComponentEnumerator = 1,
  kComponentReaderFactory = 2,
  kComponentWriterFactory = 3,
  kComponentFilterFactory = 4,
};

// The plug-in error codes carried by status objects.
enum PluginError : int32_t {
  kPluginErrorNone = 0,
  kPluginErrorDecode = 3,         // decoding the file into an image failed
  kPluginErrorNullArgument = 5,   // a required argument is null
  kPluginErrorHostImage = 6,      // obtaining or creating the host image failed
  kPluginErrorEncode = 11,        // encoding the image or writing the file failed
};

}  // namespace picodex

#endif  // PICODEX_TYPES_H_
