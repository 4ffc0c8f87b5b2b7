#include <cstring>

#include "middleware/graph/graph_mng.hpp"

namespace vaxo::zorq::middleware {

std::optional<std::vector<std::string>> parseOutputDataList(const OutputDataList* list,
                                                            std::size_t size) {
    if (list == nullptr) {
        return std::nullopt;
    }
    // The list comes from another process: the text ends at its NUL or at the last byte given.
    const char* text = reinterpret_cast<const char*>(list) + sizeof(OutputDataList);
    const std::size_t room = size > sizeof(OutputDataList) ? size - sizeof(OutputDataList) : 0;
    const std::string joined(text, ::strnlen(text, room));
    std::vector<std::string> names;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = joined.find(',', begin);
        names.push_back(joined.substr(begin, comma - begin));
        if (comma == std::string::npos) {
            return names;
        }
        begin = comma + 1;
    }
}

}  // namespace vaxo::zorq::middleware
