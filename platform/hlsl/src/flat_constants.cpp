/*
 * Rewrites a pair of GLSL programs as text, line by line, so that constants reach the fragment
 * program through flat varyings. The fragment source is cut into lines, and each line is tried
 * first as a plain uniform and then as the head of a std140 block. A match yields a Move, which
 * records the span to replace and the text both stages need. The accepted moves are then spliced
 * in: declarations go before the vertex program's main, copies at the start of its body. The
 * parsing expects one declaration per line, and whatever it does not recognise stays untouched.
 */
#include "platform/hlsl/flat_constants.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace vaxo::platform::hlsl {
namespace {

// Types that fill one varying location each and pass through a flat input unchanged.
constexpr std::array<std::string_view, 12> kLocationTypes = {"float", "vec2",  "vec3",  "vec4",  "int",  "ivec2",
                                                             "ivec3", "ivec4", "uint", "uvec2", "uvec3", "uvec4"};

// Matrices, doubles and structs are not listed, so a declaration that uses one stays a uniform.
bool IsLocationType(std::string_view type) {
    return std::find(kLocationTypes.begin(), kLocationTypes.end(), type) != kLocationTypes.end();
}

// Carriage returns are stripped at the back too, so lines ending in CRLF parse alike.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The whole text must be a non-negative decimal number: "12" gives 12, while an empty string,
// "-1", "4u" and "N" give nullopt.
std::optional<int> Number(std::string_view s) {
    int value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || value < 0) return std::nullopt;
    return value;
}

bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Matches whole identifiers only: "tint" is found in "tint.x" but not in "tint_2". Comments in the
// text count as well, which at worst leaves a constant where it was.
bool ContainsWord(std::string_view text, std::string_view word) {
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool startsWord = at == 0 || !IsIdentifierChar(text[at - 1]);
        const bool endsWord = at + word.size() == text.size() || !IsIdentifierChar(text[at + word.size()]);
        if (startsWord && endsWord) return true;
    }
    return false;
}

// `binding = b` in any layout of the text, written either way round with std140.
bool DeclaresBinding(std::string_view text, std::string_view binding) {
    const std::string needle = "binding = " + std::string(binding);
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
        const auto after = at + needle.size();
        // A digit after the match means a longer number: looking for binding 1 must not stop at
        // "binding = 12".
        if (after == text.size() || !(text[after] >= '0' && text[after] <= '9')) return true;
    }
    return false;
}

// Offsets and view both refer to the text given to Lines, which must outlive them.
struct Line {
    std::size_t begin, end;  // end excludes the newline
    std::string_view text;
};

// "a\n\nb" gives the spans 0-1, 2-2 and 3-4; a newline at the very end adds no empty line after
// it.
std::vector<Line> Lines(std::string_view text) {
    std::vector<Line> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t newline = text.find('\n', begin);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        lines.push_back({begin, end, text.substr(begin, end - begin)});
        begin = end + 1;
    }
    return lines;
}

// "type name;" or "type name[n];": the type, the name and the element count.
struct Variable {
    std::string type, name;
    int count = 1;
    bool isArray = false;
};

// "vec4 lights[3];" gives type "vec4", name "lights" and count 3. The split is at the first space,
// so a qualified declaration such as "highp vec4 x;" leaves "vec4 x" as the name and is refused by
// the identifier check at the end. An array of arrays fails in Number.
std::optional<Variable> ParseVariable(std::string_view declaration) {
    declaration = Trimmed(declaration);
    const auto space = declaration.find(' ');
    if (space == std::string_view::npos || declaration.empty() || declaration.back() != ';') return std::nullopt;
    Variable v;
    v.type = declaration.substr(0, space);
    v.name = Trimmed(declaration.substr(space + 1));
    v.name.pop_back();
    if (const auto bracket = v.name.find('['); bracket != std::string::npos) {
        if (v.name.back() != ']') return std::nullopt;
        const auto count = Number(std::string_view(v.name).substr(bracket + 1, v.name.size() - bracket - 2));
        if (!count || *count == 0) return std::nullopt;
        v.count = *count;
        v.isArray = true;
        v.name.resize(bracket);
    }
    if (v.name.empty() || !std::all_of(v.name.begin(), v.name.end(), IsIdentifierChar)) return std::nullopt;
    return v;
}

