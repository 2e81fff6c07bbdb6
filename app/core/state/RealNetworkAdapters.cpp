#include "app/core/state/NetworkAdapters.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

namespace qx {

std::vector<NetAdapter> systemNetworkAdapters() {
    std::vector<NetAdapter> out;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        NetAdapter card;
        // The human-readable name is what Windows shows ("Ethernet", "quorvex-..."); fall back to the system name.
        const QString name = nic.humanReadableName().isEmpty() ? nic.name() : nic.humanReadableName();
        card.name = name.toStdString();
        for (const QNetworkAddressEntry& e : nic.addressEntries()) {
            const QHostAddress ip = e.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol) card.ipv4.push_back(ip.toString().toStdString());
        }
        out.push_back(std::move(card));
    }
    return out;
}

}  // namespace qx
