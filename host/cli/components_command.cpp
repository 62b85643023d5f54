// `picodex components`: the plug-in's component table as the host sees it.
#include <iostream>
#include <sstream>
#include <string>

#include "host/cli/cli.h"
#include "host/cli/json.h"
#include "picodex/guids.h"
#include "platform/win/unicode.h"

namespace picodex::cli {
namespace {

// One line of the listing. The defaults matter: a component that could not be obtained keeps an
// empty kind, and a filter without an icon keeps -1.
struct Row {
  int32_t index = 0;
  std::string kind, clsid, name;
  std::vector<std::string> extensions;  // readers and writers
  int32_t icon_index = -1;              // filters
};

// RunComponents compares the result with "filter" to choose a row's layout, so that word must
// change in both places.
const char* KindName(int32_t type) {
  switch (type) {
    case kComponentReaderFactory: return "reader";
    case kComponentWriterFactory: return "writer";
    case kComponentFilterFactory: return "filter";
    default: return "component";
  }
}

Row Describe(Context& context, int32_t index) {
  Row row;
  row.index = index;
  ComPtr<IComponent> c = context.Component(index);
  // A component that cannot be had still yields a row with its index, so the listing stays aligned
  // with the plug-in's own numbering.
  if (!c) return row;
  row.kind = KindName(c->GetType());
  row.clsid = GuidToString(*c->GetID());
  const char16_t* name = c->GetName();
  row.name = name ? win::Utf16ToUtf8(name) : "";
  // The extension interface is optional; a component without it leaves the list empty.
  if (auto ext = c.As<IExtList>(IID_IExtList)) {
    for (int32_t k = 0; k < ext->GetExtensionCount(); ++k) {
      if (const char16_t* e = ext->GetExtension(k)) row.extensions.push_back(win::Utf16ToUtf8(e));
    }
  }
  // The path buffer is only there because the call fills it; just the icon index is kept, and only
  // when the call succeeds.
  if (c->GetType() == kComponentFilterFactory) {
    char16_t path[1024];
    int32_t icon = -1;
    if (c->GetIconLocation(path, 1024, &icon)) row.icon_index = icon;
  }
  return row;
}

// Puts a comma before every item once something has been written: "jpg" and "jpeg" give
// "jpg,jpeg", and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ",") + s;
  return out;
}

}  // namespace

int RunComponents(Context& context) {
  bool json = false;
  for (const std::string& a : context.args) {
    if (a == "--json") {
      json = true;
    } else {
      return UsageError("components: unexpected argument '" + a + "'");
    }
  }
  const int32_t count = context.plugin->Enumerator()->GetCount();
  std::vector<Row> rows;
  for (int32_t i = 0; i < count; ++i) rows.push_back(Describe(context, i));

  if (json) {
    JsonWriter w(std::cout);
    w.BeginArray();
    for (const Row& r : rows) {
      w.BeginObject();
      w.Key("index").Number(r.index);
      w.Key("kind").String(r.kind);
      w.Key("clsid").String(r.clsid);
      w.Key("name").String(r.name);
      // A filter gets null extensions plus an icon_index; any other row gets an array, possibly
      // empty, and no icon_index key. Rows with an empty kind take the second form.
      if (r.kind == "filter") {
        w.Key("extensions").Null();
        w.Key("icon_index").Number(r.icon_index);
      } else {
        w.Key("extensions").BeginArray();
        for (const std::string& e : r.extensions) w.String(e);
        w.EndArray();
      }
      w.EndObject();
    }
    w.EndArray();
    std::cout << "\n";
    return kExitOk;
  }
  for (const Row& r : rows) {
    // The last text column shares one place for two things: the icon index for filters, the joined
    // extensions for the rest.
    const std::string last =
        r.kind == "filter" ? "icon " + std::to_string(r.icon_index) : Joined(r.extensions);
    std::printf("%2d  %-6s  %s  %-58s  %s\n", r.index, r.kind.c_str(), r.clsid.c_str(),
                r.name.c_str(), last.c_str());
  }
  return kExitOk;
}

}  // namespace picodex::cli
