/*
 * Draws and runs the desktop's pairing screen, from choosing how to connect, through the QR code
 * and the six digits, to a failed or temporary pairing. PhoneLink owns the attempt: its changed
 * signal leads to rebuild, which turns the attempt into a stage and a key, and swaps the widgets
 * when the key differs. Button presses call back into PhoneLink and don't change the stage
 * themselves. Building needs both the desk scope (setUp) and a theme (restyle), which may come in
 * either order. Callbacks and coroutines that can outlive the wizard hold it through a QPointer
 * and test it before use.
 */
#include "desktop/ui/pair_wizard.h"

#include "components/input.h"
#include "components/overlay_scroll.h"
#include "components/screen_focus.h"
#include "core/app_state.h"
#include "core/sms_calls.h"
#include "desktop/desk_scope.h"
#include "desktop/link/link_calls.h"
#include "desktop/link/phone_link.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "settings/pairing_controls.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/logo.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/spinner.h"
#include "tokens/names.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/heading.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"
#include "velan/clock.h"
#include "velan/error.h"
#include "velan/future.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include <qrencode.h>

namespace velan {

// A phone that dropped the pairing is reported before any route is looked at. An empty optional
// compares unequal to both names, so having no route, like an unknown one, ends in the waiting
// line.
QString linkLine(const PhoneLink& link)
{
    if (link.phoneForgot()) return QStringLiteral("Your phone no longer has this pairing");
    const std::optional<QString> via = link.via();
    if (via == QLatin1String("local")) return QStringLiteral("Connected over the local network");
    if (via == QLatin1String("relay")) return QStringLiteral("Connected through the relay");
    return QStringLiteral("Waiting for your phone");
}

// QrModules and QrView

QrModules QrModules::encode(const QString& text)
{
    QrModules out;
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library take the smallest symbol that fits at level M. The call reads up
    // to a terminating zero, which QByteArray supplies, and the named array keeps the bytes alive
    // meanwhile.
    QRcode* code = QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M);
    if (!code) return out;
    out.count = code->width;
    out.dark.resize(code->width * code->width);
    // Each byte of the library's data carries several flags; the lowest bit alone says whether the
    // module is black.
    for (int i = 0; i < code->width * code->width; ++i) out.dark.setBit(i, code->data[i] & 1);
    // The symbol belongs to the caller and has to be released with the library's own function,
    // once its bits are copied out.
    QRcode_free(code);
    return out;
}

namespace pair_wizard_access {

// The code is read as a picture, by what it is for; its modules are nothing to read.
class QrAccessible final : public QAccessibleWidget {
public:
    explicit QrAccessible(QrView* view) : QAccessibleWidget(view, QAccessible::Graphic) {}
    QAccessible::Role role() const override { return QAccessible::Graphic; }
};

// Qt asks the installed factories about objects of many kinds. Null for anything but a QrView lets
// it go on to its other ways of finding an interface.
QAccessibleInterface* qrAccessFactory(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<QrView*>(object)) return new QrAccessible(view);
    return nullptr;
}

}  // namespace pair_wizard_access

