// The convolutions' blocking numbers against the published member tables, and their workspace
// and launch protocol observed through a recording host.
#include "detnet/kernel_table.hpp"
#include "detnet_fixture.hpp"
#include "models_common/conv_kernels.hpp"
#include "models_runtime/host_functions.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace {

using vaxo::models::kernels::ConvGeometry;

// Checks the buffer sizes and unit counts derived for each convolution against a fixed table, then
// observes kernels running on a recording host. RecordingHost swaps the library's three host
// function cells for the record_ functions, which log into the Recorder behind g_rec; the tests
// read that log for sizes, order and stage. The callbacks have no parameter for a recorder, so
// g_rec must be set before any kernel is called. The sizes here are in bytes, and the last three
// fields count units of work.
struct Published {
    int64_t packed_input, packed_weight, unit_buffer;
    bool unit_workspace;
    int32_t data_units, weight_units, conv_units;
};

// Numbers as the member tables state them.
const std::map<std::string, Published> kPublished = {
    {"fused_nn_conv2d_7", {988428, 18816, 4512, true, 287, 28, 564}},
    {"fused_nn_conv2d_4", {682112, 73728, 2272, true, 292, 24, 568}},
    {"fused_nn_conv2d_1", {369664, 294912, 1152, true, 304, 48, 576}},
    {"fused_nn_conv2d_9", {204800, 1179648, 576, false, 320, 96, 576}},
    {"fused_nn_conv2d_13", {61952, 1179648, 288, false, 176, 96, 288}},
    {"fused_nn_conv2d_16", {25088, 1179648, 160, false, 112, 96, 160}},
    {"fused_nn_conv2d_6", {645248, 4096, 2272, true, 284, 4, 284}},
    {"fused_nn_conv2d_5", {1290496, 8192, 2272, true, 568, 4, 284}},
    {"fused_nn_conv2d_3", {331776, 16384, 1152, true, 288, 8, 288}},
    {"fused_nn_conv2d_2", {663552, 32768, 1152, true, 576, 8, 288}},
    {"fused_nn_conv2d_11", {165888, 65536, 576, false, 288, 16, 288}},
    {"fused_nn_conv2d_10", {331776, 131072, 576, false, 576, 16, 288}},
    {"fused_nn_conv2d_14", {82944, 131072, 864, false, 288, 16, 48}},
    {"fused_nn_conv2d_17", {25600, 131072, 800, false, 160, 16, 16}},
    {"fused_nn_conv2d", {739328, 55296, 864, false, 1216, 6, 72}},
    {"fused_nn_conv2d_8", {409600, 221184, 576, false, 640, 9, 54}},
    {"fused_nn_conv2d_12", {123904, 221184, 288, false, 352, 9, 27}},
    {"fused_nn_conv2d_15", {50176, 147456, 160, false, 224, 6, 10}},
    {"fused_nn_conv2d_18", {739328, 69120, 720, false, 1216, 9, 108}},
    {"fused_nn_conv2d_19", {409600, 276480, 432, false, 1280, 15, 90}},
    {"fused_nn_conv2d_20", {123904, 276480, 216, false, 704, 15, 45}},
    {"fused_nn_conv2d_21", {50176, 184320, 100, false, 448, 12, 20}},
};

// Carries a geometry out of its template as a plain value, so that the tests can loop over all
// convolutions.
struct Derived {
    std::string name;
    ConvGeometry g;
};
// Each table row supplies both the template arguments and, stringized by #n, the key used to look
// up kPublished.
const Derived kDerived[] = {
#define GEOMETRY(n, c, h, w, o, k, s, p) {#n, vaxo::models::kernels::Convolution<c, h, w, o, k, s, p>::kGeometry},
    DETNET_CONVOLUTIONS(GEOMETRY)
#undef GEOMETRY
};

TEST(DetnetConvolutionGeometry, DerivedNumbersMatchTheMemberTables) {
    // Together with at(), which throws for a kernel absent from kPublished, the equal sizes show
    // that neither table has a row the other lacks.
    ASSERT_EQ(std::size(kDerived), kPublished.size());
    for (const Derived& d : kDerived) {
        SCOPED_TRACE(d.name);
        const Published& p = kPublished.at(d.name);
        EXPECT_EQ(d.g.packed_input_bytes(), p.packed_input);
        EXPECT_EQ(d.g.packed_weight_bytes(), p.packed_weight);
        EXPECT_EQ(d.g.unit_buffer_bytes(), p.unit_buffer);
        EXPECT_EQ(d.g.unit_buffers_from_workspace(), p.unit_workspace);
        EXPECT_EQ(d.g.data_packing_units(), p.data_units);
        EXPECT_EQ(d.g.weight_packing_units(), p.weight_units);
        EXPECT_EQ(d.g.convolution_units(), p.conv_units);
    }
}

