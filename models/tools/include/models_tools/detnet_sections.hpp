#pragma once
// The extra sections of the detector's model container: the meta text, the SSD configuration
// (version 0x20000: input 3 x 288 x 288, five classes, four prior layers) and the class labels.
#include <string>

namespace vaxo::models::tools {

std::string detnet_meta_section();
std::string detnet_ssd_config_section();
std::string detnet_labels_section();

}  // namespace vaxo::models::tools