QrView::QrView(QString text, double size, QWidget* parent) : QWidget(parent), m_size(size)
{
    // A function-local static runs its lambda once per process, when the first QrView is made, so
    // the factory is in place before a screen reader can ask about a view.
    static const bool accessible = [] {
        QAccessible::installFactory(pair_wizard_access::qrAccessFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_TranslucentBackground);
    // With a fixed policy a layout gives the view exactly its sizeHint, so m_size alone decides
    // how large the code appears.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("The pairing code, as a QR code"));
    setText(text);
}

// Encodes again on each call but repaints only if the grid differs, so setting the same text twice
// costs no drawing.
void QrView::setText(const QString& text)
{
    m_text = text;
    QrModules next = QrModules::encode(text);
    if (next == m_modules) return;
    m_modules = std::move(next);
    update();
}

// Changes under half a pixel are ignored, which also ends the exchange with PairWizard::place: a
// new side makes the layout ask for another placing, and that second pass arrives with the same
// side and stops here. updateGeometry is needed because the layout would otherwise keep the old
// hint.
void QrView::setSide(double side)
{
    if (std::abs(side - m_size) < 0.5) return;
    m_size = side;
    updateGeometry();
    update();
}

QSize QrView::sizeHint() const
{
    // Rounded up so the painted square, which uses the fractional size, is never cut at the right
    // or bottom edge: 203.2 asks for 204 pixels.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void QrView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, m_size, m_size), kCornerRadius, kCornerRadius);
    painter.setClipPath(shape);
    // The white goes down before the test for an empty grid. It is also the light margin scanners
    // need around the modules, and it stays white in a dark theme.
    painter.fillRect(QRectF(0, 0, m_size, m_size), Qt::white);
    if (m_modules.count == 0) return;
    // Smoothing is for the rounded corners; on the modules it would blur the edges a camera has to
    // tell apart.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The side is shared among the modules and the quiet margin on both sides, so the whole symbol
    // scales with m_size and module widths may be fractional.
    const double w = m_size / (m_modules.count + 2 * kQuietModules);
    for (int r = 0; r < m_modules.count; ++r) {
        for (int c = 0; c < m_modules.count; ++c) {
            if (!m_modules.isDark(r, c)) continue;
            // A little wider than a module, so no seam shows between two.
            painter.fillRect(QRectF((c + kQuietModules) * w, (r + kQuietModules) * w, w + kOverlap, w + kOverlap),
                             Qt::black);
        }
    }
}

// PairWizard

namespace {

// These are compared with the attempt's state text in stage(); a state that matches none of them,
// and isn't the done state, is treated as choosing.
const QString kWizardStateShowing = QStringLiteral("showing");
const QString kWizardStateCode = QStringLiteral("code");
const QString kWizardStateFailed = QStringLiteral("failed");
// Name of a dynamic property that a part sets on itself to be centred in the column; rebuild reads
// it when it lays the parts out.
const QByteArray kWizardCentre = "pairWizardCentre";
const char* const kSecretHint = "x-kde-passwordManagerHint";

// The square of the product's mark on the first step.
class WizardMark : public QWidget {
public:
    explicit WizardMark(QWidget* parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

    // Sizes come from the theme, so applyLook calls this through the part's restyle entry, both
    // when the stage is built and at later theme changes. Before the first call the widget has no
    // fixed size.
    void setLook(double side, double image, double radius, const QColor& rule)
    {
        m_side = side;
        m_image = image;
        m_radius = radius;
        m_rule = rule;
        setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Half a pixel of inset puts the middle of the 1-pixel pen inside the widget: with a side
        // of 64 the box runs from 0.5 to 63.5 and the line covers the outermost pixel whole.
        const QRectF box(0.5, 0.5, m_side - 1, m_side - 1);
        painter.setPen(QPen(m_rule, 1));
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(box, m_radius, m_radius);
        // Centres the image in the square: a side of 64 and an image of 37 leave 13.5 on each
        // side.
        const double at = (m_side - m_image) / 2;
        painter.drawImage(QRectF(at, at, m_image, m_image), VelanLogo::mark(m_image, devicePixelRatioF()));
    }

private:
    double m_side = 64;
    double m_image = 37;
    double m_radius = 16;
    QColor m_rule;
};

// A scrolling list that lets the wizard read its content's natural height.
class WizardList : public QScrollArea {
public:
    explicit WizardList(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // The content follows the viewport's width, so its text wraps to the column and there is
        // nothing to scroll sideways for as long as it can shrink that far.
        setWidgetResizable(true);
        viewport()->setAutoFillBackground(false);
        verrin::VerrinOverlayScrollBar::install(this);
        // No stop of its own for Tab: the controls inside are the stops, brought into view as they are reached.
        setFocusPolicy(Qt::NoFocus);
    }
};

// Wrapped text gets taller as the column narrows, so the height is asked for the width it will
// really have. A plain size hint would answer for some other width and place() would cut the text
// or leave a gap.
int naturalHeight(QWidget* widget, int width)
{
    QLayout* layout = widget->layout();
    if (!layout) return widget->sizeHint().height();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

}  // namespace

// Fills the address field when nothing was ever saved, and serves as its placeholder once the user
// empties it.
const QString PairWizard::kDefaultRelay = QStringLiteral("wss://relay.velanmsg.net/relay");

// The theme's values worked out once, so building and restyling don't look tokens up again.
// restyle() replaces the whole struct at each theme change, so the fields all belong to the same
// theme.
struct PairWizard::Look {
    QColor background;
    QColor rule;
    verrin::TextStyle title;
    verrin::TextStyle explanation;
    verrin::TextStyle line;
    verrin::TextStyle small;
    verrin::TextStyle failure;
    double space2 = 8;
    double space4 = 16;
    double space5 = 20;
    double space6 = 24;
    double space8 = 32;
    double listGap = 16;
    double footGap = 12;
    double markSide = 64;
    double markImage = 37;
    double markRadius = 16;
    double column = 560;
    double qrSide = 260;
    // The smallest side place() may shrink the code to. It must not exceed qrSide, since the two
    // are the bounds of a clamp.
    double qrLeast = 160;

    static Look from(const verrin::Tokens& t)
    {
        Look look;
        look.background = verrin::qcolorOf(t.color(verrin::token::bg));
        look.rule = verrin::qcolorOf(t.color(token::rule));
        PageTextOptions title;
        title.weight = QStringLiteral("bold");
        title.color = t.color(token::ink);
        title.height = 1.2;
        look.title = pageText(t, t.fontSize(QStringLiteral("2xl")), title);
        PageTextOptions body;
        body.color = t.color(token::ink2);
        body.height = 1.45;
        look.explanation = pageText(t, t.fontSize(QStringLiteral("md")), body);
        PageTextOptions line;
        line.color = t.color(token::ink2);
        look.line = pageText(t, t.fontSize(QStringLiteral("md")), line);
        look.small = pageText(t, t.fontSize(QStringLiteral("sm")), line);
        PageTextOptions failure;
        failure.color = t.color(verrin::token::dangerText);
        look.failure = pageText(t, t.fontSize(QStringLiteral("sm")), failure);
        look.space2 = t.space(2);
        look.space4 = t.space(4);
        look.space5 = t.space(5);
        look.space6 = t.space(6);
        look.space8 = t.space(8);
        look.listGap = t.len(verrin::token::space4);
        look.footGap = t.len(verrin::token::space3);
        look.markSide = t.lenOf(QStringLiteral("4rem"));
        look.markImage = t.lenOf(QStringLiteral("2.3rem"));
        look.markRadius = t.lenOf(QStringLiteral("1rem"));
        look.column = t.len(token::wizardColumn);
        look.qrSide = t.len(token::qrSide);
        look.qrLeast = t.len(token::qrLeast);
        return look;
    }
};

// Makes just the two halves, a scrolling list and a fixed foot for the buttons, both with empty
// layouts. The stage's parts come later from rebuild, because the link and the saved choices
// aren't reachable until the wizard sits under a desk scope.
PairWizard::PairWizard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pair-wizard"));
    auto* list = new WizardList(this);
    m_list = list;
    m_content = new QWidget();
    new QVBoxLayout(m_content);
    list->setWidget(m_content);
    // A scroll area fills what it holds; the wizard's own background shows through instead.
    m_content->setAutoFillBackground(false);
    m_foot = new QWidget(this);
    m_foot->setAttribute(Qt::WA_TranslucentBackground);
    new QVBoxLayout(m_foot);
    // Both halves are placed by hand rather than by a layout of the wizard, so their layout
    // requests have to be watched or text that grows a line would not move anything.
    m_content->installEventFilter(this);
    m_foot->installEventFilter(this);
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

PairWizard::~PairWizard()
{
    // The offer's text is worth nothing once the screen is gone; it does not stay on the clipboard.
    forgetCopied();
}

// The scope is found from the widget's position, which may not be settled at construction. Each of
// these events is another chance to look, and m_setUp makes the first success the last.
bool PairWizard::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::ParentChange:
    case QEvent::Show:
        if (!m_setUp && DeskScope::maybeOf(this)) setUp();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Acts on the request without consuming it: the event still goes on to the watched widget, whose
// own layout needs it.
bool PairWizard::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_content || watched == m_foot) && event->type() == QEvent::LayoutRequest) place();
    return QWidget::eventFilter(watched, event);
}

