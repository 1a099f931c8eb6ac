// The errors of the ZIP reader and writer, with the texts the user sees.
#pragma once

#include "Models/UserError.h"

class ZipArchiveError : public UserError {
public:
    enum class Kind { notFound, listFailed, extractFailed, compressFailed };

    // "ZIP not found: " and the item's name.
    static ZipArchiveError notFound(const QString &path);
    static ZipArchiveError listFailed(const QString &message);
    static ZipArchiveError extractFailed(const QString &member, const QString &message);
    static ZipArchiveError compressFailed(const QString &message);

    Kind kind() const { return m_kind; }

private:
    ZipArchiveError(Kind kind, QString message) : UserError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};
