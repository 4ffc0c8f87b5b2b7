#include "qmien_dictionary.hpp"

#include "qmien_stages.hpp"

#include <cstring>

namespace qmien {
namespace {

constexpr int32_t kRelocatedFlagOffset = 16;

int32_t read_i32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
int64_t read_i64(const uint8_t* p) {
    int64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void write_pointer(uint8_t* field, const void* target) {
    const uint64_t v = reinterpret_cast<uintptr_t>(target);
    std::memcpy(field, &v, 8);
}
const uint8_t* read_pointer(const uint8_t* field) {
    uint64_t v;
    std::memcpy(&v, field, 8);
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(v));
}

// Walks a block from a position, refusing any step past the block's trailing size word.
class BlockCursor {
public:
    BlockCursor(uint8_t* block, int64_t end, int64_t at) : block_(block), end_(end), at_(at) {}
    uint8_t* here() const { return block_ + at_; }
    bool fits(int64_t bytes) const { return bytes >= 0 && bytes <= end_ - at_; }
    bool advance(int64_t bytes) {
        if (!fits(bytes)) return false;
        at_ += bytes;
        return true;
    }

private:
    uint8_t* block_;
    int64_t end_;
    int64_t at_;
};

// Tags and the size repeated at the end; the usable end excludes the trailing size word.
bool check_head(const uint8_t* block, const char* kind, const char* format, int64_t& end) {
    if (block == nullptr || std::memcmp(block, kind, 4) != 0 || std::memcmp(block + 8, format, 4) != 0) return false;
    const int32_t size = read_i32(block + 4);
    if (size < kHeadBytes + 4 || read_i32(block + size - 4) != size) return false;
    end = size - 4;
    return true;
}

// Every pixel offset of the stored pairs must lie inside the window's pixel block.
bool offsets_inside(const uint8_t* elements, int32_t count, const StageType& type, int64_t blockBytes) {
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* e = elements + int64_t{i} * type.elementBytes;
        for (int32_t k = 0; k < 2 * type.pairsStored; ++k) {
            uint16_t offset;
            std::memcpy(&offset, e + 2 * k, 2);
            if (offset >= blockBytes) return false;
        }
    }
    return true;
}

// Stage records with their elements; shared stages point at the elements of an earlier stage.
bool relocate_stages(BlockCursor& at, int32_t count, uint8_t* stageTable, int64_t blockBytes) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* stage = at.here();
        if (!at.fits(kStageBytes)) return false;
        const StageType* type = FindStageType(read_i32(stage + 8));
        if (type == nullptr) return false;
        const int32_t elements = read_i32(stage + 12);
        std::memcpy(stage, &type->family, 8);
        if (type->elementBytes > 0) {
            if (elements < 0 || !at.advance(kStageBytes + int64_t{elements} * type->elementBytes)) return false;
            if (!offsets_inside(stage + kStageBytes, elements, *type, blockBytes)) return false;
            write_pointer(stage + 24, stage + kStageBytes);
        } else {
            const int64_t d = read_i64(stage + 24);
            if (d >= 0 || d < -int64_t{i}) return false;  // the shared elements come earlier
            const uint8_t* source = read_pointer(stageTable + 8 * (i + d));
            if (read_i32(source + 8) != type->sharedWith) return false;
            std::memcpy(stage + 24, source + 24, 8);
            at.advance(kStageBytes);
        }
        write_pointer(stageTable + 8 * i, stage);
    }
    return true;
}

}  // namespace

const StageType* FindStageType(int32_t type) {
    for (const StageType& t : kStageTypes) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

qMienResult RelocateFaceDictionary(void* block_ptr, uint8_t** body_out) {
    auto* block = static_cast<uint8_t*>(block_ptr);
    int64_t end = 0;
    if (!check_head(block, "FACE", "PD33", end)) return kMienBadDictionary;
    uint8_t* body = block + kHeadBytes;
    if (end < kHeadBytes + kFaceBodyTablesOffset) return kMienBadDictionary;
    if (read_i32(block + kRelocatedFlagOffset) == 1) {
        *body_out = body;
        return kMienSuccess;
    }
    const int32_t nodes = read_i32(body);
    const int64_t window_bytes = int64_t{read_i32(body + 4)} * read_i32(body + 8) * (body[36] != 0 ? 4 : 1);
    // The tree evaluator keeps one score per node in a fixed array.
    if (nodes < 1 || nodes > kMaxTreeNodes || read_i32(body + 4) < 1 || read_i32(body + 8) < 1) {
        return kMienBadDictionary;
    }
    BlockCursor at(block, end, kHeadBytes + kFaceBodyTablesOffset);
    uint8_t* node_table = at.here();
    if (!at.advance(int64_t{nodes} * kNodeBytes)) return kMienBadDictionary;
    write_pointer(body + 16, node_table);
    for (int32_t n = 0; n < nodes; ++n) {
        uint8_t* node = node_table + int64_t{n} * kNodeBytes;
        const int32_t children = read_i32(node + 12);
        if (children < 0) return kMienBadDictionary;
        if (children == 0) {
            write_pointer(node + 16, nullptr);
            write_pointer(node + 24, nullptr);
            continue;
        }
        // Child indices must name nodes of this dictionary.
        if (!at.fits(4 * int64_t{children})) return kMienBadDictionary;
        for (int32_t c = 0; c < children; ++c) {
            const int32_t child = read_i32(at.here() + 4 * c);
            if (child < 0 || child >= nodes) return kMienBadDictionary;
        }
        write_pointer(node + 16, at.here());
        if (!at.advance(4 * int64_t{children})) return kMienBadDictionary;
        write_pointer(node + 24, at.here());
        if (!at.advance(4 * int64_t{children})) return kMienBadDictionary;
    }
    uint8_t* stage_table = at.here();
    if (!at.advance(8 * int64_t{nodes})) return kMienBadDictionary;
    write_pointer(body + 24, stage_table);
    if (!relocate_stages(at, nodes, stage_table, window_bytes)) return kMienBadDictionary;

    uint8_t* calibration = at.here();
    if (!at.fits(24)) return kMienBadDictionary;
    const int32_t points = read_i32(calibration);
    if (points < 0 || !at.fits(24 + 8 * int64_t{points})) return kMienBadDictionary;
    write_pointer(calibration + 8, calibration + 24);
    write_pointer(calibration + 16, calibration + 24 + 4 * int64_t{points});
    write_pointer(body + 40, calibration);

    const int32_t relocated = 1;
    std::memcpy(block + kRelocatedFlagOffset, &relocated, 4);
    *body_out = body;
    return kMienSuccess;
}

FaceDictionaryHead ReadFaceDictionaryHead(const uint8_t* body) {
    FaceDictionaryHead h;
    h.nodeCount = read_i32(body);
    h.windowWidth = read_i32(body + 4);
    h.windowHeight = read_i32(body + 8);
    h.faceSize = read_i32(body + 12);
    std::memcpy(&h.scoreScale, body + 32, 4);
    h.wide = body[36] != 0;
    return h;
}

}  // namespace qmien
