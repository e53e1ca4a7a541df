/*
 * Builds the page on which a background is chosen, either for one conversation or for every chat,
 * along with the swatches and the wrapping row it uses. The choosing controls end in set(), which
 * writes the choice to the preferences; the preferences' change signal then runs refresh(), which
 * reads the choice back and updates the marks, the preview and the sync card. The stored
 * preference is therefore the truth, and the widgets merely mirror it. Picking a picture and
 * asking about the people run as coroutines that may outlast the page. When the page is destroyed,
 * a changed background may be sent to the conversation's people.
 */
#include "chat/settings/background_picker.h"

#include "chat/background_pictures.h"
#include "chat/chat_log.h"
#include "chat/settings/background_copies.h"
#include "chat/settings/settings_slot.h"
#include "chat/view/background_views.h"
#include "components/color_picker.h"
#include "components/switch.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "settings/kit/pane_body.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/toast.h"
#include "tokens/names.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include "velan/future.h"
#include "velan/log_line.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace velan {

namespace {

// Where the colour mixer starts when no colour is worn.
const QString kPickerPlainColour = QStringLiteral("#DCE8FB");

verrin::TextView* pickerText(const QString& text)
{
    return new verrin::TextView(text, {});
}

QColor pickerColour(const verrin::Color& color)
{
    return verrin::qcolorOf(color);
}

// A row that ends in a pick mark; pressing the mark or the row stores the row's choice.
SettingRow* pickerPickRow(const QString& title, verrin::TextView* subtitle, Pick** pick, const QString& markLabel,
                          std::function<void()> choose)
{
    *pick = new Pick(false, markLabel, choose);
    SettingRow::Options row;
    row.title = title;
    row.subtitle = subtitle;
    row.trailing = *pick;
    return new SettingRow(row);
}

}  // namespace

// ---- swatch

BackgroundSwatch::BackgroundSwatch(QColor top, QColor bottom, QString label, QString semantics,
                                   std::function<void()> onTap, QWidget* parent)
    : VerrinPressable(parent),
      m_top(std::move(top)),
      m_bottom(std::move(bottom)),
      m_caption(std::move(label)),
      m_semantics(semantics.isEmpty() ? m_caption : std::move(semantics)),
      m_shrink(1, [this] { update(); })
{
    setHaptic(verrin::HapticKind::light);
    setPressScale(std::nullopt);  // the swatch shrinks by its own measure
    setOnPress(std::move(onTap));
    relabel();
    // The press is shown by shrinking the whole face to 0.94 over 120 ms and growing it back; each
    // step of the animation asks for a repaint, and paintFace reads the current value. Without a
    // theme in reach the default curve serves.
    connect(this, &VerrinPressable::pressStateChanged, this, [this] {
        const auto tokens = verrin::componentTokens(this);
        m_shrink.animateTo(pressState().pressed ? 0.94 : 1.0,
                           {std::chrono::milliseconds(120), tokens ? verrin::curveOf(*tokens, verrin::Ease::out)
                                                                   : verrin::Curve{}});
    });
    onLook(this, [this](const verrin::Tokens& t) { restyle(t); });
}

void BackgroundSwatch::setColors(const QColor& top, const QColor& bottom)
{
    if (top == m_top && bottom == m_bottom) return;
    m_top = top;
    m_bottom = bottom;
    update();
}

void BackgroundSwatch::setSelected(bool selected)
{
    // refresh() sets every swatch on each change of the preferences, so the unchanged ones leave
    // here without a repaint.
    if (selected == m_selected) return;
    m_selected = selected;
    relabel();
    update();
}

void BackgroundSwatch::relabel()
{
    // The choice is otherwise visible by border and check mark alone, so it is also put into the
    // label, as in "Colour #DCE8FB, chosen".
    setLabel(m_selected ? m_semantics + QStringLiteral(", chosen") : m_semantics);
}

// Sizes, colours and font are worked out here once per theme, and sizeHint and paintFace only read
// them. The size can change with the theme, hence updateGeometry as well as a repaint.
void BackgroundSwatch::restyle(const verrin::Tokens& t)
{
    m_side = t.lenOf(QStringLiteral("3.25rem"));
    m_radius = t.lenOf(QStringLiteral("0.9rem"));
    m_gap = t.space(1);
    m_hue = pickerColour(settingsHue(t));
    m_rule = pickerColour(t.color(token::rule));
    m_ink = pickerColour(t.color(token::ink));
    m_ink2 = pickerColour(t.color(token::ink2));
    PageTextOptions text;
    m_font = verrin::fontOf(pageText(t, t.fontSize(QStringLiteral("xs")), text));
    // The height includes the gap above the caption; without a caption both vanish and the swatch
    // is a plain square.
    m_captionHeight = m_caption.isEmpty() ? 0 : QFontMetricsF(m_font).height() + m_gap;
    updateGeometry();
    update();
}

