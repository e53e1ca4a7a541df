/*
 * Shows the running call as a tappable pill and an incoming ring as a card, both drawn from the
 * state of Voice. A change in Voice makes the banner's follow reconnect to the current session and
 * media, whose signals then lead to sync; sync copies names, time, talkers and mute state into the
 * child widgets. The ring card has only the ring to watch, so its sync hangs directly on Voice.
 * Both report a zero size hint when there is nothing to show, so a layout can close the gap.
 */
#include "voice/ui/call_banner.h"

#include "components/glass.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/ripple_avatar/ripple_avatar.h"
#include "tokens/view/theme.h"
#include "voice/ui/voice_look.h"
#include "voice/voice.h"
#include "voice/voice_log.h"
#include "tokens/view/typography.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace velan {

namespace {

QColor bannerColor(const verrin::Tokens& t, const verrin::TokenName& name)
{
    return verrin::qcolorOf(t.color(name));
}

// Holds no animation state: the banner's beat only asks for a repaint, and the opacity is worked
// out from the beat's progress while painting.
class BannerDot : public QWidget {
public:
    BannerDot(CallBanner* banner, QWidget* parent) : QWidget(parent), m_banner(banner) { setFixedSize(9, 9); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor c = voice_look::callGreen;
        c.setAlphaF(m_banner->dotOpacity());
        p.setBrush(c);
        p.drawEllipse(QRectF(rect()));
    }

private:
    CallBanner* m_banner;
};

// A round red button with a white glyph, drawn at 80 % while pressed.
void bannerPaintLeave(QPainter& p, const QRectF& rect, const verrin::PressState& state)
{
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = voice_look::red;
    if (state.pressed) fill.setAlphaF(0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The shorter side gives the diameter, so the button stays round and centred in a rectangle
    // that is not square.
    const double d = std::min(rect.width(), rect.height());
    const QRectF circle(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d);
    p.drawEllipse(circle);
    voice_look::paintIcon(p, icons::phoneOff, QRectF(circle.center().x() - 8, circle.center().y() - 8, 16, 16),
                          Qt::white);
}

}  // namespace

// ---- banner

CallBanner::CallBanner(Voice& voice, std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent), m_voice(&voice), m_onOpen(std::move(onOpen)),
      m_beat(std::chrono::milliseconds(2 * beatMs), [this]() { m_dot->update(); })
{
    m_backdrop = new verrin::KeptBackdrop(this, verrin::BackdropFilter{voice_look::barBlur, std::nullopt});
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 6, 6);
    row->setSpacing(8);
    m_dot = new BannerDot(this, this);
    row->addWidget(m_dot);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    m_channel = voice_look::line(QString(), QStringLiteral("sm"), QStringLiteral("bold"), false, this);
    m_status = new ClampedText(QString(), 1, this);
    column->addWidget(m_channel);
    column->addWidget(m_status);
    row->addLayout(column, 1);
    // Three avatars are made once and reused. Further talkers appear by name in the status line
    // only.
    for (int i = 0; i < 3; ++i) {
        auto* avatar = new RippleAvatar(QString(), 0, 26, false, this);
        avatar->hide();
        m_avatars.append(avatar);
        row->addWidget(avatar);
    }
    // The button callbacks hold the banner weakly and test it first, so one that runs after the
    // banner is gone does nothing.
    QPointer<CallBanner> self(this);
    m_mute = new verrin::VerrinPressable(this);
    m_mute->setButton(true);
    m_mute->setFocusable(true);
    m_mute->setLabel(QStringLiteral("Mute"));
    m_mute->setFixedSize(36, 36);
    // The mute state is read at paint time, so sync only has to call update for the glyph and its
    // colour to follow.
    m_mute->setFace([self](QPainter& p, const QRectF& rect, const verrin::PressState&) {
        if (!self) return;
        const bool muted = self->m_session && self->m_session->muted();
        voice_look::paintIcon(p, muted ? icons::micOff : icons::mic,
                              QRectF(rect.center().x() - 9, rect.center().y() - 9, 18, 18),
                              muted ? voice_look::red : self->m_ink);
    });
    m_mute->setOnPress([self]() {
        if (self && self->m_session) self->m_session->setMuted(!self->m_session->muted());
    });
    row->addWidget(m_mute);
    m_leave = new verrin::VerrinPressable(this);
    m_leave->setButton(true);
    m_leave->setFocusable(true);
    m_leave->setLabel(QStringLiteral("Leave the call"));
    m_leave->setFixedSize(36, 36);
    m_leave->setFace(bannerPaintLeave);
    m_leave->setOnPress([self]() {
        if (self && self->m_voice) voicePressed(self, QStringLiteral("Couldn't leave: "), self->m_voice->leave());
    });
    row->addWidget(m_leave);

