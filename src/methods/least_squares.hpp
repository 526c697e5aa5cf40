// Least squares by Householder reflections on blocks of rows, shared by
// the methods that fit regressions (the regression filter, the unit-root
// test of the iterated smoother). Every sum runs in a fixed order, so the
// bits are the same on every platform.
#ifndef TRENDSPLIT_LEAST_SQUARES_HPP
#define TRENDSPLIT_LEAST_SQUARES_HPP

#include <cmath>
#include <cstdint>

namespace trendsplit_internal {

// A term is collinear with the ones before it when the part of it they do
// not explain, R[j][j], is below this share of its length: its coefficient
// would then be set by rounding errors.
constexpr double kCollinearShare = 0x1p-40;

// The values of a fit: one series' doubles, or the lanes of a vector of L
// doubles, one series in each, every lane through the very operations of
// one series alone (the lanes: GCC's vector extension).
template <class T>
struct Lanes {
    static constexpr int count = sizeof(T) / sizeof(double);
    static double get(const T& value, int lane) noexcept { return value[lane]; }
    static void set(T& value, int lane, double to) noexcept { value[lane] = to; }
};
template <>
struct Lanes<double> {
    static constexpr int count = 1;
    static double get(double value, int) noexcept { return value; }
    static void set(double& value, int, double to) noexcept { value = to; }
};

// The whole-sample fit, by Householder reflections on blocks of rows: the
// rows of a block are stacked under R (the terms and, as a last column,
// the target, whose part beside R is Q'b) and the stack reduced to a new R,
// column by column. A reflection costs no square root a row, and a block
// kept by columns gives each sum four independent partial sums (in a fixed
// order: the same bits everywhere), so the rows go several times faster
// than one rotation at a time; Householder's QR is as backward stable as
// the rotations'. T is double, or a vector whose lanes are fits of their
// own: each reflection's scalars are reckoned lane by lane, its sums and
// updates for all lanes at once.
template <class T>
struct BlockFactorOf {
    using L = Lanes<T>;
    static constexpr std::uint32_t kBlock = 64;
    std::uint32_t terms;
    std::uint32_t width;    // terms + the target
    T* r;                   // terms x width, row-major
    T* squares;             // each term's sum of squares
    T* block;               // width columns of kBlock rows
    T* row;                 // the row being read: its terms, then its target
    std::uint32_t filled = 0;
    T target_rest = T{};    // the sum of squares of the targets' part no term explains

    BlockFactorOf(std::uint32_t term_count, T* workspace) noexcept
        : terms(term_count), width(term_count + 1), r(workspace), squares(r + terms * width), block(squares + terms),
          row(block + kBlock * width) {
        for (std::uint32_t k = 0; k < terms * width + terms; ++k) {
            r[k] = T{};
        }
    }

    // Ts of workspace for term_count terms.
    static std::uint64_t size(std::uint32_t term_count) noexcept {
        const std::uint64_t terms = term_count, width = terms + 1;
        return terms * width + terms + kBlock * width + width;
    }

    // The row in row[] is complete.
    void add() noexcept {
        for (std::uint32_t l = 0; l < width; ++l) {
            block[l * kBlock + filled] = row[l];
        }
        add_next();
    }

    // The place of the next row in the block: its terms kBlock apart, then
    // its target; add_next() takes it once written.
    T* next_row() noexcept { return block + filled; }
    void add_next() noexcept {
        if (++filled == kBlock) {
            reduce();
        }
    }

    // The sum of a[i] b[i] over the block's rows, four partial sums at once,
    // into sum (not returned: a vector crosses no call by value).
    void dot(const T* a, const T* b, T& sum) const noexcept {
        T s0{}, s1{}, s2{}, s3{};
        std::uint32_t i = 0;
        for (; i + 4 <= filled; i += 4) {
            s0 += a[i] * b[i];
            s1 += a[i + 1] * b[i + 1];
            s2 += a[i + 2] * b[i + 2];
            s3 += a[i + 3] * b[i + 3];
        }
        for (; i < filled; ++i) {
            s0 += a[i] * b[i];
        }
        sum = (s0 + s1) + (s2 + s3);
    }

