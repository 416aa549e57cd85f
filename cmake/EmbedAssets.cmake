# Links every file under an assets folder into a static library as raw bytes,
# reachable by its path relative to that folder (e.g. "fonts/Inter-Bold.ttf").
# The bytes go in through the assembler's .incbin, so a megabyte font costs no compile time.
# SKIP names folders whose files are sources of something built, not assets themselves; EXTRA
# adds built files as pairs of asset name and path.
function(tarvo_embed_assets target root)
  cmake_parse_arguments(E "" "" "SKIP;EXTRA" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${root} ${root}/*)
  list(SORT files)
  set(asm "    .section .rodata\n")
  set(table "")
  set(i 0)
  set(paths)
  foreach(rel IN LISTS files)
    if(rel MATCHES "(^|/)\\.")
      continue()
    endif()
    set(skipped FALSE)
    foreach(dir IN LISTS E_SKIP)
      if(rel MATCHES "^${dir}/")
        set(skipped TRUE)
      endif()
    endforeach()
    if(NOT skipped)
      list(APPEND paths "${rel}=${root}/${rel}")
    endif()
  endforeach()
  set(generated)
  while(E_EXTRA)
    list(POP_FRONT E_EXTRA rel path)
    list(APPEND paths "${rel}=${path}")
    list(APPEND generated ${path})
  endwhile()
  foreach(entry IN LISTS paths)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} rel)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${entry}" ${from} -1 path)
    string(APPEND asm "    .balign 16\n    .global tarvo_asset_${i}_begin\ntarvo_asset_${i}_begin:\n    .incbin \"${path}\"\n    .global tarvo_asset_${i}_end\ntarvo_asset_${i}_end:\n    .byte 0\n")
    string(APPEND table "extern \"C\" const unsigned char tarvo_asset_${i}_begin[];\nextern \"C\" const unsigned char tarvo_asset_${i}_end[];\n")
    list(APPEND entries "{\"${rel}\", tarvo_asset_${i}_begin, tarvo_asset_${i}_end}")
    list(APPEND deps ${path})
    math(EXPR i "${i} + 1")
  endforeach()
  string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
  list(JOIN entries ",\n  " entries_text)
  set(dir ${CMAKE_BINARY_DIR}/generated)
  file(CONFIGURE OUTPUT ${dir}/assets_data.S CONTENT "${asm}" @ONLY)
  file(CONFIGURE OUTPUT ${dir}/assets_index.cpp CONTENT
"#include \"util/assets.h\"
#include <algorithm>
${table}
namespace {
struct Entry { const char* name; const unsigned char* begin; const unsigned char* end; };
const Entry kEntries[] = {
  ${entries_text}
};
}
namespace util {
std::optional<std::string_view> asset(std::string_view name) {
  for (const Entry& e : kEntries) {
    if (name == e.name) {
      return std::string_view(reinterpret_cast<const char*>(e.begin), static_cast<size_t>(e.end - e.begin));
    }
  }
  return std::nullopt;
}
std::vector<std::string_view> asset_names() {
  std::vector<std::string_view> out;
  for (const Entry& e : kEntries) out.emplace_back(e.name);
  return out;
}
}
" @ONLY)
  add_library(${target} STATIC ${dir}/assets_data.S ${dir}/assets_index.cpp ${generated})
  set_source_files_properties(${dir}/assets_data.S PROPERTIES OBJECT_DEPENDS "${deps}")
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()
