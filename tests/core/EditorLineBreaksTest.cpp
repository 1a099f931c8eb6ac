// Carrying an edit of the text widget (paragraph form) back into the buffer: untouched lines
// keep their own breaks, new breaks are the buffer's, and no two breaks merge into one.
#include "Features/Editor/EditorLineBreaks.h"

#include <gtest/gtest.h>

namespace {
const QString P(QChar::ParagraphSeparator);
} // namespace

TEST(EditorLineBreaks, AnEditKeepsTheBreaksItDidNotTouch)
{
    struct Row {
        const char *what;
        QString buffer;
        QString edited;
        QString expected;
    };
    const Row rows[] = {
        {"typing before mixed breaks", "a\r\nb\nc", "xa" + P + "b" + P + "c", "xa\r\nb\nc"},
        {"a new line takes the first break", "a\nb\r\n", "a" + P + "b" + P + P, "a\nb\r\n\n"},
        {"removing a CRLF break", "a\r\nb", "ab", "ab"},
        {"a paragraph separator of the file stays", "a" + P + "b\nc", "a" + P + "b" + P + "cx",
         "a" + P + "b\ncx"},
        // Deleting Y would put a lone CR before a lone LF: read back, that is one break, not two.
        {"a lone CR meeting a lone LF", "x\rY\nz", "x" + P + P + "z", "x\r\n\nz"},
        {"replacing everything", "one\rtwo", "new", "new"},
        {"an empty buffer", "", "a" + P, "a\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(EditorLineBreaks::applyEdit(row.buffer, row.edited), row.expected);
        EXPECT_EQ(EditorLineBreaks::asParagraphs(row.expected), row.edited) << "reads back as the user sees it";
    }
}
