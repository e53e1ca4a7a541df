/*
 * Shows a coloured card that tells the user about an update of the app and lets them install it,
 * look for it or put it off. Update states reach the card from the updater's stream and from one
 * direct question at construction; both go through take(), which stores the state and calls
 * refresh(). refresh() derives the text, button and visibility from that state and the stored
 * dismissal, then starts the reveal. Each reveal frame, resize and refresh ends in placeCard(),
 * which sets the geometry. Sizes and fonts come from restyle(), and until it has run the card
 * changes without animation. Separately, a route observer tells the updater when a page comes into
 * view.
 */
#include "shell/ui/update_banner/update_banner.h"

#include "components/pressable.h"
#include "core/core_log.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/shell/app_shell.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"
#include "velan/log_line.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velan {

namespace {

// Holds the version the user put off, not a yes or no, so a later version shows the card again.
const QString kUpdateDismissedKey = QStringLiteral("update_dismissed");
// The updates page of the computer's settings.
const QString kUpdatesPageSection = QStringLiteral("mac-updates");
// The bar never shrinks below a sliver, so a download that just began still shows.
constexpr double kUpdateLeastBar = 0.04;

// The card can be destroyed while the answer is on its way, so the pointer is tested after the
// wait and `take` is skipped when it is gone. Failures end here as a debug log line, which leaves
// the card in the state it had.
QCoro::Task<> askUpdateState(QPointer<UpdateCard> card, std::function<void(const UpdateState&)> take)
{
    try {
        auto task = Sms::instance().update();
        const UpdateState state = co_await std::move(task);
        if (card) take(state);
    } catch (...) {
        // The banner waits for the stream instead.
        logLine(lcUpdate(), QtDebugMsg, QStringLiteral("the update state could not be asked: ") + errorText(std::current_exception()));
    }
}

// Callers spawn this and do not wait for it, so failures are caught and logged here and navigation
// goes on regardless.
QCoro::Task<> tellPageShown()
{
    try {
        auto task = Sms::instance().updateOnPage();
        co_await std::move(task);
    } catch (...) {
        // A page shown is only a hint to the updater.
        logLine(lcUpdate(), QtDebugMsg, QStringLiteral("the updater did not hear of its page: ") + errorText(std::current_exception()));
    }
}

// The banner's round mark: white at a fifth, the icon in the middle.
class UpdateCircle : public QWidget {
public:
    explicit UpdateCircle(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        icon = new AppIcon(icons::sparkles, verrin::token::iconMd, 2, false, this);
        icon->setColor(QColor(Qt::white));
        layout->addWidget(icon, 0, Qt::AlignCenter);
    }

    AppIcon* icon;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 51));
        painter.drawEllipse(QRectF(rect()));
    }
};

// "Update now": a white rounded box with the label in the banner's deep violet.
class UpdateAction : public verrin::VerrinPressable {
public:
    // The face reads the text, style and radius at paint time, so restyle() can change these
    // fields later without setting a new face.
    explicit UpdateAction(QWidget* parent) : VerrinPressable(parent)
    {
        setHaptic(verrin::HapticKind::light);
        setPressScale(std::nullopt);
        setFace([this](QPainter& painter, const QRectF& rect, const verrin::PressState& state) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, state.pressed ? 204 : 255));
            painter.drawRoundedRect(rect, radius, radius);
            painter.setPen(QColor(0x4F, 0x3F, 0xC4));
            painter.setFont(verrin::fontOf(style));
            painter.drawText(rect, Qt::AlignCenter, text);
        });
    }

    void setText(const QString& label)
    {
        text = label;
        setLabel(label);
        // The size hint is computed from the text, so the layout has to measure again after a new
        // label.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(verrin::fontOf(style));
        // Rounded up so that the label is never cut: a label 70.3 wide with 12 on both sides makes
        // 94.3, which becomes 95.
        return {int(std::ceil(metrics.horizontalAdvance(text) + 2 * across)),
                int(std::ceil(metrics.height() + 2 * down))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    QString text;
    verrin::TextStyle style;
    double radius = 16;
    double across = 12;
    double down = 8;
};

}  // namespace

