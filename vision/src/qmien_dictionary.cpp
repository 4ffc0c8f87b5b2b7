/*
 * Turns dictionary blocks in caller memory into tables that can be followed by pointer. The
 * Relocate functions check the tags and the size word, then walk the tables with a BlockCursor
 * bounded by that size and write absolute addresses into the 8-byte fields. The flag in the head
 * is set as the last step, so a later call on the same block repeats the head checks but skips the
 * walk. Because the stored addresses are absolute, a relocated block must stay where it is and
 * outlive whatever points into it.
 */
#include "qmien_dictionary.hpp"

#include "qmien_stages.hpp"

#include <cstring>

namespace qmien {
namespace {

// The flag fills bytes 16 to 19, so it also fits the 20-byte head of a CHK1 block, whose body
// starts right behind it.
constexpr int32_t kRelocatedFlagOffset = 16;

// Copies the bytes in the machine's own order, so the little-endian fields come out right on a
// little-endian machine.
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
    // Compares with the space left instead of adding to the position, so a huge size cannot
    // overflow. A step that ends exactly at the trailing size word still fits.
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
    // The lower bound of 36 bytes comes first, since a smaller or negative size would put the
    // trailing word inside or before the head. A block of 1000 bytes must repeat 1000 at offset
    // 996, and 996 becomes its end.
    if (size < kHeadBytes + 4 || read_i32(block + size - 4) != size) return false;
    end = size - 4;
    return true;
}

// Every pixel offset of the stored pairs must lie inside the window's pixel block.
bool offsets_inside(const uint8_t* elements, int32_t count, const StageType& type, int64_t blockBytes) {
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* e = elements + int64_t{i} * type.elementBytes;
        // A stored pair is two 16-bit offsets at the front of the element: type 9 keeps two pairs,
        // so bytes 0 to 7 of its 16 are checked.
        for (int32_t k = 0; k < 2 * type.pairsStored; ++k) {
            uint16_t offset;
            std::memcpy(&offset, e + 2 * k, 2);
            if (offset >= blockBytes) return false;
        }
    }
    return true;
}

// The stage types a part classifier may use: it decides at its single stage, with rejection.
bool part_stage_type(int32_t type) {
    return type == 8 || type == 11 || type == 12 || type == 34 || type == 35 || type == 36;
}

// Stage records with their elements; shared stages point at the elements of an earlier stage.
bool relocate_stages(BlockCursor& at, int32_t count, uint8_t* stageTable, int64_t blockBytes, bool partTypesOnly) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* stage = at.here();
        if (!at.fits(kStageBytes)) return false;
        const StageType* type = FindStageType(read_i32(stage + 8));
        if (type == nullptr || (partTypesOnly && !part_stage_type(type->type))) return false;
        const int32_t elements = read_i32(stage + 12);
        // The family is 64 bits wide, so it replaces bytes 0 to 7 and leaves the type at byte 8,
        // which a later shared stage still reads from this record.
        std::memcpy(stage, &type->family, 8);
        if (type->elementBytes > 0) {
            // The elements follow their 32-byte record directly: ten elements of type 25 at 18
            // bytes make a step of 212 bytes.
            if (elements < 0 || !at.advance(kStageBytes + int64_t{elements} * type->elementBytes)) return false;
            if (!offsets_inside(stage + kStageBytes, elements, *type, blockBytes)) return false;
            write_pointer(stage + 24, stage + kStageBytes);
        } else {
            // A shared stage keeps a negative distance in the field that will become its pointer.
            // For stage 5, -2 names stage 3 and -6 is refused; stage 0 can share with none. The
            // table entries of earlier stages are already filled in at this point.
            const int64_t d = read_i64(stage + 24);
            if (d >= 0 || d < -int64_t{i}) return false;  // the shared elements come earlier
            const uint8_t* source = read_pointer(stageTable + 8 * (i + d));
            // The types named by sharedWith store their own elements, so the pointer copied below
            // does not come from another shared stage.
            if (read_i32(source + 8) != type->sharedWith) return false;
            std::memcpy(stage + 24, source + 24, 8);
            // Cannot fail, because the room for the record was checked at the top of the loop.
            at.advance(kStageBytes);
        }
        write_pointer(stageTable + 8 * i, stage);
    }
    return true;
}

