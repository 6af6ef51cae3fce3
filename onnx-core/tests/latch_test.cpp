// The runtime latch is process-wide and one-way, so every case runs in a
// child process of its own (death-test style, re-executed) and reports
// through its exit code.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "onnx_core/identity.hpp"
#include "onnx_core/ort.hpp"
#include "onnx_core/runtime.hpp"
#include "onnx_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using onnx_core::ModelRuntimeError;
using onnx_core::RuntimeExpectation;
using onnx_core::identity::bind_exact_runtime;
using onnx_test::TempDir;
using onnx_test::write_file;

// Collects the failed checks of one child process. A failed check is printed and counted but does
// not stop the body, so one run can show several. The count decides the exit code, which is what
// EXPECT_EXIT in the parent looks at; results of gtest's own EXPECT macros would stay behind in
// the child.
class Child {
 public:
  void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
  }
  void ok(const std::expected<void, ModelRuntimeError>& r, const std::string& what) {
    if (!r) fail(what + ": " + r.error().fmt());
  }
  // The whole text has to match, so the wording and the paths of a refusal are part of what is
  // tested. A success is a failed check too.
  void error(const std::expected<void, ModelRuntimeError>& r, const std::string& text,
             const std::string& what) {
    if (r) {
      fail(what + ": succeeded, expected " + text);
    } else if (r.error().fmt() != text) {
      fail(what + ":\n  got      " + r.error().fmt() + "\n  expected " + text);
    }
  }
  // For messages that end in text the test cannot know in advance. rfind with position 0 compares
  // at the start and does not search further.
  void error_prefix(const std::expected<void, ModelRuntimeError>& r, const std::string& prefix,
                    const std::string& what) {
    if (r) {
      fail(what + ": succeeded");
    } else if (r.error().fmt().rfind(prefix, 0) != 0) {
      fail(what + ":\n  got    " + r.error().fmt() + "\n  prefix " + prefix);
    }
  }
  RuntimeExpectation measure(const fs::path& p) {
    auto e = RuntimeExpectation::measure(p);
    // Without a measurement the rest of the body has nothing to work on, so this check ends the
    // child at once. finish does not return, which keeps the dereference below from reaching an
    // empty result.
    if (!e) {
      fail("measure " + p.string() + ": " + e.error().fmt());
      finish();
    }
    return *e;
  }
  [[noreturn]] void finish() {
    std::fflush(stderr);
    // _Exit skips static destructors and exit handlers, so tearing down a loaded runtime cannot
    // change the verdict. Any number of failures becomes 1, because an exit status keeps only its
    // low eight bits and 256 failures would read as 0.
    std::_Exit(failures_ == 0 ? 0 : 1);
  }

 private:
  void fail(const std::string& what) {
    ++failures_;
    std::fprintf(stderr, "child check failed: %s\n", what.c_str());
  }
  int failures_ = 0;
};

// Runs the body in the child and leaves with its verdict; temporary files of
// the body are gone by then.
[[noreturn]] void in_child(const std::function<void(Child&)>& body) {
  Child child;
  // The body has to return before finish is called, because _Exit runs no destructors and a
  // TempDir still in scope would stay on disk.
  body(child);
  child.finish();
}

