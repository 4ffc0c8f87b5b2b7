#pragma once
// The kernels of the detector network, one X-macro table per family. The library instantiates
// each row; the tests and the graph generator read the same rows.

// Identity reshapes of feature maps: X(name, C, H, W)
#define DETNET_IDENTITY_RESHAPES(X)                                                                    \
    X(fused_reshape_7, 3, 288, 288) X(fused_reshape_6, 32, 141, 141) X(fused_reshape_5, 32, 71, 71)     \
    X(fused_reshape_4, 64, 71, 71) X(fused_reshape_3, 64, 36, 36) X(fused_reshape_2, 128, 36, 36)       \
    X(fused_reshape_1, 12, 36, 36) X(fused_reshape_23, 15, 36, 36) X(fused_reshape_11, 128, 18, 18)     \
    X(fused_reshape_10, 256, 18, 18) X(fused_reshape_9, 24, 18, 18) X(fused_reshape_25, 30, 18, 18)     \
    X(fused_reshape_14, 256, 9, 9) X(fused_reshape_15, 128, 9, 9) X(fused_reshape_13, 24, 9, 9)         \
    X(fused_reshape_27, 30, 9, 9) X(fused_reshape_18, 256, 5, 5) X(fused_reshape_19, 128, 5, 5)         \
    X(fused_reshape_17, 16, 5, 5) X(fused_reshape_29, 20, 5, 5)

// Head chains: X(transpose, flatten, C, H, W) for a head map [1, C, H, W]; box heads then class heads.
#define DETNET_HEAD_CHAINS(X)                                                                          \
    X(fused_transpose, fused_reshape, 12, 36, 36) X(fused_transpose_1, fused_reshape_8, 24, 18, 18)     \
    X(fused_transpose_2, fused_reshape_12, 24, 9, 9) X(fused_transpose_3, fused_reshape_16, 16, 5, 5)   \
    X(fused_transpose_4, fused_reshape_22, 15, 36, 36) X(fused_transpose_5, fused_reshape_24, 30, 18, 18) \
    X(fused_transpose_6, fused_reshape_26, 30, 9, 9) X(fused_transpose_7, fused_reshape_28, 20, 5, 5)

// Concatenations of four flattened head vectors: X(name, N0, N1, N2, N3)
#define DETNET_CONCATENATIONS(X)                               \
    X(fused_concatenate, 15552, 7776, 1944, 400)               \
    X(fused_concatenate_1, 19440, 9720, 2430, 500)

// Convolutions: X(name, C, H, W, O, K, S, P)
#define DETNET_CONVOLUTIONS(X)                                                                                     \
    X(fused_nn_conv2d_7, 3, 288, 288, 32, 7, 2, 0) X(fused_nn_conv2d_4, 32, 71, 71, 64, 3, 1, 1)                   \
    X(fused_nn_conv2d_1, 64, 36, 36, 128, 3, 1, 1) X(fused_nn_conv2d_9, 128, 18, 18, 256, 3, 1, 1)                 \
    X(fused_nn_conv2d_13, 128, 9, 9, 256, 3, 1, 1) X(fused_nn_conv2d_16, 128, 5, 5, 256, 3, 1, 1)                  \
    X(fused_nn_conv2d_6, 32, 71, 71, 32, 1, 1, 0) X(fused_nn_conv2d_5, 64, 71, 71, 32, 1, 1, 0)                    \
    X(fused_nn_conv2d_3, 64, 36, 36, 64, 1, 1, 0) X(fused_nn_conv2d_2, 128, 36, 36, 64, 1, 1, 0)                   \
    X(fused_nn_conv2d_11, 128, 18, 18, 128, 1, 1, 0) X(fused_nn_conv2d_10, 256, 18, 18, 128, 1, 1, 0)              \
    X(fused_nn_conv2d_14, 256, 9, 9, 128, 1, 1, 0) X(fused_nn_conv2d_17, 256, 5, 5, 128, 1, 1, 0)                  \
    X(fused_nn_conv2d, 128, 36, 36, 12, 3, 1, 1) X(fused_nn_conv2d_8, 256, 18, 18, 24, 3, 1, 1)                    \
    X(fused_nn_conv2d_12, 256, 9, 9, 24, 3, 1, 1) X(fused_nn_conv2d_15, 256, 5, 5, 16, 3, 1, 1)                    \
    X(fused_nn_conv2d_18, 128, 36, 36, 15, 3, 1, 1) X(fused_nn_conv2d_19, 256, 18, 18, 30, 3, 1, 1)                \
    X(fused_nn_conv2d_20, 256, 9, 9, 30, 3, 1, 1) X(fused_nn_conv2d_21, 256, 5, 5, 20, 3, 1, 1)

// Bottom-right paddings of [1, C, H, W]: X(name, C, H, W)
#define DETNET_PADS(X) X(fused_nn_pad_1, 32, 141, 141) X(fused_nn_pad, 64, 71, 71) X(fused_nn_pad_2, 256, 9, 9)

// 2 x 2 max pools to [1, C, OH, OW]: X(name, C, OH, OW)
#define DETNET_MAX_POOLS(X)                                                                            \
    X(fused_nn_max_pool2d_1, 32, 71, 71) X(fused_nn_max_pool2d, 64, 36, 36)                            \
    X(fused_nn_max_pool2d_2, 128, 18, 18) X(fused_nn_max_pool2d_3, 256, 9, 9) X(fused_nn_max_pool2d_4, 256, 5, 5)

