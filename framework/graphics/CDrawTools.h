// The framework's appearance service: colours, inks, pens, fonts, regions, pictures and
// picture sets, each made by its own virtual factory on first use and then cached, and
// three offscreen images reused for buffered drawing.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/core/CService.h"
#include "framework/graphics/CColor.h"
#include "framework/graphics/CDevicePorts.h"
#include "framework/graphics/CFont.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CPicture.h"
#include "framework/graphics/CRegion.h"

// Every resource: number, accessor name without "Get", kind, and how its factory makes it.
// The number is the resource's place; the accessor, the factory and the cache come from here.
#define KV_DRAW_TOOLS(KV_DRAW_TOOL)                                                                                    \
    KV_DRAW_TOOL(1, FaceColor, Color, SYS(15))                                                                         \
    KV_DRAW_TOOL(2, WindowColor, Color, SYS(5))                                                                        \
    KV_DRAW_TOOL(3, WorkspaceColor, Color, SYS(12))                                                                    \
    KV_DRAW_TOOL(4, BlackColor, Color, CONST(0))                                                                       \
    KV_DRAW_TOOL(5, DarkShadowColor, Color, SYS(21))                                                                   \
    KV_DRAW_TOOL(6, ShadowColor, Color, SYS(16))                                                                       \
    KV_DRAW_TOOL(7, LightColor, Color, SYS(22))                                                                        \
    KV_DRAW_TOOL(8, HiliteColor, Color, SYS(20))                                                                       \
    KV_DRAW_TOOL(9, TextColor, Color, SYS(18))                                                                         \
    KV_DRAW_TOOL(10, SelectedTextColor, Color, SYS(14))                                                                \
    KV_DRAW_TOOL(11, GrayTextColor, Color, SYS(17))                                                                    \
    KV_DRAW_TOOL(12, SelectionColor, Color, SYS(13))                                                                   \
    KV_DRAW_TOOL(13, AltBlackColor, Color, COPY(GetBlackColor))                                                        \
    KV_DRAW_TOOL(14, AltShadowColor, Color, COPY(GetShadowColor))                                                      \
    KV_DRAW_TOOL(15, AltTextColor, Color, COPY(GetTextColor))                                                          \
    KV_DRAW_TOOL(16, AltText2Color, Color, COPY(GetTextColor))                                                         \
    KV_DRAW_TOOL(17, AltSelectedTextColor, Color, COPY(GetSelectedTextColor))                                          \
    KV_DRAW_TOOL(18, AltSelectedText2Color, Color, COPY(GetSelectedTextColor))                                         \
    KV_DRAW_TOOL(19, PatternBitmapA, Pattern, EMPTY())                                                                 \
    KV_DRAW_TOOL(20, PatternBitmapB, Pattern, EMPTY())                                                                 \
    KV_DRAW_TOOL(21, BlackInk, Ink, FROM_VALUE(0, 0))                                                                  \
    KV_DRAW_TOOL(22, WhiteInk, Ink, FROM_VALUE(0xFFFFFF, 0))                                                           \
    KV_DRAW_TOOL(23, InvertInk, Ink, WITH_MODE(2))                                                                     \
    KV_DRAW_TOOL(24, InvertCheckerInk, Ink, FROM_PATTERN(0xAA55AA55, 0xAA55AA55, 2))                                   \
    KV_DRAW_TOOL(25, FaceInk, Ink, FROM_COLOR(GetFaceColor, 0))                                                        \
    KV_DRAW_TOOL(26, WindowInk, Ink, FROM_COLOR(GetWindowColor, 0))                                                    \
    KV_DRAW_TOOL(27, WorkspaceInk, Ink, FROM_COLOR(GetWorkspaceColor, 0))                                              \
    KV_DRAW_TOOL(28, BlackColorInk, Ink, FROM_COLOR(GetBlackColor, 0))                                                 \
    KV_DRAW_TOOL(29, DarkShadowInk, Ink, FROM_COLOR(GetDarkShadowColor, 0))                                            \
    KV_DRAW_TOOL(30, ShadowInk, Ink, FROM_COLOR(GetShadowColor, 0))                                                    \
    KV_DRAW_TOOL(31, LightInk, Ink, FROM_COLOR(GetLightColor, 0))                                                      \
    KV_DRAW_TOOL(32, HiliteInk, Ink, FROM_COLOR(GetHiliteColor, 0))                                                    \
    KV_DRAW_TOOL(33, TextInk, Ink, FROM_COLOR(GetTextColor, 0))                                                        \
    KV_DRAW_TOOL(34, SelectedTextInk, Ink, FROM_COLOR(GetSelectedTextColor, 0))                                        \
    KV_DRAW_TOOL(35, GrayTextInk, Ink, FROM_COLOR(GetGrayTextColor, 0))                                                \
    KV_DRAW_TOOL(36, SelectionInk, Ink, FROM_COLOR(GetSelectionColor, 0))                                              \
    KV_DRAW_TOOL(37, PatternInkA, Ink, FROM_BITMAP(GetPatternBitmapA, 0))                                              \
    KV_DRAW_TOOL(38, PatternInkB, Ink, FROM_BITMAP(GetPatternBitmapB, 0))                                              \
    KV_DRAW_TOOL(39, BackgroundInk, Ink, SHARE(GetFaceInk))                                                            \
    KV_DRAW_TOOL(40, WindowBackgroundInk, Ink, SHARE(GetWindowInk))                                                    \
    KV_DRAW_TOOL(41, WorkspaceBackgroundInk, Ink, SHARE(GetWorkspaceInk))                                              \
    KV_DRAW_TOOL(42, AltBlackInk, Ink, FROM_COLOR(GetAltBlackColor, 0))                                                \
    KV_DRAW_TOOL(43, AltShadowInk, Ink, FROM_COLOR(GetAltShadowColor, 0))                                              \
    KV_DRAW_TOOL(44, SelectedTabInk, Ink, SHARE(GetBackgroundInk))                                                     \
    KV_DRAW_TOOL(45, TabInk, Ink, SHARE(GetBackgroundInk))                                                             \
    KV_DRAW_TOOL(46, AltSelectionInk, Ink, FROM_COLOR(GetSelectionColor, 0))                                           \
    KV_DRAW_TOOL(47, AltSelection2Ink, Ink, FROM_COLOR(GetSelectionColor, 0))                                          \
    KV_DRAW_TOOL(48, FrameInk, Ink, SHARE(GetBlackColorInk))                                                           \
    KV_DRAW_TOOL(49, GrayInk, Ink, FROM_VALUE(0xFFB3B3B3, 0))                                                          \
    KV_DRAW_TOOL(50, BlackPen, Pen, FROM_VALUE(0, 1, -1, 0))                                                           \
    KV_DRAW_TOOL(51, WhitePen, Pen, FROM_VALUE(0xFFFFFF, 1, -1, 0))                                                    \
    KV_DRAW_TOOL(52, InvertPen, Pen, WITH_MODE(1, 1, 2))                                                               \
    KV_DRAW_TOOL(53, InvertCheckerPen, Pen, FROM_PATTERN(0xAA55AA55, 0xAA55AA55, 1, 1, 2))                             \
    KV_DRAW_TOOL(54, FacePen, Pen, FROM_COLOR(GetFaceColor, 1, -1, 0))                                                 \
    KV_DRAW_TOOL(55, WindowPen, Pen, FROM_COLOR(GetWindowColor, 1, -1, 0))                                             \
    KV_DRAW_TOOL(56, WorkspacePen, Pen, FROM_COLOR(GetWorkspaceColor, 1, -1, 0))                                       \
    KV_DRAW_TOOL(57, BlackColorPen, Pen, FROM_COLOR(GetBlackColor, 1, -1, 0))                                          \
    KV_DRAW_TOOL(58, DarkShadowPen, Pen, FROM_COLOR(GetDarkShadowColor, 1, -1, 0))                                     \
    KV_DRAW_TOOL(59, ShadowPen, Pen, FROM_COLOR(GetShadowColor, 1, -1, 0))                                             \
    KV_DRAW_TOOL(60, LightPen, Pen, FROM_COLOR(GetLightColor, 1, -1, 0))                                               \
    KV_DRAW_TOOL(61, HilitePen, Pen, FROM_COLOR(GetHiliteColor, 1, -1, 0))                                             \
    KV_DRAW_TOOL(62, TextPen, Pen, FROM_COLOR(GetTextColor, 1, -1, 0))                                                 \
    KV_DRAW_TOOL(63, SelectedTextPen, Pen, FROM_COLOR(GetSelectedTextColor, 1, -1, 0))                                 \
    KV_DRAW_TOOL(64, GrayTextPen, Pen, FROM_COLOR(GetGrayTextColor, 1, -1, 0))                                         \
    KV_DRAW_TOOL(65, SelectionPen, Pen, FROM_COLOR(GetSelectionColor, 1, -1, 0))                                       \
    KV_DRAW_TOOL(66, PatternPenA, Pen, FROM_BITMAP(GetPatternBitmapA, 1, -1, 0))                                       \
    KV_DRAW_TOOL(67, PatternPenB, Pen, FROM_BITMAP(GetPatternBitmapB, 1, -1, 0))                                       \
    KV_DRAW_TOOL(68, BackgroundPen, Pen, SHARE(GetFacePen))                                                            \
    KV_DRAW_TOOL(69, WindowBackgroundPen, Pen, SHARE(GetWindowPen))                                                    \
    KV_DRAW_TOOL(70, WorkspaceBackgroundPen, Pen, SHARE(GetWorkspacePen))                                              \
    KV_DRAW_TOOL(71, AltBlackPen, Pen, FROM_COLOR(GetAltBlackColor, 1, -1, 0))                                         \
    KV_DRAW_TOOL(72, AltShadowPen, Pen, FROM_COLOR(GetAltShadowColor, 1, -1, 0))                                       \
    KV_DRAW_TOOL(73, FramePen, Pen, SHARE(GetBlackColorPen))                                                           \
    KV_DRAW_TOOL(74, AltFramePen, Pen, SHARE(GetFramePen))                                                             \
    KV_DRAW_TOOL(75, HilitePenA, Pen, SHARE(GetHilitePen))                                                             \
    KV_DRAW_TOOL(76, ShadowPenA, Pen, SHARE(GetShadowPen))                                                             \
    KV_DRAW_TOOL(77, HilitePenB, Pen, SHARE(GetHilitePen))                                                             \
    KV_DRAW_TOOL(78, ShadowPenB, Pen, SHARE(GetShadowPen))                                                             \
    KV_DRAW_TOOL(79, SystemFont, Font, STANDARD(kFont_System))                                                         \
    KV_DRAW_TOOL(80, ApplicationFont, Font, STANDARD(kFont_Application))                                               \
    KV_DRAW_TOOL(81, UIFont, Font, STANDARD(kFont_UI))                                                                 \
    KV_DRAW_TOOL(82, UIBoldFont, Font, STANDARD(kFont_UIBold))                                                         \
    KV_DRAW_TOOL(83, UIItalicFont, Font, STANDARD(kFont_UIItalic))                                                     \
    KV_DRAW_TOOL(84, UIBoldItalicFont, Font, STANDARD(kFont_UIBoldItalic))                                             \
    KV_DRAW_TOOL(85, UILargeFont, Font, STANDARD(kFont_UILarge))                                                       \
    KV_DRAW_TOOL(86, UILargeBoldFont, Font, STANDARD(kFont_UILargeBold))                                               \
    KV_DRAW_TOOL(87, UILargeItalicFont, Font, STANDARD(kFont_UILargeItalic))                                           \
    KV_DRAW_TOOL(88, UILargeBoldItalicFont, Font, STANDARD(kFont_UILargeBoldItalic))                                   \
    KV_DRAW_TOOL(89, UIMediumFont, Font, STANDARD(kFont_UIMedium))                                                     \
    KV_DRAW_TOOL(90, UIMediumBoldFont, Font, STANDARD(kFont_UIMediumBold))                                             \
    KV_DRAW_TOOL(91, UIMediumItalicFont, Font, STANDARD(kFont_UIMediumItalic))                                         \
    KV_DRAW_TOOL(92, UIMediumBoldItalicFont, Font, STANDARD(kFont_UIMediumBoldItalic))                                 \
    KV_DRAW_TOOL(93, UISmallFont, Font, STANDARD(kFont_UISmall))                                                       \
    KV_DRAW_TOOL(94, UISmallBoldFont, Font, STANDARD(kFont_UISmallBold))                                               \
    KV_DRAW_TOOL(95, UISmallItalicFont, Font, STANDARD(kFont_UISmallItalic))                                           \
    KV_DRAW_TOOL(96, UISmallBoldItalicFont, Font, STANDARD(kFont_UISmallBoldItalic))                                   \
    KV_DRAW_TOOL(97, UIMicroFont, Font, STANDARD(kFont_UIMicro))                                                       \
    KV_DRAW_TOOL(98, UIMicroBoldFont, Font, STANDARD(kFont_UIMicroBold))                                               \
    KV_DRAW_TOOL(99, UIMicroItalicFont, Font, STANDARD(kFont_UIMicroItalic))                                           \
    KV_DRAW_TOOL(100, UIMicroBoldItalicFont, Font, STANDARD(kFont_UIMicroBoldItalic))                                  \
    KV_DRAW_TOOL(101, SmallLeftArrowRegion, Region, SHAPE(0, 0, 3, 0))                                                 \
    KV_DRAW_TOOL(102, SmallRightArrowRegion, Region, SHAPE(0, 0, 3, 2))                                                \
    KV_DRAW_TOOL(103, SmallUpArrowRegion, Region, SHAPE(0, 0, 3, 1))                                                   \
    KV_DRAW_TOOL(104, SmallDownArrowRegion, Region, SHAPE(0, 0, 3, 3))                                                 \
    KV_DRAW_TOOL(105, MediumLeftArrowRegion, Region, SHAPE(0, 0, 4, 0))                                                \
    KV_DRAW_TOOL(106, MediumRightArrowRegion, Region, SHAPE(0, 0, 4, 2))                                               \
    KV_DRAW_TOOL(107, MediumUpArrowRegion, Region, SHAPE(0, 0, 4, 1))                                                  \
    KV_DRAW_TOOL(108, MediumDownArrowRegion, Region, SHAPE(0, 0, 4, 3))                                                \
    KV_DRAW_TOOL(109, LargeLeftArrowRegion, Region, SHAPE(0, 0, 5, 0))                                                 \
    KV_DRAW_TOOL(110, LargeRightArrowRegion, Region, SHAPE(0, 0, 5, 2))                                                \
    KV_DRAW_TOOL(111, LargeUpArrowRegion, Region, SHAPE(0, 0, 5, 1))                                                   \
    KV_DRAW_TOOL(112, LargeDownArrowRegion, Region, SHAPE(0, 0, 5, 3))                                                 \
    KV_DRAW_TOOL(113, CornerTriangleRegion, Region, CORNER(0, 0, 18, 18, 2))                                           \
    KV_DRAW_TOOL(114, ExtraLargeUpArrowRegion, Region, SHAPE(0, 0, 6, 1))                                              \
    KV_DRAW_TOOL(115, MediumUpArrowRegionShifted, Region, SHAPE(0, 1, 4, 1))                                           \
    KV_DRAW_TOOL(116, SliderGrooveLeftPicture, Picture, NAMED("SliderGrooveLeft.png"))                                 \
    KV_DRAW_TOOL(117, SliderGrooveHMidPicture, Picture, NAMED("SliderGrooveHMid.png"))                                 \
    KV_DRAW_TOOL(118, SliderGrooveRightPicture, Picture, NAMED("SliderGrooveRight.png"))                               \
    KV_DRAW_TOOL(119, SliderGrooveTopPicture, Picture, NAMED("SliderGrooveTop.png"))                                   \
    KV_DRAW_TOOL(120, SliderGrooveVMidPicture, Picture, NAMED("SliderGrooveVMid.png"))                                 \
    KV_DRAW_TOOL(121, SliderGrooveBottomPicture, Picture, NAMED("SliderGrooveBottom.png"))                             \
    KV_DRAW_TOOL(122, Slider2GrooveLeftPicture, Picture, NAMED("Slider2GrooveLeft.png"))                               \
    KV_DRAW_TOOL(123, Slider2GrooveHMidPicture, Picture, NAMED("Slider2GrooveHMid.png"))                               \
    KV_DRAW_TOOL(124, Slider2GrooveRightPicture, Picture, NAMED("Slider2GrooveRight.png"))                             \
    KV_DRAW_TOOL(125, Slider2GrooveTopPicture, Picture, NAMED("Slider2GrooveTop.png"))                                 \
    KV_DRAW_TOOL(126, Slider2GrooveVMidPicture, Picture, NAMED("Slider2GrooveVMid.png"))                               \
    KV_DRAW_TOOL(127, Slider2GrooveBottomPicture, Picture, NAMED("Slider2GrooveBottom.png"))                           \
    KV_DRAW_TOOL(128, Slider3GrooveLeftPicture, Picture, NAMED("Slider3GrooveLeft.png"))                               \
    KV_DRAW_TOOL(129, Slider3GrooveHMidPicture, Picture, NAMED("Slider3GrooveHMid.png"))                               \
    KV_DRAW_TOOL(130, Slider3GrooveRightPicture, Picture, NAMED("Slider3GrooveRight.png"))                             \
    KV_DRAW_TOOL(131, Slider3GrooveTopPicture, Picture, NAMED("Slider3GrooveTop.png"))                                 \
    KV_DRAW_TOOL(132, Slider3GrooveVMidPicture, Picture, NAMED("Slider3GrooveVMid.png"))                               \
    KV_DRAW_TOOL(133, Slider3GrooveBottomPicture, Picture, NAMED("Slider3GrooveBottom.png"))                           \
    KV_DRAW_TOOL(134, IconTabFillTopPicture, Picture, NAMED("IconTabFillTop.png"))                                     \
    KV_DRAW_TOOL(135, IconTabFillTopFrontPicture, Picture, NAMED("IconTabFillTopFront.png"))                           \
    KV_DRAW_TOOL(136, IconTabFillBottomPicture, Picture, NAMED("IconTabFillBottom.png"))                               \
    KV_DRAW_TOOL(137, PlusPictures, Set, NAMED("Plus.png"))                                                            \
    KV_DRAW_TOOL(138, MinusPictures, Set, NAMED("Minus.png"))                                                          \
    KV_DRAW_TOOL(139, ZoomInMtnPictures, Set, NAMED("ZoomInMtn.png"))                                                  \
    KV_DRAW_TOOL(140, ZoomOutMtnPictures, Set, NAMED("ZoomOutMtn.png"))                                                \
    KV_DRAW_TOOL(141, FlyoutPictures, Set, NAMED("Flyout.png"))                                                        \
    KV_DRAW_TOOL(142, FlyoutXPictures, Set, NAMED("FlyoutX.png"))                                                      \
    KV_DRAW_TOOL(143, UpDnPopupArrowsPictures, Set, NAMED("UpDnPopupArrows.png"))                                      \
    KV_DRAW_TOOL(144, FolderClosePictures, Set, NAMED("FolderClose.png"))                                              \
    KV_DRAW_TOOL(145, FolderOpenPictures, Set, NAMED("FolderOpen.png"))                                                \
    KV_DRAW_TOOL(146, DiscloseChevronDownPictures, Set,                                                                \
                 THEMED("DiscloseChevronDown.png", "DiscloseChevronXPDown.png"))                                       \
    KV_DRAW_TOOL(147, DiscloseChevronUpPictures, Set, THEMED("DiscloseChevronUp.png", "DiscloseChevronXPUp.png"))      \
    KV_DRAW_TOOL(148, DiscloseRightPictures, Set, NAMED("DiscloseRight.png"))                                          \
    KV_DRAW_TOOL(149, DiscloseLeftPictures, Set, NAMED("DiscloseLeft.png"))                                            \
    KV_DRAW_TOOL(150, DiscloseDownPictures, Set, NAMED("DiscloseDown.png"))                                            \
    KV_DRAW_TOOL(151, EyePictures, Set, NAMED("Eye.png"))                                                              \
    KV_DRAW_TOOL(152, NewPictures, Set, NAMED("New.png"))                                                              \
    KV_DRAW_TOOL(153, TrashPictures, Set, NAMED("Trash.png"))                                                          \
    KV_DRAW_TOOL(154, PopoutRightPictures, Set, NONE())                                                                \
    KV_DRAW_TOOL(155, PopoutRight2Pictures, Set, NONE())                                                               \
    KV_DRAW_TOOL(156, Tb2FrontLeftNoGripPictures, Set, NAMED("Tb2FrontLeftNoGrip.png"))                                \
    KV_DRAW_TOOL(157, Tb2FrontLeftFillPictures, Set, NAMED("Tb2FrontLeftFill.png"))                                    \
    KV_DRAW_TOOL(158, Tb2FrontCenterPictures, Set, NAMED("Tb2FrontCenter.png"))                                        \
    KV_DRAW_TOOL(159, Tb2FrontCenterFillPictures, Set, NAMED("Tb2FrontCenterFill.png"))                                \
    KV_DRAW_TOOL(160, Tb2FrontRightPictures, Set, NAMED("Tb2FrontRight.png"))                                          \
    KV_DRAW_TOOL(161, Tb2FrontRightFillPictures, Set, NAMED("Tb2FrontRightFill.png"))                                  \
    KV_DRAW_TOOL(162, Tb2BackLeftPictures, Set, NAMED("Tb2BackLeft.png"))                                              \
    KV_DRAW_TOOL(163, Tb2BackLeftFillPictures, Set, NAMED("Tb2BackLeftFill.png"))                                      \
    KV_DRAW_TOOL(164, Tb2BackCenterPictures, Set, NAMED("Tb2BackCenter.png"))                                          \
    KV_DRAW_TOOL(165, Tb2BackCenterFillPictures, Set, NAMED("Tb2BackCenterFill.png"))                                  \
    KV_DRAW_TOOL(166, Tb2BackRightPictures, Set, NAMED("Tb2BackRight.png"))                                            \
    KV_DRAW_TOOL(167, Tb2BackRightFillPictures, Set, NAMED("Tb2BackRightFill.png"))                                    \
    KV_DRAW_TOOL(168, Tb2CyclePictures, Set, NAMED("Tb2Cycle.png"))                                                    \
    KV_DRAW_TOOL(169, Tb2FlyoutShapePictures, Set, NAMED("Tb2FlyoutShape.png"))                                        \
    KV_DRAW_TOOL(170, Tb2FlyoutShapeFillPictures, Set, NAMED("Tb2FlyoutShapeFill.png"))                                \
    KV_DRAW_TOOL(171, Tb2OptionFlyoutPictures, Set, NAMED("Tb2OptionFlyout.png"))                                      \
    KV_DRAW_TOOL(172, PopupDnArrowLgPictures, Set, NAMED("PopupDnArrowLg.png"))                                        \
    KV_DRAW_TOOL(173, PopupDnArrowMdPictures, Set, NAMED("PopupDnArrowMd.png"))                                        \
    KV_DRAW_TOOL(174, PopupDnArrowSmPictures, Set, NAMED("PopupDnArrowSm.png"))                                        \
    KV_DRAW_TOOL(175, PopupLfArrowLgPictures, Set, NAMED("PopupLfArrowLg.png"))                                        \
    KV_DRAW_TOOL(176, PopupLfArrowMdPictures, Set, NAMED("PopupLfArrowMd.png"))                                        \
    KV_DRAW_TOOL(177, PopupLfArrowSmPictures, Set, NAMED("PopupLfArrowSm.png"))                                        \
    KV_DRAW_TOOL(178, PopupRtArrowLgPictures, Set, NAMED("PopupRtArrowLg.png"))                                        \
    KV_DRAW_TOOL(179, PopupRtArrowMdPictures, Set, NAMED("PopupRtArrowMd.png"))                                        \
    KV_DRAW_TOOL(180, PopupRtArrowSmPictures, Set, NAMED("PopupRtArrowSm.png"))                                        \
    KV_DRAW_TOOL(181, PopupUpArrowLgPictures, Set, NAMED("PopupUpArrowLg.png"))                                        \
    KV_DRAW_TOOL(182, PopupUpArrowMdPictures, Set, NAMED("PopupUpArrowMd.png"))                                        \
    KV_DRAW_TOOL(183, PopupUpArrowSmPictures, Set, NAMED("PopupUpArrowSm.png"))                                        \
    KV_DRAW_TOOL(184, SliderDnButtonLgPictures, Set, NAMED("SliderDnButtonLg.png"))                                    \
    KV_DRAW_TOOL(185, SliderDnButtonSmPictures, Set, NAMED("SliderDnButtonSm.png"))                                    \
    KV_DRAW_TOOL(186, SliderLfButtonLgPictures, Set, NAMED("SliderLfButtonLg.png"))                                    \
    KV_DRAW_TOOL(187, SliderLfButtonSmPictures, Set, NAMED("SliderLfButtonSm.png"))                                    \
    KV_DRAW_TOOL(188, SliderRtButtonLgPictures, Set, NAMED("SliderRtButtonLg.png"))                                    \
    KV_DRAW_TOOL(189, SliderRtButtonSmPictures, Set, NAMED("SliderRtButtonSm.png"))                                    \
    KV_DRAW_TOOL(190, SliderUpButtonLgPictures, Set, NAMED("SliderUpButtonLg.png"))                                    \
    KV_DRAW_TOOL(191, SliderUpButtonSmPictures, Set, NAMED("SliderUpButtonSm.png"))                                    \
    KV_DRAW_TOOL(192, Slider2DnButtonPictures, Set, NAMED("Slider2DnButton.png"))                                      \
    KV_DRAW_TOOL(193, Slider2LfButtonPictures, Set, NAMED("Slider2LfButton.png"))                                      \
    KV_DRAW_TOOL(194, Slider2RtButtonPictures, Set, NAMED("Slider2RtButton.png"))                                      \
    KV_DRAW_TOOL(195, Slider2UpButtonPictures, Set, NAMED("Slider2UpButton.png"))                                      \
    KV_DRAW_TOOL(196, Slider3DnButtonPictures, Set, NAMED("Slider3DnButton.png"))                                      \
    KV_DRAW_TOOL(197, Slider3LfButtonPictures, Set, NAMED("Slider3LfButton.png"))                                      \
    KV_DRAW_TOOL(198, Slider3RtButtonPictures, Set, NAMED("Slider3RtButton.png"))                                      \
    KV_DRAW_TOOL(199, Slider3UpButtonPictures, Set, NAMED("Slider3UpButton.png"))                                      \
    KV_DRAW_TOOL(200, DialPictures, Set, NAMED("Dial.png"))                                                            \
    KV_DRAW_TOOL(201, DialHubPictures, Set, NAMED("DialHub.png"))                                                      \
    KV_DRAW_TOOL(202, VSB1HTrackPictures, Set, NAMED("VSB1H_Track.png"))                                               \
    KV_DRAW_TOOL(203, VSB1HThumbLeftPictures, Set, NAMED("VSB1H_ThumbLeft.png"))                                       \
    KV_DRAW_TOOL(204, VSB1HThumbMidPictures, Set, NAMED("VSB1H_ThumbMid.png"))                                         \
    KV_DRAW_TOOL(205, VSB1HThumbRightPictures, Set, NAMED("VSB1H_ThumbRight.png"))                                     \
    KV_DRAW_TOOL(206, VSB1HGripPictures, Set, NAMED("VSB1H_Grip.png"))                                                 \
    KV_DRAW_TOOL(207, VSB1HBtnLeftPictures, Set, NAMED("VSB1H_BtnLeft.png"))                                           \
    KV_DRAW_TOOL(208, VSB1HBtnRightPictures, Set, NAMED("VSB1H_BtnRight.png"))                                         \
    KV_DRAW_TOOL(209, VSB1VTrackPictures, Set, NAMED("VSB1V_Track.png"))                                               \
    KV_DRAW_TOOL(210, VSB1VThumbTopPictures, Set, NAMED("VSB1V_ThumbTop.png"))                                         \
    KV_DRAW_TOOL(211, VSB1VThumbMidPictures, Set, NAMED("VSB1V_ThumbMid.png"))                                         \
    KV_DRAW_TOOL(212, VSB1VThumbBottomPictures, Set, NAMED("VSB1V_ThumbBottom.png"))                                   \
    KV_DRAW_TOOL(213, VSB1VGripPictures, Set, NAMED("VSB1V_Grip.png"))                                                 \
    KV_DRAW_TOOL(214, VSB1VBtnUpPictures, Set, NAMED("VSB1V_BtnUp.png"))                                               \
    KV_DRAW_TOOL(215, VSB1VBtnDownPictures, Set, NAMED("VSB1V_BtnDown.png"))                                           \
    KV_DRAW_TOOL(216, SBHBackgroundPictures, Set, NAMED("SBH_Background.png"))                                         \
    KV_DRAW_TOOL(217, SBHThumbLeftPictures, Set, NAMED("SBH_ThumbLeft.png"))                                           \
    KV_DRAW_TOOL(218, SBHThumbMidPictures, Set, NAMED("SBH_ThumbMid.png"))                                             \
    KV_DRAW_TOOL(219, SBHThumbRightPictures, Set, NAMED("SBH_ThumbRight.png"))                                         \
    KV_DRAW_TOOL(220, SBHBtnLeftPictures, Set, NAMED("SBH_BtnLeft.png"))                                               \
    KV_DRAW_TOOL(221, SBHBtnRightPictures, Set, NAMED("SBH_BtnRight.png"))                                             \
    KV_DRAW_TOOL(222, SBVBackgroundPictures, Set, NAMED("SBV_Background.png"))                                         \
    KV_DRAW_TOOL(223, SBVThumbTopPictures, Set, NAMED("SBV_ThumbTop.png"))                                             \
    KV_DRAW_TOOL(224, SBVThumbMidPictures, Set, NAMED("SBV_ThumbMid.png"))                                             \
    KV_DRAW_TOOL(225, SBVThumbBottomPictures, Set, NAMED("SBV_ThumbBottom.png"))                                       \
    KV_DRAW_TOOL(226, SBVBtnUpPictures, Set, NAMED("SBV_BtnUp.png"))                                                   \
    KV_DRAW_TOOL(227, SBVBtnDownPictures, Set, NAMED("SBV_BtnDown.png"))                                               \
    KV_DRAW_TOOL(228, IconTabBoxPictures, Set, NAMED("IconTabBox.png"))                                                \
    KV_DRAW_TOOL(229, IconTabFlyoutPictures, Set, NAMED("IconTabFlyout.png"))                                          \
    KV_DRAW_TOOL(230, VrinTabBackContPictures, Set, NAMED("VrinTabBackCont.png"))                                      \
    KV_DRAW_TOOL(231, VrinTabBackEdgePictures, Set, NAMED("VrinTabBackEdge.png"))                                      \
    KV_DRAW_TOOL(232, VrinTabFrontContPictures, Set, NAMED("VrinTabFrontCont.png"))                                    \
    KV_DRAW_TOOL(233, VrinTabFrontEdgePictures, Set, NAMED("VrinTabFrontEdge.png"))                                    \
    KV_DRAW_TOOL(234, VrinTabDividerPictures, Set, NAMED("VrinTabDivider.png"))                                        \
    KV_DRAW_TOOL(235, VrinTabFlyoutDPictures, Set, NAMED("VrinTabFlyoutD.png"))                                        \
    KV_DRAW_TOOL(236, VrinTabFlyoutLPictures, Set, NAMED("VrinTabFlyoutL.png"))

