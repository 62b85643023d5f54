// `picodex orient` and `picodex rotate`: the picture turned on the host's side,
// its metadata brought in line by the JPEG reader's adjuster, and saved.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/cli/cli.h"
#include "host/cli/lossless_turn.h"
#include "host/cli/metadata_report.h"
#include "host/cli/metadata_stand_in.h"
#include "host/cli/orientation.h"
#include "host/cli/picture_io.h"
#include "host/cli/run_progress.h"
#include "host/cli/standard_streams.h"
#include "host/metadata_container.h"
#include "picodex/guids.h"

namespace picodex::cli {
namespace {

constexpr char16_t kOrientationEntry[] = u"Primary Image\\Orientation";
constexpr char kJpegExtension[] = "jpg";
constexpr char16_t kChromaPositionEntry[] = u"Primary Image\\YCbCrPositioning";
constexpr uint32_t kHostTypeShort = 0x03050002;
constexpr uint32_t kTagTableFlag = 1;
constexpr uint16_t kChromaCentered = 1;

// The Exif orientation the reader handed over: upright when there is none, nullopt
// when there is one that cannot be read (an odd type, no value, or a number no
// picture can have).
std::optional<int32_t> OrientationOf(IImage& image) {
  ComPtr<IMetaDataSet> set;
  if (!image.GetMetaData(set.Put()) || !set || set->FindEntry(kOrientationEntry) < 0) {
    return kOrientationUpright;
  }
  const uint32_t element_bytes = host::ElementSize(set->GetEntryType(kOrientationEntry));
  if (element_bytes == 0 || element_bytes > 4 || set->GetValueCount(kOrientationEntry) < 1) {
    return std::nullopt;
  }
  uint8_t bytes[4] = {};
  uint32_t size = element_bytes;
  if (!set->GetValue(kOrientationEntry, bytes, &size) || size != element_bytes) return std::nullopt;
  // The reader stores an entry's first element in the host's own byte order.
  uint32_t value = 0;
  if (element_bytes == 1) value = bytes[0];
  if (element_bytes == 2) {
    uint16_t v16 = 0;
    std::memcpy(&v16, bytes, 2);
    value = v16;
  }
  if (element_bytes == 4) std::memcpy(&value, bytes, 4);
  const auto orientation = static_cast<int32_t>(value);
  if (!IsKnownOrientation(orientation)) return std::nullopt;
  return orientation;
}

// True when `path` is a JPEG that holds an Exif segment but `image`, read from it,
// came without metadata: the block is there and could not be read.
bool ExifUnreadable(const std::string& path, IImage& image) {
  ComPtr<IMetaDataSet> set;
  if (image.GetMetaData(set.Put()) && set) return false;
  const std::optional<JpegHeader> header = ReadJpegHeader(path);
  return header && header->has_exif_segment;
}

// The adjustment drops the picture's chroma positioning, which no longer holds once
// it is encoded again; a JPEG's primary directory must still carry one, and the
// writer's encoder places chroma samples centred.
void RestoreChromaPosition(IMetaDataSet& metadata) {
  if (metadata.FindEntry(kChromaPositionEntry) >= 0) return;
  ComPtr<IMetaDataWriter> writer;
  if (metadata.QueryInterface(IID_IMetaDataWriter, writer.PutVoid()) != S_OK || !writer) return;
  writer->SetEntry(kChromaPositionEntry, kHostTypeShort, &kChromaCentered, 1, kTagTableFlag, nullptr, 0);
}

// Reads `input`, turns it upright, then by `extra_turn` (an orientation, applied to
// the upright picture), lets the JPEG reader adjust the metadata and writes `output`.
struct TurnOptions {
  int32_t extra_turn = kOrientationUpright;
  bool needs_orientation = false;  // orient: refuse what cannot be read
  bool reencode = false;           // never the lossless path
  std::string to;                  // --to EXT: the writer, whatever the output is called
};

int TurnAndSave(Context& context, const std::string& input, const std::string& output,
                const TurnOptions& options) {
  const int32_t extra_turn = options.extra_turn;
  const bool needs_orientation = options.needs_orientation;
  const std::string& to = options.to;
  std::error_code ec;
  if (input != kStandardStream && !std::filesystem::is_regular_file(input, ec)) {
    return Error("cannot read " + input + ": " +
                 (std::filesystem::exists(input, ec) ? "not a file" : "no such file"));
  }
  const std::string extension = to.empty() ? LowerExtension(output) : to;
  const Catalog catalog(*context.plugin, context.manager.Get());
  ComPtr<ISourceFactory> reader = catalog.ReaderFor(input == kStandardStream ? "" : LowerExtension(input));
  ComPtr<IImageSaverFactory> writer = catalog.WriterFor(extension);
  if (!reader) return Error("cannot read " + input + ": the plug-in has no reader");
  if (!writer) {
    return Error("cannot write " + output + ": no writer for '" + extension + "' (writers: " +
                 catalog.WriterExtensions() + ")");
  }
  StdinSpool spool;
  std::string error, input_file;
  if (!ResolveInput(input, spool, input_file, error)) return Error(error);
  RunProgress stages(context.quiet, 3);
  stages.Step(0, "Reading " + input);
  ComPtr<host::HostImage> picture = ReadPicture(reader.Get(), input_file, error);
  if (!picture) return Error(spool.ForUser(error));
  stages.Step(1, "Turning " + input);

  // Turning by a guess would write a picture that shows wrong and no longer says so.
  const std::optional<int32_t> orientation = OrientationOf(*picture.Get());
  if (needs_orientation && !orientation) {
    return Error("cannot orient " + input + ": its Exif orientation cannot be read (not a number from 1 to 8); " +
                 output + " was not written");
  }
  const bool exif_unreadable = ExifUnreadable(input_file, *picture.Get());
  if (needs_orientation && exif_unreadable) {
    return Error("cannot orient " + input + ": its Exif block cannot be read, so its orientation is unknown; " +
                 output + " was not written");
  }
  ComPtr<host::HostImage> turned = Reoriented(*picture.Get(), orientation.value_or(kOrientationUpright));
  if (turned && extra_turn != kOrientationUpright) turned = Reoriented(*turned.Get(), extra_turn);
  if (!turned) return Error("cannot turn " + input + ": out of memory");

  // The metadata goes with the pixels; the JPEG reader knows what no longer holds
  // for them (orientation, pixel dimensions, stamps).
  ComPtr<IMetaDataSet> metadata;
  if (picture->GetMetaData(metadata.Put()) && metadata) {
    turned->AttachMetaData(metadata.Get());
    ComPtr<ISourceFactory> jpeg_reader = catalog.ReaderFor(kJpegExtension);
    if (auto adjuster = jpeg_reader.As<IMetaDataAdjuster>(IID_IMetaDataAdjuster)) {
      adjuster->AdjustMetaData(turned.Get());  // always answers false
    }
    RestoreChromaPosition(*metadata.Get());
  }
  const std::vector<std::u16string> sent = EntryNames(metadata.Get());
  // A JPEG saved as JPEG is turned without decoding when the turn is exact; an Exif
  // block that could not be read would be carried over stale, so such a file is
  // decoded and saved afresh (which leaves the block behind). Standard output takes
  // the decoding path.
  const bool jpeg_to_jpeg = writer.Get() == catalog.WriterFor(kJpegExtension).Get() && ReadJpegHeader(input_file);
  if (!options.reencode && jpeg_to_jpeg && !exif_unreadable && output != kStandardStream) {
    const int32_t turn = ComposeOrientations(orientation.value_or(kOrientationUpright), extra_turn);
    switch (SaveTurnedLosslessly(input_file, turn, turned.Get(), context.manager.Get(), output, error)) {
      case LosslessResult::kWritten:
        ReportDroppedMetadata(catalog, writer.Get(), sent, output);
        return kExitOk;
      case LosslessResult::kFailed:
        return Error(spool.ForUser(error));
      case LosslessResult::kNotPossible:
        break;
    }
  }
  stages.Step(2, "Writing " + output);
  if (!SavePicture(writer.Get(), turned.Get(), output, extension, error)) return Error(error);
  // Standard output cannot be read back to compare.
  if (output != kStandardStream) ReportDroppedMetadata(catalog, writer.Get(), sent, output);
  return kExitOk;
}

// Positional arguments, --to and --reencode of orient and rotate.
int ParseTurnArguments(const char* command, const std::vector<std::string>& args, std::vector<std::string>& positional,
                       TurnOptions& options) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_ended || !IsOption(a)) {
      positional.push_back(a);
    } else if (a == "--") {
      options_ended = true;
    } else if (a == "--reencode") {
      options.reencode = true;
    } else if (a == "--to" && i + 1 < args.size()) {
      options.to = LowerExtension("x." + args[++i]);
    } else {
      return UsageError(std::string(command) + ": unknown option '" + a + "' (picodex " + command +
                        " --help lists them)");
    }
  }
  return kExitOk;
}

}  // namespace

