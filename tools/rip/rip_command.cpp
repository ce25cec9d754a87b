// quor-rip rip: the chosen audio tracks to WAV and FLAC files, with the
// disc's names as tags and in the file names.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <system_error>

#include "tools/rip/commands.h"
#include "tools/rip/disc.h"
#include "tools/rip/file_names.h"
#include "tools/rip/progress.h"
#include "tools/rip/rip_error.h"
#include "tools/rip/track_selection.h"
#include "tools/rip/write_pipeline.h"

namespace quor::rip {
namespace {

// What is to be written for one chosen track. The paths follow the order of the format list,
// because TrackSplitter::Open pairs the two by index.
struct PlannedTrack {
  Track track;
  TrackTags tags;
  std::vector<std::filesystem::path> paths;  // one per format
};

// Hands the bytes of one stream to the files of the tracks it covers, one
// track after the other: each track's files are opened at its first byte and
// committed at its last.
class TrackSplitter {
 public:
  // Keeps references, so the tracks, formats, progress and summary have to outlive the splitter.
  // firstIndex and count place its tracks within the whole rip, not within this stream.
  TrackSplitter(const std::vector<PlannedTrack>& tracks, const std::vector<AudioFormat>& formats, int firstIndex,
                int count, Progress& progress, RipSummary& summary)
      : tracks_(tracks), formats_(formats), index_(firstIndex), count_(count), progress_(progress), summary_(summary) {}

  // A piece may end anywhere in a track or span several. With 1000 bytes left in the current track
  // and a piece of 3000, the first pass writes 1000 and commits, and the second opens the next
  // track for the other 2000. Bytes beyond the last track are dropped.
  void operator()(std::span<const std::uint8_t> bytes) {
    if (StopRequested()) throw RipError(ExitCode::Interrupted, "Stopped: the track being ripped was not kept.");
    while (true) {
      if (writers_.empty() && !Open()) return;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), left_));
      for (const auto& writer : writers_) writer->Write(bytes.first(n));
      progress_.Advance(n);
      left_ -= n;
      bytes = bytes.subspan(n);
      if (left_ == 0) Commit();
      if (bytes.empty()) return;
    }
  }

  // Tracks of no frames get no bytes; they are written when the stream ends.
  void Finish() {
    while (current_ < tracks_.size() && Open()) {
      if (left_ != 0) break;
      Commit();
    }
  }

 private:
  bool Open() {
    if (current_ >= tracks_.size()) return false;
    const PlannedTrack& planned = tracks_[current_];
    for (std::size_t f = 0; f < formats_.size(); ++f)
      writers_.push_back(std::make_unique<TrackWriter>(planned.paths[f], formats_[f], planned.tags));
    left_ = static_cast<std::uint64_t>(planned.track.length) * kFrameBytes;
    progress_.StartTrack(planned.track.number, index_ + static_cast<int>(current_), count_, left_);
    return true;
  }

  // Runs once left_ is 0. The summary needs tracks_[current_], so current_ moves on only
  // afterwards, and the emptied writers_ makes operator() open the next track. Further paths go on
  // lines of their own, indented to match the first one in Progress::FinishTrack.
  void Commit() {
    std::string where;
    for (const auto& writer : writers_) {
      writer->Commit();
      summary_.files.push_back(writer->FinalPath());
      where += (where.empty() ? "" : "\n  ") + writer->FinalPath().string();
    }
    summary_.bytes += static_cast<std::uint64_t>(tracks_[current_].track.length) * kFrameBytes;
    progress_.FinishTrack(where);
    writers_.clear();
    ++current_;
  }

  const std::vector<PlannedTrack>& tracks_;
  const std::vector<AudioFormat>& formats_;
  int index_;
  int count_;
  Progress& progress_;
  RipSummary& summary_;
  std::size_t current_ = 0;
  std::uint64_t left_ = 0;
  std::vector<std::unique_ptr<TrackWriter>> writers_;
};

