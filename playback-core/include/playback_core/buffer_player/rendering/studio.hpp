#pragma once
// The render program's optional studio mixer and the mailboxes that feed
// its strips and its bus. Absent unless a render request asks for it.

#include <cstdint>
#include <vector>

#include "fx_core/studio.hpp"
#include "playback_core/mix_state.hpp"
#include "playback_core/player_track/direct.hpp"
#include "sync_core/channel/owned/mailbox/consumer.hpp"

namespace playback_core::buffer_player::rendering::studio {

namespace mailbox = sync_core::channel::owned::mailbox;

// A whole replacement program offered to a running studio path. Its region
// lists are taken over as they are, so they must already be in gate form.
struct ProgramSwap {
  bool has_position = false;
  std::uint64_t position = 0;
  std::vector<player_track::direct::PlayerTrack> tracks;
  std::vector<std::vector<FrameRegion>> regions;  // one list per track
  bool reset = false;
};

// A replacement external processor (null: none); the previous one comes back in it.
struct ProcessorSwap {
  fx_core::studio::ExternalProcessor* processor = nullptr;
};

struct StudioPath {
  fx_core::studio::StudioMixer mixer;
  std::vector<sync_core::channel::owned::mailbox::MailboxConsumer<fx_core::studio::StripSettings>> strip_settings;
  sync_core::channel::owned::mailbox::MailboxConsumer<fx_core::studio::StudioBusSettings> bus_settings;
  mailbox::LeaseConsumer<ProgramSwap> program;
  std::vector<mailbox::LeaseConsumer<ProcessorSwap>> processors;  // one per track
  mailbox::LeaseConsumer<ProcessorSwap> bus_processor;
  // The fade-in after a program swap: remaining frames of fade_length.
  std::uint64_t fade_length = 1;
  std::uint64_t fade_remaining = 0;

  // Strip and bus settings posted since the last call.
  void take_settings();
  // Replacement processors: each is exchanged with the one in place, which goes back.
  void take_processors();
};

}  // namespace playback_core::buffer_player::rendering::studio
