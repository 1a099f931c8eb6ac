// One application offered for opening a file, as the open-with picker lists it.
#pragma once

#include <QString>

struct OpenWithApp {
    QString appURL; // the application's standardized path: its desktop entry, or the executable
    QString name;
    bool isDefault = false; // the desktop's default for the file's type
    bool isRecent = false;  // chosen before for files of this kind

    const QString &id() const { return appURL; }
    bool operator==(const OpenWithApp &) const = default;
};
