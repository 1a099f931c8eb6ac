/*
 * Builds the volume picker and the open-with picker, two DosListBox lists without a filter. Each
 * content function turns a list held by Navigation into one row per entry, in the same order, and
 * marks the row whose position equals the stored selection. A click hands the row's index straight
 * back to Navigation, so skipping or sorting entries while building rows would make a click act on
 * the wrong one. The callbacks refer to the AppState and its Navigation, which must outlive the
 * boxes.
 */
#include "Views/Navigation/PickerViews.h"

#include "Features/Navigation/Navigation.h"
#include "Models/PathDisplay.h"
#include "State/AppState.h"
#include "Views/Navigation/DosListBox.h"

namespace {

using Color = DosListCell::Color;

// A profile's short label, with its port where another profile's label would read the same.
QString profileLabel(const FTPConnectionProfile &profile, const QList<VolumePickerEntry> &items)
{
    const QString label = profile.volumeLabel();
    // The id test keeps a profile from clashing with its own entry. Two profiles labelled "host"
    // on ports 21 and 2121 become "host:21" and "host:2121"; a label that no other FTP entry has
    // stays without a port.
    const bool shared = std::any_of(items.begin(), items.end(), [&](const VolumePickerEntry &other) {
        return other.kind == VolumePickerEntry::Kind::ftp && other.profile.id != profile.id &&
               other.profile.volumeLabel() == label;
    });
    return shared ? label + QLatin1Char(':') + QString::number(profile.port) : label;
}

DosListContent volumeContent(AppState &state)
{
    const Navigation &nav = state.navigation();
    DosListContent content{QStringLiteral("VOLUME"), {}, {}, {}, {}, state.localized(QStringLiteral("prompt.volume_empty")),
                           state.localized(QStringLiteral("prompt.volume_hint"))};
    const QList<VolumePickerEntry> &items = nav.volumePickerItems;
    for (int i = 0; i < items.size(); ++i) {
        const VolumePickerEntry &entry = items[i];
        // Only a mounted volume fills the path; the iCloud and FTP entries leave it empty, so
        // their second cell has no text.
        QString name, path;
        switch (entry.kind) {
        case VolumePickerEntry::Kind::volume:
            name = entry.volume.name;
            path = entry.volume.url;
            break;
        case VolumePickerEntry::Kind::icloud: name = state.localized(QStringLiteral("volume.icloud")); break;
        case VolumePickerEntry::Kind::ftp: name = profileLabel(entry.profile, items); break;
        }
        DosListRow row;
        // The selection is a position in volumePickerItems, not an identity as in the jump dialog,
        // so it holds only for the current order of that list.
        row.selected = i == nav.volumePickerSelection;
        row.lines = {{{VisibleText::line(name), Color::name, 0, false, 0.5},
                      {VisibleText::line(path), Color::dim, 0, true, 1.0, Qt::ElideLeft, true}}};
        // The mark follows the entry itself, and a click on it goes to clickUnmountMark instead of
        // confirming the row.
        row.unmountMark = entry.canUnmount();
        content.rows << row;
    }
    return content;
}

DosListContent openWithContent(AppState &state)
{
    const Navigation &nav = state.navigation();
    DosListContent content{QStringLiteral("OPEN WITH"), VisibleText::line(nav.openWithFileName), {}, {}, {}, {},
                           state.localized(QStringLiteral("prompt.open_hint"))};
    const QList<OpenWithApp> &apps = nav.openWithApps;
    for (int i = 0; i < apps.size(); ++i) {
        DosListRow row;
        row.selected = i == nav.openWithSelection;
        // The line starts with the name alone and gains at most one tag, so an application that is
        // neither recent nor the default has a single cell.
        QList<DosListCell> line{{VisibleText::line(apps[i].name), Color::name, 0, false, 0.7}};
        // A recent application shows only the recent tag, also when it is the default.
        if (apps[i].isRecent)
            line << DosListCell{state.localized(QStringLiteral("prompt.recent")), Color::accent};
        else if (apps[i].isDefault)
            line << DosListCell{state.localized(QStringLiteral("prompt.standard")), Color::dim};
        row.lines = {line};
        content.rows << row;
    }
    return content;
}

} // namespace

namespace PickerViews {

DosListBox *makeVolumePicker(AppState &state, QWidget *parent)
{
    Navigation &nav = state.navigation();
    // The fields are set by name here, and those not named keep their defaults, as these pickers
    // have no filter text to pass on.
    DosListBox::Binding binding;
    binding.content = [&state] { return volumeContent(state); };
    binding.clickRow = [&nav](int index) { nav.confirmVolumePicker(index); };
    binding.clickUnmountMark = [&nav](int index) { nav.unmountVolumePicker(index); };
    return new DosListBox(state, &nav, DosListLook{480, 280, 4, 2, false, false}, binding, parent);
}

DosListBox *makeOpenWithPicker(AppState &state, QWidget *parent)
{
    Navigation &nav = state.navigation();
    DosListBox::Binding binding;
    // The content is built from the state at each call, so a changed selection or application list
    // shows up the next time the box asks.
    binding.content = [&state] { return openWithContent(state); };
    binding.clickRow = [&nav](int index) { nav.confirmOpenWith(index); };
    return new DosListBox(state, &nav, DosListLook{480, 280, 4, 2, false, false}, binding, parent);
}

} // namespace PickerViews
