/*
 * Shows the list of voice channels or, during a call, the people and pictures in it, and replaces
 * the whole page when the session changes. Voice's changed signal drives this: the list updates
 * its rows in place unless the channels themselves differ, and the call panel follows the session
 * and its media on its own. People are matched by id, so a person's line and tile survive updates.
 * User actions go back to Voice through coroutines, menus and sheets, which hold their widgets by
 * QPointer because a rebuild can delete those at any time.
 */
#include "voice/ui/voice_screen.h"

#include "components/pressable.h"
#include "components/screen_focus.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/nav_bar/nav_pill.h"
#include "shell/ui/ripple_avatar/ripple_avatar.h"
#include "tokens/view/theme.h"
#include "voice/ui/call_dock.h"
#include "voice/ui/channel_screens.h"
#include "voice/ui/person_sheet.h"
#include "voice/ui/voice_look.h"
#include "voice/voice.h"
#include "voice/voice_log.h"

#include "velan/clock.h"
#include "tokens/view/typography.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace velan {

namespace {

// What a channel's options button's focus ring reaches beyond its edges.
constexpr int kOptionsRingRoom = 5;

QColor screenColor(const verrin::Tokens& t, const verrin::TokenName& name)
{
    return verrin::qcolorOf(t.color(name));
}

// Paints its own rounded box. The look callback stores the fill and the radius, so painting needs
// no theme lookup.
class VoiceCallout : public QWidget {
public:
    VoiceCallout(const QString& text, QWidget* parent) : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        m_text = new ClampedText(text, 8, this);
        column->addWidget(m_text);
        onLook(this, [this, column](const verrin::Tokens& t) {
            const int pad = px(t.space(4));
            column->setContentsMargins(pad, pad, pad, pad);
            PageTextOptions options;
            options.color = t.color(token::ink2);
            m_text->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), options));
            m_fill = screenColor(t, token::paper2);
            m_radius = t.radius(QStringLiteral("lg"));
            // The fill and radius are plain members, so Qt doesn't know that the box has to be
            // painted again.
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    ClampedText* m_text;
    QColor m_fill;
    double m_radius = 12;
};

// The in-call body: the scrolling panel, and the dock floating above its bottom edge.
class VoiceCallBody : public QWidget {
public:
    using QWidget::QWidget;
    // Set after the body is built; until then, and once the dock is gone, place does nothing.
    QPointer<QWidget> dock;

    // The dock is in no layout, so that it can float over the scroller, and has to be placed by
    // hand. In a body of 800 by 600, a dock of 300 by 60 with a lift of 20 lands at x 250, y 520.
    void place()
    {
        if (!dock) return;
        const QSize size = dock->sizeHint();
        const auto tokens = verrin::VerrinTheme::maybeOf(this);
        const int lift = tokens ? px(NavPill::inset(*tokens)) : 0;
        dock->setGeometry((width() - size.width()) / 2, height() - size.height() - lift, size.width(), size.height());
        // Keeps the dock above the scroller, which is its sibling and covers the whole body.
        dock->raise();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    // The dock's size settles with its look.
    bool event(QEvent* event) override
    {
        // Qt sends this event to the parent when a child's size hint changes. No layout manages
        // the dock, so without this it would keep its old size and place.
        if (event->type() == QEvent::LayoutRequest) place();
        return QWidget::event(event);
    }
};

}  // namespace

// The way for other screens to get a callout, since its class is private to this code. The text is
// also the accessible name, as the box is a custom painted widget.
QWidget* voiceCallout(const QString& text, QWidget* parent)
{
    auto* callout = new VoiceCallout(text, parent);
    callout->setObjectName(QStringLiteral("callout"));
    callout->setAccessibleName(text);
    return callout;
}

// ---- stream view

