#include "host/cli/picture_io.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/cli/cli.h"
#include "picodex/guids.h"
#include "platform/win/unicode.h"

namespace picodex::cli {
namespace {

namespace fs = std::filesystem;

// The temporary file being written, so that an interrupt does not leave it behind.
// A fixed buffer: the signal handler may only use async-signal-safe calls.
char g_pending_temp[4096];
std::atomic<bool> g_pending_set{false};

extern "C" void RemovePendingTempAndExit(int signal_number) {
  if (g_pending_set.load()) ::unlink(g_pending_temp);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void InstallInterruptCleanup() {
  static const bool installed = [] {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, RemovePendingTempAndExit);
    return true;
  }();
  (void)installed;
}

// Owns the temporary sibling of an output until it is renamed into place.
class TempSibling {
 public:
  explicit TempSibling(const std::string& target) {
    const fs::path t(target);
    // Hidden, per process and per use: parallel workers never share a name.
    static std::atomic<unsigned> counter{0};
    path_ = (t.parent_path() / ("." + t.filename().string() + "." + std::to_string(::getpid()) +
                                "-" + std::to_string(counter++) + ".picodex-tmp"))
                .string();
    if (path_.size() < sizeof g_pending_temp) {
      InstallInterruptCleanup();
      std::memcpy(g_pending_temp, path_.c_str(), path_.size() + 1);
      g_pending_set.store(true);
    }
  }
  ~TempSibling() {
    g_pending_set.store(false);
    if (!committed_) ::unlink(path_.c_str());
  }
  TempSibling(const TempSibling&) = delete;
  TempSibling& operator=(const TempSibling&) = delete;

  const std::string& Path() const { return path_; }
  bool Commit(const std::string& target, std::string& why) {
    std::error_code ec;
    fs::rename(path_, target, ec);
    if (ec) {
      why = ec.message();
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  std::string path_;
  bool committed_ = false;
};

}  // namespace

std::string LowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

Catalog::Catalog(host::PluginLibrary& plugin, IPluginManager* manager) {
  IComponentEnum* components = plugin.Enumerator();
  for (int32_t i = 0; i < components->GetCount(); ++i) {
    Entry entry;
    if (!components->GetComponent(i, entry.component.Put()) || !entry.component) continue;
    entry.component->Initialize(manager, 0);
    entry.type = entry.component->GetType();
    if (const Guid* id = entry.component->GetID()) entry.id = *id;
    if (auto list = entry.component.As<IExtList>(IID_IExtList)) {
      for (int32_t k = 0; k < list->GetExtensionCount(); ++k) {
        if (const char16_t* e = list->GetExtension(k)) {
          entry.extensions.push_back(win::Utf16ToUtf8(e));
        }
      }
    }
    entries_.push_back(std::move(entry));
  }
}

const Catalog::Entry* Catalog::FindByExtension(int32_t type, const std::string& extension) const {
  for (const Entry& e : entries_) {
    if (e.type != type) continue;
    if (std::find(e.extensions.begin(), e.extensions.end(), extension) != e.extensions.end()) {
      return &e;
    }
  }
  return nullptr;
}

ComPtr<ISourceFactory> Catalog::ReaderFor(const std::string& extension) const {
  const Entry* entry = FindByExtension(kComponentReaderFactory, extension);
  if (!entry) {
    for (const Entry& e : entries_) {
      if (e.type == kComponentReaderFactory) {
        entry = &e;
        break;
      }
    }
  }
  if (!entry) return {};
  return entry->component.As<ISourceFactory>(IID_ISourceFactory);
}

ComPtr<IImageSaverFactory> Catalog::WriterFor(const std::string& extension) const {
  const Entry* entry = FindByExtension(kComponentWriterFactory, extension);
  if (!entry) {
    // A host pairs a reader with the writer of its format.
    const Entry* reader = FindByExtension(kComponentReaderFactory, extension);
    auto source = reader ? reader->component.As<ISourceFactory>(IID_ISourceFactory)
                         : ComPtr<ISourceFactory>();
    Guid saver_id;
    if (source && source->GetSaverID(&saver_id)) {
      for (const Entry& e : entries_) {
        if (e.type == kComponentWriterFactory && e.id == saver_id) entry = &e;
      }
    }
  }
  if (!entry) return {};
  return entry->component.As<IImageSaverFactory>(IID_IImageSaverFactory);
}

ComPtr<IFilterFactory> Catalog::FilterWithId(const Guid& clsid) const {
  for (const Entry& e : entries_) {
    if (e.type == kComponentFilterFactory && e.id == clsid) {
      return e.component.As<IFilterFactory>(IID_IFilterFactory);
    }
  }
  return {};
}

std::string Catalog::WriterExtensions() const {
  std::vector<std::string> all;
  for (const Entry& e : entries_) {
    if (e.type == kComponentWriterFactory) all.insert(all.end(), e.extensions.begin(), e.extensions.end());
  }
  std::sort(all.begin(), all.end());
  std::string out;
  for (const std::string& s : all) out += (out.empty() ? "" : ", ") + s;
  return out;
}

ComPtr<host::HostImage> ReadPicture(ISourceFactory* reader, const std::string& path,
                                    std::string& error) {
  ComPtr<host::HostImage> image = host::HostImage::Create();
  if (!image) {
    error = "cannot read " + path + ": out of memory";
    return {};
  }
  ComPtr<IStatus> status;
  if (!reader->CreateSource(win::Utf8ToUtf16(path).c_str(), static_cast<IImageWriter*>(image.Get()),
                            nullptr, status.Put())) {
    error = "cannot read " + path + ": " + DescribeStatus(status.Get());
    return {};
  }
  return image;
}

bool WritePicture(IImageSaverFactory* writer, IImage* image, const std::string& path,
                  std::string& error) {
  ComPtr<IImageSaver> saver;
  ComPtr<IStatus> status;
  if (!writer->CreateSaver(saver.Put(), status.Put()) || !saver) {
    error = "cannot write " + path + ": " + DescribeStatus(status.Get());
    return false;
  }
  TempSibling temp(path);
  if (!saver->Save(win::Utf8ToUtf16(temp.Path()).c_str(), image, status.Put())) {
    error = "cannot write " + path + ": " + DescribeStatus(status.Get());
    return false;
  }
  std::string why;
  if (!temp.Commit(path, why)) {
    error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

bool WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
  TempSibling temp(path);
  const int fd = ::open(temp.Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  int failure = fd < 0 ? errno : 0;
  while (failure == 0 && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : ENOSPC;
    } else {
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (fd >= 0 && ::close(fd) != 0 && failure == 0) failure = errno;
  std::string why;
  if (failure == 0 && temp.Commit(path, why)) return true;
  error = "cannot write " + path + ": " + (failure != 0 ? std::strerror(failure) : why);
  return false;
}

}  // namespace picodex::cli
