// The split follows the whole transform's recursion (butterflies.h): a node above the leaves
// runs its radix-4 pass, whose columns are independent, then its four children, independent of
// each other; the forward transform's zero upper halves are copies first, (a, 0) -> (a, a),
// and then two independent halves. The parts go to the children in shares, so that each runs
// its subtree depth first on its own threads (the data of a child stays in their caches), and
// the tasks running at once stay about `parts`.
#include "fft/parallel_transform.h"

#include <algorithm>

namespace digits::fft {
namespace {

struct Spread {
    const Kernels& k;
    const double* T;
    double p;

    void forward_node(double* x, std::size_t m, std::size_t j, int parts) const {
        if (parts <= 1 || m <= kNodeLeaf) return k.forward_node(x, m, j, T, p);
        const std::size_t q = m / 4;
        run_parts(parts, [&](int part) {
            const auto [from, to] = part_range(q, parts, part);
            k.forward_columns(x, q, j, T, p, from, to);
        });
        run_parts(std::min(parts, 4), [&](int c) {
            if (parts >= 4) return forward_node(x + c * q, q, 4 * j + c, parts / 4 + (c < parts % 4));
            for (int d = c; d < 4; d += parts) forward_node(x + d * q, q, 4 * j + d, 1);
        });
    }

    // Words of x from `nonzero` on are zero (not yet set).
    void forward_sparse(double* x, std::size_t m, std::size_t j, std::size_t nonzero,
                        int parts) const {
        // The zeros and the copy below are passes over memory as long as a radix-4 pass: on one
        // thread they would leave the others idle for about that long.
        if (m <= 16 || nonzero > m / 2) {
            run_parts(parts, [&](int part) {
                const auto [from, to] = part_range(m - nonzero, parts, part);
                std::fill(x + nonzero + from, x + nonzero + to, 0.0);
            });
            return forward_node(x, m, j, parts);
        }
        run_parts(parts, [&](int part) {
            const auto [from, to] = part_range(nonzero, parts, part);
            std::copy(x + from, x + to, x + m / 2 + from);
        });
        run_parts(std::min(parts, 2), [&](int h) {
            if (parts >= 2)
                return forward_sparse(x + h * (m / 2), m / 2, 2 * j + h, nonzero,
                                      parts / 2 + (h < parts % 2));
            forward_sparse(x, m / 2, 2 * j, nonzero, 1);
            forward_sparse(x + m / 2, m / 2, 2 * j + 1, nonzero, 1);
        });
    }

    // scale: at the top node only.
    void inverse_node(double* x, const double* y, std::size_t m, std::size_t j, int parts,
                      const double* scale) const {
        if (parts <= 1 || m <= kNodeLeaf) {
            if (scale) return k.multiply_inverse(x, y, m, T, p, *scale);  // the whole transform
            return k.inverse_node(x, y, m, j, T, p);
        }
        const std::size_t q = m / 4;
        run_parts(std::min(parts, 4), [&](int c) {
            if (parts >= 4)
                return inverse_node(x + c * q, y + c * q, q, 4 * j + c, parts / 4 + (c < parts % 4),
                                    nullptr);
            for (int d = c; d < 4; d += parts)
                inverse_node(x + d * q, y + d * q, q, 4 * j + d, 1, nullptr);
        });
        run_parts(parts, [&](int part) {
            const auto [from, to] = part_range(q, parts, part);
            k.inverse_columns(x, q, j, T, p, from, to, scale);
        });
    }
};

}  // namespace

void parallel_forward(const Kernels& k, double* x, std::size_t n, std::size_t nonzero,
                      const double* T, double p, int parts) {
    if (parts <= 1) return k.forward(x, n, nonzero, T, p);
    Spread{k, T, p}.forward_sparse(x, n, 0, nonzero, parts);
}

void parallel_multiply_inverse(const Kernels& k, double* x, const double* y, std::size_t n,
                               const double* T, double p, double c, int parts) {
    if (parts <= 1) return k.multiply_inverse(x, y, n, T, p, c);
    Spread{k, T, p}.inverse_node(x, y, n, 0, parts, &c);
}

}  // namespace digits::fft
