// Reading the free space from the reply to AVBL or SITE SPACE.
#include "Services/Ftp/FTPClient.h"

#include <gtest/gtest.h>

TEST(FtpFreeSpace, RepliesAndTheirFigures)
{
    const struct {
        const char *reply;
        std::optional<qint64> bytes;
    } cases[] = {
        {"213 1048576", 1048576},
        {"213 0", std::nullopt},
        {"213 5 GB", 5}, // the 213 form is always bytes
        {"213 12,345", 12},
        {"213 213", 213},
        {"213", std::nullopt},
        {"Available: 2 GB", qint64(2) << 30},
        {"free 512 kb", 524288},
        {"free 1024 bytes", 1024},
        {"200 Free: 3 MB", qint64(3) << 20},
        {"211-Disk status\r\n Available 10 MB\r\n211 End", qint64(10) << 20},
        {"free: none", std::nullopt},
        {"500 AVBL rejected", std::nullopt},
        // A reply code is never the figure.
        {"250 free space unknown", std::nullopt},
        {"226-free\r\n226 ok", std::nullopt},
        {"free -5 kb", 5 * 1024},
        // Too large to scale: no figure rather than a wrapped one.
        {"free 9223372036854775807 gb", std::nullopt},
        {"213 99999999999999999999", std::nullopt},
        {"free ٣ kb", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FTPClient::parseAvailableBytes(QString::fromUtf8(c.reply)), c.bytes) << "reply: " << c.reply;
}

TEST(FtpFreeSpace, IntegersAreRunsOfDecimalDigits)
{
    EXPECT_EQ(FTPClient::integers("213 12,345"), (QList<qint64>{213, 12, 345}));
    EXPECT_EQ(FTPClient::integers("-5 and 1.5"), (QList<qint64>{5, 1, 5}));
    EXPECT_EQ(FTPClient::integers("x٣4 7"), (QList<qint64>{7}));
    EXPECT_TRUE(FTPClient::integers("none").isEmpty());
}