// The card itself: the gradient, clipped to its corners, and the download bar.
class UpdateCardBody : public QWidget {
public:
    UpdateCardBody(UpdateCard* owner, QWidget* parent) : QWidget(parent), m_owner(owner)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

    double radius = 12;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        // The clip covers the download bar as well, so its ends follow the rounded bottom corners.
        painter.setClipPath(shape);
        // The banner's own colours, the same in both themes.
        QLinearGradient gradient(QPointF(0, 0), QPointF(width(), 0));
        gradient.setColorAt(0, QColor(0x4F, 0x5B, 0xD5));
        gradient.setColorAt(0.5, QColor(0x8B, 0x5C, 0xF6));
        gradient.setColorAt(1, QColor(0xEC, 0x48, 0x99));
        painter.fillRect(rect(), gradient);
        if (const auto fraction = m_owner->barFraction()) {
            // A strip 3 pixels high along the bottom edge, growing from the left: on a card 300
            // wide, a fraction of 0.5 fills 150.
            painter.fillRect(QRectF(0, height() - 3, width() * *fraction, 3), Qt::white);
        }
    }

private:
    // Not owned. The body is a child of this same card, so the card outlives its use here.
    UpdateCard* m_owner;
};

// UpdateCard

UpdateCard::UpdateCard(QWidget* parent) : QWidget(parent), m_state(UpdateState::from({}))
{
    setObjectName(QStringLiteral("update-card"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The height is fixed because placeCard() sets it from the reveal; the layout around the card
    // decides only the width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_card = new UpdateCardBody(this, this);
    auto* row = new QHBoxLayout(m_card);
    row->setSpacing(0);
    auto* circle = new UpdateCircle(m_card);
    m_circle = circle;
    m_icon = circle->icon;
    m_text = new ClampedText(QString(), 2, m_card);
    // The text's own width is ignored, so a long line takes the space left by the mark and the
    // buttons instead of widening the card.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_button = new UpdateAction(m_card);
    m_button->setOnPress([this]() { press(); });
    m_reveal.setOnFrame([this]() { placeCard(); });

    QPointer<UpdateCard> self = this;
    // Listening begins before the question below is sent, so a change that comes while the answer
    // is pending is still heard.
    m_updates = Sms::instance().updates().listen([self](const UpdateState& state) {
        if (self) self->take(state);
    });
    spawn(askUpdateState(self, [self](const UpdateState& state) {
        if (self) self->take(state);
    }));
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
    refresh();
}

UpdateCard::~UpdateCard()
{
    m_updates.cancel();
}

// Gives no text when no version is named or the phase is not one of the four below, and refresh()
// hides the card on that. The short form leaves out the product name: version 1.4 in phase "ready"
// reads "1.4 is ready to install".
std::optional<QString> UpdateCard::line(const UpdateState& state, bool shortForm)
{
    if (!state.available() || state.available()->isEmpty()) return std::nullopt;
    const QString name = shortForm ? *state.available() : updateProductName(*state.available());
    const QString& phase = state.phase();
    if (phase == QLatin1String("available")) return name + QStringLiteral(" is out");
    if (phase == QLatin1String("ready")) return name + QStringLiteral(" is ready to install");
    if (phase == QLatin1String("downloading")) {
        QString text = QStringLiteral("Getting ") + name;
        if (state.progress()) text += QStringLiteral(" · %1%").arg(updatePercent(*state.progress()));
        return text;
    }
    if (phase == QLatin1String("installing")) return QStringLiteral("Installing ") + name + QStringLiteral("…");
    return std::nullopt;
}

// An update is out but this copy cannot install it, so the button leads to the settings page
// instead.
bool UpdateCard::isManual(const UpdateState& state)
{
    return state.phase() == QLatin1String("available") && !state.canInstall();
}

bool UpdateCard::isBusy() const
{
    return m_state.phase() == QLatin1String("downloading") || m_state.phase() == QLatin1String("installing");
}

QString UpdateCard::shownLine() const
{
    QString text = line(m_state, m_short).value_or(QString());
    if (!text.isEmpty() && isManual(m_state)) {
        // "Update now" would do nothing here: the card says why instead.
        text = (text + QStringLiteral(", and this copy can't update itself. ") + m_state.error().value_or(QString()))
                   .trimmed();
    }
    return text;
}

verrin::VerrinPressable* UpdateCard::action() const
{
    // isVisibleTo() looks at the button only as far as the card body, so the answer does not
    // depend on whether the window itself is on screen.
    return m_shown && m_button->isVisibleTo(m_card) ? m_button : nullptr;
}

std::optional<double> UpdateCard::barFraction() const
{
    if (m_state.phase() != QLatin1String("downloading")) return std::nullopt;
    // An unknown progress counts as the least bar: none or 0.01 gives 0.04, 0.5 stays, and 1.2
    // gives 1.
    return std::clamp(m_state.progress().value_or(kUpdateLeastBar), kUpdateLeastBar, 1.0);
}

// Looks the preferences up on first need and keeps them. AppState::of() throws while the card
// stands outside the app's scope; null is returned then, and the next call tries again. Callers
// must handle null.
AppState* UpdateCard::prefs()
{
    if (!m_prefs) {
        try {
            m_prefs = &AppState::of(this);
            connect(m_prefs, &AppState::changed, this, &UpdateCard::refresh, Qt::UniqueConnection);
        } catch (const std::logic_error& error) {
            // Not placed under the app's scope (yet).
            logLine(lcUpdate(), QtDebugMsg, QStringLiteral("the update card has no preferences yet: ") + QString::fromUtf8(error.what()));
        }
    }
    return m_prefs;
}

void UpdateCard::take(const UpdateState& state)
{
    m_state = state;
    refresh();
}

void UpdateCard::refresh()
{
    AppState* store = prefs();
    const QString dismissed = store ? store->choice(kUpdateDismissedKey, QString()) : QString();
    const std::optional<QString> full = line(m_state, false);
    // A dismissal hides only its own version, in whatever phase: with "1.4" stored, 1.4 stays
    // hidden when it goes from available to ready, while 1.5 shows. Without preferences nothing
    // counts as dismissed.
    const bool shown = full && dismissed != m_state.available().value_or(QString());
    const bool manual = isManual(m_state);
    auto* button = static_cast<UpdateAction*>(m_button);
    button->setText(manual ? QStringLiteral("How to update") : QStringLiteral("Update now"));
    // Nothing can be pressed during a download or an install. "How to update" opens a settings
    // page through the shell, so it is offered only where a shell is found.
    button->setVisible(!isBusy() && (!manual || AppShell::maybeOf(this)));
    m_icon->setIcon(isBusy() ? icons::download : icons::sparkles);
    m_text->setText(shownLine());
    // The reveal starts only when visibility flips, so progress reports during a download do not
    // restart it. Before the first styling the timing is not set, so the card jumps to its end
    // state.
    if (shown != m_shown) {
        m_shown = shown;
        if (m_reducedMotion || !m_styled) {
            m_reveal.jumpTo(shown ? 1 : 0);
        } else {
            m_reveal.animateTo(shown ? 1 : 0, m_revealTiming);
        }
    }
    placeCard();
    m_card->update();
}

void UpdateCard::press()
{
    if (isManual(m_state)) {
        if (AppShellState* shell = AppShell::maybeOf(this)) shell->settings(kUpdatesPageSection);
        return;
    }
    // Only a downloaded update is installed; any other phase that gets here, such as "available",
    // asks for a check instead.
    if (m_state.phase() == QLatin1String("ready")) {
        spawn(Sms::instance().updateInstall());
    } else {
        spawn(Sms::instance().updateCheck(true));
    }
}

void UpdateCard::dismiss()
{
    if (AppState* store = prefs()) store->set(kUpdateDismissedKey, m_state.available().value_or(QString()));
}

void UpdateCard::restyle(const verrin::Tokens& t)
{
    m_styled = true;
    m_margin = t.space(2);
    m_shortBelow = t.lenOf(QStringLiteral("24rem"));
    m_reducedMotion = t.disableAnimations();
    m_revealTiming = verrin::MotionTiming{std::chrono::milliseconds(kRevealMs), easeOutCubic()};
    static_cast<UpdateCardBody*>(m_card)->radius = t.radius(QStringLiteral("xl"));

    // takeAt() hands back layout items, not the widgets in them, so the widgets survive and are
    // added again below. Without emptying the row, each change of look would add another set of
    // spacings.
    auto* row = static_cast<QHBoxLayout*>(m_card->layout());
    while (row->count() > 0) delete row->takeAt(0);
    row->setContentsMargins(px(t.space(3)), px(t.space(2)), px(t.space(1)), px(t.space(2)));
    const int circle = px(t.lenOf(QStringLiteral("2rem")));
    m_circle->setFixedSize(circle, circle);
    row->addWidget(m_circle, 0, Qt::AlignVCenter);
    row->addSpacing(px(t.space(2)));
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    row->addSpacing(px(t.space(2)));
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    // Built at the first styling because it needs a length from the tokens, then reused.
    if (!m_close) {
        m_close = new IconTap({&icons::x, QStringLiteral("Not now"), [this]() { dismiss(); }, verrin::token::iconLg, QColor(Qt::white),
                               false, t.lenOf(QStringLiteral("2.5rem"))},
                              m_card);
    }
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    PageTextOptions lineText;
    lineText.color = verrin::Color{1, 1, 1, 1};
    lineText.weight = QStringLiteral("semibold");
    lineText.height = 1.25;
    m_text->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), lineText));

    auto* button = static_cast<UpdateAction*>(m_button);
    PageTextOptions buttonText;
    buttonText.weight = QStringLiteral("bold");
    button->style = pageText(t, t.fontSize(QStringLiteral("sm")), buttonText);
    button->radius = t.lenOf(QStringLiteral("1rem"));
    button->across = t.space(3);
    button->down = t.space(2);
    button->updateGeometry();
    refresh();
}

