// The methods a request brings, beside the smoother's split on the same
// series, with every array and workspace kept between calls (warm): the
// regression filter with p = 4 at n = 1e3 ... 1e6, two-sided and in real
// time, a table of 200 series of 1e4 dates against the smoother's table
// path, the iterated smoother (ten passes, and each stopping rule), and
// the band-pass filters (fixed, and the full-sample filter by its transform
// beside its direct O(n^2) sums).
// Items are values, so the rates compare per value.
//
//   build/release/bench/methods_bench --benchmark_min_time=0.2

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "trendsplit_companion.h"

namespace {

// A random walk with drift in the thousands, as real output is.
std::vector<double> make_walks(std::size_t rows, std::size_t columns) {
    std::vector<double> y(rows * columns);
    std::uint64_t state = 12345;
    for (std::size_t c = 0; c < columns; ++c) {
        double level = 5000.0;
        for (std::size_t t = 0; t < rows; ++t) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            level += 4.0 + (static_cast<double>(state >> 11) * 0x1p-53 - 0.5);
            y[c * rows + t] = level;
        }
    }
    return y;
}

void report(benchmark::State& state, std::size_t values) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(values));
}

struct Request {
    trendsplit_request* request = trendsplit_request_create();
    ~Request() { trendsplit_request_free(request); }
};

void run_request(benchmark::State& state, std::size_t rows, std::size_t columns, bool one_sided) {
    const std::vector<double> y = make_walks(rows, columns);
    std::vector<double> trend(y.size()), cycle(y.size());
    std::vector<std::uint32_t> first(columns), end(columns);
    Request made;
    trendsplit_request_set_text(made.request, "method", "regression");
    trendsplit_request_set(made.request, "horizon", 8);
    trendsplit_request_set(made.request, "lags", 4);
    trendsplit_request_set(made.request, "one_sided", one_sided ? 1.0 : 0.0);
    std::vector<double> workspace(trendsplit_request_workspace_size(made.request, static_cast<std::uint32_t>(rows),
                                                                    static_cast<std::uint32_t>(columns), 0));
    for (auto _ : state) {
        const std::int32_t status = trendsplit_request_split(
            made.request, y.data(), static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(columns), 0,
            trend.data(), cycle.data(), nullptr, nullptr, first.data(), end.data(), workspace.data(), workspace.size(),
            nullptr);
        if (status != TRENDSPLIT_OK) {
            state.SkipWithError("the request refused the series");
        }
        benchmark::DoNotOptimize(trend.data());
    }
    report(state, y.size());
}

void run_smoother(benchmark::State& state, std::size_t rows, std::size_t columns) {
    const std::vector<double> y = make_walks(rows, columns);
    std::vector<double> trend(y.size()), cycle(y.size());
    std::vector<std::uint32_t> first(columns), end(columns);
    std::vector<double> workspace(trendsplit_split_workspace_size(static_cast<std::uint32_t>(rows),
                                                                  static_cast<std::uint32_t>(columns), 0));
    std::uint32_t failed[2];
    for (auto _ : state) {
        trendsplit_split(y.data(), static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(columns), 1600.0, 0,
                         trend.data(), cycle.data(), first.data(), end.data(), failed, workspace.data(),
                         workspace.size());
        benchmark::DoNotOptimize(trend.data());
    }
    report(state, y.size());
}

// One series of `rows` values through a request that `configure` sets up.
template <typename Configure>
void run_series(benchmark::State& state, std::size_t rows, Configure configure) {
    const std::vector<double> y = make_walks(rows, 1);
    std::vector<double> trend(y.size()), cycle(y.size());
    std::uint32_t first, end;
    Request made;
    configure(made.request);
    std::vector<double> workspace(trendsplit_request_workspace_size(made.request, static_cast<std::uint32_t>(rows),
                                                                    1, 0));
    for (auto _ : state) {
        if (trendsplit_request_split(made.request, y.data(), static_cast<std::uint32_t>(rows), 1, 0, trend.data(),
                                     cycle.data(), nullptr, nullptr, &first, &end, workspace.data(), workspace.size(),
                                     nullptr) != TRENDSPLIT_OK) {
            state.SkipWithError("the request refused the series");
        }
        benchmark::DoNotOptimize(trend.data());
    }
    report(state, y.size());
}

