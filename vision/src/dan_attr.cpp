/*
 * Finds landmarks and face attributes with one network whose outputs are shared out among named
 * tasks. Initialisation reads the task list from the model's metadata, gives each task its run of
 * consecutive outputs in taskOutputs and refuses shapes that the decoders could not read. A
 * detection converts the image to the model's pixel layout if needed, crops the face, runs the
 * network into those same entries and decodes them task by task. The decoders do no bounds checks
 * of their own and rest on the checks made at initialisation.
 */
#include "dan_attr.hpp"

#include "dan.hpp"
#include "detector_support.hpp"
#include "models_runtime/graph_executor.hpp"
#include "vision/model_meta.hpp"

#include <algorithm>
#include <new>

namespace qLumo {
namespace {

// Needs at least one output, which task_outputs_fit ensures for the tasks that are decoded through
// it.
const std::vector<float>& first_output(const std::vector<TaskOutput>& outputs) { return outputs.front().data; }

// What each task reads of its outputs; a model that assigns less is refused at initialisation.
bool task_outputs_fit(const std::string& task, const std::vector<TaskOutput>& outputs, int32_t parts) {
    if (task == "dan") {
        // Two coordinates and one score per landmark: 70 parts need at least 140 and 70 elements.
        return outputs.size() >= 2 && ShapeElements(outputs[0].shape) >= 2 * static_cast<size_t>(parts) &&
               ShapeElements(outputs[1].shape) >= static_cast<size_t>(parts);
    }
    if (task == "smile" || task == "age10") {
        // Three dimensions, because the decoders take shape[1] as rows and shape[2] as columns.
        // The element check rules out empty rows and a division by zero rows in DecodeSmile.
        return !outputs.empty() && outputs[0].shape.size() == 3 && ShapeElements(outputs[0].shape) > 0;
    }
    // Dimension 1 is later used as the number of classes, so it has to exist.
    if (task == "gender") return !outputs.empty() && outputs[0].shape.size() >= 2 && ShapeElements(outputs[0].shape) > 0;
    // The decoder reads element 1, hence at least two values.
    if (task == "mask") return !outputs.empty() && ShapeElements(outputs[0].shape) >= 2;
    return true;  // other tasks are skipped
}

}  // namespace

// Averages, over the rows, the index of the largest value times that value. With rows {0.1, 0.2,
// 0.7} and {0.6, 0.3, 0.1} the terms are 2 * 0.7 and 0 * 0.6, so the result is 1.4 / 2 = 0.7. A
// row that peaks at index 0 adds nothing. There must be at least one row.
float DecodeSmile(const float* values, int64_t rows, int64_t columns) {
    float sum = 0;
    for (int64_t r = 0; r < rows; ++r) {
        const float* row = values + r * columns;
        const int m = ArgMax(row, columns);
        sum += static_cast<float>(m) * row[m];
    }
    return sum / static_cast<float>(rows);
}

// Adds up the index of the largest value in each row and returns a ten-wide range starting at ten
// times that sum. Four rows peaking at 1, 1, 0 and 1 give 3, hence 30 to 40.
std::pair<float, float> DecodeAge10(const float* values, int64_t rows, int64_t columns) {
    int64_t s = 0;
    for (int64_t r = 0; r < rows; ++r) s += ArgMax(values + r * columns, columns);
    return {10.0f * static_cast<float>(s), 10.0f * static_cast<float>(s) + 10.0f};
}

// The first of equal maxima wins. The count must be at least 1, since callers use the result as an
// index.
int ArgMax(const float* values, int64_t count) {
    return static_cast<int>(std::max_element(values, values + count) - values);
}

// Runs the full detection and discards the attributes, so it costs as much as asking for them.
qLumoResult DanAttr::DetectInstanceParts(const uint8_t* image, int width, int height, int stride, qLumoImageType type,
                                         const _QLumoFaceBox& face, std::vector<_QLumoPart>& parts) {
    std::vector<std::pair<std::string, int>> ints;
    std::vector<std::pair<std::string, float>> floats;
    return DetectInstancePartsAttribute(image, width, height, stride, type, face, parts, ints, floats);
}

qLumoResult DanAttr::DetectInstancePartsAttribute(const uint8_t* image, int width, int height, int stride,
                                                  qLumoImageType type, const _QLumoFaceBox& face,
                                                  std::vector<_QLumoPart>& parts,
                                                  std::vector<std::pair<std::string, int>>& intAttributes,
                                                  std::vector<std::pair<std::string, float>>& floatAttributes) {
    partsReady = false;
    const LandmarkInput size = LandmarkInputSize(*networkInputShape);
    try {
        // Zeroed entries carry flag 0, so parts left over from a failed call are turned down by
        // ConvertToEyeNoseMouse.
        parts.assign(static_cast<size_t>(allPartCount), _QLumoPart{});
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    if (image == nullptr) return kNullArgument;
    const int g = ChannelCount(modelImageType);
    const uint8_t* source = image;
    int source_stride = stride;
    if (type != modelImageType) {
        // The size and stride are checked against the caller's layout before they are used to size
        // the converted copy.
        if (const auto rc = CheckImage(image, width, height, stride, ChannelCount(type)); rc != kSuccess) return rc;
        const size_t row = static_cast<size_t>(width) * g;
        try {
            converted_.resize(row * static_cast<size_t>(height));
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
        // One row at a time, because the source rows may be padded while the copy is packed: 640
        // pixels in 3 channels take 1920 bytes per row, whatever the caller's stride.
        for (int y = 0; y < height; ++y) {
            if (const auto rc = ConvertImage(image + static_cast<ptrdiff_t>(y) * stride, width, 1, type,
                                             &converted_[y * row], modelImageType);
                rc != kSuccess) {
                return rc;
            }
        }
        source = converted_.data();
        source_stride = static_cast<int>(row);
    } else if (const auto rc = CheckImage(image, width, height, stride, g); rc != kSuccess) {
        return rc;
    }

    _QLumoFaceBox crop;
    // From here on the pixels are in the model's layout, either the caller's own or the converted
    // copy with its packed stride.
    if (const auto rc = CropFaceInput(source, width, height, source_stride, modelImageType, face, networkInput, size,
                                      crop);
        rc != kSuccess) {
        return rc;
    }
    if (const auto rc = RunNetwork(); rc != kSuccess) return rc;

    // Attributes are appended in task-list order and only after the network has succeeded, so an
    // earlier failure adds none. The caller's vectors are not cleared, and reusing them
    // accumulates results.
    for (const auto& [task, outputs] : taskOutputs) {
        if (task == "dan") {
            // The 1 marks the parts as coming from this detector. A model without this task leaves
            // them at flag 0.
            BuildParts(outputs[0].data.data(), outputs[1].data.data(), allPartCount, 1, size, crop, parts);
        } else if (task == "smile") {
            const auto& shape = outputs[0].shape;
            floatAttributes.emplace_back("smile", DecodeSmile(first_output(outputs).data(), shape[1], shape[2]));
        } else if (task == "age10") {
            const auto& shape = outputs[0].shape;
            const auto [low, high] = DecodeAge10(first_output(outputs).data(), shape[1], shape[2]);
            floatAttributes.emplace_back("age10_low", low);
            floatAttributes.emplace_back("age10_high", high);
        } else if (task == "gender") {
            intAttributes.emplace_back("gender", ArgMax(first_output(outputs).data(), outputs[0].shape[1]));
        } else if (task == "mask") {
            floatAttributes.emplace_back("mask", first_output(outputs)[1]);
        }
    }
    partsReady = true;
    return kSuccess;
}

qLumoResult DanAttr::ConvertToEyeNoseMouse(const std::vector<_QLumoPart>& parts, _QLumoENMParts& out) {
    // With the length equal to allPartCount, the indices checked at initialisation are sure to lie
    // inside the list.
    if (parts.size() != static_cast<size_t>(allPartCount)) return kInvalidParameter;
    for (int32_t index : {rightEyeIndex, leftEyeIndex, noseIndex, mouthIndex}) {
        // Turns down lists from the plain landmark detector, which carry flag 0 even when their
        // length matches.
        if (parts[index].flag != 1) return kUnsupportedInput;
    }
    out = PickEyeNoseMouth(parts, rightEyeIndex, leftEyeIndex, noseIndex, mouthIndex);
    return kSuccess;
}

void DanAttrTVM::UpdateVersionInfo() {
    versionInfo.kind = 2;
    versionInfo.reserved = 0;
}

qLumoResult DanAttrTVM::Initialize(const QLumoContext* ctx) {
    qLumoResult rc = InitializeBackend(ctx);
    if (rc == kSuccess) rc = initialize_detector();
    // Also runs after a failure halfway through, when taskOutputs may be only partly filled.
    if (rc != kSuccess) Finalize();
    return rc;
}

qLumoResult DanAttrTVM::initialize_detector() {
    if (const auto rc = CheckFloatInput(*this); rc != kSuccess) return rc;
    ModelMeta meta;
    for (const std::string& section : extraSections) ParseModelMeta(section, meta);
    if (meta.empty() || !meta.count("type")) return kUnsupportedModel;

    inputName = GetMetaText(meta, "input", "input");
    const auto type = LeadingInt(meta["type"]);
    // The defaults describe the same 70-point layout that the plain landmark detector uses.
    const auto parts = GetMetaInt(meta, "num-all-parts", 70);
    const auto reye = GetMetaInt(meta, "reye-index", 68), leye = GetMetaInt(meta, "leye-index", 69);
    const auto nose = GetMetaInt(meta, "nose-index", 30), mouth = GetMetaInt(meta, "mouth-index", 62);
    if (!type || !parts || !reye || !leye || !nose || !mouth) return kUnsupportedModel;
    modelImageType = *type;
    allPartCount = *parts;
    rightEyeIndex = *reye;
    leftEyeIndex = *leye;
    noseIndex = *nose;
    mouthIndex = *mouth;
    const int channels = ChannelCount(modelImageType);
    // The crop writes one float per channel, so the layout must match the last dimension of the
    // network input.
    if ((channels != 1 && channels != 3) || channels != inputShape[3]) return kUnsupportedModel;

    if (!meta.count("multitask")) return kUnsupportedModel;
    taskOutputs.clear();
    // Runs on across tasks, so each one takes the outputs after its predecessor's. For
    // "dan,smile,age10" with counts 2, 1 and 1, dan gets outputs 0 and 1, smile 2 and age10 3.
    size_t next_output = 0;
    for (const std::string& task : SplitByComma(meta["multitask"])) {
        auto count_key = meta.find(task + "-noutputs");
        if (count_key == meta.end()) return kUnsupportedModel;
        const auto count = LeadingInt(count_key->second);
        if (!count || *count < 0) return kUnsupportedModel;
        auto entry = std::find_if(taskOutputs.begin(), taskOutputs.end(), [&](const auto& t) { return t.first == task; });
        if (entry == taskOutputs.end()) entry = taskOutputs.insert(taskOutputs.end(), {task, {}});
        entry->second.clear();
        for (int i = 0; i < *count; ++i, ++next_output) {
            // Metadata that claims more outputs than the network has is refused; surplus network
            // outputs are left unread.
            if (next_output >= outputShapes.size()) return kUnsupportedModel;
            entry->second.push_back({{}, outputShapes[next_output]});
        }
    }

    networkInput = reinterpret_cast<float*>(inputBuffer.data());
    networkInputShape = &inputShape;
    if (allPartCount <= 0) return kInvalidParameter;
    for (int32_t index : {rightEyeIndex, leftEyeIndex, noseIndex, mouthIndex}) {
        // ConvertToEyeNoseMouse indexes with these values unchecked, so they are confined to the
        // part list here.
        if (index < 0 || index >= allPartCount) return kInvalidParameter;
    }
    for (const auto& [task, outputs] : taskOutputs) {
        // Has to follow the reading of allPartCount, which sets how much landmark data is
        // required.
        if (!task_outputs_fit(task, outputs, allPartCount)) return kUnsupportedModel;
    }
    try {
        for (auto& [task, outputs] : taskOutputs) {
            // Sized only once the shapes are accepted. These lengths later tell RunNetwork how
            // many floats to fetch.
            for (TaskOutput& o : outputs) o.data.assign(ShapeElements(o.shape), 0.0f);
        }
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kSuccess;
}

qLumoResult DanAttrTVM::SetParams(const QLumoParams& p) {
    return params.Update(p) == kSuccess ? kSuccess : kInvalidParameter;
}

qLumoResult DanAttrTVM::Finalize() {
    for (auto& [task, outputs] : taskOutputs) {
        // Only the data is emptied; the task names and shapes stay until the next initialisation
        // rebuilds the list.
        for (TaskOutput& o : outputs) o.data = {};
    }
    return FinalizeBackend();
}

qLumoResult DanAttrTVM::RunNetwork() {
    SetInput(inputName);
    runtime().run();
    // Counts outputs in taskOutputs order, so this walk must stay in step with next_output in
    // initialize_detector.
    int32_t k = 0;
    for (auto& [task, outputs] : taskOutputs) {
        for (TaskOutput& o : outputs) {
            if (const auto rc = FetchOutput(runtime().output(k++), o.data.data(), o.data.size()); rc != kSuccess) {
                return rc;
            }
        }
    }
    return kSuccess;
}

}  // namespace qLumo
