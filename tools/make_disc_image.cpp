// quor-make-image: writes a synthetic disc image (STEM.cue and STEM.bin) of
// audio tracks in tones and noise, optionally starting in silence, optionally
// with a data track at the end (in a second session: an enhanced CD), for
// testing against the emulated drive.
//
//   quor-make-image [--tracks N] [--seconds S | --frames F] [--silence-start-frames N]
//                   [--data-track] [--data-session] [--data-frames N] [--seed N] STEM
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#ifndef QUOR_VERSION
#error "QUOR_VERSION must name the project's version"
#endif

#include "emulated/synthetic_disc.h"

namespace {

constexpr const char* kUsage =
    "Usage: quor-make-image [--tracks N] [--seconds S | --frames F] [--silence-start-frames N]\n"
    "                       [--data-track] [--data-session] [--data-frames N] [--seed N] STEM\n";

// A command line that cannot be understood exits 2 with the usage (CLI11's
// own codes, 100 and up, mean nothing to a shell script).
constexpr int kUsageExit = 2;

}  // namespace

int main(int argc, char** argv) {
  quor::emulated::SyntheticDiscOptions options;
  std::string stem;
  std::uint32_t seconds = 0;
  std::uint32_t frames = 0;

  CLI::App app{"Writes a synthetic disc image: STEM.cue and its raw 2352-byte STEM.bin.", "quor-make-image"};
  app.set_version_flag("--version", "quor-make-image " QUOR_VERSION);
  app.add_option("stem", stem, "Path of the image without extension")->required();
  app.add_option("--tracks", options.audioTracks, "Number of audio tracks")
      ->capture_default_str()
      ->check(CLI::Range(0, 99));
  auto* secondsOption = app.add_option("--seconds", seconds, "Length of each audio track in seconds (default 10)")
                            ->check(CLI::Range(1, 6000));
  app.add_option("--frames", frames, "Length of each audio track in frames (75 a second)")
      ->check(CLI::Range(1, 450000))
      ->excludes(secondsOption);
  app.add_option("--silence-start-frames", options.silenceStartFrames,
                 "Frames of digital silence at the start of every audio track")
      ->capture_default_str();
  app.add_flag("--data-track", options.dataTrack, "Add a MODE1/2352 data track after the audio tracks");
  app.add_flag("--data-session", options.dataSession,
               "Put the data track in a second session (an enhanced CD); implies --data-track");
  app.add_option("--data-frames", options.dataTrackFrames, "Length of the data track in frames")->capture_default_str();
  app.add_option("--seed", options.seed, "Seed of the noise and the data bytes")->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "quor-make-image: %s\n%s", e.what(), kUsage);
    return kUsageExit;
  }

  if (options.dataSession) options.dataTrack = true;
  if (seconds != 0) options.trackFrames = seconds * 75;
  if (frames != 0) options.trackFrames = frames;

  std::string error;
  const auto cue = quor::emulated::WriteSyntheticDisc(options, stem, &error);
  if (!cue) {
    std::fprintf(stderr, "quor-make-image: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", cue->c_str());
  return 0;
}
