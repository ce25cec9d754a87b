// Reading a cue sheet and its BIN: libcue gives the tracks' modes and INDEX 01
// positions; a light scan of the sheet gives what libcue does not keep (the
// FILE type, the TRACK numbers, gaps the BIN does not hold).
#include "emulated/disc_image.h"

#include <libcue.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <string_view>

#include "emulated/image_file.h"

namespace quor::emulated {
namespace {

// Cue sheets are a few kilobytes; anything much larger is not one.
constexpr std::uintmax_t kMaxCueSheetBytes = 1u << 20;
constexpr int kMaxTracks = 99;

struct CueDeleter {
  void operator()(Cd* cd) const { cd_delete(cd); }
};

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// The words of one line; a quoted word keeps its blanks.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      words.emplace_back(line.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
      i = end == std::string_view::npos ? line.size() : end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
      words.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

// A TRACK or INDEX number of one or two digits; -1 for anything else.
int SmallNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 2) return -1;
  int number = 0;
  for (const char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// A time of the sheet, mm:ss:ff as frames (75 to the second); -1 unless it is
// digits only, with seconds 0 to 59 and frames 0 to 74. libcue reads "-1:00:00"
// as 01:00:00 and takes any frame count, so the text is checked here.
long SheetTime(std::string_view text) {
  long parts[3] = {0, 0, 0};
  std::size_t part = 0, digits = 0;
  for (const char c : text) {
    if (c == ':') {
      if (digits == 0 || ++part > 2) return -1;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c)) && digits < 2) {
      parts[part] = parts[part] * 10 + (c - '0');
      ++digits;
    } else {
      return -1;
    }
  }
  if (part != 2 || digits == 0 || parts[1] > 59 || parts[2] > 74) return -1;
  return (parts[0] * 60 + parts[1]) * 75 + parts[2];
}

struct CueScan {
  std::vector<std::string> fileTypes;
  std::vector<int> trackNumbers;
  std::vector<bool> trackHasIndex1;
  std::vector<int> trackSessions;  // the last REM SESSION before each TRACK; 1 before any
  bool badSession = false;
  bool gapOutsideFile = false;
  // The first INDEX line whose time is not mm:ss:ff (0 when none), and its text.
  std::size_t badTimeLine = 0;
  std::string badTime;
  // The first TRACK line of a mode other than the three a BIN of 2352-byte
  // frames holds (0 when none).
  std::size_t badModeLine = 0;
  // The first line whose keyword is not in upper case (0 when none).
  std::size_t lowerCaseLine = 0;
};

// The sheet as libcue reads it: it fails on a carriage return before the
// line feed, on tabs between words and on a last line without its line feed.
std::string ForLibcue(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 1);
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (c == '\n') quoted = false;
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += c == '\t' && !quoted ? ' ' : c;
  }
  if (!result.empty() && result.back() != '\n') result += '\n';
  return result;
}

CueScan Scan(std::string_view text) {
  CueScan scan;
  std::istringstream lines{std::string(text)};
  std::string line;
  int session = 1;
  std::size_t lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    const std::string keyword = Upper(words[0]);
    // libcue knows its keywords in upper case only.
    if (scan.lowerCaseLine == 0 && keyword != words[0]) scan.lowerCaseLine = lineNumber;
    if (keyword == "FILE") {
      scan.fileTypes.push_back(words.size() >= 3 ? words.back() : std::string());
    } else if (keyword == "TRACK") {
      scan.trackNumbers.push_back(words.size() >= 2 ? SmallNumber(words[1]) : -1);
      scan.trackHasIndex1.push_back(false);
      scan.trackSessions.push_back(session);
      const std::string mode = words.size() == 3 ? words[2] : std::string();
      if (scan.badModeLine == 0 && mode != "AUDIO" && mode != "MODE1/2352" && mode != "MODE2/2352")
        scan.badModeLine = lineNumber;
    } else if (keyword == "INDEX") {
      if (scan.badTimeLine == 0 && (words.size() != 3 || SheetTime(words[2]) < 0)) {
        scan.badTimeLine = lineNumber;
        scan.badTime = words.size() >= 3 ? words[2] : std::string();
      }
      if (!scan.trackHasIndex1.empty() && words.size() >= 2 && SmallNumber(words[1]) == 1)
        scan.trackHasIndex1.back() = true;
    } else if (keyword == "REM" && words.size() >= 2 && Upper(words[1]) == "SESSION") {
      session = words.size() >= 3 ? SmallNumber(words[2]) : -1;
      if (session < 1) scan.badSession = true;
    } else if (keyword == "PREGAP" || keyword == "POSTGAP") {
      scan.gapOutsideFile = true;
    }
  }
  return scan;
}