StreamView::StreamView(QWidget* parent) : QWidget(parent)
{
    // Presses go through the picture to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A null feed clears the picture. The shared pointer keeps the feed alive for as long as it is
// shown here.
void StreamView::setStream(std::shared_ptr<VideoFeed> feed, bool mirror)
{
    m_mirror = mirror;
    // Runs on every panel update, mostly with the feed it already has; the frame connection then
    // stays and only the mirroring may differ.
    if (feed == m_feed) return update();
    // The old feed may live on elsewhere, so its frames must stop repainting this view.
    disconnect(m_frames);
    m_feed = std::move(feed);
    // update only schedules a paint, so several frames arriving before the next paint cost one
    // drawing.
    if (m_feed) m_frames = connect(m_feed.get(), &VideoFeed::frameChanged, this, qOverload<>(&QWidget::update));
    update();
}

// A feed can exist before its first frame; until then nothing is drawn and the tile's own
// background shows.
bool StreamView::ready() const
{
    return m_feed && m_feed->count() > 0 && !m_feed->frame().isNull();
}

void StreamView::paintEvent(QPaintEvent*)
{
    if (!ready()) return;
    const QImage& frame = m_feed->frame();
    QPainter p(this);
    // Covers the box: the picture is scaled to fill it and cropped.
    const double scale = std::max(width() / double(frame.width()), height() / double(frame.height()));
    // A frame of 1280 by 720 in a box of 240 by 180 gets the larger scale, 0.25, and is drawn 320
    // by 180; the target then starts at x -40, and 40 pixels are cut off at either side.
    const QSizeF drawn(frame.width() * scale, frame.height() * scale);
    QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
    // Moving the origin to the right edge and then flipping maps x to width - x. In the other
    // order the picture would land outside the box.
    if (m_mirror) {
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    p.drawImage(target, frame);
}

// ---- tile

VideoTile::VideoTile(QWidget* parent) : QWidget(parent)
{
    // Made before the bar, because later siblings are stacked on top and the name has to lie over
    // the picture.
    m_view = new StreamView(this);
    m_bar = new QWidget(this);
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, 4, 8, 6);
    row->setSpacing(4);
    // White in any look, since it lies over video and not over the page.
    m_name = voice_look::lineIn(QString(), QStringLiteral("sm"), QStringLiteral("semibold"), Qt::white, m_bar);
    m_mute = new AppIcon(icons::micOff, 14, 2, false, m_bar);
    m_mute->setColor(voice_look::red);
    m_mute->setLabel(QStringLiteral("Muted"));
    m_mute->hide();
    row->addWidget(m_name, 1);
    row->addWidget(m_mute);
    onLook(this, [this](const verrin::Tokens& t) {
        m_paper3 = screenColor(t, token::paper3);
        m_radius = t.radius(QStringLiteral("lg"));
        update();
    });
}

// Called again on every panel update, so the name and the mark are touched only when they differ.
void VideoTile::set(const QString& name, bool muted, std::shared_ptr<VideoFeed> feed, bool me)
{
    if (m_name->text() != name) m_name->setText(name);
    if (m_muted != muted) {
        m_muted = muted;
        m_mute->setVisible(muted);
    }
    // Your own picture is mirrored, as people expect from a mirror; the others are shown as they
    // come.
    m_view->setStream(std::move(feed), me);
}

QString VideoTile::name() const
{
    return m_name->text();
}

// The view fills the tile and the bar lies along its bottom edge at its own height, without a
// layout, since the two overlap.
void VideoTile::resizeEvent(QResizeEvent*)
{
    m_view->setGeometry(rect());
    const int h = m_bar->sizeHint().height();
    m_bar->setGeometry(0, height() - h, width(), h);
    // The view paints a plain rectangle, so a mask cuts it to the same rounded corners as the
    // tile's background.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    m_view->setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

// Visible while the feed has no frame yet.
void VideoTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_paper3);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

// ---- person line

PersonLine::PersonLine(Voice& voice, VoiceSession* session, QString id, QWidget* parent)
    : QWidget(parent), m_voice(&voice), m_session(session), m_id(std::move(id))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    m_avatar = new RippleAvatar(QString(), 0, voice.onPhone() ? 40 : 52, false, this);
    m_name = voice_look::line(QString(), QStringLiteral("md"), QStringLiteral("semibold"), false, this);
    m_guest = voice_look::line(QStringLiteral("  guest"), QStringLiteral("xs"), QStringLiteral("regular"), true, this);
    m_guest->hide();
    m_video = new AppIcon(icons::video, 16, 2, false, this);
    m_video->setLabel(QStringLiteral("Video on"));
    m_video->hide();
    m_mute = new AppIcon(icons::micOff, 16, 2, false, this);
    m_mute->setColor(voice_look::red);
    m_mute->setLabel(QStringLiteral("Muted"));
    m_mute->hide();
    row->addWidget(m_avatar);
    row->addSpacing(12);
    row->addWidget(m_name, 0);
    row->addWidget(m_guest, 0);
    row->addStretch(1);
    row->addWidget(m_video);
    row->addWidget(m_mute);
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Turns a held press into opening the person's sheet: started on press, stopped on release,
    // and it fires once if neither a release nor a context menu comes first.
    m_hold = new Timer(this);
    m_hold->setSingleShot(true);
    connect(m_hold, &Timer::timeout, this, &PersonLine::open);
}