class OnnxLatch : public ::testing::Test {
 protected:
  // The threadsafe style starts the test binary again for the child instead of just forking, so
  // the child begins with an untouched latch. The flag has to be set before the first test of the
  // suite reaches its EXPECT_EXIT.
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in, and
// that has to be the test body itself.
#define SKIP_WITHOUT_RUNTIME() \
  if (!onnx_test::have_runtime()) GTEST_SKIP() << "ONNX Runtime is not in .deps"

std::string unavailable(const std::string& text) { return "model runtime unavailable: " + text; }

TEST_F(OnnxLatch, FirstBindWinsAndTheSameExpectationBindsAgain) {
  SKIP_WITHOUT_RUNTIME();
  EXPECT_EXIT(in_child([](Child& c) {
                TempDir dir;
                write_file(dir / "other.so", "another library");
                const auto real = c.measure(onnx_test::runtime_library());
                c.ok(bind_exact_runtime(real), "first bind");
                // The bind alone loads the library and commits the environment; the test makes no
                // separate call for it.
                c.check(onnx_core::ort::is_committed(), "environment committed");
                c.check(onnx_core::ort::version() == "1.26.0", "version " + onnx_core::ort::version());
                c.ok(bind_exact_runtime(real), "same expectation again");
                // other.so is not a library at all, yet the refusal names the bound path: it comes
                // from the latch, not from a failed load.
                const auto other = c.measure(dir / "other.so");
                c.error(bind_exact_runtime(other),
                        unavailable("ONNX Runtime is already bound to " + real.path.string() +
                                    "; refusing different exact library " + other.path.string()),
                        "different library");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(OnnxLatch, AFailedLoadLatchesItsPath) {
  SKIP_WITHOUT_RUNTIME();
  EXPECT_EXIT(
      in_child([](Child& c) {
        TempDir dir;
        const fs::path p = dir / "lib/libonnxruntime.so";
        write_file(p, "not a shared library");
        const auto broken = c.measure(p);
        // The expectation matches the file, so the bind gets past the integrity check and fails on
        // loading. Just the start is compared, because the reason for the failed load follows.
        c.error_prefix(bind_exact_runtime(broken),
                       unavailable("ONNX Runtime failed to load exact library " +
                                   broken.path.string() + ": "),
                       "load of a broken file");
        c.check(!onnx_core::ort::is_committed(), "nothing committed after the failure");
        const auto real = c.measure(onnx_test::runtime_library());
        // The failed attempt has fixed the path although nothing was bound, hence "latched" here
        // and "bound" at the end of this case.
        c.error(bind_exact_runtime(real),
                unavailable("ONNX Runtime library path is already latched to " +
                            broken.path.string() + "; refusing different exact library " +
                            real.path.string()),
                "another library after the failure");
        // The latched path loads again once it holds a real library.
        fs::copy_file(onnx_test::runtime_library(), p, fs::copy_options::overwrite_existing);
        // Measured again because the bytes at the path have changed and the first expectation
        // would no longer verify.
        const auto repaired = c.measure(p);
        c.ok(bind_exact_runtime(repaired), "latched path again");
        c.check(onnx_core::ort::version() == "1.26.0", "loaded from the latched path");
        c.error(bind_exact_runtime(real),
                unavailable("ONNX Runtime is already bound to " + repaired.path.string() +
                            "; refusing different exact library " + real.path.string()),
                "another library once bound");
      }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(OnnxLatch, AnEnvironmentMadeOutsideTheLatchIsRefused) {
  SKIP_WITHOUT_RUNTIME();
  EXPECT_EXIT(in_child([](Child& c) {
                const auto real = c.measure(onnx_test::runtime_library());
                // Registers the path and commits the environment directly, with the very library
                // the bind asks for afterwards. The right library is not enough: the environment
                // must have been made by the bind.
                onnx_core::ort::register_library_path(real.path.native());
                const auto made = onnx_core::ort::commit_default_environment();
                c.check(made.has_value() && *made, "outside commit creates the environment");
                const std::string text =
                    unavailable("ONNX Runtime was initialized outside the exact runtime boundary "
                                "before " + real.path.string());
                c.error(bind_exact_runtime(real), text, "first bind");
                // The same text again shows that the first refusal left no binding behind that a
                // retry could match.
                c.error(bind_exact_runtime(real), text, "the latch stays unbound");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(OnnxLatch, AnotherRegisteredLibraryPathIsNeverLoaded) {
  EXPECT_EXIT(in_child([](Child& c) {
                TempDir dir;
                write_file(dir / "libonnxruntime.so", "stand-in");
                const auto e = c.measure(dir / "libonnxruntime.so");
                // The foreign path is registered first, so the bind stops before it loads
                // anything. That is why this case needs no real runtime and the registered path
                // need not exist.
                onnx_core::ort::register_library_path("/elsewhere/libonnxruntime.so");
                c.error(bind_exact_runtime(e),
                        unavailable("ONNX Runtime failed to load exact library " + e.path.string() +
                                    ": the process registered /elsewhere/libonnxruntime.so first"),
                        "bind");
                c.check(!onnx_core::ort::is_committed(), "nothing loaded");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(OnnxLatch, ALibraryInAWeakPlaceIsNotLoaded) {
  EXPECT_EXIT(in_child([](Child& c) {
                TempDir dir;
                write_file(dir / "shared/libonnxruntime.so", "planted");
                // Set explicitly, because the mode of a newly created folder is cut down by the
                // process umask. Here the folder must be writable by everyone.
                fs::permissions(dir / "shared", fs::perms::all, fs::perm_options::replace);
                // Measuring still succeeds; the folder's permissions matter at the bind.
                const auto e = c.measure(dir / "shared/libonnxruntime.so");
                c.error(bind_exact_runtime(e),
                        unavailable("ONNX Runtime failed to load exact library " + e.path.string() +
                                    ": the library is in an unsafe folder"),
                        "bind");
                // The refusal comes before any path is registered with the runtime, not just
                // before the load.
                c.check(!onnx_core::ort::registered_library_path(), "nothing registered");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(OnnxLatch, AReplacedLibraryFailsVerification) {
  SKIP_WITHOUT_RUNTIME();
  EXPECT_EXIT(
      in_child([](Child& c) {
        TempDir dir;
        const fs::path q = dir / "libonnxruntime.so.1.26.0";
        // The case changes the library file later, so it binds a copy.
        fs::copy_file(onnx_test::runtime_library(), q);
        const auto before = c.measure(q);
        c.ok(bind_exact_runtime(before), "bind the copy");
        {
          // Appending leaves the bytes the loaded library was mapped from as they were and changes
          // just the size and the digest: 37208616 + 1 = 37208617. The size belongs to the one
          // runtime build these tests expect.
          std::FILE* f = std::fopen(q.c_str(), "ab");
          std::fputc(0, f);
          std::fclose(f);
        }
        const std::string now = onnx_core::identity::sha256_file(q).value();
        // Binding the expectation that is already bound still checks the file again, so the change
        // is noticed.
        c.error(bind_exact_runtime(before),
                unavailable("exact ONNX Runtime integrity failed at " + before.path.string() +
                            ": expected 37208616 bytes/" + before.sha256 +
                            ", actual 37208617 bytes/" + now),
                "bind after the change");
        // The fresh measurement agrees with the file but not with what was bound. Both paths in
        // the text are the same, which shows that the comparison goes beyond the path.
        c.error(bind_exact_runtime(c.measure(q)),
                unavailable("ONNX Runtime is already bound to " + before.path.string() +
                            "; refusing different exact library " + before.path.string()),
                "bind of a fresh measurement");
      }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(OnnxLatch, ConcurrentBindsAllSucceed) {
  SKIP_WITHOUT_RUNTIME();
  EXPECT_EXIT(in_child([](Child& c) {
                const auto real = c.measure(onnx_test::runtime_library());
                // All six slots exist before the first thread starts, so the references held by
                // the threads stay valid. Each thread writes its own slot and the slots are read
                // after the joins, so no lock is needed.
                std::vector<std::expected<void, ModelRuntimeError>> results(6);
                std::vector<std::thread> threads;
                for (auto& r : results) {
                  threads.emplace_back([&r, &real] { r = bind_exact_runtime(real); });
                }
                for (auto& t : threads) t.join();
                // The threads race for the first bind. Whichever wins, the others ask for the same
                // expectation and have to succeed as well.
                for (const auto& r : results) c.ok(r, "concurrent bind");
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
