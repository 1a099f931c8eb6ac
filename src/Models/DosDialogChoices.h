// The fixed button rows of the DOS dialog's questions, shared by the core and the features.
#pragma once

#include "Models/DosDialog.h"

#include <QList>

namespace DosDialogChoices {
const QList<DosDialogAction> &okOnly();
const QList<DosDialogAction> &okCancel();
const QList<DosDialogAction> &destructiveOkCancel();
const QList<DosDialogAction> &dragChoice();
const QList<DosDialogAction> &conflictChoice();
const QList<DosDialogAction> &largeFileChoice();
const QList<DosDialogAction> &switchLayoutChoice();
const QList<DosDialogAction> &saveChoice();
QList<DosDialogAction> encodingChoice();
} // namespace DosDialogChoices
