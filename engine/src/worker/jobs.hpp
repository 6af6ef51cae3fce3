#pragma once
// The job bodies the worker thread runs, one per job kind.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/worker/worker.hpp"

namespace engine::worker {

// One running job's way out: its ids, the channel and whether it has closed.
struct JobContext {
  EventSender& events;
  const RepaintCallback& repaint;
  WorkerShared& shared;
  std::uint64_t worker_job_id = 0;
  std::uint64_t generation = 0;
  std::uint64_t job_id = 0;
  bool closed = false;

  void progress(std::string stage, float fraction);
  // AudioDecoded: a data event that does not end the job.
  void data(WorkerEvent event);
  void close(WorkerEvent event);
  void fail(std::string message);
  void cancelled();
  // Registers a token the job made itself, so that shutting down cancels it
  // too; cancelled at once when shutdown has begun already.
  void register_token(const sync_core::CancellationToken& token);
};

// Runs the job to its end; every exception it raises is the caller's to catch.
void run_job(WorkerJob job, JobContext& context);

// "Transcription", "MIDI import" and the like, for the texts of unexpected failures.
std::string_view job_name(const WorkerJob& job);

}  // namespace engine::worker