QSize BackgroundSwatch::sizeHint() const
{
    // Rounded up so that no fraction is cut off: a side of 52 with a caption height of 19.4 gives
    // 52 by 72.
    return {int(std::ceil(m_side)), int(std::ceil(m_side + m_captionHeight))};
}

void BackgroundSwatch::paintFace(QPainter& painter, const QRectF&, const verrin::PressState&)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = m_shrink.value();
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Moving the centre to the origin, scaling and moving back makes the face shrink towards its
    // middle and not towards the top left corner.
    painter.translate(centre);
    painter.scale(s, s);
    painter.translate(-centre);

    const double border = m_selected ? 2.5 : 1.0;
    // The pen draws half its width on either side of the line, so the square is inset by half the
    // border. With a side of 52 and the chosen border of 2.5 it runs from 1.25 to 50.75, and the
    // stroke's outer edge meets 0 and 52 exactly.
    const QRectF square(border / 2, border / 2, m_side - border, m_side - border);
    QLinearGradient fill(square.topLeft(), square.bottomLeft());
    fill.setColorAt(0, m_top);
    fill.setColorAt(1, m_bottom);
    QPainterPath shape;
    shape.addRoundedRect(square, m_radius, m_radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(m_selected ? m_hue : m_rule, border));
    painter.drawPath(shape);
    if (m_selected) {
        QStringList paths;
        for (const char* path : icons::check.paths) paths << QString::fromLatin1(path);
        const double icon = 18;
        // A nested save, so that the move to the icon's corner does not shift the caption drawn
        // after it.
        painter.save();
        painter.translate(square.center() - QPointF(icon / 2, icon / 2));
        DrawnIconPainter(paths, {}, m_hue, 2.6).paint(painter, QSizeF(icon, icon));
        painter.restore();
    }
    if (!m_caption.isEmpty()) {
        // The weight is set before measuring, so that a caption is shortened by the width it
        // really takes when chosen.
        QFont font = m_font;
        font.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(m_selected ? m_ink : m_ink2);
        const QRectF line(0, m_side + m_gap, width(), m_captionHeight - m_gap);
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetricsF(font).elidedText(m_caption, Qt::ElideRight, width()));
    }
    painter.restore();
}

// ---- wrapping row

SwatchWrap::SwatchWrap(QList<QWidget*> items, QWidget* parent) : QWidget(parent), m_items(std::move(items))
{
    // The row takes the items as its children, so they are deleted with it and placed in its
    // coordinates.
    for (QWidget* item : m_items) item->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth, and wrapped lines would get no
    // room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    onLook(this, [this](const verrin::Tokens& t) {
        m_gap = px(t.space(3));
        updateGeometry();
        arrange(width(), true);
    });
}

// Measures and places with the same walk, so the height promised to the layout matches where the
// items land. At a width of 240, with items 52 wide and a gap of 12, items start at 0, 64 and 128;
// the fourth would end at 244, so it opens a line at y 64. Five items give two lines and a height
// of 116.
int SwatchWrap::arrange(int width, bool place) const
{
    int x = 0;
    int y = 0;
    int line = 0;
    for (QWidget* item : m_items) {
        const QSize size = item->sizeHint();
        // An item that is first on its line stays there even when it is wider than the row, so no
        // empty line is put before it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += line + m_gap;
            line = 0;
        }
        if (place) item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_gap;
        line = std::max(line, size.height());
    }
    // The last line's height is added here without a gap, since gaps are added only when a line is
    // opened.
    return m_items.isEmpty() ? 0 : y + line;
}

int SwatchWrap::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize SwatchWrap::sizeHint() const
{
    // Before it is laid out the row may be very narrow, and the height worked out from that would
    // be far too tall; 240 is the least width it is measured at.
    const int w = std::max(width(), 240);
    return {w, heightForWidth(w)};
}