// The iterated smoother: `passes` fixed passes, or a rule ("bic", "adf").
void run_boosted(benchmark::State& state, std::size_t rows, const char* rule, double passes) {
    run_series(state, rows, [&](trendsplit_request* request) {
        if (rule != nullptr) {
            trendsplit_request_set_text(request, "boost", rule);
        } else {
            trendsplit_request_set(request, "boost", passes);
        }
    });
}

// A band-pass filter of the business-cycle band: "fixed" (linear in n) or
// "full-sample" (the direct sums below 1,024 values, the transform above).
void run_band_pass(benchmark::State& state, std::size_t rows, const char* variant) {
    run_series(state, rows, [&](trendsplit_request* request) {
        trendsplit_request_set_text(request, "method", "band-pass");
        trendsplit_request_set_text(request, "variant", variant);
    });
}

// The full-sample filter's middle sums done directly, O(n^2), for the
// transform's speed beside them: sum over s of B(|t - s|) x[s] for both
// bands (6 to 32 and 2 to 32), in plain doubles.
void band_pass_direct_sum(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const std::vector<double> y = make_walks(rows, 1);
    std::vector<double> band(rows), trend_band(rows), cycle(rows), trend(rows);
    const double pi = 3.14159265358979323846;
    for (std::size_t j = 0; j < rows; ++j) {
        const double shared = j == 0 ? 0.0 : std::sin(2.0 * pi * j / 32.0) / (pi * j);
        band[j] = j == 0 ? 2.0 / 6.0 - 2.0 / 32.0 : std::sin(2.0 * pi * j / 6.0) / (pi * j) - shared;
        trend_band[j] = j == 0 ? 1.0 - 2.0 / 32.0 : -shared;
    }
    for (auto _ : state) {
        for (std::size_t t = 0; t < rows; ++t) {
            double c = 0.0, r = 0.0;
            for (std::size_t s = 0; s < rows; ++s) {
                const std::size_t lag = s > t ? s - t : t - s;
                c += band[lag] * y[s];
                r += trend_band[lag] * y[s];
            }
            cycle[t] = c;
            trend[t] = r;
        }
        benchmark::DoNotOptimize(cycle.data());
        benchmark::DoNotOptimize(trend.data());
    }
    report(state, y.size());
}

void smoother_split(benchmark::State& state) { run_smoother(state, static_cast<std::size_t>(state.range(0)), 1); }
void band_pass_fixed(benchmark::State& state) {
    run_band_pass(state, static_cast<std::size_t>(state.range(0)), "fixed");
}
void band_pass_full_sample(benchmark::State& state) {
    run_band_pass(state, static_cast<std::size_t>(state.range(0)), "full-sample");
}
// Two and ten passes: (the ten's time - the two's) / 8 is a further pass.
void boosted_2_passes(benchmark::State& state) {
    run_boosted(state, static_cast<std::size_t>(state.range(0)), nullptr, 2.0);
}
void boosted_10_passes(benchmark::State& state) {
    run_boosted(state, static_cast<std::size_t>(state.range(0)), nullptr, 10.0);
}
void boosted_by_criterion(benchmark::State& state) {
    run_boosted(state, static_cast<std::size_t>(state.range(0)), "bic", 0.0);
}
void boosted_by_test(benchmark::State& state) {
    run_boosted(state, static_cast<std::size_t>(state.range(0)), "adf", 0.0);
}
void regression_filter(benchmark::State& state) {
    run_request(state, static_cast<std::size_t>(state.range(0)), 1, false);
}
void regression_filter_real_time(benchmark::State& state) {
    run_request(state, static_cast<std::size_t>(state.range(0)), 1, true);
}
void smoother_table_200(benchmark::State& state) { run_smoother(state, 10000, 200); }
void regression_table_200(benchmark::State& state) { run_request(state, 10000, 200, false); }

}  // namespace

BENCHMARK(smoother_split)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(regression_filter)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(regression_filter_real_time)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(boosted_2_passes)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(boosted_10_passes)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(boosted_by_criterion)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(boosted_by_test)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(band_pass_fixed)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(band_pass_full_sample)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(band_pass_direct_sum)->RangeMultiplier(10)->Range(1000, 10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(smoother_table_200)->Unit(benchmark::kMicrosecond);
BENCHMARK(regression_table_200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