// The avatar's name and the shown name may differ: your own line reads "You", while its avatar
// goes by the session's name.
void PersonLine::set(const QString& avatarName, const QString& name, bool guest, bool muted, bool video)
{
    m_avatar->setName(avatarName);
    m_avatar->setMuted(muted);
    if (m_name->text() != name) m_name->setText(name);
    m_guest->setVisible(guest);
    m_video->setVisible(video);
    m_mute->setVisible(muted);
    setAccessibleName(name);
}

// Kept apart from set so that a change of level touches the avatar alone.
void PersonLine::setLevel(double level)
{
    m_avatar->setLevel(level);
}

QString PersonLine::name() const
{
    return m_name->text();
}

bool PersonLine::hasVideoMark() const
{
    // isHidden tells what set asked for, even while the line itself is not on screen; isVisible
    // would then say no. The two methods below do the same.
    return !m_video->isHidden();
}

bool PersonLine::hasMuteMark() const
{
    return !m_mute->isHidden();
}

bool PersonLine::isGuest() const
{
    return !m_guest->isHidden();
}

void PersonLine::open()
{
    if (!m_voice) return;
    // "me" is the id CallPanel gives your own line.
    showPerson(this, *m_voice, m_session, m_id, m_id == QLatin1String("me") ? QStringLiteral("You") : name());
}

void PersonLine::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // A long press can bring a context menu event as well; with the timer still running the sheet
    // would open twice.
    m_hold->stop();
    open();
}

void PersonLine::mousePressEvent(QMouseEvent* event)
{
    // Other buttons don't start the hold; a right click arrives as a context menu event.
    if (event->button() == Qt::LeftButton) m_hold->start(longPressMs);
    QWidget::mousePressEvent(event);
}

void PersonLine::mouseReleaseEvent(QMouseEvent* event)
{
    // A release before the time is up makes it a plain click, which opens nothing here.
    m_hold->stop();
    QWidget::mouseReleaseEvent(event);
}

// ---- grid

VideoGrid::VideoGrid(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    onLook(this, [this](const verrin::Tokens& t) {
        m_gap = t.space(2);
        place();
    });
}

// One picture takes the whole width. From two on there is a column per 240 pixels, kept between 2
// and 4: a width of 300 gives 2, 800 gives 3 and 1200 gives 4.
int VideoGrid::columns(int videos, double width)
{
    if (videos <= 1) return 1;
    return std::clamp(int(std::floor(width / 240)), 2, 4);
}

// The grid shows the tiles but does not delete them; CallPanel makes and deletes them and passes
// the full list in order.
void VideoGrid::setTiles(const QList<VideoTile*>& tiles)
{
    const bool sizeChanged = tiles.size() != m_tiles.size();
    m_tiles = tiles;
    for (VideoTile* tile : std::as_const(m_tiles)) {
        if (tile->parentWidget() != this) tile->setParent(this);
        // A child added to a parent that is already on screen stays hidden until shown.
        tile->show();
    }
    setVisible(!m_tiles.isEmpty());
    // At a given width the height follows from the number of tiles alone, so swapping one for
    // another needs no new layout.
    if (sizeChanged) updateGeometry();
    place();
}