// A host that records workspace calls and launches, runs tasks in reverse order with a chosen
// task count, and can fail a chosen launch or allocation.
struct Recorder {
    // stage is the number of launches begun when the event happened: 0 before the first launch, 3
    // inside the third. A launch event carries its own number.
    struct Event {
        char kind;  // 'a' alloc, 'f' free, 'l' launch
        uint64_t bytes = 0;
        void* block = nullptr;
        int stage = 0;
    };
    std::vector<Event> events;
    int32_t num_task = 5;
    int fail_launch = 0;  // 1-based launch that returns -1
    int fail_alloc = 0;   // 1-based allocation that returns null
    int launches = 0, allocs = 0;
    // Taken by the allocation and free callbacks. record_launch must not hold it while running
    // tasks, because they call back into those two and the mutex is not recursive.
    std::mutex mutex;

    // Clears both failure triggers; 0 matches nothing because the counters are raised before they
    // are compared. A test therefore sets its trigger after the reset.
    void reset(int32_t tasks = 5) {
        events.clear();
        num_task = tasks;
        fail_launch = fail_alloc = launches = allocs = 0;
    }
};
Recorder* g_rec = nullptr;

// Runs every task on the calling thread, highest id first, and ignores the task count asked for by
// the kernel in favour of num_task. A launch chosen to fail is logged but runs no task.
int32_t record_launch(TaskBody body, void* closure, int32_t) {
    Recorder& r = *g_rec;
    const int stage = ++r.launches;
    r.events.push_back({'l', 0, nullptr, stage});
    if (stage == r.fail_launch) return -1;
    // The body learns the task count from this record, so it must hold the same number as the loop
    // below.
    ParallelGroupEnv env{nullptr, r.num_task};
    int32_t rc = 0;
    for (int32_t id = r.num_task - 1; id >= 0; --id) {
        // Later tasks still run after a failure, and the first nonzero code in execution order is
        // returned.
        const int32_t t = body(id, &env, closure);
        if (t != 0 && rc == 0) rc = t;
    }
    return rc;
}
void* record_alloc(int32_t device_type, int32_t device_id, uint64_t bytes, int32_t code, int32_t bits) {
    Recorder& r = *g_rec;
    std::lock_guard lock(r.mutex);
    // These values match the tensors built in call: CPU, device 3, float32. A kernel has to pass
    // on the device id of its arguments to meet them.
    EXPECT_EQ(device_type, 1);
    EXPECT_EQ(device_id, 3);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(bits, 32);
    // A refused allocation is counted but not logged, so the events list only blocks that were
    // really handed out.
    if (++r.allocs == r.fail_alloc) return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, so 988428 bytes become
    // 988432. The event keeps the size as requested, which the tests compare exactly.
    void* p = std::aligned_alloc(16, (bytes + 15) / 16 * 16);
    r.events.push_back({'a', bytes, p, r.launches});
    return p;
}
int32_t record_free(int32_t, int32_t device_id, void* block) {
    Recorder& r = *g_rec;
    std::lock_guard lock(r.mutex);
    EXPECT_EQ(device_id, 3);
    // The address is logged for comparison only; the allocator may hand it out again, so equal
    // addresses can belong to different blocks over time.
    r.events.push_back({'f', 0, block, r.launches});
    std::free(block);
    return 0;
}

