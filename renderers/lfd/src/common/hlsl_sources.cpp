/*
 * Builds a pass's HLSL text from the compiled-in files, with a process-wide, mutex-guarded map of
 * overrides consulted before the pass's own file.
 */
#include "common/hlsl_sources.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

namespace vaxo::zorq::lfd_renderer {
namespace {

std::mutex overridesMutex;
std::map<std::string, std::string, std::less<>> overrides;  // by pass

std::string_view FileText(std::string_view name) {
    for (const HlslFile& file : kLfdHlslFiles)
        if (file.name == name) return file.text;
    throw std::out_of_range("No HLSL program named " + std::string(name) + ".");
}

// Returns a copy, so the text stays valid once the lock is released and the override is erased.
std::string PassText(std::string_view pass) {
    {
        const std::lock_guard lock(overridesMutex);
        if (const auto found = overrides.find(pass); found != overrides.end()) return found->second;
    }
    return std::string(FileText(std::string(pass) + ".hlsl"));
}

}  // namespace

std::string PassHlslSource(std::string_view pass, std::string_view defines) {
    // HLSL's #include needs an include handler; one shared prefix does the same job here.
    return std::string(defines) + std::string(FileText("lfd_common.hlsli")) + "\n#line 1\n" + PassText(pass);
}

PassSourceOverride::PassSourceOverride(std::string pass, std::string text) : pass_(std::move(pass)) {
    const std::lock_guard lock(overridesMutex);
    // One entry per pass: a later override replaces the text, without stacking.
    overrides.insert_or_assign(pass_, std::move(text));
}

PassSourceOverride::~PassSourceOverride() {
    const std::lock_guard lock(overridesMutex);
    overrides.erase(pass_);
}

}  // namespace vaxo::zorq::lfd_renderer
