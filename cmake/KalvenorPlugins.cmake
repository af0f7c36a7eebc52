# kv_add_plugin(TARGET t SOURCES ... PIPLS desc.txt [desc.txt ...] [TYPES PiPL ...]
#               [LIBS ...] [DEFINITIONS ...] [OUTPUT_DIR dir] [RESOURCES TYPE ID FILE ...])
# Builds a plug-in shared object (no "lib" prefix) with its property lists embedded
# in its resource section. Each description file (see pluginhost/tools/kvpipl.cpp) becomes
# one list; TYPES, when given, names the resource type of each list in turn (default
# "PiPL"), so that tests can store lists under other spellings. RESOURCES adds further
# resources (dialogs, terminology) as kv_embed_resources takes them.
function(kv_add_plugin)
  cmake_parse_arguments(P "" "TARGET;OUTPUT_DIR" "SOURCES;PIPLS;TYPES;LIBS;DEFINITIONS;RESOURCES" ${ARGN})
  add_library(${P_TARGET} MODULE ${P_SOURCES})
  set_target_properties(${P_TARGET} PROPERTIES PREFIX "")
  # Only the entries a plug-in marks for export leave it, and its own calls stay inside it,
  # so that two plug-ins (or a plug-in and the host) never bind to each other's symbols.
  set_target_properties(${P_TARGET} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                                               VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${P_TARGET} PRIVATE -Wl,-Bsymbolic)
  if(P_OUTPUT_DIR)
    set_target_properties(${P_TARGET} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR})
  endif()
  target_include_directories(${P_TARGET} PRIVATE ${CMAKE_SOURCE_DIR})
  if(P_LIBS)
    target_link_libraries(${P_TARGET} PRIVATE ${P_LIBS})
  endif()
  if(P_DEFINITIONS)
    target_compile_definitions(${P_TARGET} PRIVATE ${P_DEFINITIONS})
  endif()
  set(resources)
  set(index 0)
  foreach(desc IN LISTS P_PIPLS)
    get_filename_component(desc ${desc} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${P_TARGET}_${index}.pipl)
    add_custom_command(OUTPUT ${out}
      COMMAND kvpipl ${desc} ${out}
      DEPENDS kvpipl ${desc} VERBATIM)
    set(type PiPL)
    if(P_TYPES)
      list(GET P_TYPES ${index} type)
    endif()
    math(EXPR id "16000 + ${index}")
    list(APPEND resources ${type} ${id} ${out})
    math(EXPR index "${index} + 1")
  endforeach()
  kv_embed_resources(TARGET ${P_TARGET} RESOURCES ${resources} ${P_RESOURCES})
endfunction()
