# Writes OUTPUT, a C++ file that defines kLfdHlslFiles: every file of SOURCES (a list separated
# by "|") as {file name without its folder, text}, so the programs ship inside the library.
string(REPLACE "|" ";" files "${SOURCES}")
set(body "")
foreach(file IN LISTS files)
  get_filename_component(name ${file} NAME)
  file(READ ${file} text)
  string(APPEND body "    {\"${name}\", R\"orvane_hlsl(${text})orvane_hlsl\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from renderers/lfd/shaders; edit the .hlsl files instead.\n"
     "#include \"common/hlsl_sources.hpp\"\n\n"
     "namespace vaxo::zorq::lfd_renderer {\n"
     "namespace {\nconstexpr HlslFile kFiles[] = {\n${body}};\n}  // namespace\n"
     "const std::span<const HlslFile> kLfdHlslFiles{kFiles};\n"
     "}  // namespace vaxo::zorq::lfd_renderer\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