QSize SwatchWrap::minimumSizeHint() const
{
    // The row can narrow until one item fills a line, but no further, or the widest item would be
    // cut.
    int side = 0;
    for (QWidget* item : m_items) side = std::max(side, item->sizeHint().width());
    return {side, heightForWidth(std::max(width(), side))};
}

bool SwatchWrap::event(QEvent* event)
{
    // There is no QLayout here, so when an item's size hint changes, as it does with the theme, Qt
    // posts this event and the row has to measure and place again itself.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        arrange(width(), true);
    }
    return QWidget::event(event);
}

void SwatchWrap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

// ---- page

const QStringList& BackgroundPicker::fixedColors()
{
    // The order counts: swatch number i on the page is compared with entry i here in refresh().
    // The same text is both the swatch's colour and the value stored.
    static const QStringList colours{
        QStringLiteral("#DCE8FB"), QStringLiteral("#E4DCF7"), QStringLiteral("#F8DCE6"), QStringLiteral("#FBE6D4"),
        QStringLiteral("#F5EDCB"), QStringLiteral("#DDF0DC"), QStringLiteral("#D5EFF0"), QStringLiteral("#1B2433"),
        QStringLiteral("#231B36"), QStringLiteral("#331922"), QStringLiteral("#2E2314"), QStringLiteral("#12261F")};
    return colours;
}