// Tiles are 4:3. Three of them at a width of 608 with a gap of 8 give 2 columns, tiles 300 wide, 2
// lines and a height of 2 * 225 + 8 = 458. place uses the same sums, and the two must stay in
// step.
int VideoGrid::heightForWidth(int width) const
{
    if (m_tiles.isEmpty()) return 0;
    const int cols = columns(int(m_tiles.size()), width);
    const double tileW = (width - m_gap * (cols - 1)) / cols;
    // Division rounded up, so a last line that isn't full still counts.
    const int lines = int((m_tiles.size() + cols - 1) / cols);
    return int(std::ceil(lines * tileW * 0.75 + (lines - 1) * m_gap));
}

QSize VideoGrid::sizeHint() const
{
    // Before the first layout the width may be tiny; 240 keeps the hint from being worked out from
    // almost nothing.
    const int w = std::max(width(), 240);
    return {w, heightForWidth(w)};
}

void VideoGrid::resizeEvent(QResizeEvent*)
{
    place();
}

void VideoGrid::place()
{
    if (m_tiles.isEmpty()) return;
    const double w = width();
    const int cols = columns(int(m_tiles.size()), w);
    const double tileW = (w - m_gap * (cols - 1)) / cols;
    const double tileH = tileW * 0.75;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int c = i % cols;
        const int l = i / cols;
        m_tiles[i]->setGeometry(QRectF(c * (tileW + m_gap), l * (tileH + m_gap), tileW, tileH).toRect());
    }
}

// ---- panel

CallPanel::CallPanel(Voice& voice, VoiceSession* session, QWidget* parent)
    : QWidget(parent), m_voice(&voice), m_session(session)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_grid = new VideoGrid(this);
    m_grid->hide();
    // A widget instead of layout spacing, so the gap can disappear together with the grid.
    m_gridGap = new QWidget(this);
    m_gridGap->hide();
    column->addWidget(m_grid);
    column->addWidget(m_gridGap);
    // A layout of its own, so lines can be taken out and added again in order without disturbing
    // the grid above or the stretch below.
    m_people = new QVBoxLayout();
    m_people->setSpacing(0);
    column->addLayout(m_people);
    column->addStretch(1);
    onLook(this, [this](const verrin::Tokens& t) { m_gridGap->setFixedHeight(px(t.space(3))); });
    if (session) connect(session, &VoiceSession::changed, this, &CallPanel::sync);
    // The media may appear or change while the panel is open, so every change of Voice checks it
    // again.
    connect(&voice, &Voice::changed, this, &CallPanel::follow);
    follow();
}

PersonLine* CallPanel::line(const QString& id) const
{
    for (PersonLine* l : m_lines) {
        if (l->id() == id) return l;
    }
    return nullptr;
}

// Moves the connections over to the media that levels come from now, then updates the panel in any
// case, since names or members may have changed too.
void CallPanel::follow()
{
    RtcMedia* media = m_voice ? voice_look::levelSource(*m_voice) : nullptr;
    // Connecting again to the same media would run the slots several times per signal.
    if (media != m_media) {
        // Drops all connections from the old media to this panel, so that it no longer drives the
        // lines.
        if (m_media) disconnect(m_media, nullptr, this, nullptr);
        m_media = media;
        if (media) {
            connect(media, &RtcMedia::levelsChanged, this, &CallPanel::levels);
            connect(media, &RtcMedia::remoteChanged, this, &CallPanel::sync);
            connect(media, &RtcMedia::cameraChanged, this, &CallPanel::sync);
        }
    }
    sync();
}

void CallPanel::levels()
{
    if (!m_voice) return;
    const QMap<QString, double> now = voice_look::levels(*m_voice);
    // Someone missing from the map gets 0, so an avatar falls quiet when its stream ends.
    for (PersonLine* l : std::as_const(m_lines)) l->setLevel(now.value(l->id(), 0.0));
}