// Runs once. The flag is set first because rebuild does nothing without it, and the relay
// controller and mode must be filled before rebuild since the first stage reads both.
void PairWizard::setUp()
{
    m_setUp = true;
    m_link = &DeskScope::of(this).link();
    connect(m_link, &PhoneLink::changed, this, [this]() { onLinkChanged(); });
    m_relay = new verrin::VerrinTextController(kDefaultRelay, this);
    // A saved empty address stays empty.
    bool hasRelay = false;
    const QString relay = saved(QStringLiteral("relay"), QString(), &hasRelay);
    // No field is attached to the controller yet, so this doesn't reach the field's onChanged; the
    // probe at the end asks about the address instead.
    if (hasRelay) m_relay->setText(relay);
    m_mode = saved(QStringLiteral("mode"), QStringLiteral("both"));
    // Without a theme yet, the stage is built when the tokens arrive.
    rebuild(true);
    probe();
}

// Reads from the nearest AppScope above, or from the desk's own preferences when there is none.
// found tells a key saved as empty from one never saved: a relay saved as empty returns an empty
// text with found true, and the wizard then offers the local network alone instead of the default
// address.
QString PairWizard::saved(const QString& key, const QString& fallback, bool* found) const
{
    QMap<QString, QString> values;
    bool known = false;
    for (const QWidget* w = this; w; w = widgetAbove(w)) {
        if (auto* scope = qobject_cast<const AppScope*>(w)) {
            values = scope->state()->values();
            known = true;
            break;
        }
    }
    if (!known) {
        if (DeskScope* desk = DeskScope::maybeOf(this)) values = desk->calls().prefs();
    }
    const auto it = values.constFind(key);
    if (found) *found = it != values.constEnd();
    return it == values.constEnd() ? fallback : *it;
}

