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

// The whole-sample fit, by Householder reflections on blocks of rows: the
// rows of a block are stacked under R (the terms and, as a last column,
// the target, whose part beside R is Q'b) and the stack reduced to a new R,
// column by column. A reflection costs no square root a row, and a block
// kept by columns gives each sum four independent partial sums (in a fixed
// order: the same bits everywhere), so the rows go several times faster
// than one rotation at a time; Householder's QR is as backward stable as
// the rotations'.
struct BlockFactor {
    static constexpr std::uint32_t kBlock = 64;
    std::uint32_t terms;
    std::uint32_t width;    // terms + the target
    double* r;              // terms x width, row-major
    double* squares;        // each term's sum of squares
    double* block;          // width columns of kBlock rows
    double* row;            // the row being read: its terms, then its target
    std::uint32_t filled = 0;
    double target_rest = 0.0;  // the sum of squares of the targets' part no term explains

    BlockFactor(std::uint32_t term_count, double* workspace) noexcept
        : terms(term_count), width(term_count + 1), r(workspace), squares(r + terms * width), block(squares + terms),
          row(block + kBlock * width) {
        for (std::uint32_t k = 0; k < terms * width + terms; ++k) {
            r[k] = 0.0;
        }
    }

    // Doubles of workspace for term_count terms.
    static std::uint64_t size(std::uint32_t term_count) noexcept {
        const std::uint64_t terms = term_count, width = terms + 1;
        return terms * width + terms + kBlock * width + width;
    }

    // The row in row[] is complete.
    void add() noexcept {
        for (std::uint32_t l = 0; l < width; ++l) {
            block[l * kBlock + filled] = row[l];
        }
        if (++filled == kBlock) {
            reduce();
        }
    }

    // The place of the next row in the block: its terms kBlock apart, then
    // its target; add_next() takes it once written.
    double* next_row() noexcept { return block + filled; }
    void add_next() noexcept {
        if (++filled == kBlock) {
            reduce();
        }
    }

    // The sum of a[i] b[i] over the block's rows, four partial sums at once.
    double dot(const double* a, const double* b) const noexcept {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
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
        return (s0 + s1) + (s2 + s3);
    }

    void reduce() noexcept {
        for (std::uint32_t j = 0; j < terms; ++j) {
            squares[j] += dot(block + j * kBlock, block + j * kBlock);
        }
        for (std::uint32_t j = 0; j < terms; ++j) {
            const double* const column = block + j * kBlock;
            const double below = dot(column, column);
            if (below == 0.0) {
                continue;  // column j is already zero below R's diagonal
            }
            double* const rj = r + j * width;
            // The reflection that takes (R[j][j], the block's column j) to
            // (alpha, 0): v = (R[j][j] - alpha, column j), alpha of the sign
            // opposite R[j][j]'s, so that R[j][j] - alpha cancels nothing.
            const double length = std::sqrt(rj[j] * rj[j] + below);
            const double alpha = rj[j] > 0.0 ? -length : length;
            const double head = rj[j] - alpha;
            const double vv = head * head + below;
            for (std::uint32_t l = j + 1; l < width; ++l) {
                double* const other = block + l * kBlock;
                const double factor = 2.0 * (head * rj[l] + dot(column, other)) / vv;
                rj[l] -= factor * head;
                for (std::uint32_t i = 0; i < filled; ++i) {
                    other[i] -= factor * column[i];
                }
            }
            rj[j] = alpha;
        }
        // What no term explains of the block's targets: its rows below R.
        const double* const target = block + terms * kBlock;
        target_rest += dot(target, target);
        filled = 0;
    }

    bool collinear() const noexcept {
        for (std::uint32_t j = 0; j < terms; ++j) {
            if (!(std::fabs(r[j * width + j]) > kCollinearShare * std::sqrt(squares[j]))) {
                return true;
            }
        }
        return false;
    }

    // The residual sum of squares of the fit on the first `used` terms: the
    // target's part beside R below them (reduce() first).
    double residual_squares(std::uint32_t used) const noexcept {
        double sum = target_rest;
        for (std::uint32_t j = terms; j-- > used;) {
            sum += r[j * width + terms] * r[j * width + terms];
        }
        return sum;
    }

    void solve(double* coefficients) const noexcept {
        for (std::uint32_t j = terms; j-- > 0;) {
            double sum = r[j * width + terms];
            for (std::uint32_t l = j + 1; l < terms; ++l) {
                sum -= r[j * width + l] * coefficients[l];
            }
            coefficients[j] = sum / r[j * width + j];
        }
    }
};

}  // namespace trendsplit_internal

#endif
