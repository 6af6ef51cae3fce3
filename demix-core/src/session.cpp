/*
 * Wraps an ONNX model as a session that can be cancelled while it runs, and checks what the model
 * returns. open_model loads the model, ties the cancellation token to the run options and settles
 * the tensor names; run_window then feeds one window through that session and hands the checked
 * output to the caller's accumulate step. The link between them is the RunOptions object:
 * cancelling the token terminates it, and run_window reports the failed run as a cancellation.
 */
#include "demix_core/session.hpp"

#include <algorithm>
#include <array>

#include "base_core/text.hpp"
#include "support.hpp"

namespace demix_core {

namespace output {

std::expected<Stems, SeparationError> accept(const onnx_core::TensorF32View& view) {
  const auto& d = view.shape;
  // The accepted shape is [1, stems, 2, frames]. Negative sizes are refused before the casts to
  // unsigned below, where they would turn into huge counts.
  if (d.size() != 4 || d[0] != 1 || d[2] != 2 || d[1] < 0 || d[3] < 0) {
    std::string dims = "[";
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (i != 0) dims.append(", ");
      dims.append(std::to_string(d[i]));
    }
    dims.push_back(']');
    return std::unexpected(
        SeparationError::inference_failed(base_core::text::fill("unexpected HTDemucs output shape: {}", dims)));
  }
  // Shape [1, 4, 2, 1000] gives 4 stems of 1000 frames, which need 4 * 2 * 1000 = 8000 values in
  // the buffer.
  Stems out{view.data, static_cast<std::uint64_t>(d[1]), static_cast<std::uint64_t>(d[3])};
  // The library hands over whole tensors; a short buffer would be its fault,
  // not a reason to read past the end.
  if (out.stems * 2 * out.frames > view.data.size()) {
    return std::unexpected(SeparationError::inference_failed("HTDemucs output holds fewer values than its shape"));
  }
  return out;
}

}  // namespace output

namespace session {

namespace {

// Falls back to the first name when the preferred one is missing. The list must not be empty,
// since front() would have no element to return; open_model checks this before each call.
std::string pick_name(const std::vector<std::string>& names, std::string_view preferred) {
  const auto it = std::find(names.begin(), names.end(), preferred);
  return it != names.end() ? *it : names.front();
}

}  // namespace

// lock() yields null once the options are gone, so a late cancellation does nothing.
void terminate_on_cancel(const std::weak_ptr<onnx_core::RunOptions>& run_options) {
  if (const std::shared_ptr<onnx_core::RunOptions> options = run_options.lock()) {
    (void)options->set_terminate();
  }
}

std::expected<SplitterSession, SeparationError> open_model(const std::filesystem::path& model_path,
                                                           const SeparationContext& context) {
  auto options = onnx_core::session_builder(onnx_core::session_thread_count(), {});
  if (!options) return std::unexpected(SeparationError::inference_failed(options.error().fmt()));
  if (auto level = options->set_graph_optimization(onnx_core::GraphOptimization::DisableAll); !level) {
    return std::unexpected(SeparationError::inference_failed(level.error()));
  }
  auto loaded = onnx_core::load_session(std::move(*options), model_path);
  if (!loaded) return std::unexpected(SeparationError::inference_failed(loaded.error().fmt()));
  // No callback is registered during loading, so a cancellation in that time is picked up here.
  if (context.cancelled()) return std::unexpected(SeparationError::cancelled());

  auto run_options = onnx_core::RunOptions::create();
  if (!run_options) return std::unexpected(SeparationError::inference_failed(run_options.error()));
  SplitterSession s{std::nullopt, std::move(*loaded), {}, {},
                    std::make_shared<onnx_core::RunOptions>(std::move(*run_options))};
  if (context.cancel) {
    // A weak pointer keeps the callback from extending the life of the run options.
    const std::weak_ptr<onnx_core::RunOptions> weak = s.run_options;
    s.registration = context.cancel->register_callback([weak] { terminate_on_cancel(weak); });
    // Catches a token cancelled between the check above and the registration.
    if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
  }

  auto inputs = s.session.input_names();
  if (!inputs) return std::unexpected(SeparationError::inference_failed(inputs.error()));
  if (inputs->empty()) return std::unexpected(SeparationError::inference_failed("model has no inputs"));
  s.input_name = pick_name(*inputs, "mix");
  auto outputs = s.session.output_names();
  if (!outputs) return std::unexpected(SeparationError::inference_failed(outputs.error()));
  if (outputs->empty()) return std::unexpected(SeparationError::inference_failed("model has no outputs"));
  s.output_name = pick_name(*outputs, "stems");
  return s;
}

std::expected<void, SeparationError> run_window(SplitterSession& s, std::span<float> planar, std::uint64_t segment,
                                                std::uint64_t valid, const SeparationContext& context,
                                                const AccumulateStep& accumulate) {
  // planar must hold 2 * segment floats, the left plane then the right one, to match this shape.
  const std::array<std::int64_t, 3> shape = {1, 2, static_cast<std::int64_t>(segment)};
  auto input = onnx_core::Value::tensor_f32(planar, shape);
  if (!input) return std::unexpected(SeparationError::inference_failed(input.error()));

  const std::array<std::string, 1> input_names = {s.input_name};
  const std::array<std::string, 1> output_names = {s.output_name};
  const std::array<const onnx_core::Value*, 1> inputs = {&*input};
  auto outputs = s.session.run(s.run_options.get(), input_names, inputs, output_names);
  if (!outputs) {
    // A terminated run fails like any other; the token tells them apart.
    if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
    return std::unexpected(
        SeparationError::inference_failed(base_core::text::fill("Inference failed: {}", outputs.error())));
  }
  if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
  if (outputs->empty()) return std::unexpected(SeparationError::inference_failed("model run returned no output"));

  auto view = outputs->front().f32();
  if (!view) return std::unexpected(SeparationError::inference_failed(view.error()));
  auto stems = output::accept(*view);
  if (!stems) return std::unexpected(std::move(stems.error()));
  // Frames past valid are padding and must not be accumulated: 1000 output frames with valid 300
  // pass 300. The step runs while outputs is still in scope, since the stems are built from a view
  // of it.
  return accumulate(*stems, std::min(stems->frames, valid));
}

}  // namespace session
}  // namespace demix_core
