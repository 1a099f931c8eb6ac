/*
 * Remembers, under the path where each item was put, the user's item it came from, and answers for
 * deeper paths by rebuilding the matching source path, both under one lock.
 */
#include "Services/Transfer/WrittenByBatch.h"

#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"

void WrittenByBatch::add(const QString &path, const QString &source)
{
    std::lock_guard guard(m_lock);
    m_sources.insert(path, source);
}

QString WrittenByBatch::sourceOf(const QString &path) const
{
    std::lock_guard guard(m_lock);
    if (m_sources.isEmpty())
        return {};
    // From the item up through the folders that hold it.
    for (QString at = path; at.size() > 1; at = Paths::deletingLastComponent(at)) {
        const auto found = m_sources.constFind(at);
        // With /t/a put there from /s/b, /t/a/c/d matches at /t/a and gives /s/b/c/d; the + 1
        // skips the slash.
        if (found != m_sources.constEnd())
            return at == path ? *found : Paths::appending(*found, path.mid(at.size() + 1));
    }
    return {};
}

QString WrittenByBatch::leftOutLine(const QString &shown, const QString &there, const QString &from)
{
    return AppLanguages::localized(QStringLiteral("copy.batch_item"))
        .arg(VisibleText::line(shown), VisibleText::line(there), VisibleText::line(from));
}
