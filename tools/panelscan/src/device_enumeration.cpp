/*
 * Counts the displays and fills the callers' arrays, with one writer serving both record layouts.
 * MORV-A1 displays are listed anew on every call, while the other kinds come from
 * DisplayDiscovery, which keeps its first successful result. A RecordWriter carries the position
 * from one source to the next, so a short array loses records from the end of the list, the
 * Deviceless one first. Counting and filling have to cover the same sources, or an array sized by
 * the count would not fit the list.
 */
#include "device_enumeration.hpp"

#include <algorithm>
#include <cstring>  // memset
#include <string>
#include <string_view>

namespace vaxo::zorq::panelscan {
namespace {

// The two overloads let RecordWriter reach the shared part of either record type.
DeviceEnumerationRecord& deviceOf(DeviceEnumerationRecord& record) { return record; }
DeviceEnumerationRecord& deviceOf(MultiDisplayEnumerationRecord& record) { return record.device; }

// Cuts the text to N - 1 characters and always terminates it: "MORV-A1" in a field of 4 becomes
// "MOR".
template <std::size_t N>
void copyText(char (&field)[N], std::string_view text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), length, field);
    field[length] = '\0';
}

void copyRect(std::int32_t (&field)[4], const platform::MonitorRect& rect) {
    field[0] = rect.left;
    field[1] = rect.top;
    field[2] = rect.right;
    field[3] = rect.bottom;
}

// Labels are ASCII (": Display " and digits); anything else would not survive a narrow field.
std::string narrowLabel(const std::u16string& label) {
    std::string out;
    out.reserve(label.size());
    for (char16_t c : label) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Fills the caller's array from the front, never beyond its capacity.
template <class Record>
class RecordWriter {
public:
    RecordWriter(std::uint64_t capacity, Record* records) : capacity_(capacity), records_(records) {}

    // A null array has no room whatever the capacity, which lets the fill functions skip a null
    // check of their own before writing.
    bool hasRoom() const { return records_ != nullptr && written_ < capacity_; }
    std::uint64_t written() const { return written_; }
    // Valid only for a non-null array with capacity above 0, so callers check hasRoom() first.
    Record& first() { return records_[0]; }

    // Only the shared 548 bytes are written: the multi-display field is the caller's to set.
    Record& write(std::int32_t index, std::string_view name, std::string_view productId,
                  const platform::MonitorRect& rectA, const platform::MonitorRect& rectB) {
        // There is no bounds check here; hasRoom() must have been true just before the call.
        Record& record = records_[written_++];
        DeviceEnumerationRecord& device = deviceOf(record);
        // Clears what the caller's memory held, including the text fields beyond their
        // terminators.
        std::memset(&device, 0, sizeof device);
        device.index = index;
        copyText(device.name, name);
        copyText(device.productId, productId);
        copyRect(device.rectA, rectA);
        copyRect(device.rectB, rectB);
        return record;
    }

    // Its index 0 can equal that of a real display, so the product id is what tells the record
    // apart.
    Record& writeDeviceless() { return write(0, {}, kDevicelessProductId, kDevicelessRect, kDevicelessRect); }

private:
    std::uint64_t capacity_;
    Record* records_;
    std::uint64_t written_ = 0;
};

// A null entry pointer asks for the number alone. A failed discovery counts as 0 and is tried
// again on the next request.
std::uint64_t countOf(DisplayDiscovery& discovery, DisplayKind kind) {
    std::uint64_t count = 0;
    return discovery.GetMonitorList(kind, nullptr, &count) == kListOk ? count : 0;
}

// Writes the discovered displays of one kind; `onRecord` completes each record.
template <class Record, class OnRecord>
void writeDiscovered(DisplayDiscovery& discovery, const DisplayKindInfo& info,
                     RecordWriter<Record>& writer, OnRecord onRecord) {
    const std::uint64_t count = countOf(discovery, info.kind);
    if (!writer.hasRoom() || count == 0) return;
    std::vector<MonitorEntry> entries(count);
    // Goes in as the capacity of `entries` and comes back as the number copied.
    std::uint64_t copied = count;
    if (discovery.GetMonitorList(info.kind, entries.data(), &copied) != kListOk) return;
    entries.resize(copied);
    for (const auto& entry : entries) {
        // The label test below uses the number discovered, not the number that fits: with two
        // displays and room for one, the record written still carries its label.
        if (!writer.hasRoom()) return;
        // A single display of its model needs no label to be told apart.
        const std::string name = count == 1 ? std::string() : narrowLabel(entry.label);
        onRecord(writer.write(entry.index, name, info.productId, entry.rect, entry.primaryRect));
    }
}

// The result of the search is used unchecked, so every DisplayKind needs its entry in
// kDisplayKinds.
const DisplayKindInfo& infoOf(DisplayKind kind) {
    return *std::find_if(kDisplayKinds.begin(), kDisplayKinds.end(),
                         [&](const DisplayKindInfo& i) { return i.kind == kind; });
}

// Any room at all gets at least the Deviceless record, so nothing written means a null array or
// capacity 0.
std::int32_t resultOf(std::uint64_t written) {
    return written > 0 ? kEnumerationOk : kEnumerationInvalidArgument;
}

}  // namespace