// Key and value are taken by value because the coroutine keeps running after the caller's
// arguments are gone. The walk up the widgets ends before the first suspension and nothing after
// it touches the wizard. With neither scope in reach it finishes without an error, which
// saveAndBegin takes as success.
QCoro::Task<> PairWizard::save(QString key, QString value)
{
    // Through the one owner of the preferences, so no later change of another key writes an old value back.
    for (QWidget* w = this; w; w = widgetAbove(w)) {
        if (auto* scope = qobject_cast<AppScope*>(w)) {
            auto keeping = scope->state()->keep(key, value);
            co_await std::move(keeping);
            co_return;
        }
    }
    DeskScope* desk = DeskScope::maybeOf(this);
    if (!desk) co_return;
    auto writing = desk->calls().invokeMethod(
        Expect::Nothing, QStringLiteral("setPref"),
        QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
    co_await std::move(writing);
}

void PairWizard::restyle(const verrin::Tokens& tokens)
{
    m_look = std::make_unique<Look>(Look::from(tokens));
    // An empty key means no stage was built so far, which is the case when setUp ran before the
    // theme was there. If setUp is still to come, storing the look is enough.
    if (m_stageKey.isEmpty()) {
        if (m_setUp) rebuild();
    } else {
        // The stage's widgets stay; they take the new look where they are.
        applyLook();
        place();
    }
    update();
}

// Needs m_look. rebuild also ends with it, so a fresh stage and a restyled one take their measures
// by the same path. The entries in m_restyle hold guarded pointers to parts of the current stage
// and are cleared with it.
void PairWizard::applyLook()
{
    const Look& look = *m_look;
    auto* content = static_cast<QVBoxLayout*>(m_content->layout());
    auto* foot = static_cast<QVBoxLayout*>(m_foot->layout());
    content->setContentsMargins(px(look.space6), px(look.space8), px(look.space6), px(look.space4));
    content->setSpacing(px(look.listGap));
    foot->setContentsMargins(px(look.space6), 0, px(look.space6), px(look.space6));
    foot->setSpacing(px(look.footGap));
    for (const auto& restyle : std::as_const(m_restyle)) restyle(look);
}

std::shared_ptr<const PairingAttempt> PairWizard::attempt() const
{
    return m_link ? m_link->attempt() : nullptr;
}

// Works the stage out afresh from the attempt rather than storing it. A done attempt has a screen
// of its own only when the pairing could not be kept; one that was kept counts as choosing, the
// same as no attempt. Past the null test m_link is certain, since attempt() returns null without
// it.
PairWizard::Stage PairWizard::stage() const
{
    const auto a = attempt();
    if (!a) return Stage::choosing;
    if (a->state == kWizardStateShowing) return Stage::showing;
    if (a->state == kWizardStateCode) return Stage::comparing;
    if (a->state == kWizardStateFailed) return Stage::failed;
    if (a->state == PairingAttempt::stateDone && m_link->notKept()) return Stage::pairedForNow;
    return Stage::choosing;
}

QString PairWizard::relayText() const
{
    return m_relay ? m_relay->text().trimmed() : QString();
}

// The empty address is handled before the answer, because probe leaves the answer unknown for it
// and the note would otherwise claim to be asking.
QString PairWizard::choiceNote() const
{
    const QString text = relayText();
    if (text.isEmpty()) return QStringLiteral("With no relay address, only the local network can be used.");
    switch (m_answer) {
    case RelayAnswer::yes:
        return QStringLiteral("A relay is answering at ") + relayHost(text)
               + QStringLiteral(
                   ". It passes sealed data between the two while both are connected, and keeps none of it.");
    case RelayAnswer::no:
        return QStringLiteral("No relay is answering at ") + relayHost(text)
               + QStringLiteral(" yet. The local network works without it, and the relay is used from the day it is "
                                "there.");
    case RelayAnswer::unknown:
        break;
    }
    return QStringLiteral("Asking ") + relayHost(text) + QStringLiteral("…");
}

// Names everything whose change must replace the widgets. The choosing key is constant, so typing
// an address never rebuilds the field under the cursor. In the comparing key, pressing "They
// match" flips the fourth value, so the button gives way to the waiting row. The attempt may be
// read here without a test because stage() returns showing, comparing or failed only when there is
// one.
QString PairWizard::stageKey() const
{
    const auto a = attempt();
    switch (stage()) {
    case Stage::choosing:
        return QStringLiteral("choosing");
    case Stage::showing:
        return QStringLiteral("showing|") + a->offer.link();
    case Stage::comparing:
        return QStringLiteral("code|%1|%2|%3|%4|%5")
            .arg(a->code.value_or(QString()), a->phoneName, a->mode)
            .arg(a->deskConfirmed)
            .arg(a->saving());
    case Stage::pairedForNow:
        return QStringLiteral("forNow|") + m_link->notKept().value_or(QString());
    case Stage::failed:
        return QStringLiteral("failed|") + a->error.value_or(QString());
    }
    return {};
}

void PairWizard::onLinkChanged()
{
    if (!m_copiedText.isEmpty()) {
        // The copied text stays on the clipboard only while its own offer is still being used; an
        // ended attempt or a new offer takes it back. Needed before the rebuild check, as it must
        // happen even when the stage's key is unchanged.
        const auto a = attempt();
        if (!a || !a->inProgress() || a->offer.text() != m_copiedText) forgetCopied();
    }
    rebuild();
}

// Replaces the stage's widgets when the key has changed, or regardless when forced. Until both
// setUp and a theme have come it returns without storing a key, which is how restyle knows a stage
// is still owed.
void PairWizard::rebuild(bool force)
{
    if (!m_setUp || !m_look) return;
    const QString key = stageKey();
    if (!force && key == m_stageKey) return;
    m_stageKey = key;
    // A stage that comes while the focus was on the one before (or nowhere) takes it to its first action.
    QWidget* focused = QApplication::focusWidget();
    // Focus that sits in another part of the window is left alone. Read before the old widgets are
    // hidden, since hiding the focused one moves the focus.
    const bool takeFocus = !focused || isAncestorOf(focused);

    // The old parts may be running a press handler right now: they go after it.
    auto* content = static_cast<QVBoxLayout*>(m_content->layout());
    auto* foot = static_cast<QVBoxLayout*>(m_foot->layout());
    for (QLayout* layout : {static_cast<QLayout*>(content), static_cast<QLayout*>(foot)}) {
        // takeAt hands over the layout item but not its widget, so the two are released
        // separately. Hiding at once keeps the old part from showing beside the new ones until its
        // deferred deletion.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
    }
    // Cleared before the new parts are made, so the helpers that test these pointers, such as
    // refreshChoice, showCopied and place, never work on a widget already waiting for deletion.
    // The builders fill in the ones their stage has.
    m_buttons.clear();
    m_restyle.clear();
    m_field = nullptr;
    m_choice = nullptr;
    m_qr = nullptr;
    m_failureLine = nullptr;
    m_showButton = nullptr;
    m_copyButton = nullptr;

    QList<QWidget*> parts;
    const auto a = attempt();
    switch (stage()) {
    case Stage::choosing:
        parts = choosingParts();
        break;
    case Stage::showing:
        parts = showingParts(*a);
        break;
    case Stage::comparing:
        parts = comparingParts(*a);
        break;
    case Stage::pairedForNow:
        parts = pairedForNowParts();
        break;
    case Stage::failed:
        parts = failedParts(*a);
        break;
    }
    for (QWidget* part : std::as_const(parts)) {
        // Buttons go to the foot in the order listed and everything else to the scrolling content,
        // so the actions stay in view when the text is too long for the window. Adding a part to a
        // layout also gives it its parent.
        if (auto* button = qobject_cast<PairButton*>(part)) {
            m_buttons.append(button);
            foot->addWidget(button);
        } else if (part->property(kWizardCentre.constData()).toBool()) {
            content->addWidget(part, 0, Qt::AlignHCenter);
        } else {
            content->addWidget(part);
        }
    }
    applyLook();
    m_foot->setVisible(!m_buttons.isEmpty());
    place();
    // The new parts are shown by their layout in a posted call: the focus follows after it.
    if (takeFocus) {
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<PairWizard>(this)] {
                if (!self) return;
                verrin::focusWhenShown(self, [self] {
                    if (!self) return;
                    QWidget* now = QApplication::focusWidget();
                    // The user may have moved to another part of the window while this waited;
                    // then the focus stays there.
                    if (now && !self->isAncestorOf(now)) return;
                    QWidget* action = nullptr;
                    // Takes the first button that is visible and accepts focus. If no button
                    // qualifies, the first control of the stage gets it instead.
                    for (PairButton* button : std::as_const(self->m_buttons))
                        if (!action && button->isVisible() && button->focusPolicy() != Qt::NoFocus) action = button;
                    if (action)
                        action->setFocus(Qt::OtherFocusReason);
                    else
                        verrin::focusFirstControl(self);
                });
            },
            Qt::QueuedConnection);
    }
}