// Rectifiers of [1, C, H, W]: X(name, C, H, W)
#define DETNET_RELUS(X)                                                                                \
    X(fused_nn_relu_4, 32, 141, 141) X(fused_nn_relu_3, 32, 71, 71) X(fused_nn_relu_2, 64, 71, 71)      \
    X(fused_nn_relu_1, 64, 36, 36) X(fused_nn_relu, 128, 36, 36) X(fused_nn_relu_6, 128, 18, 18)        \
    X(fused_nn_relu_5, 256, 18, 18) X(fused_nn_relu_8, 128, 9, 9) X(fused_nn_relu_7, 256, 9, 9)         \
    X(fused_nn_relu_10, 128, 5, 5) X(fused_nn_relu_9, 256, 5, 5)

// Batch-norm scale and shift applied to a feature map [1, C, H, W]: X(multiply, add, C, H, W)
#define DETNET_FEATURE_MAP_NORMALISATIONS(X)                                                           \
    X(fused_multiply_5, fused_add_5, 32, 141, 141) X(fused_multiply_4, fused_add_4, 32, 71, 71)         \
    X(fused_multiply_3, fused_add_3, 64, 71, 71) X(fused_multiply_2, fused_add_2, 64, 36, 36)           \
    X(fused_multiply_1, fused_add_1, 128, 36, 36) X(fused_multiply, fused_add, 12, 36, 36)              \
    X(fused_multiply_22, fused_add_29, 15, 36, 36) X(fused_multiply_12, fused_add_16, 128, 18, 18)      \
    X(fused_multiply_11, fused_add_15, 256, 18, 18) X(fused_multiply_10, fused_add_14, 24, 18, 18)      \
    X(fused_multiply_24, fused_add_32, 30, 18, 18) X(fused_multiply_17, fused_add_23, 128, 9, 9)        \
    X(fused_multiply_16, fused_add_22, 256, 9, 9) X(fused_multiply_15, fused_add_21, 24, 9, 9)          \
    X(fused_multiply_26, fused_add_35, 30, 9, 9) X(fused_multiply_20, fused_add_26, 128, 5, 5)          \
    X(fused_multiply_19, fused_add_25, 256, 5, 5) X(fused_multiply_18, fused_add_24, 16, 5, 5)          \
    X(fused_multiply_27, fused_add_36, 20, 5, 5)

// Per-channel batch-norm arithmetic by channel count:
// X(C, add epsilon, sqrt, divide, multiply, expand_dims, negative, add beta)
#define DETNET_CHANNEL_VECTOR_KERNELS(X)                                                                              \
    X(32, fused_add_6, fused_sqrt, fused_divide, fused_multiply_6, fused_expand_dims, fused_negative, fused_add_7)    \
    X(64, fused_add_8, fused_sqrt_1, fused_divide_1, fused_multiply_7, fused_expand_dims_1, fused_negative_1,         \
      fused_add_9)                                                                                                    \
    X(128, fused_add_10, fused_sqrt_2, fused_divide_2, fused_multiply_8, fused_expand_dims_2, fused_negative_2,       \
      fused_add_11)                                                                                                   \
    X(12, fused_add_12, fused_sqrt_3, fused_divide_3, fused_multiply_9, fused_expand_dims_3, fused_negative_3,        \
      fused_add_13)                                                                                                   \
    X(256, fused_add_17, fused_sqrt_4, fused_divide_4, fused_multiply_13, fused_expand_dims_4, fused_negative_4,      \
      fused_add_18)                                                                                                   \
    X(24, fused_add_19, fused_sqrt_5, fused_divide_5, fused_multiply_14, fused_expand_dims_5, fused_negative_5,       \
      fused_add_20)                                                                                                   \
    X(16, fused_add_27, fused_sqrt_6, fused_divide_6, fused_multiply_21, fused_expand_dims_6, fused_negative_6,       \
      fused_add_28)                                                                                                   \
    X(15, fused_add_30, fused_sqrt_7, fused_divide_8, fused_multiply_23, fused_expand_dims_7, fused_negative_7,       \
      fused_add_31)                                                                                                   \
    X(30, fused_add_33, fused_sqrt_8, fused_divide_9, fused_multiply_25, fused_expand_dims_8, fused_negative_8,       \
      fused_add_34)                                                                                                   \
    X(20, fused_add_37, fused_sqrt_9, fused_divide_10, fused_multiply_28, fused_expand_dims_9, fused_negative_9,      \
      fused_add_38)

// Softmax over the five class scores of each anchor, and the reshapes around it.
inline constexpr int kDetnetAnchors = 6418;
inline constexpr int kDetnetClasses = 5;
// X(split rows, max, subtract, exp, sum, divide, flatten back)
#define DETNET_SOFTMAX(X) X(fused_reshape_21, fused_max, fused_subtract, fused_exp, fused_sum, fused_divide_7, fused_reshape_20)

// The module's main function.
#define DETNET_MAIN_FUNCTION "fused_nn_conv2d_2"
