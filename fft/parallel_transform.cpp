// The split follows the whole transform's recursion (butterflies.h): a node above the leaves
// runs its radix-4 pass, whose columns are independent, then its four children, independent of
// each other; the forward transform's zero upper halves are copies first, (a, 0) -> (a, a),
// and then two independent halves. The parts go to the children in shares, so that each runs
// its subtree depth first on its own threads (the data of a child stays in their caches), and
// the tasks running at once stay about `parts`. A count of parts that the four children (or the
// two halves) cannot share evenly (3, 5, 6, 7, ...) would leave the threads of the children given
// fewer parts waiting for the others (at 3, two children on one thread: a third of the time
// lost); such counts take the children as one level instead: the column passes of all the
// level's nodes split in `parts` ranges together, level by level, until there are nodes enough
// (8 per part) to be handed out whole as tasks, which the threads take as they come free.
#include "fft/parallel_transform.h"

#include <algorithm>

namespace digits::fft {
namespace {

struct Spread {
    const Kernels& k;
    const double* T;
    double p;

    static bool uneven(int parts, int shares) { return parts > 2 && parts % shares != 0; }

    // [from, to) of the columns of `count` nodes of q columns each, as one range: f(node, from,
    // to) for each node's share (multiples of 4, since q and the range's bounds are).
    template <class F>
    static void level_columns(std::size_t q, std::size_t count, int parts, const F& f) {
        run_parts(parts, [&](int part) {
            const auto [from, to] = part_range(count * q, parts, part);
            for (std::size_t i = from / q; i < count && i * q < to; ++i)
                f(i, std::max(from, i * q) - i * q, std::min(to, (i + 1) * q) - i * q);
        });
    }
    static bool whole_nodes(std::size_t m, std::size_t count, int parts) {
        return m <= kNodeLeaf || count >= 8 * std::size_t(parts);
    }

    // The nodes j0 .. j0 + count - 1 of length m, side by side from x, in `parts` parts.
    void forward_level(double* x, std::size_t m, std::size_t j0, std::size_t count,
                       int parts) const {
        if (whole_nodes(m, count, parts)) {
            run_parts(int(count), [&](int i) { k.forward_node(x + i * m, m, j0 + i, T, p); });
            return;
        }
        const std::size_t q = m / 4;
        level_columns(q, count, parts, [&](std::size_t i, std::size_t from, std::size_t to) {
            k.forward_columns(x + i * m, q, j0 + i, T, p, from, to);
        });
        forward_level(x, q, 4 * j0, 4 * count, parts);
    }

    // As forward_level for nodes whose words from `nonzero` on are zero (not yet set), each
    // node's halves in turn as forward_sparse takes them.
    void forward_sparse_level(double* x, std::size_t m, std::size_t j0, std::size_t count,
                              std::size_t nonzero, int parts) const {
        if (m <= 16 || nonzero > m / 2) {
            level_columns(m, count, parts, [&](std::size_t i, std::size_t from, std::size_t to) {
                if (to > nonzero) std::fill(x + i * m + std::max(from, nonzero), x + i * m + to, 0.0);
            });
            return forward_level(x, m, j0, count, parts);
        }
        level_columns(m / 2, count, parts, [&](std::size_t i, std::size_t from, std::size_t to) {
            if (from < nonzero)
                std::copy(x + i * m + from, x + i * m + std::min(to, nonzero), x + i * m + m / 2 + from);
        });
        forward_sparse_level(x, m / 2, 2 * j0, 2 * count, nonzero, parts);
    }

    void forward_node(double* x, std::size_t m, std::size_t j, int parts) const {
        if (parts <= 1 || m <= kNodeLeaf) return k.forward_node(x, m, j, T, p);
        const std::size_t q = m / 4;
        run_parts(parts, [&](int part) {
            const auto [from, to] = part_range(q, parts, part);
            k.forward_columns(x, q, j, T, p, from, to);
        });
        if (uneven(parts, 4)) return forward_level(x, q, 4 * j, 4, parts);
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
        if (uneven(parts, 2)) return forward_sparse_level(x, m / 2, 2 * j, 2, nonzero, parts);
        run_parts(std::min(parts, 2), [&](int h) {
            if (parts >= 2)
                return forward_sparse(x + h * (m / 2), m / 2, 2 * j + h, nonzero,
                                      parts / 2 + (h < parts % 2));
            forward_sparse(x, m / 2, 2 * j, nonzero, 1);
            forward_sparse(x + m / 2, m / 2, 2 * j + 1, nonzero, 1);
        });
    }

    // The inverse of forward_level (unscaled: below the top node).
    void inverse_level(double* x, const double* y, std::size_t m, std::size_t j0,
                       std::size_t count, int parts) const {
        if (whole_nodes(m, count, parts)) {
            run_parts(int(count), [&](int i) { k.inverse_node(x + i * m, y + i * m, m, j0 + i, T, p); });
            return;
        }
        const std::size_t q = m / 4;
        inverse_level(x, y, q, 4 * j0, 4 * count, parts);
        level_columns(q, count, parts, [&](std::size_t i, std::size_t from, std::size_t to) {
            k.inverse_columns(x + i * m, q, j0 + i, T, p, from, to, nullptr);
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
        if (uneven(parts, 4)) {
            inverse_level(x, y, q, 4 * j, 4, parts);
        } else {
            run_parts(std::min(parts, 4), [&](int c) {
                if (parts >= 4)
                    return inverse_node(x + c * q, y + c * q, q, 4 * j + c,
                                        parts / 4 + (c < parts % 4), nullptr);
                for (int d = c; d < 4; d += parts)
                    inverse_node(x + d * q, y + d * q, q, 4 * j + d, 1, nullptr);
            });
        }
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