BackgroundPicker::BackgroundPicker(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("background picker"));
    m_prefs = m_options.prefs;
    // The options may bring the preferences; otherwise they are looked up from the parent, which
    // is already in its place when this page is not yet.
    if (!m_prefs) {
        try {
            m_prefs = &AppState::of(parent ? parent : this);
        } catch (const std::exception& e) {
            // Outside the app's scope nothing can be kept; the page still shows.
            qCWarning(lcChat) << "The background page found no preferences:" << e.what();
            m_ownPrefs = new AppState(nullptr, this);
            m_prefs = m_ownPrefs;
        }
    }
    new verrin::VerrinScope(this, {{QStringLiteral("hue"), QStringLiteral("purple")}});

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    m_finder = new SettingsFinder(content);
    m_scope = new SettingsPaneScope(content, m_finder, false, std::nullopt);
    // The page stands first, so every part is made inside the theme it reads.
    m_page = new VelanPage({title(), nullptr, settingsScrollArea(content), true, {}, nullptr, nullptr}, this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_page);

    // 1. How it looks.
    m_preview = new BackgroundPreview();
    m_preview->setThread(m_options.thread);
    column->addWidget(m_preview);

    // Syncing what the conversation wears with its people, on the phone: its card changes
    // shape with whether a picture is worn.
    if (canSync()) {
        // The slot is made only when syncing is possible, so a null slot is how placeSync() knows
        // there is no card to keep. The card itself is first made by the refresh() at the end.
        m_syncSlot = settingsSlot();
        column->addWidget(m_syncSlot);
        QStringList addresses;
        for (const Person& person : std::as_const(m_options.people)) addresses << person.address();
        // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
        // into the coroutine's frame, while captures would be gone with the lambda once it is
        // suspended.
        auto asking = [](QPointer<BackgroundPicker> self, QStringList addresses) -> QCoro::Task<> {
            std::optional<bool> known;
            try {
                auto peers = Sms::instance().velanPeers(addresses);
                known = co_await std::move(peers);
            } catch (...) {
                logLine(lcChat(), QtInfoMsg,
                        QStringLiteral("whether the people run the app is not known: ")
                            + errorText(std::current_exception()));
            }
            // With no answer m_peers stays unset, which counts as not known to have the app.
            if (!self || !known) co_return;
            self->m_peers = known;
            // The answer changes both the caption and, where no choice is stored, the position of
            // the switch.
            self->refresh();
        };
        spawn(asking(QPointer<BackgroundPicker>(this), addresses));
    }

    // 2. Following every chat, or nothing at all.
    const bool thread = m_options.thread.has_value();
    // A conversation can give up its own background or choose to have none, and these differ:
    // "Same as every chat" passes set() no background, while "None" passes an explicit plain one.
    // The every-chat page has nothing to follow, so it lacks the first row.
    QList<QWidget*> rows;
    if (thread) {
        m_sameLine = pickerText(QString());
        m_sameRow = pickerPickRow(QStringLiteral("Same as every chat"), m_sameLine, &m_samePick,
                                  QStringLiteral("Use every chat's background"), [this] { set(std::nullopt); });
        rows << m_sameRow;
    }
    m_noneRow = pickerPickRow(QStringLiteral("None"), pickerText(QStringLiteral("The plain page.")), &m_nonePick,
                              QStringLiteral("No background"), [this] { set(ChatBackground()); });
    rows << m_noneRow;
    if (phone()) {
        // No phone palette ever reaches this program, so the row stays off with its note.
        m_wallpaperRow = pickerPickRow(
            QStringLiteral("Match my wallpaper"),
            pickerText(QStringLiteral("The colours Android takes from this phone's wallpaper, which the phone's own apps "
                                      "wear too. It changes when the wallpaper does.")),
            &m_wallpaperPick, QStringLiteral("Match my wallpaper"),
            [this] { set(ChatBackground(QString(ChatBackground::wallpaper), QString())); });
        m_wallpaperRow->setNote(QStringLiteral("Needs Android 12 or later."));
        m_wallpaperPick->setDisabled(true);
        rows << m_wallpaperRow;
    }
    const QString choiceCaption =
        thread ? QStringLiteral("For this conversation alone. Every other conversation keeps what it wears.")
               : QStringLiteral("What a conversation wears until it has a background of its own. Each conversation's "
                                "own is in its settings: the cog at its top.");
    m_choices = new PaneSection({std::nullopt, pickerText(choiceCaption), nullptr, rows});
    column->addWidget(m_choices);

    // 3. Washes.
    QList<QWidget*> washes;
    for (const ChatPreset& preset : chatPresets()) {
        // The id is copied for the tap handler, so that it does not hold a reference to the loop's
        // preset.
        const QString id = preset.id;
        auto* square = new BackgroundSwatch(preset.lightTop, preset.lightBottom, preset.label, QString(), [this, id] {
            set(ChatBackground(QString(ChatBackground::preset), id));
        });
        m_washes << square;
        washes << square;
    }
    column->addWidget(new PaneSection({QStringLiteral("Washes"), nullptr, nullptr,
                                       {new SettingRowBox(new SwatchWrap(washes))}}));
    // The swatches above are made with the light colours; this puts in the pair that fits the
    // theme, and does so again when the theme changes.
    onLook(content, [this](const verrin::Tokens& t) { restyleWashes(t); });

    // 4. A colour of one's own.
    QList<QWidget*> colours;
    for (const QString& text : fixedColors()) {
        // These have no caption to show, so the label is given apart from it, as in "Colour
        // #DCE8FB".
        auto* square = new BackgroundSwatch(QColor(text), QColor(text), QString(), QStringLiteral("Colour ") + text,
                                            [this, text] { set(ChatBackground(QString(ChatBackground::color), text)); });
        m_colors << square;
        colours << square;
    }
    m_mixSwitch = new verrin::VerrinSwitch();
    m_mixSwitch->setLabel(QStringLiteral("Mix a colour"));
    m_mixSwitch->setOnChanged([this](bool on) { setMixing(on); });
    SettingRow::Options mix;
    mix.icon = new AppIcon(icons::palette, 18, 2, true);
    mix.title = QStringLiteral("Mix a colour");
    mix.trailing = m_mixSwitch;
    m_mixRow = new SettingRow(mix);
    // The colour picker is a row of its own only while mixing: the section is made
    // again with or without it.
    auto* colourSlot = new QWidget();
    auto* colourColumn = new QVBoxLayout(colourSlot);
    colourColumn->setContentsMargins(0, 0, 0, 0);
    // The slot stays in the column while the section inside it is replaced, so the card keeps its
    // place among the others.
    column->addWidget(colourSlot);
    auto* colourWrap = new SwatchWrap(colours);
    auto* colourBox = new SettingRowBox(colourWrap);
    // The squares must be the first row, because setMixing() takes them back as row 0.
    m_colorSection = new PaneSection({QStringLiteral("A colour"), nullptr, nullptr, {colourBox, m_mixRow}});
    colourColumn->addWidget(m_colorSection);

    // 5. A picture of one's own.
    SettingRow::Options picture;
    picture.icon = new AppIcon(icons::imagePlus, 18, 2, true);
    picture.title = QStringLiteral("Choose a picture");
    picture.subtitle = pickerText(phone() ? QStringLiteral("From your photos.")
                                          : QStringLiteral("From a file on this computer."));
    picture.onTap = [this] { pickPicture(); };
    m_pictureRow = new SettingRow(picture);
    const QString pictureCaption =
        phone() ? QStringLiteral("A copy is kept by the app on this phone. It is drawn under a light veil so messages "
                                 "stay readable.")
                : QStringLiteral("A copy is kept by the app on this computer. It is drawn under a light veil so "
                                 "messages stay readable.");
    column->addWidget(new PaneSection({QStringLiteral("A picture"), pickerText(pictureCaption), nullptr, {m_pictureRow}}));

    // 6. Backgrounds others sync (every chat only).
    if (!thread) {
        // The flag holds for all conversations at once, so its switch stands only on the
        // every-chat page.
        m_acceptSwitch = new verrin::VerrinSwitch();
        m_acceptSwitch->setLabel(QStringLiteral("Wear backgrounds shared with you"));
        m_acceptSwitch->setOnChanged([this](bool on) {
            if (m_prefs) m_prefs->setFlag(QStringLiteral("bg_accept"), on);
        });
        SettingRow::Options accept;
        accept.icon = new AppIcon(icons::refreshCw, 18, 2, true);
        accept.title = QStringLiteral("Wear backgrounds shared with you");
        accept.trailing = m_acceptSwitch;
        m_acceptRow = new SettingRow(accept);
        column->addWidget(new PaneSection(
            {QStringLiteral("Shared backgrounds"),
             pickerText(QStringLiteral("Someone with Velan Zududaviv can sync a conversation's background with you, and "
                                       "you with them, from the conversation's header. It travels as a text in the "
                                       "conversation. Off, theirs is not worn here.")),
             nullptr,
             {m_acceptRow}}));
    }

    column->addStretch(1);
    onLook(content, [column](const verrin::Tokens& t) {
        const int side = px(t.space(4));
        column->setContentsMargins(side, px(t.space(2)), side, px(t.space(8)));
        column->setSpacing(px(t.space(4)));
    });
    if (m_prefs) connect(m_prefs, &AppState::changed, this, [this] { refresh(); });
    // Fills in every mark and text for the first time. It must come after the parts are made,
    // since refresh() uses the preview, the pick marks and the picture row without testing them
    // for null.
    refresh();
}