// A calibration table at the cursor: its two arrays pointed to, its address stored in `field`.
bool relocate_calibration(BlockCursor& at, uint8_t* field) {
    uint8_t* calibration = at.here();
    if (!at.fits(24)) return false;
    const int32_t points = read_i32(calibration);
    // A 24-byte head is followed by two arrays of 4-byte values: 10 points take 104 bytes, with
    // the arrays at 24 and 64.
    if (points < 0 || !at.advance(24 + 8 * int64_t{points})) return false;
    write_pointer(calibration + 8, calibration + 24);
    write_pointer(calibration + 16, calibration + 24 + 4 * int64_t{points});
    write_pointer(field, calibration);
    return true;
}

void mark_relocated(uint8_t* block) {
    const int32_t relocated = 1;
    std::memcpy(block + kRelocatedFlagOffset, &relocated, 4);
}

bool relocated(const uint8_t* block) { return read_i32(block + kRelocatedFlagOffset) == 1; }

// Points `field` at the cursor and steps over `bytes`.
bool place(BlockCursor& at, uint8_t* field, int64_t bytes) {
    // The field is written before the step is checked, so it holds an address even on failure and
    // the caller must stop there.
    write_pointer(field, at.here());
    return at.advance(bytes);
}

// Two arrays of S int32 (pointed to by `first` and `second`), S table pointers (`tables`), then
// the S tables of first[i] x second[i] floats; `valid` checks each stage's two sizes.
template <typename Valid>
bool place_stage_tables(BlockCursor& at, uint8_t* first, uint8_t* second, uint8_t* tables, int64_t stages,
                        const Valid& valid) {
    const uint8_t* a = at.here();
    if (!place(at, first, 4 * stages)) return false;
    const uint8_t* b = at.here();
    if (!place(at, second, 4 * stages)) return false;
    uint8_t* pointers = at.here();
    if (!place(at, tables, 8 * stages)) return false;
    for (int64_t i = 0; i < stages; ++i) {
        const int64_t x = read_i32(a + 4 * i), y = read_i32(b + 4 * i);
        // The sizes are tested before their product is used as a length, or two negative sizes
        // could pass as a positive one. Sizes 4 and 23 give a table of 368 bytes.
        if (!valid(x, y) || !place(at, pointers + 8 * i, 4 * x * y)) return false;
    }
    return true;
}

// A part's search window is cut out of the patch, so it must lie inside it.
bool search_window_inside(const uint8_t* record, const uint8_t* body) {
    // Widened to 64 bits so that left + width cannot wrap. In a patch 100 wide, a window at 60 may
    // be 40 wide but not 41.
    const int64_t pw = read_i32(body), ph = read_i32(body + 4);
    const int64_t left = read_i32(record + 44), top = read_i32(record + 48);
    const int64_t width = read_i32(record + 52), height = read_i32(record + 56);
    return pw >= 1 && ph >= 1 && left >= 0 && top >= 0 && width >= 1 && height >= 1 && left + width <= pw &&
           top + height <= ph;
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
    if (relocated(block)) {
        *body_out = body;
        return kMienSuccess;
    }
    const int32_t nodes = read_i32(body);
    // A nonzero byte 36 means four bytes per pixel: a 24 x 24 window spans 576 bytes, or 2304 when
    // wide. Stage offsets are checked against this length.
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
        // A leaf takes no room behind the node table; its two pointer fields are set to null
        // whatever the block held there.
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
    // The tables lie back to back, so the order of the steps is the layout itself: nodes, child
    // arrays, stage pointers, stage records, calibration. Swapping two steps would misplace what
    // follows.
    uint8_t* stage_table = at.here();
    if (!at.advance(8 * int64_t{nodes})) return kMienBadDictionary;
    write_pointer(body + 24, stage_table);
    if (!relocate_stages(at, nodes, stage_table, window_bytes, false)) return kMienBadDictionary;
    if (!relocate_calibration(at, body + 40)) return kMienBadDictionary;
    mark_relocated(block);
    *body_out = body;
    return kMienSuccess;
}

