// The launch and workspace protocols, seen through host functions of the test's own: task
// ranges, results for any task count, a failing launch, the workspaces each kernel takes (size,
// device, hints, release in reverse order), a refused workspace and a failing release.
#include "lmknet_fixture.hpp"
#include "models_runtime/host_functions.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

using namespace lmknet_test;

// Swaps one host cell of a library for the scope's lifetime.
template <class F>
class CellSwap {
public:
    // Saves the cell's pointer before overwriting it. The saved value is read through `cell_`, so
    // `cell_` must stay declared before `saved_`: members are initialised in declaration order.
    CellSwap(LmknetVariant v, const char* cell, F replacement)
        : cell_(static_cast<F*>(library(v)->cell(cell))), saved_(*cell_) {
        *cell_ = replacement;
    }
    // Runs also when an ASSERT leaves the test early, so later tests find the previous host
    // function back in the cell.
    ~CellSwap() { *cell_ = saved_; }

private:
    F* cell_;
    F saved_;
};

// Serial launcher: the first `full_launches` launches run every task of `tasks`; later ones run
// only task `only` (or all when negative). Launch `fail_at` returns 7 instead.
struct Launcher {
    // The state is static because the library calls a plain function pointer that carries no
    // object. It lasts between tests, so each use starts with reset.
    static inline int32_t tasks = 1, full_launches = 0, only = -1, launches = 0, fail_at = -1;
    // Ignores the task count the kernel asks for and uses `tasks`; the body learns the number from
    // the environment it is handed.
    static int32_t launch(TaskBody body, void* closure, int32_t) {
        // A launch that is made to fail is counted too, which lets a test see that no other
        // followed.
        const int32_t index = launches++;
        if (index == fail_at) return 7;
        ParallelGroupEnv env{nullptr, tasks};
        for (int32_t t = 0; t < tasks; ++t) {
            if (index >= full_launches && only >= 0 && t != only) continue;
            if (body(t, &env, closure) != 0) return -2;
        }
        return 0;
    }
    // The -1 values switch features off: a negative `only` runs every task, and a launch index
    // never equals -1.
    static void reset(int32_t n) { tasks = n, full_launches = 0, only = -1, launches = 0, fail_at = -1; }
};

struct Layer {
    LmknetVariant variant;
    const char* kernel;
};
const Layer kLaunchedLayers[] = {
    {LmknetVariant::A, "fused_nn_conv2d_add_clip_13"}, {LmknetVariant::A, "fused_nn_conv2d_add_clip"},
    {LmknetVariant::A, "fused_nn_conv2d_add_clip_10"}, {LmknetVariant::A, "fused_nn_conv2d_add_add"},
    {LmknetVariant::B, "fused_nn_conv2d_add_clip_16"}, {LmknetVariant::C, "fused_nn_conv2d_add_6"},
    {LmknetVariant::C, "fused_nn_conv2d_add_add_3"},    {LmknetVariant::F, "fused_squeeze_reshape_add"},
};

// Makes one tensor per argument in the kernel's signature, each from its own seed. The seeds
// restart at 1 on each call, so two calls give identical inputs and their outputs can be compared.
// The last tensor is the output and is filled with -3 to mark elements not yet written.
std::vector<std::unique_ptr<Tensor>> seeded_arguments(const Layer& l) {
    std::vector<std::unique_ptr<Tensor>> t;
    uint64_t seed = 1;
    const auto signatures = kernel_signatures(model(l.variant));
    for (const Shape& s : signatures.at(l.kernel)) {
        size_t n = 1;
        for (int64_t d : s) n *= static_cast<size_t>(d);
        t.push_back(std::make_unique<Tensor>(s, seeded_floats(n, seed++, -1.0f, 2.0f)));
    }
    std::fill(t.back()->data(), t.back()->data() + t.back()->size(), -3.0f);
    return t;
}
int32_t call_with(const Layer& l, std::vector<std::unique_ptr<Tensor>>& t) {
    std::vector<Tensor*> args;
    for (auto& x : t) args.push_back(x.get());
    return call(l.variant, l.kernel, args);
}

TEST(LmknetProtocol, AnyTaskCountGivesTheSameBits) {
    for (const Layer& l : kLaunchedLayers) {
        SCOPED_TRACE(l.kernel);
        auto reference = seeded_arguments(l);
        // The reference comes from the launcher already in the cell, so this call must stay before
        // the swap.
        ASSERT_EQ(call_with(l, reference), 0);
        CellSwap swap(l.variant, "__TVMBackendParallelLaunch", static_cast<HostParallelLaunch>(&Launcher::launch));
        // These counts cover a single task, uneven splits, and more tasks than a small layer has
        // pixels, where some tasks have nothing to do.
        for (int32_t n : {1, 3, 8, 100}) {
            Launcher::reset(n);
            auto t = seeded_arguments(l);
            ASSERT_EQ(call_with(l, t), 0);
            EXPECT_EQ(std::memcmp(t.back()->data(), reference.back()->data(), t.back()->size() * 4), 0) << n;
        }
    }
}

