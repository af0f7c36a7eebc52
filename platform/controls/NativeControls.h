// The native controls that paint themselves with the drawing layer: the "EDIT" class
// (Edit.h) and the "COMBOBOX" class with its "ComboLBox" list (ComboBox.h). They sit above
// both the window system and the drawing layer, so each control keeps its behaviour and
// its painting in one place.
#pragma once

namespace platform::controls {

// Adds the classes to the system's own, which the window system registers before the
// first window is made (a name a program took first keeps its own class). Called at
// start-up after the drawing layer's installation; calling it again changes nothing.
void InstallNativeControls();

}  // namespace platform::controls
