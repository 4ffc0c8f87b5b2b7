// The JSON description of a device tree: {"nodes": [...], "interfaces": [...], "monitors": [...]}.
#include "platform/devices/device_tree.hpp"
#include "platform/os/whole_file.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vaxo::platform {
namespace {

using nlohmann::json;

struct ClassName {
    DeviceInterfaceClass interfaceClass;
    const char* name;
};
// Reading and writing both search this table, so a new interface class needs a row here to survive
// a round trip.
constexpr ClassName kClassNames[] = {
    {DeviceInterfaceClass::SerialPort, "serial"},
    {DeviceInterfaceClass::Hid, "hid"},
    {DeviceInterfaceClass::VideoCapture, "video"},
};

// A missing key and an explicit null both read as empty text, so a description may leave out what
// it does not know.
std::string textOf(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    return it->get<std::string>();  // throws for a non-text value, reported as a parse error
}

// The exception ends the whole parse: one interface with an unknown class, or with none, makes
// readDeviceTreeFile reject the file.
DeviceInterfaceClass classOf(const std::string& name) {
    for (const auto& c : kClassNames) {
        if (name == c.name) return c.interfaceClass;
    }
    throw std::runtime_error("unknown interface class \"" + name + "\"");
}

const char* nameOf(DeviceInterfaceClass interfaceClass) {
    for (const auto& c : kClassNames) {
        if (interfaceClass == c.interfaceClass) return c.name;
    }
    return kClassNames[0].name;
}

// A monitor without a rect keeps the default one, but a rect that is present must be a list of
// exactly four numbers. Their order is the one writeDeviceTreeFile uses: left, top, right, bottom.
MonitorRect rectOf(const json& object) {
    auto it = object.find("rect");
    if (it == object.end()) return {};
    auto values = it->get<std::vector<std::int32_t>>();
    if (values.size() != 4) throw std::runtime_error("a monitor rect needs four numbers");
    return {values[0], values[1], values[2], values[3]};
}

// A list that is absent counts as empty. The entries are built by position, so the order of the
// values here must follow the order of the members in each struct; swapping two text fields would
// still compile.
DeviceTreeSnapshot parse(const json& root) {
    DeviceTreeSnapshot tree;
    for (const auto& n : root.value("nodes", json::array())) {
        // A node without an address gets -1, and a monitor without "active" counts as active.
        tree.nodes.push_back({textOf(n, "instanceId"), textOf(n, "parentId"),
                              textOf(n, "description"), textOf(n, "friendlyName"),
                              n.value("address", std::int32_t{-1})});
    }
    for (const auto& i : root.value("interfaces", json::array())) {
        tree.interfaces.push_back({classOf(textOf(i, "class")), textOf(i, "instanceId"),
                                   textOf(i, "interfacePath"), textOf(i, "windowsName"),
                                   textOf(i, "devicePath")});
    }
    for (const auto& m : root.value("monitors", json::array())) {
        tree.monitors.push_back({textOf(m, "instanceName"), textOf(m, "friendlyName"),
                                 textOf(m, "serialNumber"), textOf(m, "productCode"),
                                 m.value("active", true), textOf(m, "devicePath"), rectOf(m)});
    }
    return tree;
}

}  // namespace

// There are three outcomes. A file that cannot be opened gives an empty tree and no error, a file
// with bad content gives nullopt and a message that starts with the path, and a good one gives its
// tree. The caller may pass null for error when the message is not wanted.
std::optional<DeviceTreeSnapshot> readDeviceTreeFile(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) return DeviceTreeSnapshot{};  // no description: no devices
    try {
        // Syntax errors, values of the wrong type and the exceptions thrown by the helpers above
        // all derive from std::exception, so the one handler below turns each into nullopt.
        return parse(json::parse(in));
    } catch (const std::exception& e) {
        if (error) *error = path + ": " + e.what();
        return std::nullopt;
    }
}

bool writeDeviceTreeFile(const std::string& path, const DeviceTreeSnapshot& tree) {
    // The three lists are created as arrays up front, so an empty tree is still written with all
    // three keys, each holding [].
    json root{{"nodes", json::array()}, {"interfaces", json::array()}, {"monitors", json::array()}};
    for (const auto& n : tree.nodes) {
        root["nodes"].push_back({{"instanceId", n.instanceId}, {"parentId", n.parentId},
                                 {"description", n.description},
                                 {"friendlyName", n.friendlyName}, {"address", n.address}});
    }
    for (const auto& i : tree.interfaces) {
        root["interfaces"].push_back({{"class", nameOf(i.interfaceClass)},
                                      {"instanceId", i.instanceId},
                                      {"interfacePath", i.interfacePath},
                                      {"windowsName", i.windowsName},
                                      {"devicePath", i.devicePath}});
    }
    for (const auto& m : tree.monitors) {
        // The JSON library makes an object of a braced list only if every element is a pair that
        // starts with text. The key and value pairs therefore become an object, while the four
        // rect numbers become an array, the form rectOf reads.
        root["monitors"].push_back(
            {{"instanceName", m.instanceName}, {"friendlyName", m.friendlyName},
             {"serialNumber", m.serialNumber}, {"productCode", m.productCode},
             {"active", m.active}, {"devicePath", m.devicePath},
             {"rect", {m.rect.left, m.rect.top, m.rect.right, m.rect.bottom}}});
    }
    return replaceFile(path, root.dump(2) + '\n', FileReaders::Everyone);
}

}  // namespace vaxo::platform