std::int32_t CountDevices(const DisplaySources& sources, std::uint64_t* count) {
    if (count == nullptr) return kEnumerationInvalidArgument;
    // The 1 is the Deviceless record: one MORV-A1 and two MORV-A2 displays give 1 + 1 + 2 + 0 = 4.
    std::uint64_t total = sources.listMorvA1().size() + 1;
    for (const auto& info : kDisplayKinds) total += countOf(sources.discovery, info.kind);
    *count = total;
    return kEnumerationOk;
}

// With those same displays and capacity 2, the caller gets the MORV-A1 and the first MORV-A2
// record, and the result is still 0.
std::int32_t FillDevices(const DisplaySources& sources, std::uint64_t capacity,
                         DeviceEnumerationRecord* records) {
    RecordWriter<DeviceEnumerationRecord> writer(capacity, records);
    for (const auto& display : sources.listMorvA1()) {
        if (!writer.hasRoom()) break;
        writer.write(display.index, {}, "MORV-A1", display.displayRect, display.primaryRect);
    }
    for (const auto& info : kDisplayKinds) {
        // The plain record has no field beyond those write() fills, so there is nothing to
        // complete.
        writeDiscovered(sources.discovery, info, writer, [](DeviceEnumerationRecord&) {});
    }
    if (writer.hasRoom()) writer.writeDeviceless();
    return resultOf(writer.written());
}

std::int32_t CountMultiDisplayDevices(const DisplaySources& sources, std::uint64_t* count) {
    if (count == nullptr) return kEnumerationInvalidArgument;
    *count = countOf(sources.discovery, DisplayKind::MorvA2) + 1;
    return kEnumerationOk;
}

std::int32_t FillMultiDisplayDevices(const DisplaySources& sources, std::uint64_t capacity,
                                     MultiDisplayEnumerationRecord* records) {
    RecordWriter<MultiDisplayEnumerationRecord> writer(capacity, records);
    // The mode is read once per call, and only when there is an array and a MORV-A2 display to
    // report it for, so all display records of a call agree.
    const bool wantsList = records != nullptr && countOf(sources.discovery, DisplayKind::MorvA2) != 0;
    const std::int32_t mode = wantsList ? sources.readMultiDisplayMode() : 0;
    writeDiscovered(sources.discovery, infoOf(DisplayKind::MorvA2), writer,
                    [mode](MultiDisplayEnumerationRecord& record) { record.multiDisplayMode = mode; });
    if (writer.hasRoom()) {
        // With no MORV-A2 record before it this is the array's first record, whose mode the
        // caller set.
        const std::int32_t firstMode = writer.first().multiDisplayMode;
        // write() leaves the mode alone, so it is set here. With two displays in mode 1 and
        // capacity 3, all three records carry 1.
        writer.writeDeviceless().multiDisplayMode = firstMode;
    }
    return resultOf(writer.written());
}

}  // namespace vaxo::zorq::panelscan