// Works in two steps: first the wanted state as a list of entries, you at the front, then the
// existing lines and tiles matched to it by id. Keeping the widgets avoids flicker and keeps a
// press or a running picture intact.
void CallPanel::sync()
{
    if (!m_voice || !m_session) return;
    Voice& voice = *m_voice;
    VoiceSession& session = *m_session;
    // May be null; the people are then still listed, without pictures.
    RtcMedia* media = voice.media();
    struct Entry {
        QString id;
        QString avatar;
        QString name;
        bool guest = false;
        bool muted = false;
        std::shared_ptr<VideoFeed> video;
    };
    QList<Entry> entries;
    // Being deafened shows as muted on your own line. An empty session name falls back to "You"
    // for the avatar.
    entries.append({QStringLiteral("me"), session.name().isEmpty() ? QStringLiteral("You") : session.name(),
                    QStringLiteral("You"), false, session.muted() || session.deafened(),
                    media ? media->camera() : nullptr});
    const QMap<QString, RemoteStream> remote = media ? media->remote() : QMap<QString, RemoteStream>();
    for (const VoiceMember& m : session.members()) {
        const QString name = voice.nameOf(m.id());
        std::shared_ptr<VideoFeed> video;
        // A picture needs both the member's own word that video is on and a stream from them;
        // either one alone shows no tile.
        if (m.video() && remote.contains(m.id())) video = remote.value(m.id()).video;
        entries.append({m.id(), name, name, m.guest(), m.muted(), video});
    }

    // The lines: those gone go, new ones come, the rest stay as they are.
    QHash<QString, PersonLine*> kept;
    for (PersonLine* l : std::as_const(m_lines)) kept.insert(l->id(), l);
    QList<PersonLine*> ordered;
    for (const Entry& e : std::as_const(entries)) {
        // take removes the line from kept, so whatever is left there after the loop belongs to
        // people who have gone.
        PersonLine* l = kept.take(e.id);
        if (!l) l = new PersonLine(voice, &session, e.id, this);
        l->set(e.avatar, e.name, e.guest, e.muted, bool(e.video));
        ordered.append(l);
    }
    // New lines were made before these deletions, so none can sit at a freed address, and the
    // comparison with the old list below stays sound.
    for (PersonLine* gone : std::as_const(kept)) delete gone;
    // The layout is touched only when someone came, went or moved.
    if (ordered != m_lines) {
        // addWidget appends at the end, so all lines are taken out first and then added in the
        // wanted order.
        for (PersonLine* l : std::as_const(ordered)) m_people->removeWidget(l);
        for (PersonLine* l : std::as_const(ordered)) m_people->addWidget(l);
        m_lines = ordered;
    }

    // The same matching as for the lines, but only people with a picture have a tile.
    QHash<QString, VideoTile*> tiles;
    QList<VideoTile*> shown;
    for (const Entry& e : std::as_const(entries)) {
        if (!e.video) continue;
        VideoTile* tile = m_tiles.take(e.id);
        if (!tile) tile = new VideoTile(m_grid);
        tile->set(e.name + (e.guest ? QStringLiteral(" (guest)") : QString()), e.muted, e.video, e.id == QLatin1String("me"));
        tiles.insert(e.id, tile);
        shown.append(tile);
    }
    // What is left in m_tiles has no picture any more. The grid's own list still holds these
    // pointers, so setTiles must follow right away.
    for (VideoTile* gone : std::as_const(m_tiles)) delete gone;
    m_tiles = tiles;
    m_grid->setTiles(shown);
    m_gridGap->setVisible(!shown.isEmpty());
    // Lines made just now start at the present level instead of waiting for the next change.
    levels();
}

// ---- channel row

ChannelRow::ChannelRow(Voice& voice, VoiceChannel channel, QWidget* parent)
    : QWidget(parent), m_voice(&voice), m_channel(std::move(channel))
{
    // The options are filled in completely before the SettingRow is built from them; the subtitle
    // and the button are kept as members for later use.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    SettingRow::Options options;
    options.icon = new AppIcon(m_channel.group() ? icons::users : icons::headphones, 18, 2, true);
    options.title = m_channel.name();
    m_subtitle = new ClampedText(QString(), 1);
    options.subtitle = m_subtitle;
    // A group's channel gets no options button, and so no menu.
    if (!m_channel.group()) {
        QPointer<ChannelRow> self(this);
        // Read with its channel's name: every row has one, and a reader hears them out of their rows.
        auto* more = voiceIconTap(icons::ellipsis, QStringLiteral("Channel options, ") + m_channel.name(), [self]() {
            if (self) self->showOptions();
        });
        m_options = more;
        // Room for the button's focus ring, which the row's line would cut above and below.
        auto* room = new QWidget();
        auto* around = new QHBoxLayout(room);
        around->setContentsMargins(kOptionsRingRoom, kOptionsRingRoom, kOptionsRingRoom, kOptionsRingRoom);
        around->addWidget(more);
        options.trailing = room;
    }
    QPointer<ChannelRow> self(this);
    options.onTap = [self]() {
        if (self) self->join();
    };
    m_row = new SettingRow(options, this);
    column->addWidget(m_row);
    // The keyboard focus lies on the row's pressable, not on this widget, so its keys are seen
    // here only through a filter.
    m_row->pressable()->installEventFilter(this);
    PaneRow::mark(this);
    // Comes last, as it writes to the subtitle and the row made above.
    refresh();
}