int RunOrient(Context& context) {
  std::vector<std::string> args;
  TurnOptions options;
  options.needs_orientation = true;
  if (int rc = ParseTurnArguments("orient", context.args, args, options); rc != kExitOk) return rc;
  if (args.size() != 2) return UsageError("orient: needs an input and an output (orient IN OUT)");
  if (args[1] == kStandardStream && options.to.empty()) {
    return UsageError("orient: writing to standard output needs --to EXT");
  }
  return TurnAndSave(context, args[0], args[1], options);
}

int RunRotate(Context& context) {
  std::vector<std::string> args;
  TurnOptions options;
  if (int rc = ParseTurnArguments("rotate", context.args, args, options); rc != kExitOk) return rc;
  if (args.size() != 3) return UsageError("rotate: needs an angle, an input and an output (rotate 90|180|270 IN OUT)");
  if (args[2] == kStandardStream && options.to.empty()) {
    return UsageError("rotate: writing to standard output needs --to EXT");
  }
  const std::string& angle = args[0];
  std::optional<int32_t> turn;
  if (angle == "90" || angle == "180" || angle == "270") turn = OrientationForClockwiseTurn(std::stoi(angle));
  if (!turn) return UsageError("rotate: the angle must be 90, 180 or 270 (clockwise), not '" + angle + "'");
  options.extra_turn = *turn;
  return TurnAndSave(context, args[1], args[2], options);
}

}  // namespace picodex::cli
