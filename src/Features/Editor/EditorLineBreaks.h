// The editor's text widget keeps paragraphs, not line breaks: "\r\n", "\r", "\n" and U+2029
// all become one paragraph break in it. These functions carry an edit made there back into
// the buffer so that the lines the edit did not touch keep their own breaks byte for byte.
#pragma once

#include <QString>

namespace EditorLineBreaks {

// The line break a text uses: that of its first break, "\n" when it has none.
QString lineBreakOf(const QString &text);
// The buffer as the text widget holds it: every line break one U+2029.
QString asParagraphs(const QString &buffer);
// The buffer after the widget's text became `edited` (paragraph form): what the edit left alone
// stays as it was, what it changed gets the buffer's own line break.
QString applyEdit(const QString &buffer, const QString &edited);

} // namespace EditorLineBreaks