// An empty address shows the local mode without overwriting m_mode. With "relay" picked, clearing
// the field shows "local", and typing an address again brings "relay" back.
void PairWizard::refreshChoice()
{
    if (!m_choice) return;
    // The card changes where it stands: its pick may be the one being pressed.
    const QString relay = relayText();
    m_choice->setRelay(relay);
    m_choice->setMode(relay.isEmpty() ? QStringLiteral("local") : m_mode);
    if (m_note) m_note->setText(choiceNote());
}

QWidget* PairWizard::textLine(const QString& text, bool small)
{
    auto* view = new verrin::TextView(text, small ? m_look->small : m_look->line);
    QPointer<verrin::TextView> kept(view);
    // The layouts own the view and may delete it before the entry is cleared, hence the guarded
    // pointer. The same pattern is used for the other parts.
    m_restyle.append([kept, small](const Look& look) {
        if (kept) kept->setStyle(small ? look.small : look.line);
    });
    return view;
}

QWidget* PairWizard::titleBlock(const QString& title, const QString& explanation, bool mark)
{
    const Look& look = *m_look;
    auto* block = new QWidget();
    block->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPointer<WizardMark> markView;
    if (mark) {
        markView = new WizardMark();
        column->addWidget(markView, 0, Qt::AlignLeft);
        column->addSpacing(px(look.space5));
    }
    auto* heading = new verrin::TextView(title, look.title);
    heading->setObjectName(QStringLiteral("title"));
    verrin::setHeading(heading);
    column->addWidget(heading);
    column->addSpacing(px(look.space2));
    auto* text = new verrin::TextView(explanation, look.explanation);
    text->setObjectName(QStringLiteral("explanation"));
    column->addWidget(text);
    QPointer<verrin::TextView> keptHeading(heading), keptText(text);
    QPointer<QWidget> keptBlock(block);
    // column is a plain pointer, but it belongs to block and dies with it, so the test on
    // keptBlock covers both.
    m_restyle.append([=](const Look& look) {
        if (!keptBlock) return;
        if (markView) {
            markView->setLook(look.markSide, look.markImage, look.markRadius, look.rule);
            if (QSpacerItem* gap = column->itemAt(1)->spacerItem()) gap->changeSize(0, px(look.space5));
        }
        // The gaps are found by position. With the mark the items are mark, gap, heading, gap,
        // text, so the gaps are 1 and 3; without it they are heading, gap, text, and the gap is 1.
        // Adding or moving an item in this column means changing these numbers.
        if (QSpacerItem* gap = column->itemAt(markView ? 3 : 1)->spacerItem()) gap->changeSize(0, px(look.space2));
        if (keptHeading) keptHeading->setStyle(look.title);
        if (keptText) keptText->setStyle(look.explanation);
        // Qt doesn't notice a spacer's changed size by itself; the layout has to be told to
        // measure again.
        column->invalidate();
    });
    return block;
}

