// The records in which copy, move, drop and delete wait for the user's answer or are being
// worked off. Paths are standardized absolute paths.
#pragma once

enum class CopyMoveKind { copy, move };
