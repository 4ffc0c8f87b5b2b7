#pragma once
#include <stdexcept>

namespace vaxo::zorq::lfd_renderer {

// The object a pass table holds for a tag; a tag the table lacks is a programming error that
// names the container, as the standard map's at() would.
template <class Map, class Key>
const typename Map::mapped_type& FindByTag(const Map& map, Key key) {
    const auto it = map.find(key);
    if (it == map.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return it->second;
}

}  // namespace vaxo::zorq::lfd_renderer