QWidget* PairWizard::waitingRow(const QString& text, const QString& waitsFor)
{
    auto* row = new QWidget();
    row->setAttribute(Qt::WA_TranslucentBackground);
    row->setProperty(kWizardCentre.constData(), true);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(px(m_look->space2));
    QPointer<QWidget> kept(row);
    m_restyle.append([kept, line](const Look& look) {
        if (kept) line->setSpacing(px(look.space2));
    });
    line->addWidget(new VelanSpinner(16, waitsFor, SpinnerLabel::spoken), 0, Qt::AlignVCenter);
    auto* words = textLine(text, true);
    words->setObjectName(QStringLiteral("waiting"));
    line->addWidget(words, 1, Qt::AlignVCenter);
    return row;
}

// The note is made first because the choice takes it in, and it is remembered in m_note so a
// relay's answer can change the text without touching the choice.
ConnectionChoice* PairWizard::makeChoice()
{
    const QString relay = relayText();
    auto* note = new verrin::TextView(choiceNote(), {});
    note->setObjectName(QStringLiteral("note"));
    m_note = note;
    QPointer<PairWizard> self = this;
    return new ConnectionChoice(
        relay.isEmpty() ? QStringLiteral("local") : m_mode,
        [self](const QString& mode) {
            if (!self) return;
            self->m_mode = mode;
            self->refreshChoice();
        },
        relay, QStringLiteral("How to connect"), note);
}

QList<QWidget*> PairWizard::choosingParts()
{
    QList<QWidget*> parts;
    parts << titleBlock(QStringLiteral("Your texts, on your computer"),
                        QStringLiteral("Pair this computer with Velan Zududaviv on your phone. The phone stays the only "
                                       "thing that sends and receives texts; the computer shows your conversations and "
                                       "sends through it. Everything between the two is sealed with a key only they "
                                       "hold."),
                        true);
    m_choice = makeChoice();
    parts << m_choice;

    verrin::VerrinInputOptions options;
    options.size = verrin::VerrinFieldSize::md;
    options.type = verrin::VerrinInputType::text;
    options.capitalization = verrin::TextCapitalization::none;
    options.autocorrect = false;
    // The controller belongs to the wizard, not the field, so a typed address outlives the widgets
    // and is there again when the user comes back from a later stage.
    options.controller = m_relay;
    options.placeholder = kDefaultRelay;
    options.semanticLabel = QStringLiteral("The relay's address");
    QPointer<PairWizard> self = this;
    options.onChanged = [self](const QString&) {
        if (self) self->probe();
    };
    m_field = new verrin::VerrinInput(std::move(options));
    parts << new PaneSection({QStringLiteral("Relay address"), nullptr, nullptr, {new SettingRowBox(m_field)}});

    // Built even when there is nothing to tell, and hidden, so that a failed save can show its
    // text in place without a rebuild. A failure still kept in m_saveFailure reappears with the
    // stage.
    m_failureLine = new verrin::TextView(m_saveFailure, m_look->failure);
    m_failureLine->setObjectName(QStringLiteral("failure"));
    m_failureLine->setVisible(!m_saveFailure.isEmpty());
    QPointer<verrin::TextView> failure(m_failureLine);
    m_restyle.append([failure](const Look& look) {
        if (failure) failure->setStyle(look.failure);
    });
    parts << m_failureLine;

    m_showButton = new PairButton(QStringLiteral("Show the pairing code"), icons::qrCode, [self]() {
        if (self) self->showCode();
    });
    m_showButton->setEnabled(!m_saving);
    parts << m_showButton;
    return parts;
}

QList<QWidget*> PairWizard::showingParts(const PairingAttempt& attempt)
{
    QList<QWidget*> parts;
    parts << titleBlock(QStringLiteral("Scan this with your phone"),
                        QStringLiteral("Point the phone's camera at it and open the link in Velan Zududaviv. Or, in "
                                       "Velan Zududaviv on the phone: Settings › Computers › Pair a computer."),
                        false);
    // Starts at full size; the place() call at the end of rebuild shrinks it if the window is
    // short.
    m_qr = new QrView(attempt.offer.link(), m_look->qrSide);
    m_qr->setProperty(kWizardCentre.constData(), true);
    parts << m_qr;

    const QString& mode = attempt.offer.m;
    QString waiting = QStringLiteral("Waiting for the phone: on this network first, then through the relay");
    if (mode == QLatin1String("local")) waiting = QStringLiteral("Waiting for the phone, on this network");
    if (mode == QLatin1String("relay")) waiting = QStringLiteral("Waiting for the phone, through the relay");
    parts << waitingRow(waiting, QStringLiteral("Waiting for the phone to scan the code"));

    QPointer<PairWizard> self = this;
    const QString text = attempt.offer.text();
    // Made without content, which showCopied supplies on the next line from m_copied. The member
    // must be assigned before that call, as showCopied does nothing without a button.
    m_copyButton = new PairButton(QString(), icons::copy, [self, text]() {
        if (self) self->copyOffer(text);
    }, true);
    showCopied();
    parts << m_copyButton;
    parts << new PairButton(
        QStringLiteral("Back"), icons::arrowLeft,
        [self]() {
            if (self && self->m_link) spawn(self->m_link->cancelPairing());
        },
        true);
    return parts;
}

