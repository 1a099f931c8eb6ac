#include "Services/Transfer/TransferSupport.h"

#include "Services/Transfer/TransferMeter.h"

#include <QRandomGenerator>

void TransferContext::checkCancelled() const
{
    if (cancelled())
        throw TransferCancelled();
}

namespace TransferNames {

QByteArray temporary()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(".Quorin-");
    for (int i = 0; i < 12; ++i)
        name += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return name + ".part";
}

} // namespace TransferNames