// The full height at the present width: the margin above plus the card, with none below. The text
// can wrap, so the row is measured for its width: with a margin of 8 and a width of 360, the row
// gets 344, and a row 48 high gives 56.
int UpdateCard::naturalHeight() const
{
    const int cardWidth = std::max(0, width() - 2 * px(m_margin));
    QLayout* row = m_card->layout();
    const int cardHeight = row->hasHeightForWidth() ? row->totalHeightForWidth(cardWidth) : row->totalSizeHint().height();
    return px(m_margin) + cardHeight;
}

QSize UpdateCard::sizeHint() const
{
    return {QWidget::sizeHint().width(), int(std::lround(m_reveal.value() * naturalHeight()))};
}

QSize UpdateCard::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void UpdateCard::placeCard()
{
    // The wording is settled before measuring, since a shorter line can take fewer rows and change
    // the natural height.
    const bool shortForm = width() < m_shortBelow;
    if (shortForm != m_short) {
        m_short = shortForm;
        m_text->setText(shownLine());
    }
    const int margin = px(m_margin);
    const int natural = naturalHeight();
    // The content keeps its place at the top while the height around it changes.
    m_card->setGeometry(margin, margin, std::max(0, width() - 2 * margin), natural - margin);
    // Halfway through the reveal a natural height of 56 gives 28. The new height can bring a
    // resize event and so another call of placeCard(); with the same width and reveal it computes
    // the same height, and the round ends there.
    setFixedHeight(int(std::lround(m_reveal.value() * natural)));
    m_card->setVisible(m_reveal.value() > 0);
}

bool UpdateCard::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        // The card may be built before it stands under the app's scope, so the lookup is tried
        // again when it gets a parent or is shown. The first success refreshes, because a stored
        // dismissal may now hide the card.
        if (!m_prefs && prefs()) refresh();
    }
    return QWidget::event(event);
}

void UpdateCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

QString updateProductName(const QString& version)
{
    return QStringLiteral("Velan Zududaviv ") + version;
}

int updatePercent(double progress)
{
    // Halves away from zero: 0.125 reads 13.
    return int(std::lround(progress * 100));
}

// UpdateWatch

void UpdateWatch::didPush(Route* route, Route*)
{
    if (route) spawn(tellPageShown());
}

void UpdateWatch::didPop(Route*, Route* previous)
{
    // Only a pop that uncovers a page counts.
    if (previous) spawn(tellPageShown());
}

}  // namespace velan
