#pragma once
// The kernels of the landmark libraries, one X-macro table per family and library group. A
// kernel name means something only within its library: the tables say which shapes it has
// there. The libraries instantiate the rows; the plan generator and the tests read them too.
//
// Row forms:
//   STEM(name, C)                      3 x 3 stride-2 stem, 1 -> C channels
//   DEPTHWISE(name, H, C, S)           3 x 3 depthwise on H x H x C, stride S, + bias, clip
//   POINTWISE(name, H, Cin, Cout, E)   1 x 1 on H x H, epilogue Clip, Linear or Residual
//   DENSE(name, Cin, Cout, Local)      1 x 1 on one pixel; Local: input copy on the stack
//   POOL(name, C, Local)               7 x 7 average; Local: sums on the stack
//   HEAD(name, Family)                 squeeze, sigmoid, softmax and the landmark offsets

// The 31 kernels that lmknet-a, -b, -d, -e and -f share, with the same shapes and code.
#define LMKNET_SHARED_KERNELS(STEM, DEPTHWISE, POINTWISE, DENSE, POOL, HEAD)                                     \
    STEM(fused_nn_conv2d_add_clip_13, 32)                                                                       \
    DEPTHWISE(fused_nn_conv2d_add_clip_11, 56, 32, 1) DEPTHWISE(fused_nn_conv2d_add_clip_9, 56, 54, 2)           \
    DEPTHWISE(fused_nn_conv2d_add_clip_14, 28, 84, 1) DEPTHWISE(fused_nn_conv2d_add_clip_7, 28, 84, 2)           \
    DEPTHWISE(fused_nn_conv2d_add_clip_5, 14, 114, 1) DEPTHWISE(fused_nn_conv2d_add_clip_15, 14, 228, 1)         \
    DEPTHWISE(fused_nn_conv2d_add_clip_3, 14, 228, 2) DEPTHWISE(fused_nn_conv2d_add_clip_1, 7, 342, 1)           \
    POINTWISE(fused_nn_conv2d_add_clip, 7, 96, 320, Clip) POINTWISE(fused_nn_conv2d_add_clip_2, 7, 57, 342, Clip) \
    POINTWISE(fused_nn_conv2d_add_clip_4, 14, 38, 228, Clip)                                                    \
    POINTWISE(fused_nn_conv2d_add_clip_6, 14, 19, 114, Clip)                                                    \
    POINTWISE(fused_nn_conv2d_add_clip_8, 28, 14, 84, Clip) POINTWISE(fused_nn_conv2d_add_clip_10, 56, 9, 54, Clip) \
    POINTWISE(fused_nn_conv2d_add_clip_12, 56, 32, 32, Clip)                                                    \
    POINTWISE(fused_nn_conv2d_add_1, 7, 342, 96, Linear) POINTWISE(fused_nn_conv2d_add_2, 7, 228, 57, Linear)     \
    POINTWISE(fused_nn_conv2d_add_3, 14, 114, 38, Linear) POINTWISE(fused_nn_conv2d_add_4, 14, 84, 19, Linear)    \
    POINTWISE(fused_nn_conv2d_add_5, 28, 54, 14, Linear) POINTWISE(fused_nn_conv2d_add_6, 56, 32, 9, Linear)      \
    POINTWISE(fused_nn_conv2d_add_add, 7, 342, 57, Residual)                                                    \
    POINTWISE(fused_nn_conv2d_add_add_1, 14, 228, 38, Residual)                                                 \
    POINTWISE(fused_nn_conv2d_add_add_2, 14, 114, 19, Residual)                                                 \
    POINTWISE(fused_nn_conv2d_add_add_3, 28, 84, 14, Residual)                                                  \
    DENSE(fused_nn_conv2d_add, 320, 140, false) DENSE(fused_nn_conv2d_add_7, 320, 70, false)                    \
    POOL(fused_nn_avg_pool2d, 320, false)                                                                       \
    HEAD(fused_squeeze_reshape_add, SqueezeReshapeAdd) HEAD(fused_squeeze_sigmoid, SqueezeSigmoid)

// The two-class heads of lmknet-a and lmknet-b.
#define LMKNET_CLASS_HEADS(STEM, DEPTHWISE, POINTWISE, DENSE, POOL, HEAD) \
    HEAD(fused_squeeze, Squeeze) HEAD(fused_nn_softmax, Softmax)

// lmknet-a's two-class branch (from the 14 x 14 x 38 trunk map).
#define LMKNET_A_OWN_KERNELS(STEM, DEPTHWISE, POINTWISE, DENSE, POOL, HEAD)                                       \
    DEPTHWISE(fused_nn_conv2d_add_clip_17, 7, 228, 1) POINTWISE(fused_nn_conv2d_add_clip_16, 7, 57, 320, Clip)     \
    POINTWISE(fused_nn_conv2d_add_clip_18, 7, 38, 228, Clip) POINTWISE(fused_nn_conv2d_add_9, 7, 228, 38, Linear)  \
    POINTWISE(fused_nn_conv2d_add_add_4, 7, 228, 38, Residual) DENSE(fused_nn_conv2d_add_8, 320, 2, false)

// lmknet-b's shorter two-class branch (from the 7 x 7 x 57 trunk end).
#define LMKNET_B_OWN_KERNELS(STEM, DEPTHWISE, POINTWISE, DENSE, POOL, HEAD)                                       \
    POINTWISE(fused_nn_conv2d_add_9, 7, 342, 72, Linear) POINTWISE(fused_nn_conv2d_add_clip_16, 7, 72, 240, Clip)  \
    POOL(fused_nn_avg_pool2d_1, 240, true) DENSE(fused_nn_conv2d_add_8, 240, 2, true)

