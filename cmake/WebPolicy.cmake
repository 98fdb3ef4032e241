# C++ constants for the pages' content security policy and MIME table, read from
# core/app/web_policy.json: the test servers of the web UI read the same file, so the program and
# the tests can never serve the pages differently. Runs at configure time; CMake reruns it when
# the file changes.
function(lumiscribe_web_policy json_file out_header)
  file(READ "${json_file}" policy)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${json_file}")

  # A C++ string literal for any text.
  function(cxx_literal text out)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
  endfunction()

  string(JSON csp GET "${policy}" contentSecurityPolicy)
  cxx_literal("${csp}" csp)
  string(JSON count LENGTH "${policy}" mimeTypes)
  set(rows "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON extension MEMBER "${policy}" mimeTypes ${i})
    string(JSON type GET "${policy}" mimeTypes "${extension}")
    cxx_literal("${extension}" extension)
    cxx_literal("${type}" type)
    string(APPEND rows "    {${extension}, ${type}},\n")
  endforeach()

  file(CONFIGURE OUTPUT "${out_header}" CONTENT [=[
#pragma once
// Generated from core/app/web_policy.json by cmake/WebPolicy.cmake; edit that file instead.

namespace lumiscribe::web {

inline constexpr const char* kContentSecurityPolicy = @csp@;

struct MimeType {
  const char* extension;  // with its dot, ".js"
  const char* type;
};

inline constexpr MimeType kMimeTypes[] = {
@rows@};

}  // namespace lumiscribe::web
]=] @ONLY)
endfunction()
