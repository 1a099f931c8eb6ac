// Writes a minimal Word 97 document (.doc): a compound file holding one WordDocument stream whose
// text is stored as Windows-1252 bytes. No Debian tool writes .doc files, so tests make their own.
#pragma once

#include <QString>

// Paragraphs end with "\r", as Word stores them. Returns whether the file was written.
bool writeMinimalWordDocument(const QString &path, const QString &text);
