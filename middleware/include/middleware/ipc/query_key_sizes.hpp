/*
 * Fixes how many bytes the value of a keyed query has, separately for set and get.
 * `fixedQueryValueSize` scans `kQueryKeySizes` for the row that matches both kind and key and
 * returns its size, or nullopt when the table sets no fixed size. Everything is constexpr and
 * nothing is modified, so lookups need no lock and can also run at compile time.
 */
#pragma once
// The keys that travel to the server's nodes, with the value size of each set and each get.
// Size 0: given by the caller (camera image, logging folder path). One table for the senders
// and for the server, which drops a value whose size does not fit its key.
#include <cstdint>
#include <optional>
#include <string_view>

#include "middleware/ipc/query_frame.hpp"

namespace vaxo::zorq::viewcore {

// One row covers one direction of one key; a key that can be both set and read needs two rows, and
// their sizes may differ.
struct QueryKeySize {
    // Compared as whole text and case-sensitively, so `zkt_tracking_mode` written with hyphens
    // finds no row.
    std::string_view key;
    QueryKind kind;
    // In bytes. For a set it is the length of the value sent; for a get it is the length of the
    // answer asked for, not of the query's own value.
    std::uint32_t size;
};

// Rows run in key order with get before set, which helps a reader spot a duplicate; the lookup
// itself does not rely on the order, and the first match would win. A missing direction means no
// fixed size for it: `ga-display-factory-reset` has only a set row, `ga-display-software-version`
// only a get row. `zkt-set-logging-folder-path` shows why direction matters: its get is 496 bytes,
// while its set has size 0.
inline constexpr QueryKeySize kQueryKeySizes[] = {
    {"ga-display-alert-enabled", QueryKind::Get, 1},
    {"ga-display-alert-enabled", QueryKind::Set, 1},
    {"ga-display-blacklevel", QueryKind::Get, 4},
    {"ga-display-blacklevel", QueryKind::Set, 4},
    {"ga-display-brightness", QueryKind::Get, 4},
    {"ga-display-brightness", QueryKind::Set, 4},
    {"ga-display-color", QueryKind::Get, 4},
    {"ga-display-color", QueryKind::Set, 4},
    {"ga-display-color-space", QueryKind::Get, 4},
    {"ga-display-color-space", QueryKind::Set, 4},
    {"ga-display-colorimetry-mode", QueryKind::Get, 4},
    {"ga-display-colorimetry-mode", QueryKind::Set, 4},
    {"ga-display-eotf", QueryKind::Get, 4},
    {"ga-display-eotf", QueryKind::Set, 4},
    {"ga-display-face-detect-mode", QueryKind::Get, 4},
    {"ga-display-face-detect-mode", QueryKind::Set, 4},
    {"ga-display-factory-reset", QueryKind::Set, 1},
    {"ga-display-hdr-mode", QueryKind::Get, 4},
    {"ga-display-hdr-mode", QueryKind::Set, 4},
    {"ga-display-head-tracking-state", QueryKind::Get, 1},
    {"ga-display-input-signal-error", QueryKind::Get, 1},
    {"ga-display-input-signal-error", QueryKind::Set, 1},
    {"ga-display-letter-box", QueryKind::Get, 1},
    {"ga-display-letter-box", QueryKind::Set, 1},
    {"ga-display-logo-enabled", QueryKind::Get, 1},
    {"ga-display-logo-enabled", QueryKind::Set, 1},
    {"ga-display-pq-reset", QueryKind::Set, 1},
    {"ga-display-restart-head-tracking", QueryKind::Set, 1},
    {"ga-display-rgb-bias-blue", QueryKind::Get, 4},
    {"ga-display-rgb-bias-blue", QueryKind::Set, 4},
    {"ga-display-rgb-bias-green", QueryKind::Get, 4},
    {"ga-display-rgb-bias-green", QueryKind::Set, 4},
    {"ga-display-rgb-bias-red", QueryKind::Get, 4},
    {"ga-display-rgb-bias-red", QueryKind::Set, 4},
    {"ga-display-rgb-gain-blue", QueryKind::Get, 4},
    {"ga-display-rgb-gain-blue", QueryKind::Set, 4},
    {"ga-display-rgb-gain-green", QueryKind::Get, 4},
    {"ga-display-rgb-gain-green", QueryKind::Set, 4},
    {"ga-display-rgb-gain-red", QueryKind::Get, 4},
    {"ga-display-rgb-gain-red", QueryKind::Set, 4},
    {"ga-display-sharpness", QueryKind::Get, 4},
    {"ga-display-sharpness", QueryKind::Set, 4},
    {"ga-display-software-version", QueryKind::Get, 16},
    {"ga-display-start-head-tracking", QueryKind::Set, 1},
    {"ga-display-stop-head-tracking", QueryKind::Set, 1},
    {"ga-display-user-gamma", QueryKind::Get, 4},
    {"ga-display-user-gamma", QueryKind::Set, 4},
    {"ga-display-video-range-mode", QueryKind::Get, 4},
    {"ga-display-video-range-mode", QueryKind::Set, 4},
    {"ga-fn-key-assign", QueryKind::Get, 4},
    {"ga-fn-key-assign", QueryKind::Set, 4},
    {"ga-force-90degree", QueryKind::Get, 1},
    {"ga-force-90degree", QueryKind::Set, 1},
    {"ga-force-90degree-also-pose", QueryKind::Set, 1},
    {"ga-ipd-user-param", QueryKind::Get, 4},
    {"ga-ipd-user-param", QueryKind::Set, 4},
    {"ga-is-performance-priority-in-progress", QueryKind::Get, 1},
    {"ga-lens-shift-enabled", QueryKind::Get, 1},
    {"ga-lens-shift-enabled", QueryKind::Set, 1},
    {"ga-multi-display-mode", QueryKind::Get, 4},
    {"ga-multi-display-mode", QueryKind::Set, 4},
    {"ga-performance-priority-enabled", QueryKind::Get, 1},
    {"ga-pose-smoother-enabled", QueryKind::Get, 1},
    {"ga-pose-smoother-enabled", QueryKind::Set, 1},
    {"ga-sensor-range-mode", QueryKind::Get, 4},
    {"ga-sensor-range-mode", QueryKind::Set, 4},
    {"ga-system-tilt-degree", QueryKind::Set, 4},
    {"ga-user-audio-volume", QueryKind::Get, 4},
    {"ga-user-audio-volume", QueryKind::Set, 4},
    {"ga-vividex-level", QueryKind::Get, 4},
    {"ga-vividex-level", QueryKind::Set, 4},
    {"stub-head-pose", QueryKind::Get, 28},
    {"stub-head-pose", QueryKind::Set, 28},
    {"wn-shader-param", QueryKind::Get, 100},
    {"wn-temperature", QueryKind::Get, 4},
    {"wn-user-audio-volume-notify", QueryKind::Get, 1},
    {"zkt-auto-exposure-enabled", QueryKind::Get, 1},
    {"zkt-auto-exposure-enabled", QueryKind::Set, 1},
    {"zkt-auto-logging-enabled", QueryKind::Get, 1},
    {"zkt-auto-logging-enabled", QueryKind::Set, 1},
    {"zkt-camera-gain", QueryKind::Get, 4},
    {"zkt-camera-gain", QueryKind::Set, 4},
    {"zkt-camera-image-data", QueryKind::Get, 0},
    {"zkt-camera-image-info", QueryKind::Get, 12},
    {"zkt-crosstalk-correction-mode", QueryKind::Get, 4},
    {"zkt-crosstalk-correction-mode", QueryKind::Set, 4},
    {"zkt-logging-start-stop-command", QueryKind::Set, 1},
    {"zkt-pause-headpose", QueryKind::Get, 1},
    {"zkt-pause-headpose", QueryKind::Set, 1},
    {"zkt-restart-head-tracking", QueryKind::Set, 1},
    {"zkt-set-logging-folder-path", QueryKind::Get, 496},
    {"zkt-set-logging-folder-path", QueryKind::Set, 0},
    {"zkt_camera_window_enabled", QueryKind::Get, 1},
    {"zkt_camera_window_enabled", QueryKind::Set, 1},
    {"zkt_tracking_mode", QueryKind::Get, 4},
    {"zkt_tracking_mode", QueryKind::Set, 4},
};

// The fixed size of `key` for `kind`; nullopt when the key is not in the table or its size is
// the caller's to give.
constexpr std::optional<std::uint32_t> fixedQueryValueSize(QueryKind kind, std::string_view key) {
    // Both fields have to match. For `wn-shader-param` a get returns 100, while a set passes every
    // row and ends in nullopt. The kind `OutputDataList` has no row, so it gives nullopt for every
    // key.
    for (const QueryKeySize& entry : kQueryKeySizes) {
        if (entry.kind == kind && entry.key == key) {
            // Size 0 is a marker, not a length, so it becomes nullopt; returned as 0 it would read
            // as a demand for an empty value. A result that holds a number is therefore never 0.
            return entry.size == 0 ? std::nullopt : std::optional<std::uint32_t>(entry.size);
        }
    }
    // An unlisted key gives the same result as a listed one of size 0, so nullopt alone does not
    // tell a caller whether the key is known; telling them apart takes a look at the table itself.
    return std::nullopt;
}

}  // namespace vaxo::zorq::viewcore