// Gives the names for tags and paths, or empty ones when the lookup is switched off or finds
// nothing: a rip does not fail for want of names.
DiscNames Names(ICD_Manager& manager, ICD_Rom& rom, const std::string& letter, const Disc& disc,
                const RipRequest& request, const MatchPicker& pick, std::ostream& out, std::ostream& err) {
  if (!request.lookup) return {};
  ApplyCddbSettings(manager, request.lookupRequest.cddb);
  const LookupResult result = LookUpNames(manager, rom, letter, disc.tracks.size(), pick,
                                          request.lookupRequest.refresh, request.lookupRequest.serverLine);
  if (result.outcome == LookupOutcome::Found) {
    char id[16];
    std::snprintf(id, sizeof id, "%08x", result.discId);
    out << "Disc " << id << ": " << EscapeForTerminal(result.names.artist) << " / "
        << EscapeForTerminal(result.names.album) << "\n";
    return result.names;
  }
  // A stop signal during the lookup cuts its calls short: no names then,
  // but no rip either.
  if (StopRequested()) throw RipError(ExitCode::Interrupted, "Stopped during the CDDB lookup: nothing was ripped.");
  err << "quor-rip: " << result.message << " Ripping without names.\n";
  return {};
}

// Compares the layout alone, so the same disc put back in passes. The size check keeps b.tracks[i]
// in range in the loop.
bool SameTable(const Disc& a, const Disc& b) {
  if (a.firstTrack != b.firstTrack || a.lastTrack != b.lastTrack || a.leadOut != b.leadOut) return false;
  if (a.tracks.size() != b.tracks.size()) return false;
  for (std::size_t i = 0; i < a.tracks.size(); ++i) {
    const Track& x = a.tracks[i];
    const Track& y = b.tracks[i];
    if (x.number != y.number || x.audio != y.audio || x.start != y.start || x.length != y.length) return false;
  }
  return true;
}

// After a failed read: the disc the rip started on must still be there.
void CheckSameDisc(ICD_Rom& rom, const Disc& ripping, const std::string& letter) {
  const Disc now = ReadDisc(rom);
  if (now.Empty())
    throw RipError(ExitCode::NoDisc, "The disc was taken out of drive " + letter +
                                         ": during the rip; the track being ripped was not kept.");
  if (!SameTable(now, ripping))
    throw RipError(ExitCode::ReadFailed, "The disc in drive " + letter +
                                             ": was changed during the rip; the track being ripped was not kept.");
}

// With an empty album folder name the files go straight into the requested folder. One that
// already exists is fine; the error_code overload lets a failure be reported as CannotWrite with
// the path.
std::filesystem::path OutputFolder(const RipRequest& request, const DiscNames& names) {
  std::filesystem::path folder = request.output;
  if (request.albumFolder) {
    const std::string album = AlbumFolderName(names.artist, names.album);
    if (!album.empty()) folder /= album;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder))
    throw RipError(ExitCode::CannotWrite, "Cannot make the folder '" + folder.string() + "': " +
                                              (error ? error.message() : std::string("it is not a folder")) + ".");
  return folder;
}

}  // namespace