QList<QWidget*> PairWizard::comparingParts(const PairingAttempt& attempt)
{
    QList<QWidget*> parts;
    // The phone always sends its name; a missing one still makes a sentence.
    const QString phone = attempt.phoneName.isEmpty() ? QStringLiteral("your phone") : attempt.phoneName;
    parts << titleBlock(QStringLiteral("Does ") + phone + QStringLiteral(" show the same six digits?"),
                        QStringLiteral("They are made from the key the two just agreed on. The same on both means "
                                       "nobody is in the middle. From then on they connect by ")
                            + connectionLabel(attempt.mode).toLower() + QStringLiteral(", as chosen on the phone."),
                        false);
    parts << new PairingCode(attempt.code.value_or(QString()));
    QPointer<PairWizard> self = this;
    // Saving is tested before the desk's own confirmation because by then that confirmation is
    // true as well, and the row would still ask for a press on the phone. Whichever branch is
    // taken, the refusing button below remains available.
    if (attempt.saving()) {
        // Both sides confirmed; the keyring may be asking its own question meanwhile.
        parts << waitingRow(QStringLiteral("Saving the pairing on this computer…"),
                            QStringLiteral("Saving the pairing"));
    } else if (attempt.deskConfirmed) {
        parts << waitingRow(QStringLiteral("Now press \"They match\" on the phone"),
                            QStringLiteral("Waiting for the phone to confirm"));
    } else {
        parts << new PairButton(QStringLiteral("They match"), icons::check, [self]() {
            if (self && self->m_link) self->m_link->confirmPairing();
        });
    }
    parts << new PairButton(
        QStringLiteral("They don't match"), icons::x,
        [self]() {
            if (self && self->m_link) spawn(self->m_link->cancelPairing());
        },
        true);
    return parts;
}

QList<QWidget*> PairWizard::pairedForNowParts()
{
    QList<QWidget*> parts;
    parts << titleBlock(QStringLiteral("Paired until Velan Zududaviv closes"), m_link->notKept().value_or(QString()),
                        false);
    QPointer<PairWizard> self = this;
    // Tells the link its result has been seen. The screen moves on when the link reports the
    // change, as with "Try again" after a failure.
    parts << new PairButton(QStringLiteral("Continue"), icons::check, [self]() {
        if (self && self->m_link) self->m_link->pairingShown();
    });
    return parts;
}

QList<QWidget*> PairWizard::failedParts(const PairingAttempt& attempt)
{
    QList<QWidget*> parts;
    parts << titleBlock(QStringLiteral("Not paired"), attempt.error.value_or(QStringLiteral("Something went wrong.")),
                        false);
    QPointer<PairWizard> self = this;
    parts << new PairButton(QStringLiteral("Try again"), icons::rotateCcw, [self]() {
        if (self && self->m_link) self->m_link->pairingShown();
    });
    return parts;
}

// Asks about the address once typing has rested for kProbeRestMs. Each call discards the waiting
// timer, so five quick keystrokes lead to one question, about the final text. The old answer is
// dropped straight away, so the note never credits a new address with the previous one's result.
void PairWizard::probe()
{
    delete m_probeTimer;
    m_probeTimer = nullptr;
    m_answer = RelayAnswer::unknown;
    refreshChoice();
    const QString text = relayText();
    if (text.isEmpty()) return;
    m_probeTimer = new Timer(this);
    m_probeTimer->setSingleShot(true);
    connect(m_probeTimer, &Timer::timeout, this, [this, text]() {
        // The timer is in the middle of its own signal here, so it is deleted later, unlike at the
        // top of probe, where it isn't the one calling.
        m_probeTimer->deleteLater();
        m_probeTimer = nullptr;
        spawn(runProbe(QPointer<PairWizard>(this), text));
    });
    m_probeTimer->start(kProbeRestMs);
}

// Holds the wizard by a guarded pointer and the address by value, since both may change during the
// wait. If "a" was asked and the field now says "ab", the answer for "a" is thrown away and the
// probe started for "ab" brings its own.
QCoro::Task<> PairWizard::runProbe(QPointer<PairWizard> self, QString text)
{
    auto asking = relayAnswers(text);
    const bool answers = co_await std::move(asking);
    // An answer for an address that has changed since is dropped.
    if (!self || self->relayText() != text) co_return;
    self->m_answer = answers ? RelayAnswer::yes : RelayAnswer::no;
    // Only the note changes with the answer.
    if (self->m_note) self->m_note->setText(self->choiceNote());
}

// m_saving shuts out a second press until the save ends. It is set before showSaveFailure, which
// reads it to disable the button, and the same call clears away the last failure's text.
void PairWizard::showCode()
{
    if (!m_link || m_saving) return;
    const QString relay = relayText();
    // The mode kept is the mode used: without a relay only the local network can be.
    const QString mode = relay.isEmpty() ? QStringLiteral("local") : m_mode;
    m_saving = true;
    m_saveFailure.clear();
    showSaveFailure();
    spawn(saveAndBegin(QPointer<PairWizard>(this), mode, relay));
}

