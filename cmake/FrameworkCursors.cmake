# kv_embed_framework_cursors(TARGET t)
# Draws the framework's own cursors (scripts/make-framework-cursors.py) at build time and embeds
# them in the target as "CURS" resources under their framework ids. A program that shows the
# framework's views embeds them; a cursor it leaves out falls back to a stock cursor.
# Pairs of framework id and file name (without ".cur").
set(KV_FRAMEWORK_CURSORS
  25005 OpenHand 25006 ClosedHand 25008 ZoomIn 25009 ZoomOut 25066 Scrub)

function(kv_embed_framework_cursors)
  cmake_parse_arguments(P "" "TARGET" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/FrameworkCursors)
  set(script ${CMAKE_SOURCE_DIR}/scripts/make-framework-cursors.py)
  set(outputs)
  set(resources)
  list(LENGTH KV_FRAMEWORK_CURSORS count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR n "${i} + 1")
    list(GET KV_FRAMEWORK_CURSORS ${i} id)
    list(GET KV_FRAMEWORK_CURSORS ${n} name)
    list(APPEND outputs ${dir}/${name}.cur)
    list(APPEND resources CURS ${id} ${dir}/${name}.cur)
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND python3 ${script} ${dir}
    DEPENDS ${script} VERBATIM)
  kv_embed_resources(TARGET ${P_TARGET} BLOB FrameworkCursors RESOURCES ${resources})
endfunction()