    // Moves the call's clock on when neither the session nor the levels report a change.
    connect(&m_tick, &Timer::timeout, this, [this]() {
        if (m_session) sync();
    });
    connect(&voice, &Voice::changed, this, &CallBanner::follow);
    onLook(this, [this](const verrin::Tokens& t) {
        m_page = bannerColor(t, token::paper);
        m_ink3 = bannerColor(t, token::ink3);
        m_ink = bannerColor(t, token::ink);
        sync();
        update();
    });
    // Picks up a call that was already running when the banner was made, without waiting for the
    // next change.
    follow();
}

void CallBanner::follow()
{
    VoiceSession* session = m_voice ? m_voice->session() : nullptr;
    if (session != m_session) {
        // The old session is disconnected before the pointer moves on, so its later changes no
        // longer reach this banner.
        if (m_session) disconnect(m_session, nullptr, this, nullptr);
        m_session = session;
        if (session) connect(session, &VoiceSession::changed, this, &CallBanner::sync);
    }
    // The clock only moves during a call: without one the banner wakes the program for nothing.
    if (!m_session) {
        m_tick.stop();
    } else if (!m_tick.isActive()) {
        m_tick.start(tickMs);
    }
    // Compared separately from the session, so media that appears or is replaced during the same
    // session is still connected.
    RtcMedia* media = m_voice ? voice_look::levelSource(*m_voice) : nullptr;
    if (media != m_media) {
        if (m_media) disconnect(m_media, nullptr, this, nullptr);
        m_media = media;
        if (media) connect(media, &RtcMedia::levelsChanged, this, &CallBanner::sync);
    }
    sync();
}

// Lists id and name, the own entry first and then the members in session order. That order decides
// who gets the three avatars. Muted people are left out even if their level is still above the
// threshold.
QList<QPair<QString, QString>> CallBanner::talking() const
{
    QList<QPair<QString, QString>> out;
    if (!m_voice || !m_session) return out;
    const QMap<QString, double> levels = voice_look::levels(*m_voice);
    if (levels.value(QStringLiteral("me"), 0.0) > voice_look::talking && !m_session->muted()) {
        out.append({QStringLiteral("me"), m_session->name().isEmpty() ? QStringLiteral("You") : m_session->name()});
    }
    for (const VoiceMember& m : m_session->members()) {
        if (levels.value(m.id(), 0.0) > voice_look::talking && !m.muted()) out.append({m.id(), m_voice->nameOf(m.id())});
    }
    return out;
}

void CallBanner::sync()
{
    const bool call = m_session != nullptr;
    // isHidden looks at the widget's own hidden state, whereas isVisible would also be false
    // whenever a parent is not shown.
    const bool wasShown = !m_channel->isHidden();
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Avatars are skipped because their visibility depends on who is talking; showing them
        // here would reveal unused ones.
        if (!qobject_cast<RippleAvatar*>(child)) child->setVisible(call);
    }
    if (!call) {
        m_beat.stop();
        for (RippleAvatar* a : std::as_const(m_avatars)) a->hide();
        setAccessibleName(QString());
        // The size hint differs only between call and no call, so the layout is asked to measure
        // again just at that switch.
        if (wasShown) updateGeometry();
        update();
        return;
    }
    // sync runs on each level change, so a beat under way is left alone and not started afresh.
    if (!m_beat.isAnimating()) m_beat.start();
    const VoiceSession& s = *m_session;
    const QString name = s.channel().name();
    if (m_channel->text() != name) m_channel->setText(name);
    // Whole seconds, so 61,900 ms counts as 61; a session with no start time yet shows zero.
    const qint64 seconds =
        s.since() ? s.since()->msecsTo(Clock::current().now()) / 1000 : 0;
    const QList<QPair<QString, QString>> talk = talking();
    // The member list leaves out the user, hence the one added: no members reads "just you", two
    // read "3 here".
    const int count = int(s.members().size()) + 1;
    QString status = voice_look::clock(seconds) + QStringLiteral(" · ");
    QColor statusColor = m_ink3;
    if (!talk.isEmpty()) {
        QStringList names;
        for (const auto& t : talk) names << t.second;
        status += names.join(QStringLiteral(", ")) + QStringLiteral(" talking");
        statusColor = voice_look::callGreen;
    } else {
        status += count == 1 ? QStringLiteral("just you") : QString::number(count) + QStringLiteral(" here");
    }
    // Text and style are set only when they differ, so the frequent syncs leave unchanged labels
    // untouched.
    if (m_status->text() != status) m_status->setText(status);
    // Without a theme above the widget the status keeps the style it has; only its text is
    // updated.
    if (const auto tokens = verrin::VerrinTheme::maybeOf(this)) {
        PageTextOptions options;
        options.color = verrin::Color{statusColor.redF(), statusColor.greenF(), statusColor.blueF(), 1};
        const verrin::TextStyle style = pageText(*tokens, tokens->fontSize(QStringLiteral("xs")), options);
        if (!(m_status->style() == style)) m_status->setStyle(style);
    }
    const QMap<QString, double> levels = voice_look::levels(*m_voice);
    // Avatar i shows talker i. With four talkers the first three are shown; with one, the second
    // and third avatars are hidden.
    for (int i = 0; i < m_avatars.size(); ++i) {
        RippleAvatar* a = m_avatars[i];
        if (i < talk.size()) {
            a->setName(talk[i].second);
            a->setLevel(levels.value(talk[i].first, 0.0));
            a->show();
        } else {
            a->hide();
        }
    }
    const bool muted = s.muted();
    // The label names what a press will do, while the toggled state tells how things are now.
    m_mute->setLabel(muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    m_mute->setToggled(muted);
    m_mute->update();
    setAccessibleName(QStringLiteral("In ") + name + QStringLiteral(", ") + QString::number(count) +
                      QStringLiteral(" connected") + (muted ? QStringLiteral(", muted") : QString()) +
                      QStringLiteral(". Open the call."));
    if (!wasShown) updateGeometry();
    update();
}