class RecordingHost : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = detnet_test::detnet_library();
        launch_ = static_cast<HostParallelLaunch*>(lib_->cell("__TVMBackendParallelLaunch"));
        alloc_ = static_cast<HostAllocWorkspace*>(lib_->cell("__TVMBackendAllocWorkspace"));
        free_ = static_cast<HostFreeWorkspace*>(lib_->cell("__TVMBackendFreeWorkspace"));
        // The previous pointers must be read before the cells are overwritten, in the order
        // TearDown uses to put them back.
        saved_ = {*launch_, *alloc_, *free_};
        *launch_ = &record_launch;
        *alloc_ = &record_alloc;
        *free_ = &record_free;
        g_rec = &rec_;
    }
    void TearDown() override {
        *launch_ = std::get<0>(saved_);
        *alloc_ = std::get<1>(saved_);
        *free_ = std::get<2>(saved_);
        // rec_ ends with the fixture, so the global must not keep pointing at it.
        g_rec = nullptr;
    }
    // Seeded arguments of a kernel's graph shapes, on device 3.
    struct Args {
        std::vector<std::vector<int64_t>> shapes;
        std::vector<std::vector<float>> data;
        explicit Args(const std::string& name) : shapes(detnet_test::kernel_signatures().at(name)) {
            for (size_t i = 0; i < shapes.size(); ++i) {
                size_t n = 1;
                for (int64_t d : shapes[i]) n *= static_cast<size_t>(d);
                // The seed differs per argument, so inputs of equal shape do not hold the same
                // values.
                data.push_back(detnet_test::seeded_floats(n, i + 1));
            }
        }
    };
    // The tensors point into the caller's Args, so the result can be read from a.data.back()
    // afterwards.
    int32_t call(const std::string& name, Args& a) {
        std::vector<DLTensor> t(a.shapes.size());
        std::vector<PackedValue> v(a.shapes.size());
        std::vector<int32_t> codes(a.shapes.size(), kPackedTensorHandle);
        for (size_t i = 0; i < a.shapes.size(); ++i) {
            t[i] = DLTensor{a.data[i].data(), {kDLCPU, 3}, static_cast<int32_t>(a.shapes[i].size()), {kDLFloat, 32, 1},
                            a.shapes[i].data(), nullptr, 0};
            v[i].v_handle = &t[i];
        }
        return lib_->function(name)(v.data(), codes.data(), static_cast<int32_t>(v.size()), nullptr, nullptr, nullptr);
    }
    // For tests that need only the return code and the events; the output is dropped with the
    // local Args.
    int32_t call(const std::string& name) {
        Args a(name);
        return call(name, a);
    }
    std::shared_ptr<vaxo::models::runtime::KernelLibrary> lib_;
    HostParallelLaunch* launch_ = nullptr;
    HostAllocWorkspace* alloc_ = nullptr;
    HostFreeWorkspace* free_ = nullptr;
    std::tuple<HostParallelLaunch, HostAllocWorkspace, HostFreeWorkspace> saved_;
    Recorder rec_;
};

TEST_F(RecordingHost, ConvolutionWorkspacesAndStagesFollowTheProtocol) {
    for (const Derived& d : kDerived) {
        SCOPED_TRACE(d.name);
        rec_.reset(7);
        ASSERT_EQ(call(d.name), 0);
        const Published& p = kPublished.at(d.name);
        const auto& e = rec_.events;
        // Two allocations, three launches and two frees are the least a convolution can log.
        ASSERT_GE(e.size(), 7u);
        // Packed input, then packed weights, before the first launch.
        EXPECT_EQ(e[0].kind, 'a');
        EXPECT_EQ(e[0].bytes, static_cast<uint64_t>(p.packed_input));
        EXPECT_EQ(e[1].kind, 'a');
        EXPECT_EQ(e[1].bytes, static_cast<uint64_t>(p.packed_weight));
        EXPECT_EQ(rec_.launches, 3);
        // Unit buffers: in stage 3 only, one or two per unit, nested, each 16-byte aligned.
        size_t unit_allocs = 0;
        // Works as a stack: a free must name the block opened last. This relies on record_launch
        // finishing one task before starting the next.
        std::vector<void*> open;
        // Leaves out the two packed buffers' allocations at the front and their frees at the end.
        // Writing i + 2 avoids an unsigned subtraction.
        for (size_t i = 2; i + 2 < e.size(); ++i) {
            if (e[i].kind == 'a') {
                EXPECT_EQ(e[i].stage, 3);
                EXPECT_EQ(e[i].bytes, static_cast<uint64_t>(p.unit_buffer));
                open.push_back(e[i].block);
                ++unit_allocs;
            } else if (e[i].kind == 'f') {
                ASSERT_FALSE(open.empty());
                EXPECT_EQ(e[i].block, open.back());
                open.pop_back();
            }
        }
        EXPECT_TRUE(open.empty());
        // fused_nn_conv2d_6 is pointwise with 284 units and so expects 568 allocations;
        // fused_nn_conv2d_9 takes no unit buffers from the workspace and expects none.
        const size_t per_unit = !p.unit_workspace ? 0 : (d.g.pointwise ? 2 : 1);
        EXPECT_EQ(unit_allocs, per_unit * static_cast<size_t>(p.conv_units));
        // Packed weights released first, then the packed input.
        EXPECT_EQ(e[e.size() - 2].kind, 'f');
        EXPECT_EQ(e[e.size() - 2].block, e[1].block);
        EXPECT_EQ(e.back().kind, 'f');
        EXPECT_EQ(e.back().block, e[0].block);
    }
}

