#include "Platform/DocumentTextConverter.h"
#include "Platform/LegacyDocumentText.h"
#include "Platform/ProcessRunner.h"

#include "TestDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(DocumentTextConverter, ChoosesTheConverterByExtension)
{
    const QString pandoc = QStandardPaths::findExecutable("pandoc");
    const QString catdoc = QStandardPaths::findExecutable("catdoc");
    ASSERT_FALSE(pandoc.isEmpty());
    ASSERT_FALSE(catdoc.isEmpty());
    // The extension counts in any letter case, and the format name passed on is lower case. The
    // "--" ends the options, so whatever follows is taken as a file.
    const auto docx = DocumentTextConverter::commandFor("/d/-r.DOCX");
    ASSERT_TRUE(docx.has_value());
    EXPECT_EQ(docx->program, pandoc);
    EXPECT_EQ(docx->arguments, QStringList({"-f", "docx", "-t", "plain", "--wrap=none", "--", "/d/-r.DOCX"}));
    EXPECT_EQ(DocumentTextConverter::commandFor("/d/a.odt")->arguments.at(1), "odt");
    EXPECT_EQ(DocumentTextConverter::commandFor("/d/a.Rtf")->arguments.at(1), "rtf");
    const auto doc = DocumentTextConverter::commandFor("/d/-a.doc");
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->program, catdoc);
    EXPECT_EQ(doc->arguments, QStringList({"-w", "-d", "utf-8", "--", "/d/-a.doc"}));
    EXPECT_FALSE(DocumentTextConverter::commandFor("/d/a.txt").has_value());
    // A file merely named doc has no extension, so no converter is chosen.
    EXPECT_FALSE(DocumentTextConverter::commandFor("/d/doc").has_value());
}

TEST(DocumentTextConverter, AnOverrunningConverterIsKilled)
{
    TestDir dir;
    const QString pidFile = dir("pid");
    const ProcessResult slow =
        ProcessRunner::system().run("/bin/sh", {"-c", "echo $$ > \"$0\"; exec sleep 60", pidFile}, 300ms);
    EXPECT_EQ(slow.exitStatus, -1);
    const pid_t pid = dir.read("pid").trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and just asks whether the process exists. A killed child that nobody
    // has waited for would still be found, so ESRCH means it was also reaped.
    EXPECT_EQ(::kill(pid, 0), -1) << "the converter still runs";
    EXPECT_EQ(errno, ESRCH);
}

TEST(LegacyDocumentText, LoadsTheLibrariesOnlyFromTheProgramsFolders)
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    EXPECT_EQ(LegacyDocumentText::libraryFolders(),
              QStringList({programFolder, QDir::cleanPath(programFolder + "/../lib/quorin")}));

    TestDir dir;
    const QString lwp = dir.file("a.lwp", "text");
    // The stand-ins are built next to the test program.
    EXPECT_EQ(LegacyDocumentText::extract(lwp), "lwp:text");
    EXPECT_EQ(LegacyDocumentText::extract(dir.file("b.JTD", "t")), "jtd:t");
    EXPECT_FALSE(LegacyDocumentText::extract(dir.file("c.doc", "t")).has_value());

    // Not installed: no text, and nothing else is tried.
    EXPECT_FALSE(LegacyDocumentText::extract(lwp, {}).has_value());
    EXPECT_FALSE(LegacyDocumentText::extract(lwp, {dir.folder("empty")}).has_value());
    EXPECT_FALSE(LegacyDocumentText::extract(lwp, {"relative/folder"}).has_value());

    // A library in the second folder is found there.
    dir.folder("lib/quorin");
    // The first folder in the list below, bin, is never created, so the search has to pass over it
    // to reach this copy.
    ASSERT_TRUE(QFile::copy(programFolder + "/libQRNJtd.so", dir("lib/quorin/libQRNJtd.so")));
    EXPECT_EQ(LegacyDocumentText::extract(dir.file("d.jtt", "u"), {dir("bin"), dir("lib/quorin")}), "jtd:u");
    // A library lacking the function gives no text.
    dir.folder("other");
    // The wrong library is copied under the name wanted for .lwp files. It is therefore found, but
    // lacks the function asked for.
    ASSERT_TRUE(QFile::copy(programFolder + "/libQRNJtd.so", dir("other/libQRNLegacyText.so")));
    EXPECT_FALSE(LegacyDocumentText::extract(lwp, {dir("other")}).has_value());
}
