/*
 * Reads and writes a binary list of named arrays. All names come first, then the arrays in the
 * same order, so a name and its array are paired by position. Numbers are copied as they lie in
 * memory, so the byte order is the host's. Parsing goes through Reader, which checks the remaining
 * length before each read.
 */
#include "models_runtime/param_blob.hpp"

#include "models_runtime/error.hpp"

#include <cstring>

namespace vaxo::models::runtime {
namespace {

// Keeps pos_ at or below the data size, so remaining() cannot wrap. It only views the data, which
// must outlive it.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    template <class T>
    T take(const char* what) {
        T v;
        need(sizeof(T), what);
        // Copied rather than cast, because a field after a name may sit at an unaligned address.
        std::memcpy(&v, data_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    std::string_view bytes(uint64_t n, const char* what) {
        need(n, what);
        auto s = data_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    uint64_t remaining() const { return data_.size() - pos_; }

private:
    void need(uint64_t n, const char* what) const {
        // Comparing with what remains avoids pos_ + n, which could overflow for a huge n.
        if (n > remaining()) throw RuntimeError(std::string("parameter blob: truncated ") + what);
    }
    std::string_view data_;
    size_t pos_ = 0;
};

template <class T>
void put(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}

// Rounds up to whole bytes: 32 bits with 4 lanes give 135 / 8 = 16, and a single bit gives 1.
uint64_t element_bytes(const DLDataType& t) { return (uint64_t{t.bits} * t.lanes + 7) / 8; }

}  // namespace

std::vector<NamedArray> parse_param_blob(std::string_view blob) {
    Reader in(blob);
    if (in.take<uint64_t>("header") != kParamListMagic) throw RuntimeError("parameter blob: bad list magic");
    in.take<uint64_t>("header");
    const uint64_t names = in.take<uint64_t>("name count");
    // Each name needs at least its 8-byte length, so 800 remaining bytes allow at most 100 names.
    // This bounds the allocation below before a count from the blob is used.
    if (names > in.remaining() / 8) throw RuntimeError("parameter blob: name count exceeds the blob");
    std::vector<NamedArray> arrays(names);
    for (auto& a : arrays) {
        const uint64_t len = in.take<uint64_t>("name length");
        a.name = std::string(in.bytes(len, "name"));
    }
    if (in.take<uint64_t>("array count") != names) throw RuntimeError("parameter blob: names and arrays differ in number");
    for (auto& a : arrays) {
        if (in.take<uint64_t>("array header") != kParamArrayMagic) throw RuntimeError("parameter blob: bad array magic");
        in.take<uint64_t>("array header");
        const auto device_type = in.take<int32_t>("device");
        in.take<int32_t>("device");
        if (device_type != kDLCPU) throw RuntimeError("parameter blob: array " + a.name + " is not on the CPU");
        const auto ndim = in.take<int32_t>("rank");
        if (ndim < 0 || ndim > 8) throw RuntimeError("parameter blob: array " + a.name + " has a bad rank");
        a.dtype.code = in.take<uint8_t>("type");
        a.dtype.bits = in.take<uint8_t>("type");
        a.dtype.lanes = in.take<uint16_t>("type");
        uint64_t elements = 1;
        for (int32_t d = 0; d < ndim; ++d) {
            const auto x = in.take<int64_t>("shape");
            if (x < 0 || x > (int64_t{1} << 31)) throw RuntimeError("parameter blob: array " + a.name + " has a bad extent");
            a.shape.push_back(x);
            elements *= static_cast<uint64_t>(x);
            // Checked after every factor, so that a long shape cannot build up a product over all
            // its dimensions first.
            if (elements > blob.size()) throw RuntimeError("parameter blob: array " + a.name + " exceeds the blob");
        }
        const auto size = in.take<int64_t>("byte count");
        // A 2 by 3 array of 32-bit floats must state 6 * 4 = 24 bytes. The sign is tested before
        // the cast to unsigned.
        if (size < 0 || static_cast<uint64_t>(size) != elements * element_bytes(a.dtype)) {
            throw RuntimeError("parameter blob: array " + a.name + " byte count disagrees with its shape");
        }
        a.bytes = std::string(in.bytes(static_cast<uint64_t>(size), "array data"));
    }
    return arrays;
}

// The type passed to each put sets the width of the field, so it must match the take at the same
// place in parse_param_blob.
std::string write_param_blob(const std::vector<NamedArray>& arrays) {
    std::string out;
    put(out, kParamListMagic);
    put(out, uint64_t{0});
    put(out, uint64_t{arrays.size()});
    for (const auto& a : arrays) {
        put(out, uint64_t{a.name.size()});
        out += a.name;
    }
    put(out, uint64_t{arrays.size()});
    for (const auto& a : arrays) {
        put(out, kParamArrayMagic);
        put(out, uint64_t{0});
        put(out, int32_t{kDLCPU});
        put(out, int32_t{0});
        put(out, static_cast<int32_t>(a.shape.size()));
        put(out, a.dtype.code);
        put(out, a.dtype.bits);
        put(out, a.dtype.lanes);
        for (int64_t d : a.shape) put(out, d);
        put(out, static_cast<int64_t>(a.bytes.size()));
        out += a.bytes;
    }
    return out;
}

}  // namespace vaxo::models::runtime