// With two people inside, the subtitle lists their names and the value reads "Join · 2"; an empty
// channel reads "Nobody here" and "Join". Texts are set only when they differ, so an unrelated
// change of Voice doesn't disturb the row.
void ChannelRow::refresh()
{
    if (!m_voice) return;
    const QStringList people = m_voice->inChannel(m_channel);
    QStringList names;
    for (const QString& id : people) names << m_voice->nameOf(id);
    const QString sub = people.isEmpty() ? QStringLiteral("Nobody here") : names.join(QStringLiteral(", "));
    if (m_subtitle->text() != sub) m_subtitle->setText(sub);
    m_row->setValue(people.isEmpty() ? QStringLiteral("Join")
                                     : QStringLiteral("Join · ") + QString::number(people.size()));
    verrin::VerrinPressable* press = m_row->pressable();
    if (press->label() != spoken()) press->setLabel(spoken());
    if (press->accessibleDescription() != sub) press->setAccessibleDescription(sub);
}

// One sentence for screen readers, such as "Games, voice channel, 2 in it".
QString ChannelRow::spoken() const
{
    const qsizetype count = m_voice ? m_voice->inChannel(m_channel).size() : 0;
    return m_channel.name() + QStringLiteral(", voice channel, ")
           + (count > 0 ? QString::number(count) + QStringLiteral(" in it") : QStringLiteral("nobody in it"));
}

// Returning true uses the key up; anything not handled goes on to the base class and then to the
// pressable.
bool ChannelRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_row->pressable() || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Arrows on the number pad carry the keypad modifier, which would otherwise make them look
    // like a key combination.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (mods != Qt::NoModifier) break;
        step(key->key());
        return true;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // F10 counts only with Shift and nothing else, the Menu key only with no modifier.
        if (key->key() == Qt::Key_F10 ? mods != Qt::ShiftModifier : mods != Qt::NoModifier) break;
        if (!m_options) break;
        showOptions();
        return true;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// Moves the focus to another row of the list. The rows sit inside a section and a scroller, so the
