// A fixture for transfers against the real test server: a served folder, a local scratch folder,
// the site of a server, the failure text of a call or of a copy batch, and the names a folder holds.
#pragma once

#include "FtpServerFixture.h"
#include "Models/FTPDirectoryLocation.h"
#include "Models/UserError.h"
#include "Services/Ftp/FTPCurl.h"
#include "Services/Ftp/FTPTreeTransfers.h"
#include "Services/Transfer/TransferMeter.h"
#include "TestDir.h"

#include <QDir>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

class FtpTransferFixture : public ::testing::Test {
protected:
    void SetUp() override { FTPCurl::closeIdleConnections(); }
    void TearDown() override { FTPCurl::closeIdleConnections(); }

    static FTPDirectoryLocation siteOf(FtpServer &server, const QString &path = QStringLiteral("/"))
    {
        FTPDirectoryLocation s;
        s.profileID = QUuid(QStringLiteral("{5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
        s.host = QStringLiteral("127.0.0.1");
        s.port = server.port();
        s.user = server.options().user;
        s.path = path;
        return s;
    }
    // The message of the UserError the call threw, or "<no error>".
    static QString failure(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const UserError &e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }
    // Runs the batch and gives the failure text, "<cancelled>" or "<no error>"; `notes` gets what
    // the batch said it left out.
    static QString outcome(const FTPTransfers::Batch &batch, QStringList *notes = nullptr)
    {
        try {
            FTPTransfers::runBatch(batch, notes);
        } catch (const TransferCancelled &) {
            return QStringLiteral("<cancelled>");
        } catch (const UserError &e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }
    // The names in a folder of a TestDir, hidden ones included, sorted.
    static QStringList namesIn(const TestDir &dir, const QString &relative = {})
    {
        return QDir(relative.isEmpty() ? dir.path() : dir(relative))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    TestDir root;    // what the server serves
    TestDir scratch; // the local side
};