TEST_F(RecordingHost, FailedLaunchSkipsLaterStagesAndReturnsBothBuffers) {
    for (int stage = 1; stage <= 3; ++stage) {
        for (const char* name : {"fused_nn_conv2d_4", "fused_nn_conv2d_2", "fused_nn_conv2d_18"}) {
            SCOPED_TRACE(testing::Message() << name << " stage " << stage);
            rec_.reset();
            rec_.fail_launch = stage;
            EXPECT_EQ(call(name), -1);
            // The count stops at the failed launch, which shows that no later stage was started.
            EXPECT_EQ(rec_.launches, stage);
            const auto& e = rec_.events;
            ASSERT_GE(e.size(), 4u);
            // The frees are the last two events, in reverse order of allocation, whichever stage
            // failed.
            EXPECT_EQ(e[e.size() - 2].block, e[1].block);
            EXPECT_EQ(e.back().block, e[0].block);
        }
    }
    rec_.reset();
    // There is no reset between the two calls, so only the relu's launch is number 1. The second
    // call shows that the failure does not carry over.
    rec_.fail_launch = 1;
    EXPECT_EQ(call("fused_nn_relu_4"), -1);
    EXPECT_EQ(call("fused_add_6"), 0);
}

TEST_F(RecordingHost, MissingWorkspaceFailsTheCallAndReturnsWhatWasTaken) {
    struct Case {
        const char* name;
        int fail_alloc;
        int launches;
    };
    // The two packed buffers are allocations 1 and 2, before any launch. Number 3 is the first one
    // inside stage 3, so all three launches are counted by then. Number 4 fails with one unit
    // buffer already taken, which must be returned too.
    const Case cases[] = {
        {"fused_nn_conv2d_1", 1, 0},  // packed input
        {"fused_nn_conv2d_1", 2, 0},  // packed weights
        {"fused_nn_conv2d_1", 3, 3},  // a row buffer
        {"fused_nn_conv2d_6", 4, 3},  // a pointwise accumulation buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " allocation " << c.fail_alloc);
        rec_.reset();
        rec_.fail_alloc = c.fail_alloc;
        EXPECT_NE(call(c.name), 0);
        EXPECT_EQ(rec_.launches, c.launches);
        size_t allocs = 0, frees = 0;
        // A launch event selects frees but adds 0, so only allocations and frees are counted.
        for (const auto& e : rec_.events) (e.kind == 'a' ? allocs : frees) += e.kind != 'l';
        // Equal counts mean that every block handed out came back; when the very first allocation
        // fails, both are 0.
        EXPECT_EQ(allocs, frees);
    }
}

// Every kernel gives the same output bits for any task count, tasks run in any order.
TEST_F(RecordingHost, EveryKernelIsIndependentOfTheTaskCount) {
    for (const auto& [name, sig] : detnet_test::kernel_signatures()) {
        SCOPED_TRACE(name);
        Args args(name);
        rec_.reset(1);
        ASSERT_EQ(call(name, args), 0);
        // Copied, because the later runs write into the same output buffer.
        const std::vector<float> reference = args.data.back();
        // 200 tasks exceed the units of some stages: fused_nn_conv2d_6 packs its weights in 4
        // units, so most tasks have nothing to do there.
        for (int32_t tasks : {7, 200}) {
            std::fill(args.data.back().begin(), args.data.back().end(), -1.0f);  // every element must be rewritten
            rec_.reset(tasks);
            ASSERT_EQ(call(name, args), 0);
            // Compares bytes, so 0 and -0 count as different and a NaN equals only the same NaN
            // pattern.
            ASSERT_EQ(std::memcmp(args.data.back().data(), reference.data(), reference.size() * 4), 0) << tasks << " tasks";
        }
    }
}

}  // namespace
