#pragma once
// Console reporter that also keeps each benchmark's mean time in seconds,
// wall and CPU, for the ratios the benchmark programs print at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace bench {

class MeanTimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  std::map<std::string, double> cpu_seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred && r.iterations > 0) {
        seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        cpu_seconds[r.benchmark_name()] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

// A benchmark name prefix and the label it is printed under.
struct BudgetRow {
  const char* name;
  const char* label;
};

// Prints each row's mean time per block as a share of `budget` seconds.
inline void print_budget_shares(const MeanTimeReporter& reporter, const char* title, double budget,
                                std::initializer_list<BudgetRow> rows) {
  std::printf("\n%s (budget %.3f ms)\n", title, budget * 1e3);
  for (const auto& r : rows) {
    for (const auto& [name, s] : reporter.seconds) {
      if (name.rfind(r.name, 0) != 0 || s <= 0) continue;
      std::printf("  %-18s %8.2f us per block, %.3f%% of real time, %.0fx real time\n", r.label, s * 1e6,
                  100.0 * s / budget, budget / s);
    }
  }
}

}  // namespace bench
