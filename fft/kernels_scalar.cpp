// The portable kernels: one double per lane.
#include <cmath>
#include <cstring>

#include "fft/butterflies.h"
#include "fft/node_kernels.h"
#include "fft/kernels.h"

namespace digits::fft {
namespace {

// One-lane counterpart of Avx2 and Avx512: it offers the operations the kernel templates call on
// their lane type, so the same templates instantiate on plain doubles.
struct Scalar {
    using reg = double;
    static constexpr std::size_t width = 1;
    static reg load(const double* p) { return *p; }
    static void store(double* p, reg v) { *p = v; }
    static reg set1(double v) { return v; }
    static reg add(reg a, reg b) { return a + b; }
    static reg sub(reg a, reg b) { return a - b; }
    static reg mul(reg a, reg b) { return a * b; }
    // Rounds once, as the vector instructions do; a * b + c would round the product first and lose
    // its low bits.
    static reg fma(reg a, reg b, reg c) { return std::fma(a, b, c); }
    static reg fms(reg a, reg b, reg c) { return std::fma(a, b, -c); }
    static reg fnma(reg a, reg b, reg c) { return std::fma(-a, b, c); }
    // Follows the thread's current rounding mode, so ties to even needs the default one: 2.5 gives
    // 2, 3.5 gives 4.
    static reg round(reg a) { return std::nearbyint(a); }  // to nearest, ties to even
    // Zero, -0.0 and NaN in r all give 0.0, matching the ordered compare of the vector types.
    static reg and_negative(reg r, reg v) { return r < 0 ? v : 0.0; }
    static reg reverse(reg a) { return a; }
    static reg load_even(const double* p) { return p[0]; }
    static reg load_odd(const double* p) { return p[1]; }
    // With one lane there is a single block of four, so transposing is a plain copy.
    static void load_transposed(const double* p, reg& a, reg& b, reg& c, reg& d) {
        a = p[0], b = p[1], c = p[2], d = p[3];
    }
    static void store_transposed(double* p, reg a, reg b, reg c, reg d) {
        p[0] = a, p[1] = b, p[2] = c, p[3] = d;
    }
};

// Entries bind to the fields of Kernels by position; coefficient_limbs is not set here.
constexpr Kernels kScalar = {forward_transform<Scalar>,   multiply_inverse<Scalar>,
                             product<Scalar>,
                             forward_at<Scalar>,          multiply_inverse_at<Scalar>,
                             fold_tail<Scalar>,           unfold_tail<Scalar>,
                             residues<Scalar>,            garner<Scalar>,
                             forward_node_kernel<Scalar>,  forward_columns_kernel<Scalar>,
                             inverse_node_kernel<Scalar>,  inverse_columns_kernel<Scalar>};

}  // namespace

const Kernels& portable_kernels() { return kScalar; }

}  // namespace digits::fft