// The BIN named by the sheet, which must lie in the sheet's folder or below:
// a sheet cannot make the drive serve some other file of the machine.
bool ResolveBin(const std::filesystem::path& cue, const std::string& name, std::filesystem::path* bin,
                std::string* error) {
  const std::filesystem::path relative(name);
  if (name.empty()) return Fail(error, cue.string() + ": the FILE line names no file");
  if (relative.is_absolute())
    return Fail(error, cue.string() + ": the BIN \"" + name + "\" must be given relative to the cue sheet");
  for (const auto& part : relative)
    if (part == "..")
      return Fail(error, cue.string() + ": the BIN \"" + name + "\" must lie in the cue sheet's folder");
  *bin = cue.parent_path() / relative;
  return true;
}

bool ReadCueText(const std::filesystem::path& cue, std::string* text, std::string* error) {
  if (!ReadSmallFile(cue, kMaxCueSheetBytes, text, error)) return false;
  // A byte-order mark in front of the first keyword would stop libcue.
  if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
  return true;
}

const std::array<std::uint8_t, kFrameBytes> kZeroFrame{};

}  // namespace

std::optional<DiscImage> DiscImage::Load(const std::filesystem::path& cue, std::string* error) {
  std::string text;
  if (!ReadCueText(cue, &text, error)) return std::nullopt;
  const std::string where = cue.string() + ": ";

  const CueScan scan = Scan(text);
  if (scan.fileTypes.size() != 1) {
    Fail(error, where + "needs exactly one FILE line, found " + std::to_string(scan.fileTypes.size()));
    return std::nullopt;
  }
  if (scan.fileTypes[0] != "BINARY") {
    Fail(error,
         where + "the FILE must be of type BINARY (raw little-endian frames), not \"" + scan.fileTypes[0] + "\"");
    return std::nullopt;
  }
  if (scan.gapOutsideFile) {
    Fail(error, where + "PREGAP and POSTGAP (gaps the BIN does not hold) are not supported");
    return std::nullopt;
  }

  if (scan.badSession) {
    Fail(error, where + "REM SESSION needs a session number from 1 to 99");
    return std::nullopt;
  }

  // Checked before libcue sees the sheet: when it fails on a sheet (a track
  // without INDEX 01, a 100th track, a track number or mode it does not
  // know, a lower-case keyword) it returns null and what it had built is
  // lost inside it, beyond cd_delete. The sheets it fails on are refused
  // here first.
  if (scan.trackNumbers.empty() || scan.trackNumbers.size() > static_cast<std::size_t>(kMaxTracks)) {
    Fail(error, where + "needs 1 to 99 tracks, found " + std::to_string(scan.trackNumbers.size()));
    return std::nullopt;
  }
  if (scan.lowerCaseLine != 0) {
    Fail(error, where + "line " + std::to_string(scan.lowerCaseLine) + ": keywords must be written in upper case");
    return std::nullopt;
  }
  for (std::size_t i = 0; i < scan.trackNumbers.size(); ++i) {
    const int number = scan.trackNumbers[i];
    if (number < 1 || number > kMaxTracks || (i > 0 && number != scan.trackNumbers[i - 1] + 1)) {
      Fail(error, where + "track " + std::to_string(i + 1) + ": track numbers must run 1 to 99 without gaps");
      return std::nullopt;
    }
  }
  if (scan.badModeLine != 0) {
    Fail(error, where + "line " + std::to_string(scan.badModeLine) +
                    ": only AUDIO, MODE1/2352 and MODE2/2352 tracks are supported (the BIN holds 2352-byte frames)");
    return std::nullopt;
  }
  if (scan.badTimeLine != 0) {
    Fail(error, where + "line " + std::to_string(scan.badTimeLine) + ": INDEX needs a time mm:ss:ff " +
                    "(seconds 0 to 59, frames 0 to 74, no sign), not \"" + scan.badTime + "\"");
    return std::nullopt;
  }
  for (std::size_t i = 0; i < scan.trackHasIndex1.size(); ++i) {
    if (!scan.trackHasIndex1[i]) {
      Fail(error, where + "track " + std::to_string(i + 1) + ": has no INDEX 01");
      return std::nullopt;
    }
  }

  const std::unique_ptr<Cd, CueDeleter> cd(cue_parse_string(ForLibcue(text).c_str()));
  if (!cd) {
    Fail(error, where + "not a valid cue sheet");
    return std::nullopt;
  }
  const int count = cd_get_ntrack(cd.get());
  if (static_cast<std::size_t>(count) != scan.trackNumbers.size()) {
    Fail(error, where + "read as " + std::to_string(count) + " tracks of its " +
                    std::to_string(scan.trackNumbers.size()) + " TRACK lines");
    return std::nullopt;
  }

  std::vector<ImageTrack> tracks;
  for (int i = 1; i <= count; ++i) {
    const Track* track = cd_get_track(cd.get(), i);
    const int number = scan.trackNumbers[static_cast<std::size_t>(i - 1)];
    const std::string label = where + "track " + std::to_string(i) + ": ";
    if (number < 1 || number > kMaxTracks || (i > 1 && number != tracks.back().number + 1)) {
      Fail(error, label + "track numbers must run 1 to 99 without gaps");
      return std::nullopt;
    }
    ImageTrack entry;
    entry.number = number;
    entry.session = scan.trackSessions[static_cast<std::size_t>(i - 1)];
    const int sessionBefore = tracks.empty() ? 1 : tracks.back().session;
    if ((tracks.empty() && entry.session != 1) ||
        (entry.session != sessionBefore && entry.session != sessionBefore + 1)) {
      Fail(error, label + "sessions must run from 1 without gaps, in the order of the tracks");
      return std::nullopt;
    }
    switch (track_get_mode(track)) {
      case MODE_AUDIO: entry.audio = true; break;
      case MODE_MODE1_RAW:
        entry.audio = false;
        entry.dataMode = 1;
        break;
      case MODE_MODE2_RAW:
        entry.audio = false;
        entry.dataMode = 2;
        break;
      default:
        Fail(error,
             label + "only AUDIO, MODE1/2352 and MODE2/2352 tracks are supported (the BIN holds 2352-byte frames)");
        return std::nullopt;
    }
    const long index1 = track_get_index(track, 1);
    if (index1 < 0) {
      Fail(error, label + "has no INDEX 01");
      return std::nullopt;
    }
    entry.start = static_cast<std::uint32_t>(index1);
    if (!tracks.empty() && entry.start <= tracks.back().start) {
      Fail(error, label + "starts before or at the start of the track before it");
      return std::nullopt;
    }
    if (entry.session != sessionBefore && entry.start - tracks.back().start <= kSessionGapFrames) {
      Fail(error, label + "the first track of session " + std::to_string(entry.session) + " must start more than " +
                      std::to_string(kSessionGapFrames) +
                      " frames after the track before it (the gap between sessions)");
      return std::nullopt;
    }
    tracks.push_back(entry);
  }

  const char* name = track_get_filename(cd_get_track(cd.get(), 1));
  std::filesystem::path bin;
  if (!ResolveBin(cue, name != nullptr ? name : "", &bin, error)) return std::nullopt;
  std::string openError;
  std::shared_ptr<const ImageFile> file = ImageFile::Open(bin, &openError);
  if (!file) {
    Fail(error, where + openError);
    return std::nullopt;
  }
  if (file->Size() % kFrameBytes != 0) {
    Fail(error, where + bin.string() + " is not a whole number of 2352-byte frames (" + std::to_string(file->Size()) +
                    " bytes)");
    return std::nullopt;
  }
  const std::uint64_t binFrames = file->Size() / kFrameBytes;
  if (tracks.back().start >= binFrames) {
    Fail(error, where + "the last track starts at frame " + std::to_string(tracks.back().start) + ", past the end of " +
                    bin.string() + " (" + std::to_string(binFrames) + " frames)");
    return std::nullopt;
  }
  if (binFrames > kMaxImageFrames) {
    Fail(error, where + bin.string() + " holds " + std::to_string(binFrames) +
                    " frames, more than a disc can address: the lead-out must lie at 99:59:74 or before (at most " +
                    std::to_string(kMaxImageFrames) + " frames)");
    return std::nullopt;
  }
  const auto frames = static_cast<std::uint32_t>(binFrames);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    std::uint32_t end = i + 1 < tracks.size() ? tracks[i + 1].start : frames;
    // The last track of a session ends at that session's lead-out.
    if (i + 1 < tracks.size() && tracks[i + 1].session != tracks[i].session) end -= kSessionGapFrames;
    tracks[i].length = end - tracks[i].start;
  }

  DiscImage image;
  image.tracks_ = std::move(tracks);
  image.frames_ = frames;
  image.file_ = std::move(file);
  return image;
}

