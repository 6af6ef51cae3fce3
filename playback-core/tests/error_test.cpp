/*
 * Pins the wording of playback errors and their conversion from the device and resampling layers.
 * The text test compares complete strings, and the conversion tests mostly compare with a directly
 * built PlaybackError, so both kind and payload must survive.
 */
#include "playback_core/error.hpp"

#include <gtest/gtest.h>

using playback_core::PlaybackError;

namespace {

TEST(PlaybackErrorText, EveryKind) {
  // One row per kind handled by to_string. A kind added there is not tested until it gets a row
  // here, since nothing ties the table to the enum.
  const struct {
    PlaybackError error;
    const char* text;
  } cases[] = {
      {PlaybackError::device("gone"), "audio device error: gone"},
      {PlaybackError::stream("xrun"), "audio stream error: xrun"},
      {PlaybackError::start_timed_out(5000), "audio stream start timed out after 5000 ms"},
      {PlaybackError::invalid_input("playback needs at least one track"),
       "invalid input: playback needs at least one track"},
      {PlaybackError::io("No such file or directory"), "io error: No such file or directory"},
      {PlaybackError::unsupported_channel_layout("playback needs at least one source channel"),
       "unsupported channel layout: playback needs at least one source channel"},
      {PlaybackError::unsupported_sample_rate(0), "unsupported sample rate: 0"},
      {PlaybackError::resample("filter"), "resample failed: filter"},
      {PlaybackError::allocation("prepared playback frames", 800),
       "audio allocation failed for prepared playback frames (800 bytes requested)"},
      {PlaybackError::backend_unavailable("none"), "backend unavailable: none"},
  };
  // EXPECT rather than ASSERT, so one wrong text does not hide the rows after it.
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

// Equality covers the kind as well as the payload, so a device error converted to a stream error
// with the same detail would fail.
TEST(PlaybackErrorConversion, OutputErrorsKeepKindAndPayload) {
  using device_core::OutputError;
  EXPECT_EQ(PlaybackError::from(OutputError::device("d")), PlaybackError::device("d"));
  EXPECT_EQ(PlaybackError::from(OutputError::stream("s")), PlaybackError::stream("s"));
  // The timeout travels in number rather than in detail.
  EXPECT_EQ(PlaybackError::from(OutputError::start_timed_out(5000)), PlaybackError::start_timed_out(5000));
}

TEST(PlaybackErrorConversion, PreparationErrorsKeepKindAndPayload) {
  using resample_core::ResampleError;
  EXPECT_EQ(PlaybackError::from(ResampleError::unsupported_sample_rate(7)), PlaybackError::unsupported_sample_rate(7));
  EXPECT_EQ(PlaybackError::from(ResampleError::unsupported_channel_layout("c")),
            PlaybackError::unsupported_channel_layout("c"));
  EXPECT_EQ(PlaybackError::from(ResampleError::resample_failed("r")), PlaybackError::resample("r"));
  // Compared as text, which shows both the name and the byte count. 64 is far below the 64-bit
  // limit, so it passes through unchanged.
  EXPECT_EQ(PlaybackError::from(ResampleError::allocation_failed("left playback channel", 64)).to_string(),
            "audio allocation failed for left playback channel (64 bytes requested)");
  EXPECT_EQ(PlaybackError::from(ResampleError::backend_unavailable("b")), PlaybackError::backend_unavailable("b"));
}

}  // namespace