// Drive, disc, track selection and formats are checked before the lookup and before a folder is
// made, so a request refused there leaves no folder behind. Each run of adjoining tracks is then
// read as one stream, passed through a WritePipeline to a TrackSplitter.
RipSummary RipTracks(ICD_Manager& manager, const RipRequest& request, const MatchPicker& pick, std::ostream& out,
                     std::ostream& err) {
  const ComPtr<ICD_Rom> rom = FindDrive(manager, request.drive);
  const std::string letter = DriveLetter(*rom);
  const Disc disc = ReadDisc(*rom);
  if (disc.Empty()) throw RipError(ExitCode::NoDisc, "There is no disc in drive " + letter + ":.");
  const std::vector<Track> chosen = SelectTracks(disc, request.tracks);
  // A repeated format is dropped, since it would give one track two writers on the same path:
  // flac, wav, flac becomes flac, wav.
  std::vector<AudioFormat> formats;
  for (const AudioFormat format : request.formats)
    if (std::find(formats.begin(), formats.end(), format) == formats.end()) formats.push_back(format);
  // TrackSplitter relies on this check: with no formats its writers_ would stay empty even while a
  // track is under way.
  if (formats.empty()) throw RipError(ExitCode::Usage, "No output format was given.");

  const DiscNames names = Names(manager, *rom, letter, disc, request, pick, out, err);
  const std::filesystem::path folder = OutputFolder(request, names);

  std::vector<PlannedTrack> planned;
  for (const Track& track : chosen) {
    // Titles go by place in the disc's full track list, not by track number or place in the
    // selection. On a disc whose tracks start at 3, track 5 has position 2 and takes Title(3). The
    // search needs no bound because each chosen track was copied from disc.tracks.
    std::size_t position = 0;
    while (disc.tracks[position].number != track.number) ++position;
    PlannedTrack p{track, {names.artist, names.album, names.Title(position + 1), track.number}, {}};
    for (const AudioFormat format : formats)
      p.paths.push_back(folder / TrackFileName(track.number, p.tags.title, Extension(format)));
    planned.push_back(std::move(p));
  }

  RipSummary summary;
  Progress progress(err, request.terminal);
  // Taken after the lookup, so time spent waiting for the CDDB server or for a person's pick does
  // not lower the reported speed.
  const double started = Progress::SteadySeconds();
  StreamSettings settings;
  settings.mode = request.mode;
  // A read that failed because the disc went away or was swapped must end
  // the rip: reading on would fill the track with another disc's frames.
  settings.afterFailedRead = [&rom, &disc, &letter] { CheckSameDisc(*rom, disc, letter); };
  // index is the place shown to people, from 1, and at is the offset into planned, which has the
  // order of chosen. If tracks 1, 2 and 5 give the runs {1, 2} and {5}, the second run starts with
  // index 3 and at 2.
  int index = 1;
  std::size_t at = 0;
  for (const std::vector<Track>& run : ConsecutiveRuns(chosen)) {
    const std::vector<PlannedTrack> runTracks(planned.begin() + static_cast<std::ptrdiff_t>(at),
                                              planned.begin() + static_cast<std::ptrdiff_t>(at + run.size()));
    // The declaration order matters: the pipeline is destroyed before the splitter it calls, and
    // the splitter before runTracks, to which it holds a reference.
    TrackSplitter splitter(runTracks, formats, index, static_cast<int>(chosen.size()), progress, summary);
    WritePipeline pipeline([&](std::span<const std::uint8_t> bytes) { splitter(bytes); });
    const std::uint32_t end = run.back().End();
    StreamCounters counters;
    try {
      counters = ReadAudio(*rom, run.front().start, end, disc.ReadableEnd(end), settings,
                           [&](StreamPiece piece) { pipeline.Push(std::move(piece)); });
    } catch (const RipError&) {
      // The tracks the drive delivered whole before it failed are kept: the
      // pieces still queued are written (the track under way is not).
      try {
        // A second error from here is swallowed so that the first one, which says why the rip
        // stopped, is rethrown.
        pipeline.Finish();
      } catch (const RipError&) {
      }
      throw;
    }
    // The pipeline is drained first: the splitter can tell tracks of no frames from unfinished
    // ones only after the queued bytes have reached it.
    pipeline.Finish();
    splitter.Finish();
    summary.counters.reads += counters.reads;
    summary.counters.failedReads += counters.failedReads;
    summary.counters.framesAsked += counters.framesAsked;
    summary.counters.correctedReads += counters.correctedReads;
    summary.counters.paddedBytes += counters.paddedBytes;
    summary.counters.unjoinedReads += counters.unjoinedReads;
    at += run.size();
    index += static_cast<int>(run.size());
  }
  summary.seconds = Progress::SteadySeconds() - started;
  if (summary.counters.unjoinedReads > 0)
    err << "quor-rip: " << summary.counters.unjoinedReads
        << " reads were not joined to the read before them (did another program read from the drive?); the "
           "files may hold small jumps there.\n";

  // The folder is streamed after this text rather than formatted into it, so a long path is not
  // cut at the buffer's end.
  char line[160];
  std::snprintf(line, sizeof line, "Ripped %zu track%s (%s of audio) in %.1f s, %.1fx real time, into ", chosen.size(),
                chosen.size() == 1 ? "" : "s",
                MinutesSeconds(static_cast<std::uint32_t>(summary.bytes / kFrameBytes)).c_str(), summary.seconds,
                Progress::Speed(summary.bytes, summary.seconds));
  out << line << folder.string() << "\n";
  for (const std::filesystem::path& file : summary.files) out << "  " << file.string() << "\n";
  return summary;
}

}  // namespace quor::rip
