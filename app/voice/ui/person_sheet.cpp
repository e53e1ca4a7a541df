/*
 * Shows a sheet for one person of a call and keeps it in step while it is open. Change signals
 * from the controller, the session and the buddies lead to sync(), which rewrites the subtitle and
 * compares a structure key with the last one. A new key makes build() replace the controls;
 * otherwise the controls stay, and m_update writes fresh values into them. Resizes, new look
 * tokens and layout requests from the content end in place(), which positions the card. The
 * controller, session and buddies are held by guarded pointers, because they may go away before
 * the sheet does.
 */
#include "voice/ui/person_sheet.h"

#include "components/switch.h"
#include "core/friends/buddies.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/navigator.h"
#include "shell/ui/ripple_avatar/ripple_avatar.h"
#include "voice/ui/call_dock.h"
#include "voice/ui/voice_look.h"
#include "voice/voice.h"
#include "tokens/view/typography.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velan {

void showPerson(QWidget* context, Voice& voice, VoiceSession* session, const QString& id, const QString& name)
{
    // Without a root navigator there is nowhere to open the sheet, and the call does nothing.
    Navigator* root = Navigator::rootOf(context);
    if (!root) return;
    RouteOptions options = sheetRouteOptions(QStringLiteral("person"), [](const QWidget* page) {
        // The page can be the empty widget the builder returns when the controller is gone; the
        // cast then fails and the travel distance is 0.
        const auto* sheet = qobject_cast<const PersonSheet*>(page);
        return sheet ? sheet->travel() : 0.0;
    });
    QPointer<Voice> v(&voice);
    QPointer<VoiceSession> s(session);
    root->push(new Route(
        [v, s, id, name](QWidget* host) -> QWidget* {
            if (!v) return new QWidget(host);
            return new PersonSheet(*v, s, id, name, host);
        },
        std::move(options)));
}

PersonSheet::PersonSheet(Voice& voice, VoiceSession* session, QString id, QString name, QWidget* parent)
    : QWidget(parent), m_voice(&voice), m_buddies(&voiceBuddies()), m_session(session), m_id(std::move(id)),
      m_name(std::move(name))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_card = new SheetCard(this);
    m_content = new QWidget();
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    m_column = new QVBoxLayout(m_content);

    auto* header = new QWidget(m_content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new RippleAvatar(m_name, 0, 44, false, header));
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    names->addWidget(voice_look::line(m_name, QStringLiteral("lg"), QStringLiteral("bold"), false, header));
    m_sub = voice_look::line(QString(), QStringLiteral("sm"), QStringLiteral("regular"), true, header);
    names->addWidget(m_sub);
    headerRow->addSpacing(12);
    headerRow->addLayout(names, 1);
    m_column->addWidget(header);
    // build() inserts the controls at index 1, between the header at index 0 and this stretch.
    m_column->addStretch(0);
    m_scroll = sheetScroller(m_card, m_content);
    m_content->installEventFilter(this);
    setAccessibleName(m_name);

    connect(&voice, &Voice::changed, this, &PersonSheet::sync);
    // The session may be null. Unless the sheet is the user's own, it then reads "Left the call"
    // and has no rows.
    if (session) connect(session, &VoiceSession::changed, this, &PersonSheet::sync);
    if (m_buddies) connect(m_buddies, &Buddies::changed, this, &PersonSheet::sync);
    // Padding and spacing change the content's size, so the card is placed again after they are
    // set.
    onLook(this, [this](const verrin::Tokens& t) {
        m_placement.read(t);
        m_card->setLook(verrin::qcolorOf(t.color(token::paper2)), t.radius(QStringLiteral("xl")));
        const int pad = px(t.space(4));
        m_column->setContentsMargins(pad, pad, pad, pad);
        m_column->setSpacing(px(t.space(3)));
        place();
    });
    // Runs last because it needs the subtitle line and the column. m_controls is still null here,
    // which forces the first build().
    sync();
}

QString PersonSheet::subtitle() const
{
    return m_sub->text();
}

QList<QWidget*> PersonSheet::rows() const
{
    return m_rows;
}

// Reads the card's height at the moment of the call, so the distance follows a card that grew or
// shrank.
double PersonSheet::travel() const
{
    return m_placement.travel(m_card->height());
}

// Names the set of controls the sheet needs; an equal key means the present ones can stay. A
// member with username "ana" gives "member|ana", and "member|ana|asked" once a buddy of that
// username has state "asked"; one without a username gives "member|". Volume and mute are left out
// on purpose of the comparison: were they part of the key, dragging the slider would replace the
// slider in mid-drag.
QString PersonSheet::structure() const
{
    if (m_id == QLatin1String("me")) return QStringLiteral("me");
    const std::optional<VoiceMember> member = m_session ? m_session->member(m_id) : std::nullopt;
    if (!member) return QStringLiteral("left");
    QString key = QStringLiteral("member|") + member->username().value_or(QString());
    if (member->username() && m_buddies) {
        for (const Buddy& b : m_buddies->all()) {
            if (b.username() == *member->username()) {
                key += QLatin1Char('|') + b.state();
                break;
            }
        }
    }
    return key;
}

