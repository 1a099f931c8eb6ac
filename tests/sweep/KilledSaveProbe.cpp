// A save of the editor's text for the tests that kill a save at each of its system calls: it
// writes the text of the file argv[2] (UTF-8) over the file argv[1] as the editor's Save does.
// It looks up two names that exist nowhere, "/quorin-save-begins" right before the save and
// "/quorin-save-ends" right after it, so that a trace of its calls tells the save's own from those
// of the program's start. It exits with 0 once saved, 1 with the error on a failure.
#include "Features/Editor/EditorFile.h"
#include "Models/UserError.h"

#include <QFile>
#include <QString>
#include <iostream>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    QFile source(QString::fromLocal8Bit(argv[2]));
    if (!source.open(QIODevice::ReadOnly))
        return 2;
    const QString text = QString::fromUtf8(source.readAll());
    const QString path = QString::fromLocal8Bit(argv[1]);
    int status = 0;
    ::access("/quorin-save-begins", F_OK);
    try {
        EditorFile::write(text, path, TextFileEncoding::utf8);
    } catch (const UserError &error) {
        ::access("/quorin-save-ends", F_OK);
        std::cout << error.message().toStdString() << std::endl;
        status = 1;
    }
    if (status == 0)
        ::access("/quorin-save-ends", F_OK);
    return status;
}