// screen that knows their order is searched for among the parents.
void ChannelRow::step(int key)
{
    QWidget* up = parentWidget();
    while (up && !qobject_cast<VoiceScreen*>(up)) up = up->parentWidget();
    auto* screen = qobject_cast<VoiceScreen*>(up);
    if (!screen) return;
    const QList<ChannelRow*>& rows = screen->rows();
    const qsizetype at = rows.indexOf(this);
    // During a rebuild a row may still exist after the screen has dropped it from its list; it
    // then has no place to move from.
    if (at < 0 || rows.isEmpty()) return;
    QScrollArea* area = nullptr;
    for (QWidget* w = parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea*>(w);
    qsizetype next = at;
    switch (key) {
    case Qt::Key_Up: next = at - 1; break;
    case Qt::Key_Down: next = at + 1; break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = rows.size() - 1; break;
    default: {
        // A page: the farthest row within a viewport's height, at least the next one.
        const int page = area ? area->viewport()->height() : height();
        const int direction = key == Qt::Key_PageDown ? 1 : -1;
        // Positions are measured in the window, so rows can be compared whatever their direct
        // parents are.
        const int from = mapTo(window(), QPoint(0, 0)).y();
        next = at + direction;
        // With rows 60 high and a viewport of 300, Page Down from the first row goes on while the
        // distance is at most 300 and stops at the row with index 5.
        for (qsizetype i = next + direction; i >= 0 && i < rows.size(); i += direction) {
            if (std::abs(rows[i]->mapTo(window(), QPoint(0, 0)).y() - from) > page) break;
            next = i;
        }
        break;
    }
    }
    // Up on the first row gives -1 and Down on the last one goes past the end; both stay where
    // they are.
    next = std::clamp<qsizetype>(next, 0, rows.size() - 1);
    ChannelRow* target = rows[next];
    if (area) area->ensureWidgetVisible(target, 0, 0);
    // Tab as the reason marks this as a move by keyboard, unlike focus from a click.
    target->m_row->pressable()->setFocus(Qt::TabFocusReason);
}

QString ChannelRow::subtitle() const
{
    return m_subtitle->text();
}

QString ChannelRow::value() const
{
    return m_row->options().value;
}

void ChannelRow::join()
{
    if (!m_voice) return;
    QPointer<ChannelRow> self(this);
    // The row, Voice and channel are parameters, so the coroutine holds its own copies; the row
    // may well be gone when joining ends, because a call replaces the list page.
    auto joining = [](QPointer<ChannelRow> self, QPointer<Voice> voice, VoiceChannel channel) -> QCoro::Task<> {
        try {
            auto task = voice->join(channel);
            co_await std::move(task);
        } catch (const JoinFailed&) {
            // The controller told the user already.
        } catch (const std::exception&) {
            const QString text = errorText(std::current_exception());
            // A toast needs a living widget to appear over; without the row the failure goes to
            // the log.
            if (self) voiceToast(self, QStringLiteral("Couldn't join: ") + text, true);
            else voiceInfo(QStringLiteral("A join from a row that went failed"));
        }
    };
    spawn(joining(self, m_voice, m_channel));
}

// The entries hold copies of the channel and guarded pointers, since the list can be rebuilt while
// the menu is open.
void ChannelRow::showOptions()
{
    QPointer<ChannelRow> self(this);
    QPointer<Voice> voice = m_voice;
    const VoiceChannel channel = m_channel;
    QWidget* context = this;
    QList<Choice> choices;
    choices.append({QStringLiteral("Copy invite link"), &icons::link, [self, channel]() {
                        if (self) copyInvite(self, channel);
                    }});
    choices.append({QStringLiteral("Share with friends"), &icons::share2, [self, voice, channel]() {
                        if (self && voice) openShareChannel(self, *voice, channel);
                    }});
    choices.append({QStringLiteral("Remove channel"), &icons::trash,
                    [self, voice, channel]() {
                        // Removing needs Voice and the channel but not the row, so it goes ahead
                        // even if the row has been replaced meanwhile.
                        if (voice)
                            voicePressed(self, QStringLiteral("Couldn't remove the channel: "), voice->forget(channel));
                    },
                    true});
    showMenu(context, choices, m_channel.name());
}

// ---- screen

VoiceScreen::VoiceScreen(Voice& voice, QWidget* parent) : QWidget(parent), m_voice(&voice)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    connect(&voice, &Voice::changed, this, &VoiceScreen::refresh);
    refresh();
}

// Builds a new page the first time, on entering or leaving a call, and when one session follows
// another. Otherwise only the list is refreshed; CallPanel has its own connections.
void VoiceScreen::refresh()
{
    if (!m_voice) return;
    VoiceSession* session = m_voice->session();
    const bool inCall = session != nullptr;
    if (!m_page || inCall != m_inCall || session != m_shown) {
        m_inCall = inCall;
        m_shown = session;
        // deleteLater, because the change may come from a button inside this very page whose
        // handler is still running; hiding it takes it off the screen at once.
        if (m_page) {
            m_page->hide();
            m_page->deleteLater();
        }
        // All of these point into the old page, so they are cleared before the new one is built.
        // An empty m_listPart also makes fillList build from scratch.
        m_rows.clear();
        m_callout = nullptr;
        m_panel = nullptr;
        m_dock = nullptr;
        m_callBody = nullptr;
        m_listPart = nullptr;
        m_structure.clear();
        if (inCall) buildCall();
        else buildList();
        m_column->addWidget(m_page);
        return;
    }
    if (!inCall) fillList();
}

// A text that changes when a channel is added, removed, moved or renamed, or when its group mark
// differs. Who is inside is left out on purpose, since the rows can show that in place.
QString VoiceScreen::listStructure() const
{
    QStringList parts;
    for (const VoiceChannel& c : m_voice->channels()) parts << c.seed() + c.name() + (c.group() ? QStringLiteral("g") : QString());
    return parts.join(QLatin1Char('|'));
}

