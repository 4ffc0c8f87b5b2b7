/*
 * Builds test inputs from two kinds of text listing. One becomes a tree of files and links under a
 * new private temporary folder, which lasts as long as its fixture object; the other is parsed
 * into a list of outputs in memory. Both skip blank lines and lines starting with #, and throw
 * with the offending line when it fits no known form.
 */
#include "platform/simulated/machine_fixture.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vaxo::platform {
namespace {

namespace fs = std::filesystem;

fs::path privateFolder() {
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("orvane-sysfs-" + std::to_string(random()));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    return folder;
}

std::ifstream opened(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return in;
}

// Two digits make one byte, so "00ff" gives 0 and 255, and "-" stands for no bytes. The line
// serves only the error message.
std::vector<std::uint8_t> bytesOfHex(const std::string& hex, const std::string& line) {
    if (hex == "-") return {};
    if (hex.size() % 2 != 0) throw std::runtime_error("odd hex: " + line);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

SysfsFixture::SysfsFixture(const fs::path& listing) : root_(privateFolder()) {
    std::ifstream in = opened(listing);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The arrow is looked for first, so a value cannot contain one. In "a/b -> ../c" it is
        // found at 3 and the target starts at 7.
        if (const std::size_t arrow = line.find(" -> "); arrow != std::string::npos) {
            const fs::path link = root_ / line.substr(0, arrow);
            fs::create_directories(link.parent_path());
            // The target is stored as written, so a relative one resolves from the link's folder
            // and may be created by a later line.
            fs::create_directory_symlink(line.substr(arrow + 4), link);
        } else if (const std::size_t equals = line.find(" = "); equals != std::string::npos) {
            const fs::path file = root_ / line.substr(0, equals);
            fs::create_directories(file.parent_path());
            std::ofstream(file) << line.substr(equals + 3) << '\n';
        } else {
            throw std::runtime_error(listing.string() + ": " + line);
        }
    }
}

SysfsFixture::~SysfsFixture() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

RandrFixture::RandrFixture(const fs::path& answers) {
    std::ifstream in = opened(answers);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        RandrOutput output;
        std::int32_t width = 0, height = 0;
        std::string edid;
        if (!(words >> output.name >> output.rect.left >> output.rect.top >> width >> height >> edid)) {
            throw std::runtime_error(answers.string() + ": " + line);
        }
        output.rect.right = output.rect.left + width;
        output.rect.bottom = output.rect.top + height;
        output.edid = bytesOfHex(edid, line);
        outputs_.push_back(std::move(output));
    }
}

}  // namespace vaxo::platform
