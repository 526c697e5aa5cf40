// trendsplit beside what a user would otherwise call to solve
// (I + lambda D'D) tau = y, at n = 1e2 ... 1e7 with lambda = 1600, and the
// latency floor of the elimination's dependency chain. Every peer includes
// the work its user must do: filling its matrix storage and copying the
// right-hand side.

#include <benchmark/benchmark.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "heap_peak.hpp"
#include "trendsplit.h"
#include "trendsplit_companion.h"

extern "C" {
void dpbsv_(const char* uplo, const int* n, const int* kd, const int* nrhs, double* ab, const int* ldab, double* b,
            const int* ldb, int* info);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* pivots, double* b, const int* ldb,
            int* info);
}

namespace {

constexpr double kLambda = 1600.0;

std::vector<double> make_series(std::size_t n) {
    std::vector<double> y(n);
    std::uint64_t state = 12345;
    for (std::size_t t = 0; t < n; ++t) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        y[t] = 100.0 + 0.01 * static_cast<double>(t) + static_cast<double>(state >> 40) * 1e-6;
    }
    return y;
}

// Calls visit(i, j, M[i][j]) for every entry of the upper half of
// M = I + lambda D'D, that is j - i in 0, 1, 2, row by row.
template <typename Visit>
void for_each_upper_entry(std::size_t n, double lambda, Visit visit) {
    for (std::size_t i = 0; i < n; ++i) {
        const double diagonal = i == 0 || i == n - 1 ? 1.0 : i == 1 || i == n - 2 ? 5.0 : 6.0;
        visit(i, i, 1.0 + lambda * diagonal);
        if (i + 1 < n) {
            visit(i, i + 1, lambda * (i == 0 || i == n - 2 ? -2.0 : -4.0));
        }
        if (i + 2 < n) {
            visit(i, i + 2, lambda);
        }
    }
}

void report(benchmark::State& state, std::size_t n) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
    state.counters["n"] = static_cast<double>(n);
}

void trendsplit_call(benchmark::State& state, std::int32_t want_trend) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> y = make_series(n);
    std::vector<double> output(n);
    for (auto _ : state) {
        const std::int32_t status =
            trendsplit(y.data(), static_cast<std::uint32_t>(n), kLambda, output.data(), want_trend);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
    report(state, n);
}

void trendsplit_trend(benchmark::State& state) { trendsplit_call(state, 1); }
void trendsplit_cycle(benchmark::State& state) { trendsplit_call(state, 0); }