DiscImage DiscImage::FromMemory(std::vector<ImageTrack> tracks, std::vector<std::uint8_t> frames) {
  DiscImage image;
  image.tracks_ = std::move(tracks);
  image.frames_ = static_cast<std::uint32_t>(frames.size() / kFrameBytes);
  image.memory_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(frames));
  return image;
}

std::span<const std::uint8_t> DiscImage::Bytes() const {
  const std::size_t length = static_cast<std::size_t>(frames_) * kFrameBytes;
  if (file_) return file_->Contents().first(length);
  if (memory_) return std::span<const std::uint8_t>(*memory_).first(length);
  return {};
}

std::span<const std::uint8_t> DiscImage::Frame(std::uint32_t lba) const {
  if (lba >= LeadOut()) return kZeroFrame;
  return Bytes().subspan(static_cast<std::size_t>(lba) * kFrameBytes, kFrameBytes);
}

bool DiscImage::Read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  const std::uint64_t size = std::uint64_t{frames_} * kFrameBytes;
  if (offset > size || out.size() > size - offset) return false;
  if (file_) return file_->Read(offset, out);
  std::copy_n(memory_->begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return true;
}

bool DiscImage::ReadFrame(std::uint32_t lba, std::span<std::uint8_t, kFrameBytes> out) const {
  if (lba >= LeadOut()) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    return true;
  }
  return Read(std::uint64_t{lba} * kFrameBytes, out);
}

const ImageTrack* DiscImage::FirstTrackOfLastSession() const {
  const int last = LastSession();
  for (const ImageTrack& track : tracks_)
    if (track.session == last) return &track;
  return nullptr;
}

bool DiscImage::InSessionGap(std::uint32_t lba) const {
  for (std::size_t i = 0; i + 1 < tracks_.size(); ++i) {
    const ImageTrack& track = tracks_[i];
    const ImageTrack& next = tracks_[i + 1];
    if (next.session != track.session && lba >= track.start + track.length && lba < next.start) return true;
  }
  return false;
}

const ImageTrack* DiscImage::TrackAt(std::uint32_t lba) const {
  for (const ImageTrack& track : tracks_)
    if (lba >= track.start && lba - track.start < track.length) return &track;
  return nullptr;
}

}  // namespace quor::emulated
