#pragma once
// Small pieces every shared view stands on: values a widget hands down to
// everything below it (found by walking up the parents, and through the
// openers of overlay panels), looks that are read again when the tokens or
// such a value change, and work deferred to after the current frame.

#include "tokens/tokens.h"

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

namespace velan {

// Sent to a widget that read a scope value when that value changed.
QEvent::Type scopeChangedEvent();

// A value published by one widget to everything below it. `kind` tells values
// of different meaning apart; a widget holds at most one value of each kind.
class ScopeValue : public QObject {
    Q_OBJECT
public:
    ScopeValue(QWidget* host, const char* kind, QVariant value);
    ~ScopeValue() override;

    QWidget* host() const { return m_host; }
    const char* kind() const { return m_kind; }
    const QVariant& value() const { return m_value; }
    // Dependants hear of it only when the value differs.
    void setValue(const QVariant& value);

    // The value of this kind at `widget` or nearest above it.
    static ScopeValue* nearest(const QWidget* widget, const char* kind);
    // The value of exactly this widget.
    static ScopeValue* at(const QWidget* widget, const char* kind);
    // The nearest value, or `fallback`; `reader` becomes a dependant.
    static QVariant read(QWidget* reader, const char* kind, const QVariant& fallback = {});

    void addDependant(QWidget* widget);
    // Sends scopeChangedEvent to every dependant still below this scope.
    void notifyDependants();

private:
    QWidget* m_host;
    const char* m_kind;
    QVariant m_value;
    QHash<QWidget*, QPointer<QWidget>> m_dependants;
};

// The widget above `widget`: the opener of an overlay panel, else the parent.
QWidget* widgetAbove(const QWidget* widget);

// Runs `restyle` with the widget's tokens when it is first polished, when it is
// moved to another parent, when the tokens it read are replaced and when a scope
// value it read changes. A token that fails to read is logged and leaves the
// look as it was. Nothing runs while no theme is above the widget.
void onLook(QWidget* widget, std::function<void(const verrin::Tokens&)> restyle);
// Runs the widget's restyle now, when it has one and a theme is above it.
void restyleNow(QWidget* widget);

// Runs `fn` after the current frame (one animation frame on the current clock),
// unless `context` is gone by then.
void afterFrame(QObject* context, std::function<void()> fn);

// Widgets that are laid out once per look: margins and gaps in whole pixels.
int px(double length);

}  // namespace velan
