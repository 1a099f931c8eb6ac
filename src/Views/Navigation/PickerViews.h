// The volume picker ("VOLUME", with an eject mark on the volumes that can be unmounted) and the
// open-with picker ("OPEN WITH" and the file's name, recent and default applications tagged).
#pragma once

class AppState;
class DosListBox;
class QWidget;

namespace PickerViews {
DosListBox *makeVolumePicker(AppState &state, QWidget *parent);
DosListBox *makeOpenWithPicker(AppState &state, QWidget *parent);
} // namespace PickerViews
