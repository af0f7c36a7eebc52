# kv_embed_control_pictures(TARGET t)
# Draws the controls' own picture sets (scripts/make-control-pictures.py) at build time and
# embeds them in the target as the drawing tools' named sets, one resource per draw state.
set(KV_CONTROL_PICTURE_SETS Flyout FlyoutX PopupDnArrowLg PopupDnArrowMd
  DiscloseChevronDown DiscloseChevronUp DiscloseChevronXPDown DiscloseChevronXPUp)

function(kv_embed_control_pictures)
  cmake_parse_arguments(P "" "TARGET" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/ControlPictures)
  set(script ${CMAKE_SOURCE_DIR}/scripts/make-control-pictures.py)
  set(outputs)
  set(resources)
  set(states n p r i d x)
  set(types PICn PICp PICr PICi PICd PICx)
  foreach(name IN LISTS KV_CONTROL_PICTURE_SETS)
    foreach(state type IN ZIP_LISTS states types)
      list(APPEND outputs ${dir}/${name}-${state}.png)
      list(APPEND resources ${type} ${name}.png ${dir}/${name}-${state}.png)
    endforeach()
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND python3 ${script} ${dir}
    DEPENDS ${script} VERBATIM)
  kv_embed_resources(TARGET ${P_TARGET} BLOB ControlPictures RESOURCES ${resources})
endfunction()

# Angle slider dial and hub.
list(APPEND KV_CONTROL_PICTURE_SETS Dial DialHub)