namespace Tarvik {

using CDrawToolColor = CColor;
using CDrawToolPattern = CBitmapPattern;
using CDrawToolInk = CInk;
using CDrawToolPen = CPen;
using CDrawToolFont = CFont;
using CDrawToolRegion = CRegion;
using CDrawToolPicture = CPicture;
using CDrawToolSet = CPictureSet;

// A derived class changes the appearance by overriding Make functions. Because a recipe fetches
// its source through Get, one override reaches the resources built from it: replacing
// MakeFaceColor also changes FaceInk and FacePen, and through them BackgroundInk, SelectedTabInk,
// TabInk and BackgroundPen, as long as their own factories are left alone. An object that is
// already cached is not remade, so a changed factory result, or a changed system colour, shows up
// only in resources not yet requested. The accessors take no lock, so calls on one object from
// several threads must not overlap.
class CDrawTools {
public:
    using Rect = platform::ui::Rect;

    // Starts with the caches and the three images null and calls no factory. Leaving the work to
    // the first Get also matters for overriding: a virtual call made from this constructor would
    // run the version of this class and not that of a derived one.
    CDrawTools() = default;
    // The object is the sole owner of what its accessors hand out, and its unique_ptr members
    // could not be copied in any case.
    CDrawTools(const CDrawTools&) = delete;
    // Declaring the copy operations also suppresses the implicit moves, so a CDrawTools stays
    // where it was constructed and its resources are not passed to another instance.
    CDrawTools& operator=(const CDrawTools&) = delete;
    // Virtual because the class is meant to be derived from and may be deleted through a pointer
    // to this base. The members of a derived class are destroyed before this destructor runs, so a
    // resource made by an override must not need them when it is deleted.
    virtual ~CDrawTools();

// Get is not virtual, so caching works the same in derived classes, while Make is the point to
// override. Their pointers differ in ownership: the one from Get is borrowed and lasts as long as
// this object, while the one from Make is a new object that the caller must delete. Code that
// wants a resource should therefore call Get; calling Make directly bypasses the cache and yields
// another copy. An override must return an object allocated with new and not share it, because the
// cache puts it in a unique_ptr.
#define KV_DRAW_TOOL_DECLARE(number, name, kind, how)                                                                  \
    CDrawTool##kind* Get##name();                                                                                      \
    virtual CDrawTool##kind* Make##name();
    // Both names are formed from the second column of the table, so renaming an entry there
    // renames its accessor and its factory together. An override in a derived class has to follow
    // the new name; marking it with override lets the compiler catch one that was left behind.
    KV_DRAW_TOOLS(KV_DRAW_TOOL_DECLARE)
#undef KV_DRAW_TOOL_DECLARE

