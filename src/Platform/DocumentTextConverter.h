// Which of the system's converters turns a word-processor document into plain text: pandoc for
// docx, odt and rtf, catdoc for doc. Each is run through ProcessRunner with an argument list and
// a deadline at which it is killed.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace DocumentTextConverter {

struct Command {
    QString program; // the absolute path of the installed converter
    QStringList arguments;
};

// The converter command for a document, chosen by its lower-cased name extension, writing UTF-8
// to standard output. Nothing for a kind no converter reads, or when the converter is not
// installed (found on the tool search path).
std::optional<Command> commandFor(const QString &path);

} // namespace DocumentTextConverter
