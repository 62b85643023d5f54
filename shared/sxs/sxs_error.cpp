/*
 * Turns the layer's error numbers into text and HRESULTs. SystemMessageText searches a sorted
 * table, and what() formats its result with the error's code and facility into the process-wide
 * buffer. HresultFromSxs packs only the code into an HRESULT, so the facility is lost once
 * CatchAsHresult has converted an error.
 */
#include "shared/sxs/sxs_error.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace picodex::sxs {
namespace {

// The platform's texts for the error numbers this layer and the registry raise,
// sorted by number.
struct MessageRow {
  int32_t code;
  std::string_view text;
};
constexpr MessageRow kMessages[] = {
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {9, "The storage control block address is invalid."},
    {12, "The access code is invalid."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {126, "The specified module could not be found."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {1009, "The configuration registry database is corrupt."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1016, "An I/O operation initiated by the registry failed unrecoverably."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1629, "The data supplied is of the wrong type."},
    {1630, "Data of this type is not supported."},
};
// The look-up is a binary search and could miss rows that are out of order, so a misplaced row
// stops the build.
static_assert(std::ranges::is_sorted(kMessages, {}, &MessageRow::code));

// Shared by every error of the process, as the layer has always done: callers
// read it before the next error is described.
char g_what_buffer[1024];

}  // namespace

std::string SystemMessageText(int32_t code) {
  // An HRESULT wrapping a platform error number has the same text.
  const uint32_t bits = static_cast<uint32_t>(code);
  // 0x80070005 becomes 5 and finds its row. An HRESULT such as 0x8000FFFF stays negative, matches
  // no row and gives an empty text.
  if ((bits & 0xFFFF0000u) == 0x80070000u) code = static_cast<int32_t>(bits & 0xFFFF);
  const auto* row = std::ranges::lower_bound(kMessages, code, {}, &MessageRow::code);
  // Code 4 lands on the row of 5, so the equality test rejects numbers in the gaps; 2000 lands
  // past the last row, so the end test must come first.
  if (row == std::end(kMessages) || row->code != code) return {};
  return std::string(row->text);
}

const char* CVeskSXSError::what() const noexcept {
  std::string text;
  // Building the string can allocate, and an exception leaving this noexcept function would end
  // the process. Without the text, both numbers are still printed.
  try {
    text = SystemMessageText(code_);
  } catch (...) {
    text.clear();
  }
  std::snprintf(g_what_buffer, sizeof(g_what_buffer), "CVeskSXSError 0x%.8X -> 0x%.8X [ %s ]",
                static_cast<unsigned>(code_), static_cast<unsigned>(facility_), text.c_str());
  return g_what_buffer;
}

HRESULT HresultFromSxs(const CVeskSXSError& error) {
  // Code 5 becomes 0x80070005. Code 0 comes back as success, so a throw needs a nonzero code to be
  // noticed by callers of the NoThrow methods.
  if (error.Code() <= 0) return error.Code();
  return static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(error.Code()) & 0xFFFF));
}

}  // namespace picodex::sxs
