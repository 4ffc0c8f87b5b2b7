#pragma once
// Everything a network kernel library needs, in one include.
//
// A kernel library is a shared library that exports one packed C function per fused graph
// operation, the text `__tvm_main__` and the four host cells (models_common/host_cells.hpp).
// To add one (see models/detnet for a complete example):
//   1. one X-macro table per kernel family in include/<lib>/kernel_table.hpp, with the kernels'
//      names and shape constants;
//   2. one source that expands each row with ORVANE_KERNEL(name, Family<constants...>) and
//      defines `extern "C" const char __tvm_main__[]`;
//   3. add_library(<lib> SHARED ...), link models_common PRIVATE, hidden visibility and a version
//      script that keeps only fused_*, __tvm_main__ and the four cells.
// Families: map_kernels.hpp (copies, element-wise and broadcast arithmetic, per-row softmax
// steps), layout_kernels.hpp (flatten, transpose, concatenate, pad, max pool, row max and sum),
// conv_kernels.hpp (blocked direct convolution). A family states its argument shapes
// (kShapes) and its compute routine (run); packed_entry.hpp turns it into a checked entry whose
// message texts are built at compile time (argument_check.hpp). New families follow the same
// two-member form; task bodies split their parallel axis with task_range() (parallel.hpp).
// Sources must keep strict single precision: models_common adds -ffp-contract=off.
#include "models_common/conv_kernels.hpp"
#include "models_common/layout_kernels.hpp"
#include "models_common/map_kernels.hpp"
#include "models_common/packed_entry.hpp"
