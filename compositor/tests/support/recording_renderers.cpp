/*
 * Implements the renderer interfaces with objects that write the calls they receive into one
 * shared RendererLog. RecordingFactories puts the log pointer into factory lambdas; a renderer
 * made by one takes an id, logs its creation, then adds an event such as "Draw #1" per call and
 * keeps the latest arguments in the log's fields. Ids come from one counter, so they stay distinct
 * across renderer kinds. The log must outlive the renderers, whose destructors write to it too.
 */
#include "support/recording_renderers.hpp"

namespace vaxo::zorq::testing {
namespace {

// One renderer of any kind: the operations the compositors call, each logged by name.
class Recorder {
protected:
    Recorder(RendererLog* log, const char* kind) : log_(log), id_(TakeId(log)) { Note(std::string("create ") + kind); }
    // Gives out the next id, or 0 without a log. The flag is cleared before the throw, so just one
    // creation fails. No id is used up and, as the constructor does not finish, no "destroy" is
    // logged: with nextId at 1, a failure and a retry log "create d3d11 #1".
    static int TakeId(RendererLog* log) {
        if (log == nullptr) return 0;
        if (log->failNextCreate) {
            log->failNextCreate = false;
            throw std::runtime_error("Texture settings must have D3D11_BIND_SHADER_RESOURCE.");
        }
        return log->nextId++;
    }
    ~Recorder() { Note("destroy"); }
    void Note(const std::string& what) {
        if (log_) log_->Add(what, id_);
    }
    RendererLog* log_;
    int id_;
};

// Replaces the earlier block rather than adding to it, so the log holds the last words given.
// Callers must name a vector even when the log is null; they pass their scratch_, which then stays
// empty.
template <class Constants>
void KeepConstants(RendererLog* log, std::vector<std::uint32_t>& into, const Constants& c) {
    if (log) into.assign(c.words.begin(), c.words.end());
}

template <class Constants>
class WeavingD3d11 final : public WeavingRendererD3d11<Constants>, Recorder {
public:
    WeavingD3d11(RendererLog* log, const D3d11RendererInput& in, const BasicXglRendererParameters<Constants>& p)
        : Recorder(log, "d3d11") {
        if (log) {
            log->d3d11Input = in;
            log->drawSettings = p.drawSettings;
        }
        // Of the three weaving renderers, this one alone saves its creation constants;
        // createdConstants keeps an older block when another kind is made.
        KeepConstants(log, log ? log->createdConstants : scratch_, p.constants);
    }
    // Overwrites the input saved at creation without logging a new "create", which lets a test
    // tell a rebind from a rebuild.
    void UpdateOuterView(const D3d11RendererInput& in) override {
        Note("UpdateOuterView");
        if (log_) log_->d3d11Input = in;
    }
    void SetXgl(const Constants& c) override {
        Note("SetXgl");
        KeepConstants(log_, log_ ? log_->xgl : scratch_, c);
    }
    void SetHomography(const HomographyParam& h) override {
        Note("SetHomography enabled=" + std::to_string(h.enabled));
        if (log_) log_->homography = h;
    }
    void SetCrosstalkCompensationParams(std::int32_t level) override {
        // The event leaves out the method name, so the text is the same for the Direct3D 12
        // renderer, whose method is named differently.
        Note("level=" + std::to_string(level));
        if (log_) log_->level = level;
    }
    void EnableStereo() override { Note("EnableStereo"); }
    void DisableStereo() override { Note("DisableStereo"); }
    void Draw() override { Note("Draw"); }

private:
    std::vector<std::uint32_t> scratch_;
};

template <class Constants>
class WeavingD3d12 final : public WeavingRendererD3d12<Constants>, Recorder {
public:
    // Takes no separate parameters: the draw settings arrive inside the input, so
    // log->drawSettings is left as it was.
    WeavingD3d12(RendererLog* log, const D3d12RendererInput& in) : Recorder(log, "d3d12") {
        if (log) log->d3d12Input = in;
    }
    void SetXgl(const Constants& c) override {
        Note("SetXgl");
        KeepConstants(log_, log_ ? log_->xgl : scratch_, c);
    }
    void SetHomography(const HomographyParam& h) override {
        Note("SetHomography enabled=" + std::to_string(h.enabled));
        if (log_) log_->homography = h;
    }
    void SetCrosstalkCorrectionLevel(std::int32_t level) override {
        Note("level=" + std::to_string(level));
        if (log_) log_->level = level;
    }
    void EnableStereo() override { Note("EnableStereo"); }
    void DisableStereo() override { Note("DisableStereo"); }
    void Render() override { Note("Render"); }

private:
    std::vector<std::uint32_t> scratch_;
};

// Saves the draw settings but not p.constants, and has no homography call, so those log fields
// stay untouched here.
template <class Constants>
class WeavingOpengl final : public WeavingRendererOpengl<Constants>, Recorder {
public:
    WeavingOpengl(RendererLog* log, const OpenglRendererInput& in, const BasicXglRendererParameters<Constants>& p)
        : Recorder(log, "opengl") {
        if (log) {
            log->openglInput = in;
            log->drawSettings = p.drawSettings;
        }
    }
    void SetXgl(const Constants& c) override {
        Note("SetXgl");
        KeepConstants(log_, log_ ? log_->xgl : scratch_, c);
    }
    void SetCrosstalkCompensationParams(std::int32_t level) override {
        Note("level=" + std::to_string(level));
        if (log_) log_->level = level;
    }
    void EnableStereo() override { Note("EnableStereo"); }
    void DisableStereo() override { Note("DisableStereo"); }
    void Draw() override { Note("Draw"); }

private:
    std::vector<std::uint32_t> scratch_;
};

// The overloads pick the log field from the argument's type, so Quad::Bind can be written once for
// both draw parameter types.
void KeepDrawParam(RendererLog* log, const GarnetDrawParam& p) {
    if (log) log->garnetDraw = p;
}
void KeepDrawParam(RendererLog* log, const DevicelessDrawFlags& p) {
    if (log) log->devicelessFlags = p;
}
void KeepRecord(RendererLog* log, const D3d11OuterTextures& r) {
    if (log) log->outerD3d11 = r;
}
void KeepRecord(RendererLog* log, const D3d12OuterTextures& r) {
    if (log) log->outerD3d12 = r;
}
void KeepRecord(RendererLog* log, const OpenglOuterTextures& r) {
    if (log) log->outerOpengl = r;
}
void KeepRecord(RendererLog* log, const OpenglTexturePair& r) {
    if (log) log->texturePair = r;
}

template <class DrawParam, class Base, class Record>
class Quad final : public Base, Recorder {
public:
    Quad(RendererLog* log, const char* kind, const Record& record, const ConstantBufferParam& block)
        : Recorder(log, kind) {
        KeepRecord(log, record);
        if (log) log->constantBuffer = block;
    }
    void Bind(const DrawParam& p) override {
        Note("Bind");
        KeepDrawParam(log_, p);
    }
    // Neither function says override, so the template compiles over a Base that declares just one
    // of them; a matching virtual is overridden all the same.
    void Draw() { Note("Draw"); }
    void Render() { Note("Render"); }
};

template <class Constants>
WeavingRendererFactory<Constants> WeavingFactory(RendererLog* log) {
    WeavingRendererFactory<Constants> f;
    // The lambdas copy the log pointer, not the log, so setting failNextCreate after the factory
    // is made still affects the next creation.
    f.createD3d11 = [log](const D3d11RendererInput& in, const BasicXglRendererParameters<Constants>& p) {
        return std::unique_ptr<WeavingRendererD3d11<Constants>>(new WeavingD3d11<Constants>(log, in, p));
    };
    f.createD3d12 = [log](const D3d12RendererInput& in) {
        return std::unique_ptr<WeavingRendererD3d12<Constants>>(new WeavingD3d12<Constants>(log, in));
    };
    f.createOpengl = [log](const OpenglRendererInput& in, const BasicXglRendererParameters<Constants>& p) {
        return std::unique_ptr<WeavingRendererOpengl<Constants>>(new WeavingOpengl<Constants>(log, in, p));
    };
    return f;
}

template <class DrawParam, class OpenglRecord>
QuadRendererFactory<DrawParam, OpenglRecord> QuadFactory(RendererLog* log) {
    using Flat = QuadRenderer<DrawParam>;
    using D3d12 = QuadRendererD3d12<DrawParam>;
    QuadRendererFactory<DrawParam, OpenglRecord> f;
    f.createD3d11 = [log](const D3d11OuterTextures& r, const ConstantBufferParam& b) {
        return std::unique_ptr<Flat>(new Quad<DrawParam, Flat, D3d11OuterTextures>(log, "d3d11", r, b));
    };
    f.createD3d12 = [log](const D3d12OuterTextures& r, const ConstantBufferParam& b) {
        return std::unique_ptr<D3d12>(new Quad<DrawParam, D3d12, D3d12OuterTextures>(log, "d3d12", r, b));
    };
    f.createOpengl = [log](const OpenglRecord& r, const ConstantBufferParam& b) {
        return std::unique_ptr<Flat>(new Quad<DrawParam, Flat, OpenglRecord>(log, "opengl", r, b));
    };
    return f;
}

}  // namespace

// The initialisers are positional and must follow the member order of RendererFactories.
// Deviceless quads take an OpenglTexturePair where the other quads take OpenglOuterTextures.
RendererFactories RecordingFactories(RendererLog* log) {
    return RendererFactories{WeavingFactory<XglShaderConstants>(log), WeavingFactory<WrenXglShaderConstants>(log),
                             QuadFactory<GarnetDrawParam, OpenglOuterTextures>(log),
                             QuadFactory<DevicelessDrawFlags, OpenglTexturePair>(log)};
}

}  // namespace vaxo::zorq::testing
