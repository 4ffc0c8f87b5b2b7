// The exported kernels of one landmark library. Built once per library with LMKNET_KERNELS (its
// kernel set of lmknet/kernel_tables.hpp) and LMKNET_MAIN_FUNCTION (its main-function text).
#include "lmknet/kernel_tables.hpp"
#include "models_common/lmk_kernels.hpp"

namespace k = vaxo::models::kernels::lmk;

extern "C" __attribute__((visibility("default"))) const char __tvm_main__[] = LMKNET_MAIN_FUNCTION;

#define STEM(name, c) LMK_KERNEL(name, k::Stem<c>)
#define DEPTHWISE(name, h, c, s) LMK_KERNEL(name, k::Depthwise<h, h, c, s>)
#define POINTWISE(name, h, cin, cout, e) LMK_KERNEL(name, k::Pointwise<h, h, cin, cout, k::Epilogue::e>)
#define DENSE(name, cin, cout, local) LMK_KERNEL(name, k::Dense<cin, cout, local>)
#define POOL(name, c, local) LMK_KERNEL(name, k::AveragePool<c, local>)
#define HEAD(name, family) LMK_KERNEL(name, k::family)
LMKNET_KERNELS(STEM, DEPTHWISE, POINTWISE, DENSE, POOL, HEAD)