    void reduce() noexcept {
        for (std::uint32_t j = 0; j < terms; ++j) {
            T sum;
            dot(block + j * kBlock, block + j * kBlock, sum);
            squares[j] += sum;
        }
        for (std::uint32_t j = 0; j < terms; ++j) {
            reflect(j);
        }
        // What no term explains of the block's targets: its rows below R.
        const T* const target = block + terms * kBlock;
        T sum;
        dot(target, target, sum);
        target_rest += sum;
        filled = 0;
    }

    // The reflection that takes (R[j][j], the block's column j) to (alpha,
    // 0): v = (R[j][j] - alpha, column j), alpha of the sign opposite
    // R[j][j]'s, so that R[j][j] - alpha cancels nothing. A lane whose
    // column is already zero below R's diagonal is left as it is.
    void reflect(std::uint32_t j) noexcept {
        const T* const column = block + j * kBlock;
        T below;
        dot(column, column, below);
        T* const rj = r + j * width;
        double head[L::count], vv[L::count];
        bool skipped[L::count];
        int skips = 0;
        for (int lane = 0; lane < L::count; ++lane) {
            const double rjj = L::get(rj[j], lane), under = L::get(below, lane);
            skipped[lane] = under == 0.0;
            skips += skipped[lane];
            const double length = std::sqrt(rjj * rjj + under);
            const double alpha = rjj > 0.0 ? -length : length;
            head[lane] = rjj - alpha;
            vv[lane] = head[lane] * head[lane] + under;
            if (!skipped[lane]) {
                L::set(rj[j], lane, alpha);
            }
        }
        if (skips == L::count) {
            return;
        }
        for (std::uint32_t l = j + 1; l < width; ++l) {
            T* const other = block + l * kBlock;
            T along;
            dot(column, other, along);
            T factor{};
            for (int lane = 0; lane < L::count; ++lane) {
                if (!skipped[lane]) {
                    const double f = 2.0 * (head[lane] * L::get(rj[l], lane) + L::get(along, lane)) / vv[lane];
                    L::set(factor, lane, f);
                    L::set(rj[l], lane, L::get(rj[l], lane) - f * head[lane]);
                }
            }
            if (skips == 0) {
                for (std::uint32_t i = 0; i < filled; ++i) {
                    other[i] -= factor * column[i];
                }
                continue;
            }
            // Some lanes left as they are: their values kept bit for bit
            // (x - 0 * y would turn a -0 into +0).
            for (std::uint32_t i = 0; i < filled; ++i) {
                const T updated = other[i] - factor * column[i];
                for (int lane = 0; lane < L::count; ++lane) {
                    if (!skipped[lane]) {
                        L::set(other[i], lane, L::get(updated, lane));
                    }
                }
            }
        }
    }

    bool collinear(int lane = 0) const noexcept {
        for (std::uint32_t j = 0; j < terms; ++j) {
            if (!(std::fabs(L::get(r[j * width + j], lane)) >
                  kCollinearShare * std::sqrt(L::get(squares[j], lane)))) {
                return true;
            }
        }
        return false;
    }

    // The residual sum of squares of the fit on the first `used` terms: the
    // target's part beside R below them (reduce() first).
    double residual_squares(std::uint32_t used, int lane = 0) const noexcept {
        double sum = L::get(target_rest, lane);
        for (std::uint32_t j = terms; j-- > used;) {
            const double part = L::get(r[j * width + terms], lane);
            sum += part * part;
        }
        return sum;
    }

    void solve(double* coefficients, int lane = 0) const noexcept {
        for (std::uint32_t j = terms; j-- > 0;) {
            double sum = L::get(r[j * width + terms], lane);
            for (std::uint32_t l = j + 1; l < terms; ++l) {
                sum -= L::get(r[j * width + l], lane) * coefficients[l];
            }
            coefficients[j] = sum / L::get(r[j * width + j], lane);
        }
    }
};

using BlockFactor = BlockFactorOf<double>;

}  // namespace trendsplit_internal

#endif