BackgroundPicker::~BackgroundPicker()
{
    // Done in the destructor's body, while the members it reads are still there.
    shareOnLeaving();
}

void BackgroundPicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Looked up on showing, when the page stands in its window and can find the toasts above it.
    // The controller is kept from then on, because shareOnLeaving() needs it when the page itself
    // can no longer be asked.
    if (m_toasts.provider()) return;
    try {
        m_toasts = verrin::VerrinToast::of(this);
    } catch (const std::logic_error& e) {
        qCInfo(lcChat) << "The background page has no toasts above it:" << e.what();
    }
}

bool BackgroundPicker::canSync() const
{
    // The check for people also lets placeSync() take the first of them without testing again.
    return m_options.thread && !m_options.people.isEmpty() && phone();
}

QString BackgroundPicker::them() const
{
    if (m_options.people.size() >= 2) return QStringLiteral("everyone here");
    return m_options.people.isEmpty() ? QString() : m_options.people.first().label();
}

QString BackgroundPicker::syncKey() const
{
    // Conversation 7 gives "chat_bg_sync_7". The -1 merely fills in for an absent conversation;
    // syncOn() asks canSync() first and so never gets that far without one.
    return QStringLiteral("chat_bg_sync_") + QString::number(m_options.thread.value_or(-1));
}

bool BackgroundPicker::syncOn() const
{
    // Until the switch is first used, its position follows what is known of the people: on when
    // they are known to run the app, off otherwise. A stored choice then wins over that.
    return canSync() && m_prefs && m_prefs->flag(syncKey(), m_peers.value_or(false));
}

