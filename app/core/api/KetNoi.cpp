/*
 * Runs HTTP requests on one network access manager and ties its end to theirs. start() enters each
 * reply in running_, the finished signal takes it out, and once closing_ is set the last reply to
 * finish releases the manager. After any of the closes, start() returns nullptr.
 */
#include "app/core/api/KetNoi.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <vector>

namespace qx::detail {

KetNoi::KetNoi() : manager_(new QNetworkAccessManager()) {
    manager_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

KetNoi::~KetNoi() { closeSilently(); }

QNetworkReply* KetNoi::start(const QNetworkRequest& request, const QByteArray& method, const QByteArray& body) {
    if (closing_ || !manager_) return nullptr;
    QNetworkReply* reply = nullptr;
    if (method == "GET")
        reply = manager_->get(request);
    else if (method == "POST")
        reply = manager_->post(request, body);
    else
        reply = manager_->sendCustomRequest(request, method, body);
    running_.insert(reply);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        running_.erase(reply);
        if (closing_ && running_.empty()) release();
    });
    return reply;
}

void KetNoi::closeGently() {
    closing_ = true;
    if (running_.empty()) release();
}

void KetNoi::closeHard() {
    closing_ = true;
    // abort() reports to the waiting request at once; copy first, the set changes.
    const std::vector<QNetworkReply*> now(running_.begin(), running_.end());
    for (auto* r : now) r->abort();
    running_.clear();
    release();
}

void KetNoi::closeSilently() {
    closing_ = true;
    const std::vector<QNetworkReply*> now(running_.begin(), running_.end());
    for (auto* r : now) {
        // Disconnected first, so that abort() reaches neither the finished lambda nor the waiting
        // request while this object is being destroyed.
        r->disconnect();
        r->abort();
    }
    running_.clear();
    release();
}

void KetNoi::release() {
    // Later: this may run inside a signal of one of the manager's replies.
    if (manager_) manager_->deleteLater();
    // Cleared so that a second call does nothing: in closeHard() the last abort() may already have
    // released the manager through the finished signal.
    manager_ = nullptr;
}

}  // namespace qx::detail
