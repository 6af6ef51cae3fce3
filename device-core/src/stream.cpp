/*
 * Turns a sample format known only at run time into a stream whose callbacks are compiled for that
 * format. open_stream_for_format() picks a build_stream instance from a table, which wraps the
 * pending callback and the shared status in FormatCallbacks and hands them to the backend. Buffers
 * then go to the DataCallback for that format, while errors end up as a state in the status.
 */
#include "device_core/stream.hpp"

#include <array>

namespace device_core {

namespace {

using device::callback::DataCallback;
using device::callback::PendingCallback;

// Only the kind of error survives, as one of two states; its text is dropped.
void record_stream_error(StreamStatus& status, const StreamError& error) noexcept {
  status.store(error.kind == StreamErrorKind::device_not_available ? StreamStatus::device_lost
                                                                    : StreamStatus::stream_failed);
}

template <OutputSampleFormat F>
class FormatCallbacks final : public StreamCallbacks {
 public:
  FormatCallbacks(std::shared_ptr<PendingCallback> pending, std::uint32_t sample_rate,
                  std::shared_ptr<StreamStatus> status)
      : data_(std::move(pending), sample_rate), status_(std::move(status)) {}

  void on_data(const DeviceBuffer& buffer) noexcept override {
    if (buffer.format != F) {
      // The layer broke its promise; converting into the wrong type would be noise.
      record_stream_error(*status_, StreamError{StreamErrorKind::backend_specific, "host supplied incorrect sample type"});
      return;
    }
    data_(buffer.as<F>());
  }

  void on_error(const StreamError& error) noexcept override { record_stream_error(*status_, error); }

 private:
  DataCallback<F> data_;
  std::shared_ptr<StreamStatus> status_;
};

template <OutputSampleFormat F>
std::expected<std::unique_ptr<OutputStream>, OutputError> build_stream(
    AudioBackend& backend, const OutputDevice& device, const StreamRequest& request,
    std::shared_ptr<PendingCallback> pending, std::shared_ptr<StreamStatus> status) {
  auto callbacks = std::make_shared<FormatCallbacks<F>>(std::move(pending), request.sample_rate, std::move(status));
  auto stream = backend.build_output_stream(device, request, F, std::move(callbacks), std::nullopt);
  if (!stream) return std::unexpected(OutputError::stream(stream.error().text, stream.error().busy));
  return std::move(*stream);
}

using Builder = std::expected<std::unique_ptr<OutputStream>, OutputError> (*)(
    AudioBackend&, const OutputDevice&, const StreamRequest&, std::shared_ptr<PendingCallback>,
    std::shared_ptr<StreamStatus>);

template <std::size_t... I>
constexpr std::array<Builder, sizeof...(I)> builders(std::index_sequence<I...>) {
  return {&build_stream<all_sample_formats[I]>...};
}

constexpr auto builder_for = builders(std::make_index_sequence<all_sample_formats.size()>());

}  // namespace

std::expected<std::unique_ptr<OutputStream>, OutputError> open_stream_for_format(
    AudioBackend& backend, const OutputDevice& device, const StreamRequest& request, OutputSampleFormat format,
    std::shared_ptr<PendingCallback> pending, std::shared_ptr<StreamStatus> status) {
  const auto index = static_cast<std::size_t>(format);
  // A cast can give the enum a value past the table, so it is checked before indexing.
  if (index >= builder_for.size()) return std::unexpected(OutputError::stream("unknown sample format"));
  // Building allocates and calls into the backend; standard exceptions become the same error type
  // as a refused stream.
  try {
    return builder_for[index](backend, device, request, std::move(pending), std::move(status));
  } catch (const std::exception& e) {
    return std::unexpected(OutputError::stream(std::string("could not build the stream: ") + e.what()));
  }
}

}  // namespace device_core