void BackgroundPicker::placeSync()
{
    if (!m_syncSlot) return;
    // Shape 1 has the extra line about picture messages, shape 0 does not. The card is made again
    // only when the shape changes; otherwise the caption and the switch are just updated, so a
    // switch being pressed is not replaced by its own refresh.
    const int shape = shown().kind() == ChatBackground::image ? 1 : 0;
    if (shape != m_syncShape) {
        m_syncShape = shape;
        m_syncSwitch = new verrin::VerrinSwitch();
        m_syncSwitch->setLabel(QStringLiteral("Sync with ") + them());
        m_syncSwitch->setOnChanged([this](bool on) {
            if (!m_prefs) return;
            m_prefs->setFlag(syncKey(), on);
            // Switching on counts as a change, so the background already worn is sent on leaving
            // even if nothing else was touched. Switching off gives nothing to send.
            if (on) m_changed = true;
        });
        SettingRow::Options row;
        row.icon = new AppIcon(icons::refreshCw, 18, 2, true);
        row.title = QStringLiteral("Sync with ") + them();
        if (shape == 1)
            row.subtitle = pickerText(QStringLiteral("A picture goes as a picture message, at the size your carrier "
                                                     "allows."));
        row.trailing = m_syncSwitch;
        m_syncRow = new SettingRow(row);
        m_syncCaption = pickerText(QString());
        m_syncSection = new PaneSection({std::nullopt, m_syncCaption, nullptr, {m_syncRow}});
        fillSettingsSlot(m_syncSlot, m_syncSection);
    }
    QString caption;
    if (m_peers.value_or(false)) {
        caption = QStringLiteral("When you leave this page, what this conversation wears is sent to ") + them()
                  + QStringLiteral(" as a text, and their Velan Zududaviv wears it too. What they choose comes back "
                                   "the same way.");
    } else {
        caption = (m_options.people.size() >= 2 ? QStringLiteral("Not everyone here is")
                                                : m_options.people.first().label() + QStringLiteral(" isn't"))
                  + QStringLiteral(" known to have Velan Zududaviv yet. It is known once a key or a background has "
                                   "come from them. To anyone without the app, the background arrives as a text of "
                                   "letters.");
    }
    m_syncCaption->setText(caption);
    // Set from the preferences on each pass, so a late answer about the people moves the switch
    // too.
    m_syncSwitch->setValue(syncOn());
}

void BackgroundPicker::shareOnLeaving()
{
    // Nothing is sent unless something was changed on this page and syncing is on at the moment of
    // leaving. Reading the switch here and not earlier lets the user change it last.
    if (!canSync() || !m_changed || !syncOn() || !m_prefs) return;
    const qint64 thread = *m_options.thread;
    const std::optional<ChatBackground> form = ChatBackground::of(*m_prefs, thread).shareable();
    // A background that has no shareable form is not sent, and no toast tells of it.
    if (!form) return;
    const QString raw = form->raw();
    // Skips a background equal to the one recorded as last synced, so trying several and returning
    // to the first sends no needless text.
    if (raw == m_prefs->choice(QStringLiteral("chat_bg_synced_") + QString::number(thread), QString())) return;
    QStringList addresses;
    for (const Person& person : std::as_const(m_options.people)) addresses << person.address();
    // The page is gone by the answer: the toast goes through the controller it kept.
    auto sharing = [](verrin::VerrinToastController toasts, QStringList addresses, qint64 thread, QString raw,
                      QString them) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            auto sent = Sms::instance().shareBackground(addresses, thread, raw);
            co_await std::move(sent);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (failure)
            toast(toasts, QStringLiteral("Couldn't send the background: ") + *failure, verrin::VerrinToastTone::danger);
        else
            toast(toasts, QStringLiteral("Background sent to ") + them);
    };
    spawn(sharing(m_toasts, addresses, thread, raw, them()));
}

bool BackgroundPicker::phone() const
{
    // The options can answer in place of the real check, and the whole page asks through here, so
    // its wording and its way of handling pictures agree.
    return m_options.onPhone ? m_options.onPhone() : Sms::onPhone();
}

QString BackgroundPicker::title() const
{
    if (!m_options.thread) return QStringLiteral("Chat background");
    if (!m_options.other) return QStringLiteral("Background");
    return QStringLiteral("Background with ") + *m_options.other;
}

QString BackgroundPicker::key() const
{
    // The preference under which this page's choice is stored, one per conversation and one shared
    // by the chats without their own.
    return m_options.thread ? ChatBackground::threadKey(*m_options.thread) : QStringLiteral("chat_bg");
}

QString BackgroundPicker::fileStem() const
{
    // Copies are named by this stem, "t12" for conversation 12 and "all" for every chat. As the
    // stems differ, dropping one page's old copy cannot hit another's.
    return m_options.thread ? QStringLiteral("t") + QString::number(*m_options.thread) : QStringLiteral("all");
}