// lmknet-c, the noise-robust network: its own widths under mostly the same names.
#define LMKNET_C_KERNELS(STEM, DEPTHWISE, POINTWISE, DENSE, POOL, HEAD)                                           \
    STEM(fused_nn_conv2d_add_clip_13, 16)                                                                        \
    DEPTHWISE(fused_nn_conv2d_add_clip_11, 56, 16, 1) DEPTHWISE(fused_nn_conv2d_add_clip_9, 56, 36, 2)            \
    DEPTHWISE(fused_nn_conv2d_add_clip_14, 28, 56, 1) DEPTHWISE(fused_nn_conv2d_add_clip_7, 28, 68, 2)            \
    DEPTHWISE(fused_nn_conv2d_add_clip_16, 14, 64, 1) DEPTHWISE(fused_nn_conv2d_add_clip_5, 14, 84, 1)            \
    DEPTHWISE(fused_nn_conv2d_add_clip_18, 14, 100, 1) DEPTHWISE(fused_nn_conv2d_add_clip_3, 14, 128, 2)          \
    DEPTHWISE(fused_nn_conv2d_add_clip_20, 7, 128, 1) DEPTHWISE(fused_nn_conv2d_add_clip_1, 7, 220, 1)            \
    POINTWISE(fused_nn_conv2d_add_clip_12, 56, 16, 16, Clip) POINTWISE(fused_nn_conv2d_add_clip_10, 56, 12, 36, Clip) \
    POINTWISE(fused_nn_conv2d_add_clip_15, 28, 20, 56, Clip) POINTWISE(fused_nn_conv2d_add_clip_8, 28, 20, 68, Clip) \
    POINTWISE(fused_nn_conv2d_add_clip_17, 14, 24, 64, Clip) POINTWISE(fused_nn_conv2d_add_clip_6, 14, 24, 84, Clip) \
    POINTWISE(fused_nn_conv2d_add_clip_19, 14, 52, 100, Clip)                                                    \
    POINTWISE(fused_nn_conv2d_add_clip_4, 14, 52, 128, Clip) POINTWISE(fused_nn_conv2d_add_clip_21, 7, 76, 128, Clip) \
    POINTWISE(fused_nn_conv2d_add_clip_2, 7, 76, 220, Clip) POINTWISE(fused_nn_conv2d_add_clip, 7, 128, 320, Clip)  \
    POINTWISE(fused_nn_conv2d_add_6, 56, 16, 12, Linear) POINTWISE(fused_nn_conv2d_add_5, 28, 36, 20, Linear)      \
    POINTWISE(fused_nn_conv2d_add_4, 14, 68, 24, Linear) POINTWISE(fused_nn_conv2d_add_3, 14, 84, 52, Linear)      \
    POINTWISE(fused_nn_conv2d_add_2, 7, 128, 76, Linear) POINTWISE(fused_nn_conv2d_add_1, 7, 220, 128, Linear)     \
    POINTWISE(fused_nn_conv2d_add_add_3, 28, 56, 20, Residual)                                                   \
    POINTWISE(fused_nn_conv2d_add_add_2, 14, 64, 24, Residual)                                                   \
    POINTWISE(fused_nn_conv2d_add_add_1, 14, 100, 52, Residual)                                                  \
    POINTWISE(fused_nn_conv2d_add_add, 7, 128, 76, Residual)                                                     \
    DENSE(fused_nn_conv2d_add, 320, 140, false) DENSE(fused_nn_conv2d_add_7, 320, 70, false)                     \
    POOL(fused_nn_avg_pool2d, 320, false)                                                                        \
    HEAD(fused_squeeze_reshape_add, SqueezeReshapeAdd) HEAD(fused_squeeze_sigmoid, SqueezeSigmoid)

// The kernel set of each library. lmknet-d, -e and -f export the same set and differ only in
// their main-function text.
#define LMKNET_KERNELS_A(...) \
    LMKNET_SHARED_KERNELS(__VA_ARGS__) LMKNET_CLASS_HEADS(__VA_ARGS__) LMKNET_A_OWN_KERNELS(__VA_ARGS__)
#define LMKNET_KERNELS_B(...) \
    LMKNET_SHARED_KERNELS(__VA_ARGS__) LMKNET_CLASS_HEADS(__VA_ARGS__) LMKNET_B_OWN_KERNELS(__VA_ARGS__)
#define LMKNET_KERNELS_C(...) LMKNET_C_KERNELS(__VA_ARGS__)
#define LMKNET_KERNELS_D(...) LMKNET_SHARED_KERNELS(__VA_ARGS__)
#define LMKNET_KERNELS_E(...) LMKNET_SHARED_KERNELS(__VA_ARGS__)
#define LMKNET_KERNELS_F(...) LMKNET_SHARED_KERNELS(__VA_ARGS__)

// The libraries: X(variant letter, kernel set, main-function text).
#define LMKNET_LIBRARIES(X)                                                                     \
    X(a, LMKNET_KERNELS_A, "fused_nn_conv2d_add_1") X(b, LMKNET_KERNELS_B, "fused_nn_conv2d_add_clip_3") \
    X(c, LMKNET_KERNELS_C, "fused_nn_conv2d_add_clip_7") X(d, LMKNET_KERNELS_D, "fused_nn_conv2d_add_1") \
    X(e, LMKNET_KERNELS_E, "fused_nn_conv2d_add_clip_12") X(f, LMKNET_KERNELS_F, "fused_squeeze_reshape_add")
