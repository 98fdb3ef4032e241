# Writes a GResource description of the built web page, the icons and the migrations, then
# compiles it to C. Run at build time: the page's file names are only known after Vite ran.
#   -DUI_DIR=... -DASSETS_DIR=... -DMIGRATIONS_DIR=... -DOUT_XML=... -DOUT_C=... -DCOMPILER=...
cmake_minimum_required(VERSION 3.25)

set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")

function(add_tree prefix dir pattern)
  if(NOT IS_DIRECTORY "${dir}")
    return()
  endif()
  file(GLOB_RECURSE files RELATIVE "${dir}" "${dir}/${pattern}")
  list(SORT files)
  string(APPEND xml "  <gresource prefix=\"${prefix}\">\n")
  foreach(f IN LISTS files)
    string(APPEND xml "    <file alias=\"${f}\">${dir}/${f}</file>\n")
  endforeach()
  string(APPEND xml "  </gresource>\n")
  set(xml "${xml}" PARENT_SCOPE)
endfunction()

add_tree("/app/lumiscribe/ui" "${UI_DIR}" "*")
add_tree("/app/lumiscribe/icons" "${ASSETS_DIR}/icons" "*.png")
add_tree("/app/lumiscribe/migrations" "${MIGRATIONS_DIR}" "*.sql")
string(APPEND xml "</gresources>\n")

file(WRITE "${OUT_XML}.new" "${xml}")
file(COPY_FILE "${OUT_XML}.new" "${OUT_XML}" ONLY_IF_DIFFERENT)
execute_process(
  COMMAND "${COMPILER}" --generate-source "--target=${OUT_C}" --c-name lumiscribe_resources "${OUT_XML}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed")
endif()