ChatBackground BackgroundPicker::every() const
{
    return m_prefs ? ChatBackground::everyChat(*m_prefs) : ChatBackground();
}

std::optional<ChatBackground> BackgroundPicker::current() const
{
    // None means that the conversation follows every chat. The every-chat page has nothing to
    // follow, so there a value is always given.
    if (!m_options.thread) return every();
    if (!m_prefs) return std::nullopt;
    return ChatBackground::own(*m_prefs, *m_options.thread);
}

ChatBackground BackgroundPicker::shown() const
{
    // What is really seen: the conversation's own background, or else the shared one. The preview
    // uses this, while the marks use current().
    return current().value_or(every());
}

void BackgroundPicker::set(const std::optional<ChatBackground>& background)
{
    if (!m_prefs) return;
    // Read before it is overwritten, since the old value is needed below to find the picture no
    // longer worn.
    const ChatBackground previous = ChatBackground::parse(m_prefs->choice(key(), QString()));
    // An empty text stands for no choice of one's own.
    m_prefs->set(key(), background ? background->raw() : QString());
    // Set even when the same choice is pressed again; the comparison in shareOnLeaving() is what
    // keeps that from being sent.
    m_changed = true;
    const bool stillPicture = background && background->kind() == ChatBackground::image;
    // Goes on only when a picture was worn and is now gone. From copy A to a colour or to copy B,
    // A is dropped; from A to A nothing is, or the picture in use would be deleted.
    if (previous.kind() != ChatBackground::image || (stillPicture && background->value() == previous.value())) return;
    if (phone()) {
        // The phone keeps one stored copy per key; it goes once no picture is worn.
        if (!stillPicture) spawn(Sms::instance().deleteBackground(fileStem()));
        return;
    }
    // A copy this page made and nothing wears any more.
    dropBackgroundCopy(previous.value(), fileStem(), BackgroundPictures::instance().folder());
}

void BackgroundPicker::setMixing(bool mixing)
{
    if (mixing == m_mixing) return;
    // Recorded before the switch is set, so a call that comes back with the same value ends at the
    // test above.
    m_mixing = mixing;
    m_mixSwitch->setValue(mixing);
    // Only the colour card changes shape: it is made again with or without the picker.
    QWidget* slot = m_colorSection->parentWidget();
    QList<QWidget*> rows = m_colorSection->rows();
    QWidget* squares = rows.value(0);
    // The squares and the switch's row are taken out before the section is deleted, since Qt
    // deletes children with their parent. The switch whose handler is running sits in that row.
    // The picker is left inside and goes with the section, so its pointer is cleared.
    squares->setParent(nullptr);
    m_mixRow->setParent(nullptr);
    delete m_colorSection;
    m_picker = nullptr;
    QList<QWidget*> kept{squares, m_mixRow};
    if (mixing) {
        const std::optional<ChatBackground> now = current();
        verrin::VerrinColorPickerOptions options;
        // Starts from the colour this page has stored. A conversation that only follows every chat
        // has none of its own and starts from the plain one.
        options.value = now && now->kind() == ChatBackground::color ? now->value() : kPickerPlainColour;
        options.size = verrin::VerrinColorPickerSize::md;
        // Each change is stored at once. The refresh() that follows leaves this section alone, so
        // the picker is not replaced while it is being used.
        options.onChanged = [this](const QString& text) { set(ChatBackground(QString(ChatBackground::color), text)); };
        m_picker = new verrin::VerrinColorPicker(options);
        kept << new SettingRowBox(m_picker);
    }
    m_colorSection = new PaneSection({QStringLiteral("A colour"), nullptr, nullptr, kept});
    slot->layout()->addWidget(m_colorSection);
}

