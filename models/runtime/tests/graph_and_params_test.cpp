// Graph descriptions and parameter blobs: round trips, and faults refused with a reason.
#include "models_runtime/error.hpp"
#include "models_runtime/graph_json.hpp"
#include "models_runtime/param_blob.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using namespace vaxo::models::runtime;

// input x [2] -> fused_a -> [2]
const char* kTiny = R"({"nodes":[{"op":"null","name":"x","inputs":[]},
  {"op":"tvm_op","name":"a","attrs":{"func_name":"fused_a","num_inputs":"1","num_outputs":"1","flatten_data":"0"},"inputs":[[0,0,0]]}],
  "arg_nodes":[0],"heads":[[1,0,0]],"node_row_ptr":[0,1,2],
  "attrs":{"dltype":["list_str",["float32","float32"]],"shape":["list_shape",[[2],[2]]],"storage_id":["list_int",[0,1]]}})";

// Changes the first occurrence only, so a pattern has to be long enough to hit the intended place
// in kTiny. A pattern that is absent is reported by EXPECT_NE, and then std::string::replace
// throws std::out_of_range at npos, so a case can't go on with unchanged text.
std::string replace(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
}

TEST(GraphJson, RoundTrip) {
    const Graph g = parse_graph_json(kTiny);
    ASSERT_EQ(g.nodes.size(), 2u);
    EXPECT_EQ(g.nodes[1].func_name, "fused_a");
    EXPECT_EQ(g.heads.size(), 1u);
    // The parsed graphs are compared, not their texts, so the writer is free in its spacing and
    // key order.
    const Graph again = parse_graph_json(write_graph_json(g));
    EXPECT_EQ(again.shape, g.shape);
    EXPECT_EQ(again.storage_id, g.storage_id);
    EXPECT_EQ(again.nodes[1].inputs.size(), 1u);
}

