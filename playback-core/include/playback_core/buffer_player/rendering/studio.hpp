#pragma once
// The render program's optional studio mixer and the mailboxes that feed
// its strips and its bus. Absent unless a render request asks for it.

#include <cstdint>
#include <vector>

#include "fx_core/studio.hpp"
#include "sync_core/channel/owned/mailbox/consumer.hpp"

namespace playback_core::buffer_player::rendering::studio {

struct StudioPath {
  fx_core::studio::StudioMixer mixer;
  std::vector<sync_core::channel::owned::mailbox::MailboxConsumer<fx_core::studio::StripSettings>> strip_settings;
  sync_core::channel::owned::mailbox::MailboxConsumer<fx_core::studio::StudioBusSettings> bus_settings;
  // The fade-in after a program swap: remaining frames of fade_length.
  std::uint64_t fade_length = 1;
  std::uint64_t fade_remaining = 0;

  // Strip and bus settings posted since the last call.
  void take_settings();
};

}  // namespace playback_core::buffer_player::rendering::studio