// A host that calls in a loop and keeps one workspace between calls: no
// allocation, no fresh pages, whatever the allocator does.
void trendsplit_workspace(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> y = make_series(n);
    std::vector<double> output(n), workspace(trendsplit_workspace_size(static_cast<std::uint32_t>(n)));
    for (auto _ : state) {
        const std::int32_t status = trendsplit_in_workspace(y.data(), static_cast<std::uint32_t>(n), kLambda,
                                                            output.data(), 1, workspace.data());
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
    report(state, n);
}

// The trend through missing dates: every tenth date missing (weight 0), in
// a workspace kept between calls, beside trendsplit_workspace above.
void weighted_with_gaps(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> y = make_series(n);
    for (std::size_t i = 5; i < n; i += 10) {
        y[i] = std::numeric_limits<double>::quiet_NaN();
    }
    std::vector<double> output(n), workspace(3 * n);
    for (auto _ : state) {
        const std::int32_t status = trendsplit_weighted(y.data(), nullptr, static_cast<std::uint32_t>(n), kLambda,
                                                        output.data(), 1, workspace.data(), nullptr);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
    report(state, n);
}

// The one-sided trend in one pass, and the way a user would get it from the
// library alone: one call per prefix, keeping each call's last value.
void one_sided_pass(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> y = make_series(n);
    std::vector<double> output(n);
    for (auto _ : state) {
        const std::int32_t status = trendsplit_one_sided(y.data(), static_cast<std::uint32_t>(n), kLambda,
                                                         output.data(), 1);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
    report(state, n);
}

void one_sided_per_prefix(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> y = make_series(n);
    std::vector<double> output(n), trend(n);
    for (auto _ : state) {
        for (std::size_t m = TRENDSPLIT_MIN_COUNT; m <= n; ++m) {
            trendsplit(y.data(), static_cast<std::uint32_t>(m), kLambda, trend.data(), 1);
            output[m - 1] = trend[m - 1];
        }
        benchmark::ClobberMemory();
    }
    report(state, n);
}

// LAPACK's banded Cholesky solve, upper band storage with two super-diagonals.
void lapack_dpbsv(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> y = make_series(n);
    const int size = static_cast<int>(n), bands = 2, columns = 1, leading = 3;
    for (auto _ : state) {
        std::vector<double> ab(3 * n);
        for_each_upper_entry(n, kLambda, [&](std::size_t i, std::size_t j, double value) {
            ab[(2 + i - j) + 3 * j] = value;
        });
        std::vector<double> x = y;
        int info = 0;
        dpbsv_("U", &size, &bands, &columns, ab.data(), &leading, x.data(), &size, &info);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    report(state, n);
}

// Eigen's sparse LDL' factorisation, from triplets to the solution.
void eigen_simplicial_ldlt(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> y = make_series(n);
    for (auto _ : state) {
        std::vector<Eigen::Triplet<double>> triplets;
        triplets.reserve(5 * n);
        for_each_upper_entry(n, kLambda, [&](std::size_t i, std::size_t j, double value) {
            triplets.emplace_back(static_cast<int>(i), static_cast<int>(j), value);
            if (j != i) {
                triplets.emplace_back(static_cast<int>(j), static_cast<int>(i), value);
            }
        });
        Eigen::SparseMatrix<double> m(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
        m.setFromTriplets(triplets.begin(), triplets.end());
        const Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(m);
        const Eigen::VectorXd x =
            solver.solve(Eigen::Map<const Eigen::VectorXd>(y.data(), static_cast<Eigen::Index>(n)));
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    report(state, n);
}

// LAPACK's dense LU solve of the full matrix.
void lapack_dense_lu(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> y = make_series(n);
    const int size = static_cast<int>(n), columns = 1;
    for (auto _ : state) {
        std::vector<double> a(n * n, 0.0);
        for_each_upper_entry(n, kLambda, [&](std::size_t i, std::size_t j, double value) {
            a[i + n * j] = a[j + n * i] = value;
        });
        std::vector<int> pivots(n);
        std::vector<double> x = y;
        int info = 0;
        dgesv_(&size, &columns, a.data(), &size, pivots.data(), x.data(), &size, &info);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    report(state, n);
}

// Only the serial chain of the elimination: each pivot needs the previous
// beta and the gamma two rows back, each beta its pivot; then each solution
// value needs the two after it. No loads or stores, the interior row's band
// values throughout. No evaluation in the library's order can be faster.
void latency_floor(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const double d = kLambda * 6.0 + 1.0, e = kLambda * -4.0, f = kLambda, z = 1.0;
    for (auto _ : state) {
        double alpha = 0.0, beta_prev = 0.0, gamma_prev = 0.0, gamma_prev2 = 0.0, f_prev = 0.0, f_prev2 = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double pivot = (d - alpha * beta_prev) - f_prev2 * gamma_prev2;
            const double beta = (e - alpha * gamma_prev) / pivot;
            const double gamma = f / pivot;
            alpha = e - f_prev * beta_prev;
            beta_prev = beta;
            gamma_prev2 = gamma_prev;
            gamma_prev = gamma;
            f_prev2 = f_prev;
            f_prev = f;
        }
        double x_next = z, x_next2 = 0.0;
        for (std::size_t i = n - 1; i-- > 0;) {
            const double x = (z - beta_prev * x_next) - gamma_prev * x_next2;
            x_next2 = x_next;
            x_next = x;
        }
        benchmark::DoNotOptimize(x_next);
    }
    report(state, n);
}

void sizes_to_ten_million(benchmark::internal::Benchmark* benchmark) {
    for (std::int64_t n = 100; n <= 10000000; n *= 10) {
        benchmark->Arg(n);
    }
}

BENCHMARK(trendsplit_trend)->Apply(sizes_to_ten_million)->Unit(benchmark::kMicrosecond);
BENCHMARK(trendsplit_cycle)->Apply(sizes_to_ten_million)->Unit(benchmark::kMicrosecond);
BENCHMARK(trendsplit_workspace)->Apply(sizes_to_ten_million)->Unit(benchmark::kMicrosecond);
BENCHMARK(weighted_with_gaps)->Apply(sizes_to_ten_million)->Unit(benchmark::kMicrosecond);
BENCHMARK(latency_floor)->Apply(sizes_to_ten_million)->Unit(benchmark::kMicrosecond);
BENCHMARK(lapack_dpbsv)->Apply(sizes_to_ten_million)->Unit(benchmark::kMicrosecond);
BENCHMARK(eigen_simplicial_ldlt)->Apply(sizes_to_ten_million)->Unit(benchmark::kMicrosecond);
BENCHMARK(lapack_dense_lu)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(one_sided_pass)->Apply(sizes_to_ten_million)->Unit(benchmark::kMicrosecond);
BENCHMARK(one_sided_per_prefix)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    HeapPeak heap_peak;
    benchmark::RegisterMemoryManager(&heap_peak);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::RegisterMemoryManager(nullptr);
    benchmark::Shutdown();
    return 0;
}