// The pairing starts once the choices it was made with are kept; a failure to keep them is shown
// and nothing starts.
QCoro::Task<> PairWizard::saveAndBegin(QPointer<PairWizard> self, QString mode, QString relay)
{
    QString failure;
    try {
        auto relaySaved = self->save(QStringLiteral("relay"), relay);
        co_await std::move(relaySaved);
        // The wizard may have been destroyed during the first write, and save is a member, so this
        // test has to come before the second one. A write that throws skips straight to the catch,
        // so a failed relay leaves the mode unsaved too.
        if (!self) co_return;
        auto modeSaved = self->save(QStringLiteral("mode"), mode);
        co_await std::move(modeSaved);
    } catch (...) {
        failure = QStringLiteral("The relay and the way to connect couldn't be saved on this computer: ")
                  + errorText(std::current_exception());
    }
    if (!self) co_return;
    self->m_saving = false;
    self->m_saveFailure = failure;
    self->showSaveFailure();
    // The attempt could have changed during the writes, so the pairing begins only if the screen
    // is still at the choosing stage.
    if (failure.isEmpty() && self->m_link && self->stage() == Stage::choosing) self->m_link->beginPairing(mode, relay);
}

// Brings the line and the button in step with m_saveFailure and m_saving. Both pointers are null
// outside the choosing stage, so it may be called at any stage.
void PairWizard::showSaveFailure()
{
    if (m_failureLine) {
        m_failureLine->setText(m_saveFailure);
        m_failureLine->setVisible(!m_saveFailure.isEmpty());
    }
    if (!m_showButton) return;
    m_showButton->setEnabled(!m_saving);
    // Enabled once the relay is saved: the stage's first action takes the focus no one holds.
    if (!m_saving && !QApplication::focusWidget() && isVisible()) m_showButton->setFocus(Qt::OtherFocusReason);
}

void PairWizard::copyOffer(const QString& text)
{
    auto* data = new QMimeData();
    data->setText(text);
    // Clipboard managers keep no copy of a secret.
    data->setData(QString::fromLatin1(kSecretHint), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of data, so it must not be used or deleted after this.
    QGuiApplication::clipboard()->setMimeData(data);
    // Remembered so forgetCopied can recognise the text later. The label's return to normal after
    // kCopiedMs is separate and leaves the clipboard as it is.
    m_copiedText = text;
    m_copied = true;
    showCopied();
    Timer::singleShot(kCopiedMs, this, [this]() {
        m_copied = false;
        showCopied();
    });
}

void PairWizard::showCopied()
{
    if (!m_copyButton) return;
    if (m_copied) m_copyButton->setContent(QStringLiteral("Copied"), icons::check);
    else m_copyButton->setContent(QStringLiteral("Copy the code, to paste on the phone"), icons::copy);
}

// Clears the clipboard only if it still holds the text copied here, so something the user copied
// since is kept. Calling it again does nothing, because the remembered text is emptied either way.
void PairWizard::forgetCopied()
{
    if (m_copiedText.isEmpty()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->text() == m_copiedText) clipboard->clear();
    m_copiedText.clear();
}

// Centres a column of limited width and stacks the list over the foot. In a window 800 wide with a
// column of 560, left is 120. The foot gets its natural height first and the list what remains,
// scrolling when that is too little. It runs on resizing, on layout requests from either half and
// after a rebuild or restyle.
void PairWizard::place()
{
    const int width = this->width();
    const int column = std::min(width, int(m_look ? m_look->column : 560));
    const int left = (width - column) / 2;
    const int footHeight = m_buttons.isEmpty() ? 0 : naturalHeight(m_foot, column);
    int listNatural = naturalHeight(m_content, column);
    if (m_qr && m_look) {
        // On a short window the code shrinks, down to a side phones still read, so
        // it shows whole rather than scrolled half out of view.
        const double full = listNatural - m_qr->side() + m_look->qrSide;
        const double room = height() - footHeight;
        const double side = std::clamp(m_look->qrSide - std::max(0.0, full - room), m_look->qrLeast, m_look->qrSide);
        if (std::abs(side - m_qr->side()) >= 0.5) {
            m_qr->setSide(std::floor(side));
            // The layout is made to take in the new side now, so the height measured next is the
            // one the list is placed with.
            m_content->layout()->activate();
            listNatural = naturalHeight(m_content, column);
        }
    }
    const int listHeight = std::max(0, std::min(listNatural, height() - footHeight));
    // Spare height is split above and below: 720 with a list of 400 and a foot of 120 gives a top
    // of 100. When the list has to scroll there is none left and the top is 0.
    const int top = std::max(0, (height() - listHeight - footHeight) / 2);
    m_list->setGeometry(left, top, column, listHeight);
    m_foot->setGeometry(left, top + listHeight, column, footHeight);
}

void PairWizard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void PairWizard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The halves above are see-through, so this is the background of the whole screen. Before a
    // theme arrives the palette's window colour is used.
    painter.fillRect(rect(), m_look ? m_look->background : palette().window().color());
}

QSize PairWizard::sizeHint() const
{
    return {int(m_look ? m_look->column : 560), 720};
}

}  // namespace velan
