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
  # Single pictures: one file each, found by the drawing tools under its name alone.
  foreach(name IN LISTS KV_CONTROL_SINGLE_PICTURES)
    list(APPEND outputs ${dir}/${name}.png)
    list(APPEND resources PNGf ${name}.png ${dir}/${name}.png)
  endforeach()
  # Drawn once per folder; each further target gets a container of its own from the same files.
  get_property(made DIRECTORY PROPERTY KV_CONTROL_PICTURES_MADE)
  set(blob ControlPictures)
  if(made)
    set(blob ControlPictures_${P_TARGET})
  else()
    add_custom_command(OUTPUT ${outputs}
      COMMAND python3 ${script} ${dir}
      DEPENDS ${script} VERBATIM)
    set_property(DIRECTORY PROPERTY KV_CONTROL_PICTURES_MADE ON)
  endif()
  kv_embed_resources(TARGET ${P_TARGET} BLOB ${blob} RESOURCES ${resources})
endfunction()

# Styled sliders: the thumbs of CKovraSlider (sets) and its groove pieces (single pictures).
list(APPEND KV_CONTROL_PICTURE_SETS
  SliderDnButtonSm SliderDnButtonLg SliderUpButtonSm SliderUpButtonLg
  SliderRtButtonSm SliderRtButtonLg SliderLfButtonSm SliderLfButtonLg)
list(APPEND KV_CONTROL_SINGLE_PICTURES
  SliderGrooveHMid SliderGrooveLeft SliderGrooveRight SliderGrooveVMid SliderGrooveTop SliderGrooveBottom)

# Angle slider dial and hub.
list(APPEND KV_CONTROL_PICTURE_SETS Dial DialHub)