qMienResult RelocatePartsDictionary(void* block_ptr, uint8_t** body_out) {
    auto* block = static_cast<uint8_t*>(block_ptr);
    int64_t end = 0;
    constexpr int64_t kYawCentres = 64, kRecordBytes = 120, kRecordHead = 72;
    if (!check_head(block, "PART", "PD33", end) || end < kHeadBytes + kYawCentres) return kMienBadDictionary;
    uint8_t* body = block + kHeadBytes;
    if (!relocated(block)) {
        const int32_t records = read_i32(body + 8), bins = read_i32(body + 40);
        if (records < 0 || bins < 0) return kMienBadDictionary;
        BlockCursor at(block, end, kHeadBytes + kYawCentres);
        if (!place(at, body + 48, 4 * int64_t{bins})) return kMienBadDictionary;
        uint8_t* first = at.here();
        if (!place(at, body + 16, kRecordBytes * records)) return kMienBadDictionary;
        for (int32_t r = 0; r < records; ++r) {
            // A 120-byte record has 72 bytes of its own and then a 48-byte head laid out like a
            // face body, which puts its calibration pointer at 72 + 40 = 112.
            uint8_t* head = first + kRecordBytes * r + kRecordHead;
            const int32_t nodes = read_i32(head);
            const int64_t window_bytes = int64_t{read_i32(head + 4)} * read_i32(head + 8) * (head[36] != 0 ? 4 : 1);
            if (nodes < 1 || nodes > kMaxTreeNodes || read_i32(head + 4) < 1 || read_i32(head + 8) < 1) {
                return kMienBadDictionary;
            }
            if (!search_window_inside(first + kRecordBytes * r, body)) return kMienBadDictionary;
            uint8_t* node_table = at.here();
            if (!place(at, head + 16, kNodeBytes * int64_t{nodes})) return kMienBadDictionary;
            // Child pointers stay unrelocated, so a node with children could send the tree anywhere.
            for (int32_t n = 0; n < nodes; ++n) {
                if (read_i32(node_table + kNodeBytes * n + 12) != 0) return kMienBadDictionary;
            }
            uint8_t* stage_table = at.here();
            if (!place(at, head + 24, 8 * int64_t{nodes})) return kMienBadDictionary;
            if (!relocate_stages(at, nodes, stage_table, window_bytes, true)) return kMienBadDictionary;
        }
        // The calibration tables follow the stages of the last record, so they need a second pass
        // once the cursor has crossed every record's tables.
        for (int32_t r = 0; r < records; ++r) {
            if (!relocate_calibration(at, first + kRecordBytes * r + kRecordHead + 40)) return kMienBadDictionary;
        }
        mark_relocated(block);
    }
    *body_out = body;
    return kMienSuccess;
}

qMienResult RelocateCheckDictionary(void* block_ptr, uint8_t** body_out) {
    auto* block = static_cast<uint8_t*>(block_ptr);
    int64_t end = 0;
    const bool first_format = check_head(block, "PART", "CHK1", end);
    if (!first_format && !check_head(block, "PART", "CHK2", end) && !check_head(block, "PART", "CHK3", end)) {
        return kMienBadDictionary;
    }
    // A CHK1 body starts at byte 20, the body of the two later formats at byte 32.
    const int64_t g = first_format ? 20 : kHeadBytes;
    if (end < g + 40) return kMienBadDictionary;
    uint8_t* body = block + g;
    if (!relocated(block)) {
        const int64_t m = read_i32(body), d = read_i32(body + 4);
        if (m < 0 || m > kMaxCheckComponents || d < 0 || d > kMaxCheckDimensions) return kMienBadDictionary;
        BlockCursor at(block, end, g + 40);
        // Three float tables in a row: 2 components in 3 dimensions take 24, 72 and 8 bytes. The
        // limits above keep these products small.
        if (!place(at, body + 8, 4 * m * d) || !place(at, body + 16, 4 * m * d * d) || !place(at, body + 24, 4 * m)) {
            return kMienBadDictionary;
        }
        mark_relocated(block);
    }
    *body_out = body;
    return kMienSuccess;
}

