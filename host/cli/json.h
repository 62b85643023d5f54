// A small streaming JSON writer for the commands' --json output.
#ifndef PICODEX_HOST_CLI_JSON_H_
#define PICODEX_HOST_CLI_JSON_H_

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <vector>

namespace picodex::cli {

// Each call writes straight to the stream and returns the writer, so calls chain. Nesting is not
// checked: the caller pairs every Begin with its End and follows each Key with one value.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}

  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }
  JsonWriter& Key(std::string_view key) {
    Separate();
    WriteString(key);
    out_ << ':';
    after_key_ = true;
    return *this;
  }
  JsonWriter& String(std::string_view s) {
    Separate();
    WriteString(s);
    return *this;
  }
  JsonWriter& Number(int64_t v) {
    Separate();
    out_ << v;
    return *this;
  }
  // Seventeen significant digits are enough to read the same double back; 0.1 comes out as
  // 0.10000000000000001.
  JsonWriter& Double(double v) {
    Separate();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out_ << buf;
    return *this;
  }
  JsonWriter& Bool(bool v) {
    Separate();
    out_ << (v ? "true" : "false");
    return *this;
  }
  JsonWriter& Null() {
    Separate();
    out_ << "null";
    return *this;
  }

 private:
  JsonWriter& Open(char c) {
    Separate();
    out_ << c;
    first_.push_back(true);
    return *this;
  }
  JsonWriter& Close(char c) {
    out_ << c;
    if (!first_.empty()) first_.pop_back();
    return *this;
  }
  // Called before every key and value. In an array, 1 then 2 gives [1,2]; in an object the comma
  // goes before the key, and the value after it only clears after_key_.
  void Separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty()) {
      if (!first_.back()) out_ << ',';
      first_.back() = false;
    }
  }
  void WriteString(std::string_view s) {
    out_ << '"';
    // Unsigned, so that UTF-8 bytes from 0x80 up pass through instead of comparing below 0x20.
    for (unsigned char c : s) {
      switch (c) {
        case '"': out_ << "\\\""; break;
        case '\\': out_ << "\\\\"; break;
        case '\n': out_ << "\\n"; break;
        case '\r': out_ << "\\r"; break;
        case '\t': out_ << "\\t"; break;
        default:
          if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out_ << buf;
          } else {
            out_ << c;
          }
      }
    }
    out_ << '"';
  }

  std::ostream& out_;
  // One entry for each open container, true until its first element is written.
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_JSON_H_
