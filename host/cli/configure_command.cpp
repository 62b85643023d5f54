// `picodex configure jpeg|png|tiff|jp2`: the writer's settings dialog, on the
// display, or driven through its controls with --set and pressed OK, or rendered
// with --screenshot. What is confirmed is what the next conversion uses.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "host/cli/cli.h"
#include "host/cli/picture_io.h"
#include "host/cli/writer_options.h"
#include "platform/win/registry.h"
#include "platform/win/ui/ui.h"
#include "platform/win/unicode.h"

namespace {

// The plug-in's window layer reads the script through this exported function.
std::string& SessionScript() {
  static std::string script;
  return script;
}
bool& SessionActive() {
  static bool active = false;
  return active;
}

}  // namespace

PICODEX_HOST_EXPORT const char* PicodexUiSession() {
  return SessionActive() ? SessionScript().c_str() : nullptr;
}

namespace picodex::cli {

bool DialogsOnDisplay() {
  if (SessionActive()) return SessionScript().starts_with("display x11\n");
  // Without a session the plug-in shows its dialogs on the display when there is one.
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

namespace {

struct Writer {
  const char* name;
  const char16_t* extension;
};
constexpr Writer kWriters[] = {{"jpeg", u"jpg"}, {"png", u"png"}, {"tiff", u"tif"}, {"jp2", u"jp2"}};

// The script line for NAME=VALUE, or an error message.
bool ScriptLineFor(const std::string& writer, const std::string& assignment, std::string& line, std::string& error) {
  WriterChoice choice;
  if (!ParseWriterChoice(writer, assignment, choice, error)) return false;
  const WriterOption& o = *choice.option;
  const std::string value = std::to_string(choice.value);
  switch (o.kind) {
    case WriterOption::Kind::kSlider: line = "trackbar " + std::to_string(o.control_id) + " " + value; break;
    case WriterOption::Kind::kCheck: line = "check " + std::to_string(o.control_id) + " " + value; break;
    case WriterOption::Kind::kTiffCompression: line = "click " + std::to_string(TiffRadioFor(choice.value)); break;
  }
  return true;
}

ComPtr<IConfigurable> MakeConfigurableSaver(Context& context, const char16_t* extension) {
  const int32_t count = context.plugin->Enumerator()->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<IComponent> c = context.Component(i);
    if (!c || c->GetType() != kComponentWriterFactory) continue;
    auto ext = c.As<IExtList>(IID_IExtList);
    if (!ext || ext->GetExtensionCount() < 1 || std::u16string(ext->GetExtension(0)) != extension) continue;
    auto factory = c.As<IImageSaverFactory>(IID_IImageSaverFactory);
    ComPtr<IImageSaver> saver;
    if (!factory || !factory->CreateSaver(saver.Put(), nullptr)) return {};
    return saver.As<IConfigurable>(IID_IConfigurable);
  }
  return {};
}

}  // namespace

int RunConfigure(Context& context) {
  const auto& args = context.args;
  if (args.empty()) return UsageError("configure: which writer? jpeg, png, tiff or jp2");
  const Writer* writer = nullptr;
  for (const Writer& w : kWriters) {
    if (args[0] == w.name) writer = &w;
  }
  if (!writer) return UsageError("configure: unknown writer '" + args[0] + "' (jpeg, png, tiff or jp2)");
  std::string script, screenshot;
  bool driven = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--set" || a == "--screenshot") && i + 1 < args.size()) {
      const std::string value = args[++i];
      if (a == "--screenshot") {
        // The dialog is drawn as PNG; another name would hold bytes it does not promise.
        if (LowerExtension(value) != "png") {
          return UsageError("configure: --screenshot writes PNG only; name the file FILE.png");
        }
        screenshot = value;
        continue;
      }
      std::string line, error;
      if (!ScriptLineFor(writer->name, value, line, error)) return UsageError("configure: " + error);
      script += line + "\n";
      driven = true;
      continue;
    }
    return UsageError("configure: unexpected argument '" + a + "'");
  }
  if (!screenshot.empty()) script += "screenshot " + screenshot + "\n";
  if (driven) script += "click 1\n";
  const bool headless = driven || !screenshot.empty();
  if (!headless && !std::getenv("DISPLAY")) {
    return Error("configure: no display (set DISPLAY, or use --set NAME=VALUE or --screenshot FILE.png)");
  }
  SessionScript() = headless ? script : "display x11\n";
  SessionActive() = true;

  ComPtr<IConfigurable> configurable = MakeConfigurableSaver(context, writer->extension);
  if (!configurable) return Error(std::string("configure: the plug-in has no configurable ") + writer->name + " writer");
  if (!screenshot.empty()) std::filesystem::remove(screenshot);
  // The dialog loads every value of the writer and stores every value on OK: driven
  // by --set, the whole load-change-store runs under the settings' update lock, so a
  // value another process stored meanwhile is never written back stale. (A dialog on
  // the display may stay open for minutes and is not held against others.)
  std::optional<win::RegistryUpdateLock> update_lock;
  if (driven) update_lock.emplace(win::RegistryHive::kCurrentUser);
  const bool confirmed = configurable->Configure(0);
  update_lock.reset();
  SessionActive() = false;
  if (!screenshot.empty() && !std::filesystem::exists(screenshot)) {
    return Error("configure: could not write the screenshot " + screenshot);
  }
  if (driven && !confirmed) return Error("configure: the dialog did not accept the settings");
  std::cout << writer->name << (confirmed ? ": settings stored\n" : ": cancelled, nothing stored\n");
  return kExitOk;
}

}  // namespace picodex::cli