// The stage must lie in 0 .. stages - 1; it is not checked here. The result points into the
// dictionary block.
const float* SdmDictionary::matrix(int32_t stage) const {
    return reinterpret_cast<const float*>(read_pointer(matrixTable + 8 * stage));
}
const float* SdmDictionary::offsets(int32_t stage) const {
    return reinterpret_cast<const float*>(read_pointer(offsetTable + 8 * stage));
}

qMienResult RelocateSdmDictionary(void* block_ptr, SdmDictionary* out) {
    auto* block = static_cast<uint8_t*>(block_ptr);
    int64_t end = 0;
    constexpr int64_t kTables = 112;
    if (!check_head(block, "PALN", "SDM1", end) || end < kHeadBytes + kTables) return kMienBadDictionary;
    uint8_t* h = block + kHeadBytes;
    const int32_t points = read_i32(h), stages = read_i32(h + 4);
    float reference;
    std::memcpy(&reference, h + 8, 4);
    // Written as a negation so that a NaN reference size is refused too. These scalars are checked
    // on later calls as well, since they are copied out each time.
    if (points < kMinSdmPoints || points > kMaxSdmPoints || stages < 0 || !(reference > 0)) return kMienBadDictionary;
    if (!relocated(block)) {
        const int64_t p = points, s = stages;
        BlockCursor at(block, end, kHeadBytes + kTables);
        if (!place(at, h + 24, 4 * p) || !place(at, h + 32, 4 * p) || !place(at, h + 40, 4 * s)) {
            return kMienBadDictionary;
        }
        // Two per-stage size arrays, then S pointers to per-stage tables of their product's size.
        const int64_t p2 = 2 * p;
        const auto matrix_ok = [&](int64_t columns, int64_t rows) { return columns >= 0 && columns <= 128 * p && rows >= p2; };
        // The product must cover two offsets per point: with 46 points, sizes 4 and 23 give
        // exactly the 92 needed.
        const auto offsets_ok = [&](int64_t a, int64_t b) { return a >= 0 && b >= 0 && a * b >= p2; };
        if (!place_stage_tables(at, h + 48, h + 56, h + 64, s, matrix_ok) ||
            !place_stage_tables(at, h + 72, h + 80, h + 88, s, offsets_ok)) {
            return kMienBadDictionary;
        }
        // Each stage has 2500 entries of 4 bytes in both tables, so one stage adds 10000 bytes to
        // each.
        constexpr int64_t kStageTableBytes = 4 * kDescriptorTableEntries;
        if (!place(at, h + 96, kStageTableBytes * s) || !place(at, h + 104, kStageTableBytes * s)) {
            return kMienBadDictionary;
        }
        mark_relocated(block);
    }
    // The output is filled only after the checks passed, so a refused block leaves it untouched.
    // Its pointers borrow from the block and own nothing.
    SdmDictionary& d = *out;
    d.points = points;
    d.stages = stages;
    d.referenceSize = reference;
    std::memcpy(&d.verticalOffset, h + 12, 4);
    std::memcpy(&d.horizontalScale, h + 16, 4);
    std::memcpy(&d.verticalScale, h + 20, 4);
    d.meanX = reinterpret_cast<const float*>(read_pointer(h + 24));
    d.meanY = reinterpret_cast<const float*>(read_pointer(h + 32));
    d.stageScale = reinterpret_cast<const float*>(read_pointer(h + 40));
    d.featureLength = reinterpret_cast<const int32_t*>(read_pointer(h + 48));
    d.rows = reinterpret_cast<const int32_t*>(read_pointer(h + 56));
    d.matrixTable = read_pointer(h + 64);
    d.offsetTable = read_pointer(h + 88);
    d.descriptorWeights = reinterpret_cast<const float*>(read_pointer(h + 96));
    d.descriptorCells = reinterpret_cast<const int32_t*>(read_pointer(h + 104));
    return kMienSuccess;
}

// Relocation rewrites the body's pointer fields at 16, 24 and 40 and none of the bytes read here.
// The body must come from a successful RelocateFaceDictionary, as its size is not checked again.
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
