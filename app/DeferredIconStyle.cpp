/*
 * Answers a request for one of the two extension button icons with an icon that holds only the
 * request. Painting or measuring it goes through Loaded(), which asks the base style and keeps the
 * answer. Other icons come straight from QProxyStyle.
 */
#include "app/DeferredIconStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace vellomir {
namespace {

// Stands for a standard icon of a style and asks the style for it on first use.
class DeferredIcon : public QIconEngine {
public:
    DeferredIcon(const QStyle* style, QStyle::StandardPixmap icon, const QWidget* widget)
        : style_(style), icon_(icon), widget_(widget) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Loaded().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Loaded().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Loaded().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new DeferredIcon(*this); }

private:
    const QIcon& Loaded() {
        // A null answer is asked for again at the next call. If the style goes before loading, the
        // icon stays null.
        if (loaded_.isNull() && style_ != nullptr) {
            loaded_ = style_->standardIcon(icon_, nullptr, widget_);
        }
        return loaded_;
    }

    // An icon can outlive the style and the widget; each pointer turns null when its object is
    // deleted.
    QPointer<const QStyle> style_;
    QStyle::StandardPixmap icon_;
    QPointer<const QWidget> widget_;
    QIcon loaded_;
};

}  // namespace

QIcon DeferredIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                      const QWidget* widget) const {
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton) {
        // Asking this style instead of baseStyle() would yield another deferred icon, without end.
        return QIcon(new DeferredIcon(baseStyle(), icon, widget));
    }
    return QProxyStyle::standardIcon(icon, option, widget);
}

}  // namespace vellomir