void PersonSheet::sync()
{
    const std::optional<VoiceMember> member =
        m_session && m_id != QLatin1String("me") ? m_session->member(m_id) : std::nullopt;
    QString sub;
    // The order decides the text: absence comes before everything a member could tell, and a guest
    // is called a guest even when a username is present.
    if (m_id == QLatin1String("me")) sub = QStringLiteral("You");
    else if (!member) sub = QStringLiteral("Left the call");
    else if (member->guest()) sub = QStringLiteral("Guest, from a link");
    else if (member->username()) sub = QStringLiteral("@") + *member->username();
    else sub = QStringLiteral("In the call");
    if (m_sub->text() != sub) m_sub->setText(sub);

    const QString now = structure();
    // The key is stored before build() runs, because build() chooses its rows by m_structure.
    if (now != m_structure || !m_controls) {
        m_structure = now;
        build();
    }
    // Runs after a possible build(), so new controls get their values at once. It is empty once
    // the member has left.
    if (m_update) m_update();
}

void PersonSheet::build()
{
    // build() can be reached from a signal set off by one of these very controls, so they are
    // deleted later, not here. Taking them out of the layout and hiding them keeps them from
    // showing beside the new ones until then.
    if (m_controls) {
        m_column->removeWidget(m_controls);
        m_controls->hide();
        m_controls->deleteLater();
    }
    m_rows.clear();
    // The old function holds plain pointers to the controls being removed, so it must not survive
    // them.
    m_update = nullptr;
    m_controls = new QWidget(m_content);
    auto* column = new QVBoxLayout(m_controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_column->insertWidget(1, m_controls);
    QPointer<PersonSheet> self(this);
    QPointer<VoiceSession> session = m_session;
    QPointer<Voice> voice = m_voice;
    const QString id = m_id;

    // Adds one switch row to the column and to m_rows, and returns the switch so that m_update can
    // set it later. The spoken label is separate because it can name the person: the row titled
    // "Mute for me" is spoken as "Mute Ana for me" for a member called Ana.
    auto switchRow = [&](const LucideIcon* icon, const QString& title, const QString& subtitle, const QString& spoken,
                         std::function<void(bool)> changed) {
        auto* toggle = new verrin::VerrinSwitch();
        toggle->setLabel(spoken);
        toggle->setOnChanged(std::move(changed));
        SettingRow::Options options;
        if (icon) options.icon = new AppIcon(*icon, 18, 2, true);
        options.title = title;
        if (!subtitle.isEmpty()) options.subtitle = new ClampedText(subtitle, 2);
        options.trailing = toggle;
        auto* row = new SettingRow(options, m_controls);
        column->addWidget(row);
        m_rows.append(row);
        return toggle;
    };

    // The key "left" enters neither branch, so the sheet keeps an empty container and no update
    // function.
    if (m_structure == QLatin1String("me")) {
        auto* mute = switchRow(nullptr, QStringLiteral("Mute"), QString(), QStringLiteral("Mute"), [session](bool on) {
            if (session) session->setMuted(on);
        });
        auto* deafen = switchRow(nullptr, QStringLiteral("Deafen"), QStringLiteral("Hear nobody, and say nothing."),
                                 QStringLiteral("Deafen"), [session](bool on) {
                                     if (session) session->setDeafened(on);
                                 });
        // The plain switch pointers are valid as long as this function is, since build() clears it
        // whenever it replaces the controls.
        m_update = [session, mute, deafen]() {
            if (!session) return;
            mute->setValue(session->muted());
            deafen->setValue(session->deafened());
        };
    } else if (m_structure != QLatin1String("left")) {
        auto* silence = switchRow(&icons::micOff, QStringLiteral("Mute for me"), QStringLiteral("Only you stop hearing them."),
                                  QStringLiteral("Mute ") + m_name + QStringLiteral(" for me"), [voice, id](bool on) {
                                      if (voice) voice->setSilenced(id, on);
                                  });
        auto* volumeLine = new QWidget();
        auto* volumeRow = new QHBoxLayout(volumeLine);
        volumeRow->addWidget(new AppIcon(icons::volume2, 18, 2, false, volumeLine));
        // The starting volume falls back to 1.0 when the controller is gone; otherwise m_update
        // sets the current value right after the build.
        auto* slider = new VolumeSlider(voice ? voice->volumeOf(id) : 1.0, 2.0, QStringLiteral("Volume for ") + m_name,
                                        [voice, id](double v) {
                                            if (voice) voice->setVolume(id, v);
                                        },
                                        volumeLine);
        volumeRow->addWidget(slider, 1);
        auto* percent = voice_look::line(QString(), QStringLiteral("sm"), QStringLiteral("semibold"), false, volumeLine);
        percent->setAlignment(Qt::AlignRight);
        // A fixed width keeps the slider from changing length as the number gains or loses a
        // digit.
        percent->setFixedWidth(44);
        volumeRow->addWidget(percent);
        auto* volumeBox = new SettingRowBox(volumeLine, m_controls);
        column->addWidget(volumeBox);
        m_rows.append(volumeBox);

        const std::optional<VoiceMember> member = session ? session->member(id) : std::nullopt;
        const std::optional<QString> username = member ? member->username() : std::nullopt;
        if (username) {
            std::optional<Buddy> buddy;
            if (m_buddies) {
                for (const Buddy& b : m_buddies->all()) {
                    if (b.username() == *username) {
                        buddy = b;
                        break;
                    }
                }
            }
            // A friend with state "yes" gets no row here. No buddy gives a row that can be tapped,
            // "asked" gives a disabled "Friend request sent", and another state gives the "Add"
            // title, disabled as well.
            if (!buddy || buddy->state() != QLatin1String("yes")) {
                SettingRow::Options options;
                options.icon = new AppIcon(icons::userPlus, 18, 2, true);
                options.title = buddy && buddy->state() == QLatin1String("asked")
                                    ? QStringLiteral("Friend request sent")
                                    : QStringLiteral("Add @") + *username + QStringLiteral(" as a friend");
                options.disabled = buddy.has_value();
                if (!buddy) {
                    const QString u = *username;
                    options.onTap = [self, u]() {
                        if (!self || !self->m_buddies) return;
                        // Everything is passed as a parameter so that it lives in the coroutine's
                        // frame. Closing the sheet doesn't stop the request, it only drops the
                        // toast. When Buddies announces the new state, sync() finds another key
                        // and replaces this row.
                        auto asking = [](QPointer<PersonSheet> self, QPointer<Buddies> buddies, QString u) -> QCoro::Task<> {
                            try {
                                auto task = buddies->add(u);
                                co_await std::move(task);
                                if (self) voiceToast(self, QStringLiteral("Asked @") + u);
                            } catch (const std::exception&) {
                                const QString text = errorText(std::current_exception());
                                if (self) voiceToast(self, text, true);
                            }
                        };
                        spawn(asking(self, self->m_buddies, u));
                    };
                }
                auto* row = new SettingRow(options, m_controls);
                column->addWidget(row);
                m_rows.append(row);
            }
        }
        SettingRow::Options copy;
        copy.icon = new AppIcon(icons::copy, 18, 2, true);
        copy.title = QStringLiteral("Copy name");
        // A member with a username is copied as "@ana", not by the name shown in the header;
        // others are copied by that name.
        const QString copied = username ? QStringLiteral("@") + *username : m_name;
        copy.onTap = [self, copied]() {
            // The clipboard doesn't depend on the sheet, so only the toast is guarded.
            QApplication::clipboard()->setText(copied);
            if (self) voiceToast(self, QStringLiteral("Copied"));
        };
        auto* copyRow = new SettingRow(copy, m_controls);
        column->addWidget(copyRow);
        m_rows.append(copyRow);

        m_update = [voice, id, silence, slider, percent]() {
            if (!voice) return;
            silence->setValue(voice->silenced(id));
            const double v = voice->volumeOf(id);
            slider->setValue(v);
            const QString text = VolumeSlider::percent(v);
            if (percent->text() != text) percent->setText(text);
        };
    }
    // Layouts leave hidden widgets out of their size, so the new container is shown before place()
    // measures the content.
    m_controls->show();
    place();
}

// Catches changes of the content's size that come without a resize of the sheet, such as a row
// added or removed. The event is passed on, so the content still handles it.
bool PersonSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_placing) place();
    return QWidget::eventFilter(watched, event);
}

void PersonSheet::mousePressEvent(QMouseEvent* event)
{
    // A press beside the card closes the sheet; the card takes its own.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        // pop() removes the topmost route, so the press counts only while this sheet is on top;
        // otherwise it would close whatever lies over it.
        if (Route* route = Route::of(this); route && route->isCurrent()) route->navigator()->pop();
    }
    // Accepting the press keeps it from travelling on to the parent widget.
    event->accept();
}

void PersonSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void PersonSheet::place()
{
    // Placing the card can itself cause layout requests and so lead back here; such nested calls
    // are dropped. The scope guard clears the flag on every way out, an exception included.
    if (m_placing) return;
    m_placing = true;
    const auto done = qScopeGuard([this] { m_placing = false; });
    m_placement.place(this, m_card, m_scroll, m_content);
}

}  // namespace velan
