#pragma once
// The toolbar under the title bar: back, forward, reload, home, the address
// field, the downloads button with its badge, the video button (while the tab
// has media) and the more menu.
#include "app/design/Icons.h"

#include <QLineEdit>
#include <QWidget>

namespace qx::browser {
class BrowserScreenState;
struct Tab;
}  // namespace qx::browser

namespace qx::browser {

class IconButton;

// The address field: a padlock, the text with its hint, a clear button while focused and not empty.
class AddressField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 38;
    explicit AddressField(QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    IconButton* clearButton() const { return clear_; }
    void refresh();

signals:
    void submitted(const QString& text);
    void edited(const QString& text);
    void focusChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QLineEdit* edit_;
    IconButton* clear_;
};

class BrowserToolbar : public QWidget {
    Q_OBJECT
public:
    BrowserToolbar(BrowserScreenState& state, QWidget* parent = nullptr);

    void sync();
    // The state's address text into the field.
    void showAddress();
    void focusAddress(bool selectAll);
    void unfocusAddress();

    AddressField* address() const { return address_; }
    IconButton* backButton() const { return back_; }
    IconButton* forwardButton() const { return forward_; }
    IconButton* reloadButton() const { return reload_; }
    IconButton* homeButton() const { return home_; }
    IconButton* downloadsButton() const { return downloads_; }
    IconButton* videoButton() const { return video_; }
    IconButton* moreButton() const { return more_; }
    // The more menu's entries as value -> label, in order.
    std::vector<std::pair<QString, QString>> moreEntries() const;
    void chooseMore(const QString& value);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showMore();
    BrowserScreenState& state_;
    IconButton* back_;
    IconButton* forward_;
    IconButton* reload_;
    IconButton* home_;
    AddressField* address_;
    IconButton* downloads_;
    IconButton* video_;
    IconButton* more_;
};

}  // namespace qx::browser