QString CallBanner::channelText() const
{
    return m_session ? m_channel->text() : QString();
}

QString CallBanner::statusText() const
{
    return m_session ? m_status->text() : QString();
}

QList<RippleAvatar*> CallBanner::shownAvatars() const
{
    QList<RippleAvatar*> out;
    for (RippleAvatar* a : m_avatars) {
        if (!a->isHidden()) out.append(a);
    }
    return out;
}

double CallBanner::dotOpacity() const
{
    // Forward and back: 0.35 to 1.0 and down again.
    const double p = m_beat.progress();
    // Folds progress into a triangle: 0 gives 0, 0.25 gives 0.5, 0.5 gives 1 and 1 gives 0 again.
    // The opacity is then 0.35, 0.675, 1.0 and 0.35, so the end of a beat meets its start without
    // a jump.
    const double there = 1 - std::abs(2 * p - 1);
    return 0.35 + 0.65 * there;
}

QSize CallBanner::sizeHint() const
{
    if (!m_session) return {0, 0};
    // At least 48 pixels high during a call, more if the row needs it.
    return {QWidget::sizeHint().width(), std::max(48, layout()->sizeHint().height())};
}

QSize CallBanner::minimumSizeHint() const
{
    return m_session ? QWidget::minimumSizeHint() : QSize(0, 0);
}

void CallBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_session) {
        m_backdrop->paintClear(p);
        return;
    }
    m_backdrop->paint(p, height() / 2.0);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half of the 1.5 pixel pen, so the outline is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const double r = box.height() / 2;
    // A nearly opaque page colour goes under the green wash, which keeps the text readable over
    // whatever the backdrop shows.
    QColor ground = m_page;
    ground.setAlphaF(0.88);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(box, r, r);
    QColor wash = voice_look::callGreen;
    wash.setAlphaF(m_pressed ? 0.24 : 0.16);
    QColor edge = voice_look::callGreen;
    edge.setAlphaF(0.5);
    p.setBrush(wash);
    p.setPen(QPen(edge, 1.5));
    p.drawRoundedRect(box, r, r);
}

void CallBanner::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and presses without a call, go to the base class, which ignores them so that
    // the parent can have them.
    if (event->button() != Qt::LeftButton || !m_session) return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void CallBanner::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // Releasing outside the banner cancels the tap. The callback runs last, after the pressed look
    // is cleared, so no member is touched once it returns.
    if (rect().contains(event->position().toPoint()) && m_onOpen) m_onOpen();
}

// ---- ring card