// The first location past the varyings a stage declares with `direction` ("in" or "out").
int FirstFreeLocation(std::string_view text, std::string_view direction) {
    constexpr std::string_view kLocation = "layout(location = ";
    int next = 0;
    for (const Line& line : Lines(text)) {
        const std::string_view t = Trimmed(line.text);
        if (!t.starts_with(kLocation)) continue;
        const auto close = t.find(')');
        if (close == std::string_view::npos) continue;
        const auto location = Number(t.substr(kLocation.size(), close - kLocation.size()));
        std::string_view rest = Trimmed(t.substr(close + 1));
        if (rest.starts_with("flat ")) rest = Trimmed(rest.substr(5));
        if (!location || !rest.starts_with(direction) || rest.size() <= direction.size() ||
            rest[direction.size()] != ' ')
            continue;
        const auto variable = ParseVariable(rest.substr(direction.size()));
        // An array takes one location per element: "layout(location = 2) in vec4 a[3];" makes 5
        // the next free one. A declaration that ParseVariable cannot read counts as one location.
        // Gaps between varyings are not reused, since only the highest end is kept.
        next = std::max(next, *location + (variable ? variable->count : 1));
    }
    return next;
}

// One declaration of the fragment program that becomes flat inputs: its lines there, what stands
// there instead, and what the vertex program declares and copies for it.
struct Move {
    // Offsets into the fragment source; the newline after the last line is outside the span and
    // survives the replacement.
    std::size_t begin = 0, end = 0;
    // Varying locations taken, one for each variable or array element whatever its width.
    int slots = 0;
    std::string fragment, vertexDeclarations, vertexCopies;
};

std::string LocationLayout(int location) { return "layout(location = " + std::to_string(location) + ")"; }

// `uniform vec4 name[n];`
std::optional<Move> UniformArrayMove(const Line& line, std::string_view vertex, int location) {
    const std::string_view t = Trimmed(line.text);
    if (!t.starts_with("uniform ")) return std::nullopt;
    const auto v = ParseVariable(t.substr(8));
    // The vertex program is about to declare this name itself, so any use of the word there rules
    // the move out.
    if (!v || !IsLocationType(v->type) || ContainsWord(vertex, v->name)) return std::nullopt;
    const std::string declared = v->type + " " + v->name + (v->isArray ? "[" + std::to_string(v->count) + "]" : "");
    const std::string flat = "orvane_flat_" + v->name;
    Move m;
    m.begin = line.begin;
    m.end = line.end;
    m.slots = v->count;
    // The input keeps the uniform's name and type, so the fragment program's body needs no edits.
    // At location 2, "uniform vec4 c[3];" becomes "layout(location = 2) flat in vec4 c[3];" and
    // takes locations 2 to 4.
    m.fragment = LocationLayout(location) + " flat in " + declared + ";";
    m.vertexDeclarations = "uniform " + declared + ";\n" + LocationLayout(location) + " flat out " + v->type + " " +
                           flat + (v->isArray ? "[" + std::to_string(v->count) + "]" : "") + ";\n";
    // GLSL assigns whole arrays, so one statement serves both forms.
    m.vertexCopies = "    " + flat + " = " + v->name + ";\n";
    return m;
}

