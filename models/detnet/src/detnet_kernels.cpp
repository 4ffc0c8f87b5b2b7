// The exported kernels of the detector network: one instantiation per table row.
#include "detnet/kernel_table.hpp"
#include "models_common/kernels.hpp"

namespace k = vaxo::models::kernels;

// Turns the rows of the detector's kernel tables into exported functions. Each table macro
// receives a row macro, which joins the row's kernel names and dimensions to templates from the
// kernels namespace through ORVANE_KERNEL. One row can yield several kernels: a head chain gives
// two, a channel vector seven. The dimensions are template arguments, so editing a table row
// changes the compiled code. The array is const, which alone would make it local to this unit;
// extern "C" gives it external linkage and an unmangled name.
extern "C" __attribute__((visibility("default"))) const char __tvm_main__[] = DETNET_MAIN_FUNCTION;

// The preprocessor does not group by angle brackets, so the commas inside the template argument
// list reach ORVANE_KERNEL as extra arguments, and it has to accept a variable number of them.
#define IDENTITY_RESHAPE(name, c, h, w) ORVANE_KERNEL(name, k::IdentityReshape<c, h, w>)
// The table calls the row macro by position, so its parameter order must stay in step with the
// columns.
DETNET_IDENTITY_RESHAPES(IDENTITY_RESHAPE)

#define HEAD_CHAIN(transpose, flatten, c, h, w)         \
    ORVANE_KERNEL(transpose, k::Transpose<c, h, w>)     \
    ORVANE_KERNEL(flatten, k::Flatten<k::shape_of(1, h, w, c)>)
DETNET_HEAD_CHAINS(HEAD_CHAIN)

#define CONCATENATION(name, n0, n1, n2, n3) ORVANE_KERNEL(name, k::Concatenate4<n0, n1, n2, n3>)
DETNET_CONCATENATIONS(CONCATENATION)

#define CONVOLUTION(name, c, h, w, o, ks, s, p) ORVANE_KERNEL(name, k::Convolution<c, h, w, o, ks, s, p>)
DETNET_CONVOLUTIONS(CONVOLUTION)

#define PAD(name, c, h, w) ORVANE_KERNEL(name, k::PadBottomRight<c, h, w>)
DETNET_PADS(PAD)

#define MAX_POOL(name, c, oh, ow) ORVANE_KERNEL(name, k::MaxPool2x2<c, oh, ow>)
DETNET_MAX_POOLS(MAX_POOL)

#define RELU(name, c, h, w) ORVANE_KERNEL(name, k::Relu<c, h, w>)
DETNET_RELUS(RELU)

#define NORMALISATION(multiply, add, c, h, w)              \
    ORVANE_KERNEL(multiply, k::BroadcastMultiply<c, h, w>) \
    ORVANE_KERNEL(add, k::BroadcastAdd<c, h, w>)
DETNET_FEATURE_MAP_NORMALISATIONS(NORMALISATION)

#define CHANNEL_VECTOR(c, add_eps, sqrt_, divide, multiply, expand, negative, add_beta) \
    ORVANE_KERNEL(add_eps, k::VectorPlusScalar<c>)                                      \
    ORVANE_KERNEL(sqrt_, k::VectorUnary<c, k::ops::Sqrt>)                                \
    ORVANE_KERNEL(divide, k::ScalarOverVector<c>)                                       \
    ORVANE_KERNEL(multiply, k::VectorBinary<c, k::ops::Multiply>)                       \
    ORVANE_KERNEL(expand, k::ExpandDims<c>)                                             \
    ORVANE_KERNEL(negative, k::VectorUnary<c, k::ops::Negate>)                          \
    ORVANE_KERNEL(add_beta, k::VectorBinary<c, k::ops::Add>)
DETNET_CHANNEL_VECTOR_KERNELS(CHANNEL_VECTOR)

#define SOFTMAX(split, max, subtract, exp, sum, divide, flatten)                                   \
    ORVANE_KERNEL(split, k::SplitRows<kDetnetAnchors, kDetnetClasses>)                             \
    ORVANE_KERNEL(max, k::RowMax<kDetnetAnchors, kDetnetClasses>)                                  \
    ORVANE_KERNEL(subtract, k::RowBroadcast<kDetnetAnchors, kDetnetClasses, k::ops::Subtract>)     \
    ORVANE_KERNEL(exp, k::RowUnary<kDetnetAnchors, kDetnetClasses, k::ops::Exp>)                   \
    ORVANE_KERNEL(sum, k::RowSum<kDetnetAnchors, kDetnetClasses>)                                  \
    ORVANE_KERNEL(divide, k::RowBroadcast<kDetnetAnchors, kDetnetClasses, k::ops::Divide>)         \
    ORVANE_KERNEL(flatten, k::Flatten<k::shape_of(1, kDetnetAnchors, kDetnetClasses)>)
DETNET_SOFTMAX(SOFTMAX)
