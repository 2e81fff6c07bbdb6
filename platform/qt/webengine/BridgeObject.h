#pragma once
// The object a page's web channel reaches: window.qxBridge hands every handler
// call to post(name, JSON of the arguments).
#include <QObject>
#include <QString>

#include <functional>

namespace qx::webengine {

class BridgeObject final : public QObject {
    Q_OBJECT
public:
    std::function<void(const QString&, const QString&)> onPost;
    Q_INVOKABLE void post(const QString& name, const QString& argsJson) {
        if (onPost) onPost(name, argsJson);
    }
};

}  // namespace qx::webengine