void BackgroundPicker::pickPicture()
{
    // One pick at a time: a second press is ignored until the first has ended, whether by a
    // picture, a cancelled dialog or a failure.
    if (m_busy) return;
    m_busy = true;
    QPointer<BackgroundPicker> self(this);
    // The kind of device and the stem are passed in as values, so the coroutine need not ask a
    // page that may have closed meanwhile.
    auto picking = [](QPointer<BackgroundPicker> self, bool phone, QString stem) -> QCoro::Task<> {
        std::optional<ChatBackground> chosen;
        std::optional<QString> failure;
        bool unreadable = false;
        try {
            if (phone) {
                auto asking = Sms::instance().pickImages();
                const QStringList picked = co_await std::move(asking);
                // An empty list means the user backed out; nothing is chosen and no message is
                // shown.
                if (!picked.isEmpty()) {
                    auto importing = Sms::instance().importBackground(picked.first(), stem);
                    const std::optional<QString> stored = co_await std::move(importing);
                    // On the phone an import without a result means that the picture could not be
                    // read, the same outcome as UnreadablePicture on the computer.
                    if (stored) chosen = ChatBackground(QString(ChatBackground::image), *stored);
                    else unreadable = true;
                }
            } else {
                auto asking = pickBackgroundPicture();
                const std::optional<QString> picked = co_await std::move(asking);
                // If the page was closed while the dialog stood open, no copy is made, as there is
                // nobody left to wear it.
                if (picked && self) {
                    auto copying = copyBackgroundPictureAside(*picked, stem, BackgroundPictures::instance().folder());
                    const QString copy = co_await std::move(copying);
                    chosen = ChatBackground(QString(ChatBackground::image), copy);
                }
            }
        } catch (const UnreadablePicture&) {
            // Caught ahead of the general handler, so it gets its own sentence and not the one
            // that starts "Couldn't use that picture".
            unreadable = true;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // Checked after the last wait and before the page is touched; from here on nothing is
        // awaited, so it stays valid.
        if (!self) co_return;
        self->m_busy = false;
        if (chosen) self->set(chosen);
        if (unreadable) self->toastFailure(QStringLiteral("That picture couldn't be read."));
        if (failure) self->toastFailure(QStringLiteral("Couldn't use that picture: ") + *failure);
    };
    spawn(picking(self, phone(), fileStem()));
}

void BackgroundPicker::toastFailure(const QString& text)
{
    // Finding the toasts may throw when the page has none above it. The failure is then logged, so
    // that an exception does not escape from the end of the pick.
    try {
        toast(this, text, verrin::VerrinToastTone::danger);
    } catch (const std::exception& e) {
        qCWarning(lcChat) << "A background failure could not be shown:" << e.what();
    }
}

void BackgroundPicker::restyleWashes(const verrin::Tokens& tokens)
{
    const bool dark = tokens.isDark();
    const QList<ChatPreset>& presets = chatPresets();
    // Swatch and preset are paired by position, as the constructor made them in the presets'
    // order. Both lengths bound the loop, here and in refresh().
    for (int i = 0; i < m_washes.size() && i < presets.size(); ++i) {
        const ChatPreset& p = presets[i];
        m_washes[i]->setColors(dark ? p.darkTop : p.lightTop, dark ? p.darkBottom : p.lightBottom);
    }
}

// Brings the whole page in line with the preferences. It stores nothing and can run at any time
// after the constructor has made the parts.
void BackgroundPicker::refresh()
{
    const std::optional<ChatBackground> now = current();
    // False for every choice when the conversation has none of its own. Only "Same as every chat"
    // is then marked, although the preview shows the background it follows.
    const auto chosen = [&now](const ChatBackground& c) { return now && *now == c; };
    m_preview->setBackground(shown());
    if (m_sameRow) {
        m_samePick->setSelected(!now);
        // Names what every chat wears now, so the row tells what following would give.
        m_sameLine->setText(every().label());
    }
    m_nonePick->setSelected(chosen(ChatBackground()));
    if (m_wallpaperPick) m_wallpaperPick->setSelected(chosen(ChatBackground(QString(ChatBackground::wallpaper), {})));
    const QList<ChatPreset>& presets = chatPresets();
    for (int i = 0; i < m_washes.size() && i < presets.size(); ++i)
        m_washes[i]->setSelected(chosen(ChatBackground(QString(ChatBackground::preset), presets[i].id)));
    for (int i = 0; i < m_colors.size(); ++i)
        m_colors[i]->setSelected(chosen(ChatBackground(QString(ChatBackground::color), fixedColors()[i])));
    // Goes by the page's own choice: a conversation that only follows a shared picture still
    // offers "Choose a picture".
    m_pictureRow->setTitle(now && now->kind() == ChatBackground::image ? QStringLiteral("Choose another picture")
                                                                       : QStringLiteral("Choose a picture"));
    if (m_acceptSwitch) m_acceptSwitch->setValue(m_prefs && m_prefs->flag(QStringLiteral("bg_accept")));
    placeSync();
    // Sent last, so that a listener finds every part already up to date.
    Q_EMIT refreshed();
}

}  // namespace velan
