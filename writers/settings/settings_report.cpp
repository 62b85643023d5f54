// `picodex settings`: what each writer has stored, and where.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "platform/win/unicode.h"
#include "writers/settings/settings_private.h"
#include "writers/settings/writer_settings.h"

namespace picodex::writers {
namespace {

using settings_internal::ValueRow;

struct ReportedValue {
  std::string name;
  std::string option;
  std::optional<uint32_t> stored;  // nullopt: absent or not a 32-bit number
  // Taken from a default-constructed options object, so it follows the defaults in
  // writer_settings.h without a second list here.
  int32_t default_value;
};

struct ReportedWriter {
  std::string writer;
  std::string id;  // as `picodex configure` names it
  std::vector<ReportedValue> values;
};

struct Report {
  std::string key;    // the registry key, from the hive's name down
  std::string store;  // the file holding the hive, empty when unknown
  std::vector<ReportedWriter> writers;
  std::vector<std::string> moved_aside;
  std::string problem;  // why values could not be read, beyond being absent
};

// Builds one writer's part of the report from its row table; N is deduced, so a row added to the
// table shows up here unaided. A null `formats` skips the reads and leaves each value unset, with
// its default still filled in.
template <class Options, size_t N>
ReportedWriter ReadWriter(const char* writer, const char* id, const ValueRow<Options> (&rows)[N],
                          sxs::CSxsRegKey* formats, std::string* problem) {
  ReportedWriter reported{writer, id, {}};
  const Options defaults{};
  for (const ValueRow<Options>& row : rows) {
    // Member access binds tighter than .*, so this is defaults.*(row.field): for the JpegQuality
    // row it yields defaults.quality.
    ReportedValue value{win::Utf16ToUtf8(row.name), std::string(row.option), std::nullopt, defaults.*row.field};
    if (formats) {
      try {
        // Keeps the raw number, without the flag rule of ValueRow: a stored JpegComprMode of 5 is
        // reported as 5, although it reads as 1 in the options.
        value.stored = formats->ReadDword(std::u16string(row.name));
      } catch (const sxs::CVeskSXSError& e) {
        const bool absent = e.Code() == win::ERROR_FILE_NOT_FOUND ||
                            e.Code() == win::ERROR_DATATYPE_MISMATCH;
        // A missing or wrongly typed value is normal and just stays unset. Of other errors the
        // first is kept, and the loop goes on so that the remaining values still get their chance.
        if (!absent && problem->empty()) problem->assign(e.what());
      }
    }
    reported.values.push_back(std::move(value));
  }
  return reported;
}

// Collects everything before a byte is printed. Registry errors end up in report.problem instead
// of leaving this function, so the writers and their defaults are listed even when the key cannot
// be resolved.
Report Gather() {
  Report report;
  std::optional<sxs::CSxsRegKey> formats;
  try {
    // Opened lazily by the first read, and for reading only: a report creates nothing.
    formats = settings_internal::FileFormatsKey(settings_internal::kReadAccess,
                                                settings_internal::Missing::kLeave);
    report.key = "HKEY_CURRENT_USER\\" + win::Utf16ToUtf8(formats->Path());
  } catch (const sxs::CVeskSXSError& e) {
    report.problem = e.what();
  }
  // Stays null when resolving the key threw before `formats` was assigned.
  sxs::CSxsRegKey* key = formats ? &*formats : nullptr;
  report.writers.push_back(ReadWriter("JPEG", "jpeg", settings_internal::kJpegValues, key, &report.problem));
  report.writers.push_back(ReadWriter("PNG", "png", settings_internal::kPngValues, key, &report.problem));
  report.writers.push_back(ReadWriter("TIFF", "tiff", settings_internal::kTiffValues, key, &report.problem));
  report.writers.push_back(
      ReadWriter("JPEG 2000", "jp2", settings_internal::kJp2Values, key, &report.problem));
  // After the reads: opening the store may have just moved a broken one aside.
  report.store = win::RegistryStorePath(win::RegistryHive::kCurrentUser).value_or("");
  report.moved_aside = win::MovedAsideStores(win::RegistryHive::kCurrentUser);
  return report;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void PrintJson(std::ostream& out, const Report& report) {
  out << "{\n  \"key\": " << JsonString(report.key) << ",\n  \"store\": "
      << JsonString(report.store) << ",\n  \"writers\": [";
  for (size_t w = 0; w < report.writers.size(); ++w) {
    const ReportedWriter& writer = report.writers[w];
    // Separators go before each element but the first, so no trailing comma can arise and an empty
    // list stays valid.
    out << (w ? "," : "") << "\n    {\"writer\": " << JsonString(writer.writer)
        << ", \"id\": " << JsonString(writer.id) << ", \"values\": [";
    for (size_t v = 0; v < writer.values.size(); ++v) {
      const ReportedValue& value = writer.values[v];
      out << (v ? ", " : "") << "{\"name\": " << JsonString(value.name)
          << ", \"option\": " << JsonString(value.option) << ", \"value\": ";
      if (value.stored) {
        out << *value.stored;
      } else {
        // The value is a number when stored and the string "default" otherwise, so a reader of the
        // JSON must accept both types.
        out << "\"default\"";
      }
      out << ", \"default\": " << value.default_value << "}";
    }
    out << "]}";
  }
  out << "\n  ],\n  \"moved_aside\": [";
  for (size_t i = 0; i < report.moved_aside.size(); ++i) {
    out << (i ? ", " : "") << JsonString(report.moved_aside[i]);
  }
  out << "]";
  // The key is present only when there is a problem to tell.
  if (!report.problem.empty()) out << ",\n  \"problem\": " << JsonString(report.problem);
  out << "\n}\n";
}

void PrintText(std::ostream& out, const Report& report) {
  out << "Writer settings in " << (report.key.empty() ? "(no key)" : report.key) << "\n";
  out << "Stored in " << (report.store.empty() ? "(no location)" : report.store) << "\n";
  out << "(option names as 'picodex configure WRITER --set' and 'picodex convert --set' take them)\n";
  for (const ReportedWriter& writer : report.writers) {
    out << writer.writer << " (" << writer.id << ")\n";
    for (const ReportedValue& value : writer.values) {
      std::string option = value.option, name = value.name;
      // Pads to a column and, through max, never cuts a longer name: "quality" (7) gets 6 spaces,
      // "progressive" (11) gets 2. A name of 13 or more would touch the next column.
      option.resize(std::max<size_t>(option.size(), 13), ' ');
      name.resize(std::max<size_t>(name.size(), 18), ' ');
      out << "  " << option << name;
      if (value.stored) {
        out << *value.stored << "\n";
      } else {
        out << "default\n";
      }
    }
  }
  for (const std::string& aside : report.moved_aside) {
    out << "A broken store was moved aside to " << aside << "\n";
  }
  if (!report.problem.empty()) {
    out << "The stored values could not be read (" << report.problem << "); defaults apply\n";
  }
}

}  // namespace

// Returns a process-style result: 0 when the report was written, 1 when the stream failed or an
// exception arrived. Unreadable settings alone still give 0, since Gather reports them as text.
int PrintWriterSettings(std::ostream& out, bool json) {
  try {
    const Report report = Gather();
    if (json) {
      PrintJson(out, report);
    } else {
      PrintText(out, report);
    }
    // Flushed before the test below, so that an error which shows only when buffered output is
    // written out still counts.
    out.flush();
    return out ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

}  // namespace picodex::writers