void VoiceScreen::buildList()
{
    auto* content = new QWidget();
    m_listColumn = new QVBoxLayout(content);
    // Pushes the list to the top; fillList inserts above it.
    m_listColumn->addStretch(1);
    onLook(content, [this](const verrin::Tokens& t) {
        const int side = px(t.space(4));
        m_listColumn->setContentsMargins(side, px(t.space(2)), side, px(t.space(6)));
    });
    QPointer<VoiceScreen> self(this);
    auto* add = voiceIconTap(icons::plus, QStringLiteral("New channel"), [self]() {
        if (self && self->m_voice) openNewChannel(self, *self->m_voice);
    });
    // Assigned before fillList runs, because that sets the tab order within m_page.
    m_page = new VelanPage({QStringLiteral("Voice"), nullptr, voice_look::scroll(content), true, {add}}, this);
    fillList();
}

// Keeps the rows, and with them the keyboard focus, while the channels are the same; otherwise it
// replaces the whole section.
void VoiceScreen::fillList()
{
    const QString structure = listStructure();
    if (m_listPart && structure == m_structure) {
        for (ChannelRow* row : std::as_const(m_rows)) row->refresh();
        return;
    }
    m_structure = structure;
    if (m_listPart) {
        // Taken out of the layout at once but deleted later, as the change may have started in one
        // of its rows.
        m_listColumn->removeWidget(m_listPart);
        m_listPart->hide();
        m_listPart->deleteLater();
    }
    // The rows go with the old section, and step reads this list, so it must not keep them.
    m_rows.clear();
    m_callout = nullptr;
    const QList<VoiceChannel> channels = m_voice->channels();
    if (channels.isEmpty()) {
        m_callout = voiceCallout(QStringLiteral("Every group of friends has a voice channel. Make one of your own "
                                                "with + and share it with friends you added by username."));
        m_listPart = m_callout;
    } else {
        QList<QWidget*> rows;
        for (const VoiceChannel& c : channels) {
            auto* row = new ChannelRow(*m_voice, c);
            m_rows.append(row);
            rows.append(row);
        }
        m_listPart = new PaneSection({QStringLiteral("Channels"), nullptr, nullptr, rows});
    }
    // Index 0 puts it above the stretch.
    m_listColumn->insertWidget(0, m_listPart);
    // The header's "New channel" was placed after the body, and the rows are made again after both.
    if (m_page) verrin::tabFirst(m_page, m_page->header());
}

void VoiceScreen::buildCall()
{
    VoiceSession* session = m_voice->session();
    const VoiceChannel channel = session->channel();
    QList<QWidget*> actions;
    // A group's channel offers no invite link here, just as its row has no options.
    if (!channel.group()) {
        QPointer<VoiceScreen> self(this);
        actions.append(voiceIconTap(icons::link, QStringLiteral("Copy invite link"), [self, channel]() {
            if (self) copyInvite(self, channel);
        }));
    }
    auto* body = new VoiceCallBody();
    m_callBody = body;
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    m_panel = new CallPanel(*m_voice, session, content);
    column->addWidget(m_panel);
    auto* room = new QWidget(content);
    // Empty space under the last person, so that the list can be scrolled clear of the dock
    // floating over it.
    room->setFixedHeight(120);
    column->addWidget(room);
    onLook(content, [column](const verrin::Tokens& t) {
        const int side = px(t.space(4));
        column->setContentsMargins(side, px(t.space(2)), side, 0);
    });
    auto* bodyColumn = new QVBoxLayout(m_callBody);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(voice_look::scroll(content));
    // A child of the body but not in bodyColumn, which would put it below the scroller instead of
    // over it.
    m_dock = new CallDock(*m_voice, session, body);
    // From here on the body's resize and layout events keep the dock in place.
    body->dock = m_dock;
    m_page = new VelanPage({channel.name(), nullptr, m_callBody, true, actions}, this);
    // The header is created after the body, so without this Tab would reach the call's controls
    // first.
    verrin::tabFirst(m_page, m_page->header());
}

}  // namespace velan
