/*
 * Maps a document's extension to the command line that prints its text, without running anything.
 * The extension picks the tool and input format, then the tool is looked up on the system, so an
 * unknown kind and a missing converter both end in an empty result.
 */
#include "Platform/DocumentTextConverter.h"

#include "Models/Paths.h"

#include <QStandardPaths>

namespace DocumentTextConverter {

namespace {

std::optional<Command> installed(const QString &name, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty())
        return std::nullopt;
    return Command{program, arguments};
}

} // namespace

std::optional<Command> commandFor(const QString &path)
{
    const QString extension = Paths::extension(path).toLower();
    // The "--" ends the options, so a path starting with a dash is still read as a file.
    if (extension == QLatin1String("doc"))
        return installed(QStringLiteral("catdoc"), {QStringLiteral("-w"), QStringLiteral("-d"), QStringLiteral("utf-8"),
                                                    QStringLiteral("--"), path});
    QString format;
    // These extensions are also pandoc's format names: "Report.DOCX" gives "docx".
    if (extension == QLatin1String("docx") || extension == QLatin1String("odt"))
        format = extension;
    else if (extension == QLatin1String("rtf") || extension == QLatin1String("rtfd"))
        format = QStringLiteral("rtf");
    else
        return std::nullopt;
    // Named input format: pandoc would otherwise guess from the extension, case-sensitively.
    // No wrapping: the viewer wraps lines itself.
    return installed(QStringLiteral("pandoc"), {QStringLiteral("-f"), format, QStringLiteral("-t"), QStringLiteral("plain"),
                                                QStringLiteral("--wrap=none"), QStringLiteral("--"), path});
}

} // namespace DocumentTextConverter