// With the copy stage run whole, one compute task writes exactly its chunk of pixels:
// [min(t * chunk, E), min((t + 1) * chunk, E)) with chunk = (n + E - 1) / n.
TEST(LmknetProtocol, EachTaskWritesItsChunkOfPixels) {
    struct Case {
        Layer layer;
        int32_t pixels, channels, tasks;
    };
    const Case cases[] = {
        {{LmknetVariant::A, "fused_nn_conv2d_add_clip_12"}, 3136, 32, 5},
        {{LmknetVariant::A, "fused_nn_conv2d_add_2"}, 49, 57, 5},
        {{LmknetVariant::C, "fused_nn_conv2d_add_5"}, 784, 20, 3},
        {{LmknetVariant::A, "fused_nn_conv2d_add_clip_18"}, 49, 228, 8},
        {{LmknetVariant::D, "fused_nn_conv2d_add_clip_13"}, 3136, 32, 3},
    };
    for (const Case& c : cases) {
        CellSwap swap(c.layer.variant, "__TVMBackendParallelLaunch", static_cast<HostParallelLaunch>(&Launcher::launch));
        // Rounds up, so the last tasks may get less or nothing. With 49 pixels and 8 tasks the
        // chunk is 56 / 8 = 7: task 6 covers 42 to 48 and task 7 starts at 49 and is empty.
        const int32_t chunk = (c.tasks + c.pixels - 1) / c.tasks;
        for (int32_t t = 0; t < c.tasks; ++t) {
            Launcher::reset(c.tasks);
            // The first launch runs whole because the compute tasks need all of the copied data;
            // from the second launch on, only task t runs.
            Launcher::full_launches = 1;
            Launcher::only = t;
            auto args = seeded_arguments(c.layer);
            ASSERT_EQ(call_with(c.layer, args), 0);
            const int32_t begin = std::min(t * chunk, c.pixels), end = std::min((t + 1) * chunk, c.pixels);
            const float* out = args.back()->data();
            size_t wrong = 0;
            for (int32_t p = 0; p < c.pixels; ++p) {
                // Only channel 0 is looked at, which is enough to tell whether a pixel was
                // written. Pixels outside the chunk must still hold the -3 marker.
                const bool written = out[static_cast<size_t>(p) * static_cast<size_t>(c.channels)] != -3.0f;
                if (written != (p >= begin && p < end)) ++wrong;
            }
            EXPECT_EQ(wrong, 0u) << c.layer.kernel << " task " << t;
        }
    }
}

TEST(LmknetProtocol, AFailedLaunchIsReturnedAndStopsTheStages) {
    for (const Layer& l : kLaunchedLayers) {
        SCOPED_TRACE(l.kernel);
        CellSwap swap(l.variant, "__TVMBackendParallelLaunch", static_cast<HostParallelLaunch>(&Launcher::launch));
        Launcher::reset(2);
        // Must come after reset, which sets it back to -1. The first launch then returns 7, and
        // the kernel has to pass on that very value, start no second launch and leave the output
        // untouched.
        Launcher::fail_at = 0;
        auto t = seeded_arguments(l);
        EXPECT_EQ(call_with(l, t), 7);
        EXPECT_EQ(Launcher::launches, 1);
        EXPECT_EQ(t.back()->data()[0], -3.0f);
    }
}

// Allocation and release records of the test's workspace host functions.
struct Workspaces {
    struct Taken {
        int32_t device_type, device_id;
        uint64_t bytes;
        int32_t code, bits;
        void* block;
    };
    static inline std::vector<Taken> taken;
    static inline std::vector<void*> released;
    static inline bool refuse = false;
    static inline int32_t release_result = 0;
    // Records each request, refused ones with a null block, and passes the others on to the
    // runtime so that the kernel gets real memory.
    static void* alloc(int32_t type, int32_t id, uint64_t bytes, int32_t code, int32_t bits) {
        void* block = refuse ? nullptr : vaxo::models::runtime::host_alloc_workspace(type, id, bytes, code, bits);
        taken.push_back({type, id, bytes, code, bits, block});
        return block;
    }
    // Frees the block even when told to report a failure, so a failing result costs no memory.
    static int32_t release(int32_t type, int32_t id, void* block) {
        released.push_back(block);
        vaxo::models::runtime::host_free_workspace(type, id, block);
        return release_result;
    }
    static void reset() { taken.clear(), released.clear(), refuse = false, release_result = 0; }
};