TEST(GraphJson, FaultsAreRefusedWithTheirReason) {
    // Each text is kTiny with one fault, or a fragment too short to be a graph. reason is a part
    // of the message expected, not the whole of it.
    struct Case {
        std::string text;
        const char* reason;
    };
    // Some faults are subtle. Input [1,0,0] makes node 1 read its own output, although 1 is a
    // valid node number. With two nodes, node_row_ptr needs three entries, so [0,1] is too short,
    // while [0,2,3] has the right length but gives the input node two outputs. arg_nodes [1]
    // points at the operator rather than at x.
    const Case cases[] = {
        {"{", "parse error"},
        {"[]", "top level"},
        {R"({"nodes":[]})", "no nodes"},
        {replace(kTiny, "[[0,0,0]]", "[[1,0,0]]"), "input node is out of range"},
        {replace(kTiny, "[[0,0,0]]", "[[0,3,0]]"), "input index is out of range"},
        {replace(kTiny, "[0,1,2]", "[0,1]"), "node_row_ptr"},
        {replace(kTiny, "[0,1,2]", "[0,2,3]"), "node_row_ptr"},
        {replace(kTiny, "[[1,0,0]]", "[[5,0,0]]"), "head node is out of range"},
        {replace(kTiny, "\"arg_nodes\":[0]", "\"arg_nodes\":[1]"), "not an input node"},
        {replace(kTiny, "[[2],[2]]", "[[2]]"), "one value per node output"},
        {replace(kTiny, "[0,1]]", "[0,7]]"), "storage_id is out of range"},
        {replace(kTiny, "[[2],[2]]", "[[2],[-1]]"), "extent is out of range"},
        {replace(kTiny, "\"func_name\":\"fused_a\",", ""), "names no function"},
        {replace(kTiny, "\"tvm_op\"", "\"other\""), "unknown op"},
        {replace(kTiny, "\"list_int\"", "\"list_str\""), "storage_id is not a list_int"},
        {replace(kTiny, "[0,1]]", "[0,1.5]]"), "not an integer"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since all of them fail on the same lines.
        SCOPED_TRACE(c.reason);
        try {
            parse_graph_json(c.text);
            // Without this, a text that parses would pass the case silently. Exceptions other than
            // RuntimeError aren't caught here and fail the test.
            ADD_FAILURE() << "accepted";
        } catch (const RuntimeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

std::vector<NamedArray> sample_params() {
    // Shape 2 x 3 in float32 needs 6 x 4 = 24 bytes, the length of the string.
    NamedArray w{"p0", {2, 3}, {kDLFloat, 32, 1}, std::string(24, '\x11')};
    // An empty shape is a scalar: one element, 4 bytes. The explicit length is needed because the
    // bytes begin with zeros, at which a plain C string would end.
    NamedArray s{"p1", {}, {kDLFloat, 32, 1}, std::string("\x00\x00\x80\x3f", 4)};
    return {w, s};
}

TEST(ParamBlob, RoundTripAndLayout) {
    const std::string blob = write_param_blob(sample_params());
    // list header 24, names 8+2 each, count 8; arrays: 32 + 8*rank + 8 + data
    EXPECT_EQ(blob.size(), 24 + 2 * 10 + 8 + (32 + 16 + 8 + 24) + (32 + 0 + 8 + 4));
    const auto back = parse_param_blob(blob);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "p0");
    EXPECT_EQ(back[0].shape, (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(back[0].bytes, std::string(24, '\x11'));
    EXPECT_TRUE(back[1].shape.empty());
    EXPECT_EQ(back[1].bytes.size(), 4u);
}

TEST(ParamBlob, EveryTruncationAndBadSizeIsRefused) {
    const std::string blob = write_param_blob(sample_params());
    // Tries each proper prefix, from the empty blob to the one missing only its last byte, so
    // every field is cut at every position.
    for (size_t n = 0; n < blob.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(parse_param_blob(std::string_view(blob).substr(0, n)), RuntimeError);
    }
    // Works on a copy, so each check sees one damaged field. memcpy is used because some offsets,
    // such as 52, aren't multiples of 8.
    auto with_u64 = [&](size_t offset, uint64_t v) {
        std::string b = blob;
        std::memcpy(b.data() + offset, &v, 8);
        return b;
    };
    EXPECT_THROW(parse_param_blob(with_u64(0, 1)), RuntimeError);                   // list magic
    // Far more names than the blob could hold; the reader has to refuse the count before it
    // reserves room for it.
    EXPECT_THROW(parse_param_blob(with_u64(16, uint64_t{1} << 60)), RuntimeError);  // name count
    EXPECT_THROW(parse_param_blob(with_u64(24, uint64_t{1} << 40)), RuntimeError);  // name length
    // 24 bytes of list header, two names of 8 + 2 bytes and the 8-byte array count put the first
    // array at offset 52.
    const size_t first_array = 24 + 20 + 8;
    EXPECT_THROW(parse_param_blob(with_u64(first_array, 5)), RuntimeError);         // array magic
    // The byte count follows the 32 fixed bytes and two 8-byte extents, at offset 52 + 48 = 100.
    // 20 disagrees with the 24 bytes that the shape and type require.
    EXPECT_THROW(parse_param_blob(with_u64(first_array + 32 + 16, 20)), RuntimeError);  // byte count
}

}  // namespace

namespace {

// Random byte damage never crashes the readers: each damaged input parses or is refused.
TEST(ParserRobustness, DamagedBlobsAndGraphsParseOrAreRefused) {
    // The fixed seed makes every run damage the inputs in the same way, so a failure can be
    // repeated.
    std::mt19937 rng(17);
    const std::string blob = write_param_blob(sample_params());
    const std::string graph = kTiny;
    for (int round = 0; round < 3000; ++round) {
        // Pointers rather than copies, so that the comparison with &blob below can choose the
        // matching parser.
        for (const std::string* original : {&blob, &graph}) {
            std::string damaged = *original;
            const int edits = 1 + static_cast<int>(rng() % 4);
            // Positions may repeat and a new byte may equal the old one, so some inputs stay
            // nearly or wholly intact and can still parse.
            for (int e = 0; e < edits; ++e) damaged[rng() % damaged.size()] = static_cast<char>(rng());
            // About a quarter of the inputs are also cut, to a length from 0 to one less than the
            // full size.
            if (rng() % 4 == 0) damaged.resize(rng() % damaged.size());
            try {
                if (original == &blob) {
                    parse_param_blob(damaged);
                } else {
                    parse_graph_json(damaged);
                }
            } catch (const RuntimeError&) {
            }
        }
    }
    // Reaching this point is the result: a crash or an exception of another type would have ended
    // the test earlier.
    SUCCEED();
}

}  // namespace