RingCard::RingCard(Voice& voice, QWidget* parent) : QWidget(parent), m_voice(&voice)
{
    // Only the rounded card is painted; the margins around it let what lies behind show through.
    setAttribute(Qt::WA_TranslucentBackground);
    m_card = new QWidget(this);
    auto* row = new QHBoxLayout(m_card);
    row->setSpacing(10);
    auto* phone = new AppIcon(icons::phoneCall, 22, 2, false, m_card);
    row->addWidget(phone);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    m_channel = new ClampedText(QString(), 1, m_card);
    m_caller = new ClampedText(QString(), 1, m_card);
    column->addWidget(m_channel);
    column->addWidget(m_caller);
    row->addLayout(column, 1);
    QPointer<RingCard> self(this);
    m_notNow = voiceIconTap(icons::x, QStringLiteral("Not now"), [self]() {
        if (self && self->m_voice) self->m_voice->dismissRing();
    });
    // The button was made without a parent; adding it to the row makes it a child of m_card.
    row->addWidget(m_notNow);
    m_join = new verrin::VerrinPressable(m_card);
    m_join->setButton(true);
    m_join->setFocusable(true);
    m_join->setLabel(QStringLiteral("Join"));
    m_join->setFixedSize(72, 36);
    m_join->setFace([](QPainter& p, const QRectF& rect, const verrin::PressState& state) {
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = voice_look::callGreen;
        if (state.pressed) fill = fill.darker(110);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        QFont font = p.font();
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(rect, Qt::AlignCenter, QStringLiteral("Join"));
    });
    m_join->setOnPress([self]() {
        // The ring may have ended since the card was drawn, and the call to spawn below reads its
        // channel without another test.
        if (!self || !self->m_voice || !self->m_voice->ringing()) return;
        // Captures nothing and takes everything by value: the lambda is gone when the press
        // handler returns, while the coroutine may still be waiting. Its parameters live in the
        // coroutine itself, so the channel also outlasts the ring.
        auto joining = [](QPointer<RingCard> self, QPointer<Voice> voice, VoiceChannel channel) -> QCoro::Task<> {
            try {
                auto task = voice->join(channel);
                co_await std::move(task);
            } catch (const JoinFailed&) {
                // The controller told the user already.
            } catch (const std::exception&) {
                // The card stays while the ring does.
                const QString text = errorText(std::current_exception());
                voiceInfo(QStringLiteral("Joining from a ring failed: ") + text);
                // The card can be destroyed during the wait, so the failure is logged in any case
                // and the toast needs a live card.
                if (self) voiceToast(self, QStringLiteral("Couldn't join: ") + text, true);
            }
        };
        spawn(joining(self, self->m_voice, self->m_voice->ringing()->channel));
    });
    row->addWidget(m_join);
    connect(&voice, &Voice::changed, this, &RingCard::sync);
    // The look is inverted, with paper-coloured text on an ink ground. The captured row and phone
    // belong to m_card, so they last as long as the card does.
    onLook(this, [this, row, phone](const verrin::Tokens& t) {
        m_ink = bannerColor(t, token::ink);
        m_radius = t.radius(QStringLiteral("lg"));
        const QColor paper = bannerColor(t, token::paper);
        phone->setColor(paper);
        m_notNow->setColorToken(token::paper);
        PageTextOptions bold;
        bold.color = t.color(token::paper);
        bold.weight = QStringLiteral("bold");
        m_channel->setStyle(pageText(t, t.fontSize(QStringLiteral("md")), bold));
        PageTextOptions small;
        small.color = t.color(token::paper);
        m_caller->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), small));
        const int pad = px(t.space(3));
        row->setContentsMargins(pad, pad, pad, pad);
        m_top = t.space(2);
        // Padding and top gap feed into the card's geometry, so it is placed again after a change
        // of look.
        place();
    });
    sync();
}

bool RingCard::showing() const
{
    // Asks Voice directly, so the text getters go empty as soon as the ring ends, although the
    // hidden labels keep their old words.
    return m_voice && m_voice->ringing().has_value();
}

QString RingCard::channelText() const
{
    return showing() ? m_channel->text() : QString();
}

QString RingCard::callerText() const
{
    return showing() ? m_caller->text() : QString();
}

void RingCard::sync()
{
    const bool shown = showing();
    m_card->setVisible(shown);
    if (shown) {
        const VoiceRing& ring = *m_voice->ringing();
        m_channel->setText(ring.channel.name());
        m_caller->setText(ring.caller + QStringLiteral(" is calling the group"));
        m_card->setAccessibleName(ring.channel.name());
    }
    updateGeometry();
    place();
    update();
}

void RingCard::paintEvent(QPaintEvent*)
{
    if (!showing()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_ink);
    // The ground is painted by the outer widget behind m_card, using the geometry that place gave
    // it.
    p.drawRoundedRect(QRectF(m_card->geometry()), m_radius, m_radius);
}

QSize RingCard::sizeHint() const
{
    if (!showing()) return {0, 0};
    return {m_card->sizeHint().width(), int(m_top) + m_card->sizeHint().height()};
}

QSize RingCard::minimumSizeHint() const
{
    // No minimum width, so a narrow window can squeeze the card, but its full height is still
    // claimed.
    return showing() ? QSize(0, sizeHint().height()) : QSize(0, 0);
}

void RingCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void RingCard::place()
{
    // Leaves 8 pixels on each side up to a width of 480: a 300 pixel widget gives a 284 pixel card
    // at x 8, and 600 gives 480 at x 60. Below 16 pixels the width would turn negative, so it is
    // held at zero.
    const int w = std::min(width() - 16, 480);
    const int h = m_card->sizeHint().height();
    m_card->setGeometry((width() - w) / 2, int(m_top), std::max(0, w), h);
}

}  // namespace velan