    // Kinds 1 to 21; any other kind gives the system font.
    static CFont* GetFontByKind(int32_t kind);
    // Prepared for drawing the rect: origin at its top-left, clipped to it. Null when the
    // image would pass the surface cap.
    CImage* GetScratchImageA(const Rect& rect);
    // An 8-bit image with a grey palette, under the same conditions as image A: a null result has
    // to be handled, and the pointer stays the property of this object.
    CImage* GetScratchImageB(const Rect& rect);
    // A second 32-bit image, independent of A. Asking for one does not disturb the origin, clip or
    // pixels of the other, whereas two requests for the same letter share one image.
    CImage* GetScratchImageC(const Rect& rect);

    // Makes the resources with a themed variant choose it as if visual styles were active.
    static void SetThemedForTesting(bool themed);
    // Whether resource number is cached, for tests.
    bool IsCached(int32_t number) const;

private:
    // The slot is passed by reference so that the first call can fill it. The palette kind takes
    // effect only when the image is created, and the depth beyond that only in the size estimate,
    // so a slot must be used with the same pair throughout; another pair later would not convert
    // the existing image. Null means the size was refused, while failures in creating or resizing
    // the image can surface as exceptions.
    CImage* PrepareScratch(std::unique_ptr<CImage>& image, int32_t paletteKind, int32_t depth, const Rect& rect);

// The member is named after the entry's number and not its name: FaceColor lives in cache1_ and
// FaceInk in cache25_. Two entries with the same number would declare the same member twice and
// fail to compile.
#define KV_DRAW_TOOL_CACHE(number, name, kind, how) std::unique_ptr<CDrawTool##kind> cache##number##_;
    // Members are destroyed in reverse order of declaration, so cache236_ goes first and cache1_
    // last. Since derived entries refer to lower numbers, a resource is deleted before the one it
    // was made from: SelectedTabInk at 44, then BackgroundInk at 39, FaceInk at 25 and FaceColor
    // at 1. An entry added to the table should come after its source to keep this order. The
    // position in the table decides it, so the numbers should go on rising from top to bottom.
    KV_DRAW_TOOLS(KV_DRAW_TOOL_CACHE)
#undef KV_DRAW_TOOL_CACHE
    std::unique_ptr<CImage> scratchA_, scratchB_, scratchC_;
};

}  // namespace Tarvik