// `layout(binding = b, std140) uniform Name`, `{`, members, `} instance;` from line `i` on.
std::optional<Move> BlockMove(const std::vector<Line>& lines, std::size_t i, std::string_view vertex, int location,
                              int index) {
    constexpr std::string_view kPrefix = "layout(binding = ", kInfix = ", std140) uniform ";
    const std::string_view head = Trimmed(lines[i].text);
    const auto infix = head.find(kInfix);
    if (!head.starts_with(kPrefix) || infix == std::string_view::npos) return std::nullopt;
    const std::string_view binding = head.substr(kPrefix.size(), infix - kPrefix.size());
    const std::string_view name = head.substr(infix + kInfix.size());
    if (!Number(binding) || name.empty() || i + 2 >= lines.size() || Trimmed(lines[i + 1].text) != "{") return std::nullopt;
    // The block is redeclared in the vertex program with the same name and binding, so neither may
    // be taken there.
    if (DeclaresBinding(vertex, binding) || ContainsWord(vertex, name))
        return std::nullopt;
    std::vector<Variable> members;
    std::size_t last = i + 2;
    for (; last < lines.size() && !Trimmed(lines[last].text).starts_with("}"); ++last) {
        const auto member = ParseVariable(lines[last].text);
        // One member of another type keeps the whole block a uniform; blocks are not split.
        if (!member || !IsLocationType(member->type)) return std::nullopt;
        members.push_back(*member);
    }
    const std::string_view tail = last < lines.size() ? Trimmed(lines[last].text) : std::string_view();
    if (members.empty() || !tail.ends_with(";")) return std::nullopt;
    // "} _12;" gives "_12", which the new input block keeps so that reads such as "_12.tint" still
    // compile.
    const std::string_view instance = Trimmed(tail.substr(1, tail.size() - 2));
    // Interpolation qualifiers go on the members of a block, not on the block.
    std::string body = "{\n", flatBody = "{\n";
    for (std::size_t k = i + 2; k < last; ++k) {
        // The uniform copy repeats the member lines in their order, so the std140 offsets match
        // the data the application uploads.
        body += std::string(lines[k].text) + "\n";
        flatBody += "    flat " + std::string(Trimmed(lines[k].text)) + "\n";
    }
    body += "}";
    flatBody += "}";
    // The block name is shared because GL matches input and output blocks between stages by it.
    // The instance names are local to the vertex program, and the index keeps those of several
    // blocks apart.
    const std::string flatBlock = "orvane_flat_" + std::string(name), source = "orvane_flat_source_" + std::to_string(index),
                      flat = "orvane_flat_" + std::to_string(index);
    Move m;
    m.begin = lines[i].begin;
    m.end = lines[last].end;
    for (const Variable& member : members) {
        // Blocks cannot be assigned whole, so each member is copied. "float a;" and "vec4 b[2];"
        // together take 3 slots.
        m.slots += member.count;
        m.vertexCopies += "    " + flat + "." + member.name + " = " + source + "." + member.name + ";\n";
    }
    m.fragment = LocationLayout(location) + " in " + flatBlock + "\n" + flatBody + " " + std::string(instance) + ";";
    m.vertexDeclarations = std::string(head) + "\n" + body + " " + source + ";\n" + LocationLayout(location) +
                           " out " + flatBlock + "\n" + flatBody + " " + flat + ";\n";
    return m;
}

}  // namespace

std::optional<FlatConstantStages> MoveConstantsToFlatInputs(std::string_view vertex, std::string_view fragment,
                                                           int maxVaryingVectors) {
    constexpr std::string_view kMain = "void main()";
    const auto main = vertex.find(kMain);
    const auto body = main == std::string_view::npos ? main : vertex.find('{', main);
    if (body == std::string_view::npos) return std::nullopt;
    // The higher of the two ends is used, so new locations collide neither with what the vertex
    // program writes nor with what the fragment program reads.
    int location = std::max(FirstFreeLocation(vertex, "out"), FirstFreeLocation(fragment, "in"));
    std::vector<Move> moves;
    const auto lines = Lines(fragment);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto move = UniformArrayMove(lines[i], vertex, location);
        if (!move) move = BlockMove(lines, i, vertex, location, static_cast<int>(moves.size()));
        // A constant that does not fit is passed over, and a later, smaller one may still move.
        // From location 3 with a limit of 16, a 14-element array would end at 17 and stays; a
        // 4-element array after it takes 3 to 6.
        if (!move || location + move->slots > maxVaryingVectors) continue;
        location += move->slots;
        moves.push_back(std::move(*move));
    }
    if (moves.empty()) return std::nullopt;
    FlatConstantStages out;
    std::size_t copied = 0;
    std::string declarations, copies;
    for (const Move& m : moves) {
        // Moves were collected in source order and do not overlap, so one pass copies the text
        // between them unchanged.
        out.fragment.append(fragment.substr(copied, m.begin - copied)).append(m.fragment);
        copied = m.end;
        declarations += m.vertexDeclarations;
        copies += m.vertexCopies;
    }
    out.fragment.append(fragment.substr(copied));
    out.vertex.append(vertex.substr(0, main)).append(declarations).append(vertex.substr(main, body + 1 - main));
    // The copies come first in main, so an early return in the original body cannot skip them.
    out.vertex.append("\n").append(copies).append(vertex.substr(body + 1));
    return out;
}

int MaxVaryingVectorsOfCurrentContext() {
    GLint vertexOutputs = 0, fragmentInputs = 0;
    glGetIntegerv(GL_MAX_VERTEX_OUTPUT_COMPONENTS, &vertexOutputs);
    glGetIntegerv(GL_MAX_FRAGMENT_INPUT_COMPONENTS, &fragmentInputs);
    // The limits count components, four to a vector, and the smaller one binds: 64 outputs and 128
    // inputs give 16. A context must be current for the queries.
    return std::min(vertexOutputs, fragmentInputs) / 4;
}

}  // namespace vaxo::platform::hlsl
