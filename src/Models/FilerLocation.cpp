/*
 * Compares two pane locations and builds the path text shown for one. Both functions switch on the
 * kind and read just the fields that kind uses, so a leftover value in another field changes
 * neither result.
 */
#include "Models/FilerLocation.h"

#include "Models/PathDisplay.h"

bool FilerLocation::operator==(const FilerLocation &o) const
{
    if (kind != o.kind)
        return false;
    switch (kind) {
    case Kind::directory: return url == o.url;
    case Kind::zip: return url == o.url && innerPath == o.innerPath;
    case Kind::ftp: return ftpLocation == o.ftpLocation;
    }
    return false;
}

static QString localPathText(const QString &path, bool localized, bool showAllExtensions)
{
    if (localized) {
        const QString shown = LocalizedPathDisplay::path(path);
        return showAllExtensions ? LocalizedPathDisplay::restoringLocalizedSuffix(path, shown) : shown;
    }
    return showAllExtensions ? path : LocalizedPathDisplay::pathHidingLocalizedSuffix(path);
}

QString FilerLocation::displayPath(bool localized, bool showAllExtensions) const
{
    switch (kind) {
    case Kind::directory:
        return localPathText(url, localized, showAllExtensions);
    case Kind::zip:
        // At the archive's top level innerPath is empty, so the text ends in a slash, which sets
        // it apart from the archive file itself.
        return localPathText(url, localized, showAllExtensions) + QLatin1Char('/') + innerPath;
    case Kind::ftp:
        return ftpLocation.displayPath();
    }
    return {};
}
