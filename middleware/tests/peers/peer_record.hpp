#pragma once
// The record the two processes exchange: every word holds the record's number, so a record
// mixed from two writes shows at once.
#include <cstdint>

struct PeerRecord {
    std::uint64_t words[32];

    static PeerRecord of(std::uint64_t k) {
        PeerRecord record;
        for (std::uint64_t& word : record.words) {
            word = k;
        }
        return record;
    }
    bool whole() const {
        for (const std::uint64_t word : words) {
            if (word != words[0]) {
                return false;
            }
        }
        return true;
    }
};