TEST(LmknetProtocol, WorkspacesOfThePublishedSizesReleasedInReverse) {
    struct Case {
        Layer layer;
        std::vector<uint64_t> bytes;
    };
    // Sizes are in bytes, in the order taken. For clip_9 of A, 701784 is 57 * 57 * 54 * 4, the 56
    // x 56 input with its zero row and column, and 169344 is 28 * 28 * 54 * 4, the size of the
    // output. For clip_1, padded on every side, 110808 is 9 * 9 * 342 * 4. An empty list means the
    // kernel takes no workspace.
    const Case cases[] = {
        {{LmknetVariant::A, "fused_nn_conv2d_add_clip_13"}, {51076}},
        {{LmknetVariant::A, "fused_nn_conv2d_add_clip_9"}, {701784, 169344}},
        {{LmknetVariant::A, "fused_nn_conv2d_add_clip_1"}, {110808, 67032}},
        {{LmknetVariant::A, "fused_nn_conv2d_add_clip_17"}, {73872, 44688}},
        {{LmknetVariant::A, "fused_nn_conv2d_add_clip"}, {18816}},
        {{LmknetVariant::A, "fused_nn_conv2d_add_clip_18"}, {7448}},
        {{LmknetVariant::B, "fused_nn_conv2d_add_clip_16"}, {14112}},
        {{LmknetVariant::A, "fused_nn_conv2d_add_add_3"}, {263424}},
        {{LmknetVariant::A, "fused_nn_conv2d_add_7"}, {1280}},
        {{LmknetVariant::A, "fused_nn_avg_pool2d"}, {1280}},
        {{LmknetVariant::B, "fused_nn_avg_pool2d_1"}, {}},
        {{LmknetVariant::B, "fused_nn_conv2d_add_8"}, {}},
        {{LmknetVariant::C, "fused_nn_conv2d_add_6"}, {200704}},
        {{LmknetVariant::C, "fused_nn_conv2d_add_add_3"}, {175616}},
        {{LmknetVariant::C, "fused_nn_conv2d_add_add"}, {25088}},
        {{LmknetVariant::E, "fused_squeeze_reshape_add"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer.kernel);
        CellSwap a(c.layer.variant, "__TVMBackendAllocWorkspace", static_cast<HostAllocWorkspace>(&Workspaces::alloc));
        CellSwap f(c.layer.variant, "__TVMBackendFreeWorkspace", static_cast<HostFreeWorkspace>(&Workspaces::release));
        Workspaces::reset();
        auto t = seeded_arguments(c.layer);
        // An id other than the usual 0 shows that the kernel takes the device from its tensors and
        // does not assume it.
        for (auto& x : t) x->dl.device.device_id = 3;
        ASSERT_EQ(call_with(c.layer, t), 0);
        std::vector<uint64_t> sizes;
        std::vector<void*> reverse;
        for (const auto& w : Workspaces::taken) {
            sizes.push_back(w.bytes);
            EXPECT_EQ(w.device_type, kDLCPU);
            EXPECT_EQ(w.device_id, 3);
            EXPECT_EQ(w.code, kDLFloat);
            EXPECT_EQ(w.bits, 32);
            // Inserting at the front builds the expected release order, last taken first.
            reverse.insert(reverse.begin(), w.block);
        }
        EXPECT_EQ(sizes, c.bytes);
        // Comparing the block pointers checks order and completeness together: each block is
        // released once.
        EXPECT_EQ(Workspaces::released, reverse);
    }
}

TEST(LmknetProtocol, RefusedWorkspaceAndFailedRelease) {
    const Layer refused[] = {{LmknetVariant::A, "fused_nn_conv2d_add_clip_5"}, {LmknetVariant::A, "fused_nn_conv2d_add_4"},
                             {LmknetVariant::C, "fused_nn_conv2d_add"}, {LmknetVariant::C, "fused_nn_conv2d_add_clip_13"}};
    for (const Layer& l : refused) {
        SCOPED_TRACE(l.kernel);
        CellSwap a(l.variant, "__TVMBackendAllocWorkspace", static_cast<HostAllocWorkspace>(&Workspaces::alloc));
        CellSwap f(l.variant, "__TVMBackendFreeWorkspace", static_cast<HostFreeWorkspace>(&Workspaces::release));
        Workspaces::reset();
        Workspaces::refuse = true;
        auto t = seeded_arguments(l);
        EXPECT_EQ(call_with(l, t), -1);
        // The error cell is not swapped, so the kernel's message arrives in the runtime's own
        // error store.
        EXPECT_EQ(vaxo::models::runtime::last_error(), "Workspace allocation failed");
        EXPECT_EQ(t.back()->data()[0], -3.0f);
        // Nothing was obtained, so nothing may be released, not even the null pointer.
        EXPECT_TRUE(Workspaces::released.empty());
        // A release that reports a failure changes nothing.
        Workspaces::reset();
        Workspaces::release_result = -5;
        auto u = seeded_arguments(l);
        EXPECT_EQ(call_with(l, u), 0);
        // Shows that a release did take place and returned -5, so the kernel's result of 0 really
        // ignores it.
        EXPECT_FALSE(Workspaces::released.empty());
    }
}

}  // namespace
