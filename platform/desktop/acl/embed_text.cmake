# qw_embed_text(<out_var> <function> <input>): writes a .cpp defining
# `std::string_view <function>()` (a qualified name, e.g. desktop::acl::list_text) that returns the
# bytes of <input>, and appends its path to <out_var>. Re-runs when <input> changes.
include_guard(GLOBAL)

function(qw_embed_text out_var function input)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${input}")
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
  string(REGEX MATCH "^(.*)::([^:]+)$" _ "${function}")
  set(ns "${CMAKE_MATCH_1}")
  set(fn "${CMAKE_MATCH_2}")
  get_filename_component(base "${input}" NAME)
  string(MAKE_C_IDENTIFIER "${base}" ident)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${ident}.cpp")
  file(CONFIGURE OUTPUT "${out}" CONTENT "// Generated from ${base}; do not edit.
#include <string_view>
namespace ${ns} {
namespace { constexpr char kData[] = {${bytes}'\\0'}; }
std::string_view ${fn}() { return {kData, ${size}}; }
}  // namespace ${ns}
" @ONLY)
  set(${out_var} ${${out_var}} "${out}" PARENT_SCOPE)
endfunction()
