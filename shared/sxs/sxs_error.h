// The error of the configuration layer: a platform error number (or an HRESULT
// for folder look-ups) and the facility that raised it. It is thrown inside the
// layer only; the non-throwing twins turn it into an HRESULT (HresultFromSxs).
#ifndef PICODEX_SHARED_SXS_SXS_ERROR_H_
#define PICODEX_SHARED_SXS_SXS_ERROR_H_

#include <cstdint>
#include <exception>
#include <string>

#include "picodex/types.h"

namespace picodex::sxs {

// Facilities: which part of the configuration layer failed.
inline constexpr int32_t kFacilityDocument = 0x10000;  // parse, missing element or attribute, not found
inline constexpr int32_t kFacilityUsage = 0x20000;     // no generation selected, no matching family
inline constexpr int32_t kFacilityFolder = 0x30000;    // folders and application paths
inline constexpr int32_t kFacilityManifest = 0x40000;  // manifest reading, request kinds
inline constexpr int32_t kFacilityRegistry = 0x50000;  // registry operations
inline constexpr int32_t kFacilityLibrary = 0x60000;   // library loading
inline constexpr int32_t kFacilityText = 0x70000;      // text conversion

class CVeskSXSError : public std::exception {
 public:
  CVeskSXSError(int32_t code, int32_t facility) : code_(code), facility_(facility) {}

  int32_t Code() const { return code_; }
  int32_t Facility() const { return facility_; }

  // "CVeskSXSError 0x<code> -> 0x<facility> [ <platform message> ]", formatted
  // into one buffer shared by the whole process: the text of the most recent
  // call, valid until the next.
  const char* what() const noexcept override;

 private:
  int32_t code_;
  int32_t facility_;
};

// 0 for success; a positive code becomes 0x8007xxxx, a code of 0 or less (already
// an HRESULT) stays as it is.
HRESULT HresultFromSxs(const CVeskSXSError& error);

// The platform's message text for an error number (or an HRESULT of facility 7),
// empty when it has none.
std::string SystemMessageText(int32_t code);

// Runs `body`, turning whatever it throws into an HRESULT; 0 when it returns.
template <class Body>
HRESULT CatchAsHresult(Body&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (const CVeskSXSError& e) {
    return HresultFromSxs(e);
  } catch (...) {
    return static_cast<HRESULT>(0x8000FFFFu);  // E_UNEXPECTED
  }
}

}  // namespace picodex::sxs

#endif  // PICODEX_SHARED_SXS_SXS_ERROR_H_
