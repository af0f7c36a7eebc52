# kv_embed_control_pictures(TARGET t)
# Draws the controls' own picture sets (scripts/make-control-pictures.py) at build time and
# embeds them in the target as the drawing tools' named sets, one resource per draw state.
set(KV_CONTROL_PICTURE_SETS Flyout FlyoutX PopupDnArrowLg PopupDnArrowMd
  DiscloseChevronDown DiscloseChevronUp DiscloseChevronXPDown DiscloseChevronXPUp)

function(kv_embed_control_pictures)
  cmake_parse_arguments(P "" "TARGET" "" ${ARGN})
  # One folder per target, so that several test programs can carry the pictures.
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/ControlPictures-${P_TARGET})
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
  add_custom_command(OUTPUT ${outputs}
    COMMAND python3 ${script} ${dir}
    DEPENDS ${script} VERBATIM)
  kv_embed_resources(TARGET ${P_TARGET} BLOB ControlPictures_${P_TARGET} RESOURCES ${resources})
endfunction()

# Styled sliders: the thumbs of CKovraSlider (sets) and its groove pieces (single pictures).
list(APPEND KV_CONTROL_PICTURE_SETS
  SliderDnButtonSm SliderDnButtonLg SliderUpButtonSm SliderUpButtonLg
  SliderRtButtonSm SliderRtButtonLg SliderLfButtonSm SliderLfButtonLg)
list(APPEND KV_CONTROL_SINGLE_PICTURES
  SliderGrooveHMid SliderGrooveLeft SliderGrooveRight SliderGrooveVMid SliderGrooveTop SliderGrooveBottom)

# Angle slider dial and hub.
list(APPEND KV_CONTROL_PICTURE_SETS Dial DialHub)

# Custom scroll bars (CCustomScrollbar): the picture styles' track, thumb, grip and arrow sets.
list(APPEND KV_CONTROL_PICTURE_SETS
  VSB1H_Track VSB1H_ThumbLeft VSB1H_ThumbMid VSB1H_ThumbRight VSB1H_Grip VSB1H_BtnLeft VSB1H_BtnRight
  VSB1V_Track VSB1V_ThumbTop VSB1V_ThumbMid VSB1V_ThumbBottom VSB1V_Grip VSB1V_BtnUp VSB1V_BtnDown
  SBH_Background SBH_ThumbLeft SBH_ThumbMid SBH_ThumbRight SBH_BtnLeft SBH_BtnRight
  SBV_Background SBV_ThumbTop SBV_ThumbMid SBV_ThumbBottom SBV_BtnUp SBV_BtnDown)

# Zoom panel (CZoomPanel): the strip behind its buttons and their minus and plus marks.
list(APPEND KV_CONTROL_PICTURE_SETS ZoomBack ZoomMinus ZoomPlus)

# Tabbed frames (CTabbedFrame): the front and back tab pieces with their fills, the menu
# button's shape and its arrow.
list(APPEND KV_CONTROL_PICTURE_SETS
  Tb2FrontLeftNoGrip Tb2FrontLeftFill Tb2FrontCenter Tb2FrontCenterFill Tb2FrontRight Tb2FrontRightFill
  Tb2BackLeft Tb2BackLeftFill Tb2BackCenter Tb2BackCenterFill Tb2BackRight Tb2BackRightFill
  Tb2FlyoutShape Tb2FlyoutShapeFill Tb2OptionFlyout)
