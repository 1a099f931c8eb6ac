// A key bench for the navigation dialogs: a temporary folder whose "usb" subfolder is a volume of
// its own in a fake mount table, English texts, and short ways to reach the feature.
#pragma once

#include "FakeVolumes.h"
#include "Features/Editor/Editor.h"
#include "Features/Navigation/Navigation.h"
#include "KeyBench.h"
#include "Models/DosDialog.h"

#include <gtest/gtest.h>
#include <memory>

// The root path gets its own device and is marked system-internal; other paths all share the
// second device path, so two of them in one table differ only by mount path and name. The guessed
// name is the path's last component, "usb" for a folder ending in /usb.
inline UnixMount fakeMount(const QString &path, bool userVisible = true)
{
    UnixMount m;
    m.mountPath = path;
    m.devicePath = path == QLatin1String("/") ? QStringLiteral("/dev/sda1") : QStringLiteral("/dev/sdb1");
    m.guessedName = Paths::lastComponent(path);
    m.userVisible = userVisible;
    m.systemInternal = path == QLatin1String("/");
    return m;
}

inline FTPConnectionProfile ftpProfile(const QUuid &id, const QString &host, int port = 21, const QString &user = {})
{
    FTPConnectionProfile p;
    p.id = id;
    p.host = host;
    p.port = port;
    p.user = user;
    return p;
}

class NavigationTest : public ::testing::Test {
public:
    // The folders are made first, then the mount table that names one of them, then the bench. The
    // volume environment goes in last because the navigation object belongs to the bench's state.
    // With this table docs lies on the root mount and usb/photos on the second one.
    void SetUp() override
    {
        dir.folder("usb/photos");
        dir.folder("docs");
        table.fixed = {fakeMount("/"), fakeMount(dir("usb"))};
        volumes.mountTable = &table;
        volumes.runner = &ProcessRunner::system();
        bench = std::make_unique<KeyBench>(dir.path());
        state().setAppLanguage(AppLanguage::english);
        nav().setVolumeEnvironment(volumes);
    }

    AppState &state() { return *bench->state; }
    Navigation &nav() { return state().navigation(); }
    bool send(const KeyInput &key) { return bench->send(key); }
    QString error() const { return bench->state->errorMessage->value_or(QString()); }
    // An empty string comes back when no dialog is open, so a test cannot tell that from a dialog
    // with an empty title.
    QString dialogTitle() const
    {
        const auto dialog = bench->state->activeDosDialog();
        return dialog ? dialog->title : QString();
    }
    QString dialogMessage() const
    {
        const auto dialog = bench->state->activeDosDialog();
        return dialog ? dialog->message : QString();
    }
    QStringList storedBookmarks() const
    {
        QStringList list;
        // A missing array gives an empty list, and an entry that is not a string shows up as an
        // empty string.
        for (const QJsonValue &v : SettingsStore::shared().array("jumpBookmarks").value_or(QJsonArray()))
            list << v.toString();
        return list;
    }
    void twoPanes() { state().applyLayoutMode(LayoutMode::dualFiler); }
    void goTo(const QString &folder, PaneSide side = PaneSide::left)
    {
        state().navigate(FilerLocation::directory(folder), side);
    }

    // Members are destroyed in reverse order, so the bench goes before the environment, the table
    // it points to and the folder. Keep the bench declared last.
    TestDir dir;
    FakeMountTable table;
    VolumeEnvironment volumes;
    std::unique_ptr<KeyBench> bench;
};
