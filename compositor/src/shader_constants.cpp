/*
 * Gives the two shader constant blocks their starting values. Both constructors go through Fill,
 * which writes a sparse table of 32-bit words and then the identity matrices. Loading records and
 * submitting frames later overwrite some of these words.
 */
#include <bit>

#include "compositor/parameter_records.hpp"

namespace vaxo::zorq::xr_compositor_if {
namespace {

// One word of a block, kept as raw bits because floats and integers share the same array.
struct Entry {
    std::size_t index;
    std::uint32_t bits;
};
// Keeps the float's bit pattern instead of converting its value: F(60.0f) is 0x42700000, not 60.
constexpr std::uint32_t F(float v) { return std::bit_cast<std::uint32_t>(v); }
constexpr std::uint32_t I(std::int32_t v) { return std::bit_cast<std::uint32_t>(v); }

// Construction values; entries not listed are 0.
constexpr Entry kLfdDefaults[] = {
    {0, F(60.0f)},       {1, 0xC30168D6},     {2, 0x43F17B41},      {3, 0x401F9A6B},     {4, F(4.0f)},
    {5, 0x409B1D40},     {6, I(24)},          {7, F(0.88f)},        {8, F(0.846f)},      {9, F(0.3057f)},
    {10, F(1.53f)},      {11, F(487.0f)},     {12, F(0.02988f)},    {13, F(0.08964f)},   {14, F(2160.0f)},
    {15, F(11520.0f)},   {16, F(3840.0f)},    {17, F(2160.0f)},     {18, 0x3F286BCF},    {19, 0x4015D14E},
    {20, F(237169.0f)},  {21, I(1)},          {22, F(1.0f)},        {23, F(1.0f)},       {24, F(1.0f)},
    {25, F(1.0f)},       {26, I(1)},          {52, I(1)},           {53, I(1)},          {54, 0x400CCCCD},
};

// Indices are not interchangeable with the table above: word 26 is a float here but an integer
// there, and the matrices start at 32 and 44, which moves the closing entries to 56 and beyond.
constexpr Entry kWrenDefaults[] = {
    {0, F(60.0f)},      {1, 0xC30168D6},  {2, 0x43F17B41},    {3, 0x401F9A6B},   {4, F(4.0f)},
    {5, 0x409B1D40},    {6, I(24)},       {7, F(0.88f)},      {8, 0x3EF30BE1},   {9, F(0.3057f)},
    {10, 0x3FCEF9DB},   {11, F(487.0f)},  {12, 0x3CAC0831},   {13, 0x3D810625},  {14, F(2160.0f)},
    {15, F(3240.0f)},   {16, F(3840.0f)}, {17, F(2160.0f)},   {18, 0x3F1E515D},  {19, 0x402756BC},
    {20, 0x3EF30BE1},   {21, I(1)},       {22, F(1.0f)},      {23, F(1.0f)},     {24, F(1.0f)},
    {25, F(1.0f)},      {26, F(1.0f)},    {27, F(1.0f)},      {56, I(1)},        {57, I(1)},
    {58, 0x400CCCCD},
};

template <class Block, std::size_t N>
void Fill(Block& block, const Entry (&entries)[N], std::initializer_list<std::size_t> identityRowStarts) {
    // at() checks the index, so an entry beyond the block throws instead of writing past its end.
    for (const Entry& e : entries) block.words.at(e.index) = e.bits;
    for (std::size_t first : identityRowStarts) block.SetRows(first, kIdentityHomography);
}

}  // namespace

XglShaderConstants::XglShaderConstants() { Fill(*this, kLfdDefaults, {28, 40}); }
WrenXglShaderConstants::WrenXglShaderConstants() { Fill(*this, kWrenDefaults, {32, 44}); }

}  // namespace vaxo::zorq::xr_compositor_if
