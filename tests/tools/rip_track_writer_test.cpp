// Track files: the audio and tags as libsndfile reads them back, and a final
// name that never holds a half-written file.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/emulated_disc.h"
#include "support/sound_file_reader.h"
#include "tools/rip/rip_error.h"
#include "tools/rip/track_writer.h"

namespace quor::rip {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Audio(std::size_t bytes) {
  Bytes audio(bytes);
  // The i / 256 term shifts the pattern by one every 256 bytes: byte 0 is 0 and byte 256 is 1.
  // Without it every block of 256 would be alike, and a lost or swapped block could go unnoticed.
  for (std::size_t i = 0; i < bytes; ++i) audio[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return audio;
}

using ReadBack = testing::SoundFileContents;

ReadBack Read(const fs::path& path) {
  ReadBack back = testing::ReadSoundFile(path);
  // Records the failure without ending the test, so the caller's checks still run on what came
  // back.
  if (!back.opened) ADD_FAILURE() << path << ": " << back.error;
  return back;
}

std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> files;
  // Directory order is unspecified, so callers compare only counts or a folder with a single
  // entry.
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
  return files;
}

TEST(RipTrackWriter, AudioAndTagsReadBackInBothFormats) {
  testing::TemporaryDirectory folder;
  const Bytes audio = Audio(5 * 2352);
  for (const AudioFormat format : {AudioFormat::Wav, AudioFormat::Flac}) {
    const fs::path path = folder.Path() / (std::string("01 - Song.") + Extension(format));
    {
      TrackWriter writer(path, format, {"Ärtist", "Album", "Sóng", 1});
      // Pieces that split samples anywhere.
      std::span<const std::uint8_t> rest = audio;
      // The first piece stops one byte short of a four-byte stereo sample and the second completes
      // it. The four add up to 6357 of the 11760 bytes, again inside a sample, so the writer has
      // to carry bytes over between calls.
      for (const std::size_t piece : {std::size_t{3}, std::size_t{1}, std::size_t{2352}, std::size_t{4001}}) {
        writer.Write(rest.first(piece));
        rest = rest.subspan(piece);
      }
      writer.Write(rest);
      EXPECT_FALSE(fs::exists(path));  // not under its name before it is complete
      writer.Commit();
    }
    // Read only after the writer's scope has closed, so its destructor has run and must have left
    // the committed file in place.
    const ReadBack back = Read(path);
    EXPECT_EQ(back.format, format == AudioFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV);
    EXPECT_EQ(back.rate, 44100);
    EXPECT_EQ(back.channels, 2);
    // EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch does not print thousands of bytes.
    EXPECT_TRUE(back.audio == audio) << Extension(format);
    EXPECT_EQ(back.artist, "Ärtist");
    EXPECT_EQ(back.album, "Album");
    EXPECT_EQ(back.title, "Sóng");
    EXPECT_EQ(back.track, "1");
  }
  EXPECT_EQ(Files(folder.Path()).size(), 2u);  // no temporary file left
}

TEST(RipTrackWriter, AbandonedOrFailedFilesLeaveNothingBehind) {
  testing::TemporaryDirectory folder;
  const Bytes audio = Audio(2352);
  {
    // Commit is never called, so the end of this scope has to remove the temporary file through
    // the destructor.
    TrackWriter writer(folder.Path() / "abandoned.flac", AudioFormat::Flac, {});
    writer.Write(audio);
    EXPECT_EQ(Files(folder.Path()).size(), 1u);  // the temporary file
  }
  EXPECT_TRUE(Files(folder.Path()).empty());

  // The final name is taken by a folder: the rename fails, the folder stays.
  const fs::path taken = folder.Path() / "taken.wav";
  fs::create_directory(taken);
  // The file inside shows whether the folder survived with its contents, not merely that something
  // of that name exists.
  std::ofstream(taken / "keep") << "x";
  TrackWriter writer(taken, AudioFormat::Wav, {});
  writer.Write(audio);
  try {
    writer.Commit();
    ADD_FAILURE() << "committed over a folder";
  } catch (const RipError& e) {
    EXPECT_EQ(e.Code(), ExitCode::CannotWrite);
    EXPECT_NE(std::string(e.what()).find("taken.wav"), std::string::npos) << e.what();
  }
  // The writer is still in scope here, so the failed Commit itself must have removed the temporary
  // file; the destructor has not run yet.
  EXPECT_EQ(Files(folder.Path()), std::vector<fs::path>{"taken.wav"});
  EXPECT_TRUE(fs::exists(taken / "keep"));
}

TEST(RipTrackWriter, FolderThatCannotBeWrittenIsAClearError) {
  try {
    // The constructor has to throw, before any audio is written. /proc takes no new folders or
    // files from a program, even one run as root, so the path stays missing.
    TrackWriter writer("/proc/no such folder/01.flac", AudioFormat::Flac, {});
    ADD_FAILURE() << "opened";
  } catch (const RipError& e) {
    EXPECT_EQ(e.Code(), ExitCode::CannotWrite);
    EXPECT_EQ(std::string(e.what()), "Cannot write '/proc/no such folder/01.flac': No such file or directory.");
  }
}

}  // namespace
}  // namespace quor::rip
