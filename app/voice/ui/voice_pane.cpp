/*
 * Builds the rows of the voice settings once, in the pane's constructor, and from then on rewrites
 * their values in place. A change by the user is written to AppState and then announced to Voice,
 * while AppState's changed signal leads back to sync, which fills the rows from the stored
 * settings. Device names and the host's noise modes come later: readDevices waits for them without
 * blocking and then calls sync again. Rows and switches are found by their title text, so the
 * titles serve as keys between the constructor and sync. The pickers open a sheet whose entries
 * may be tapped after the pane is gone, so they hold it through a QPointer.
 */
#include "voice/ui/voice_pane.h"

#include "components/switch.h"
#include "core/app_state.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/scope.h"
#include "voice/ui/call_dock.h"
#include "voice/ui/voice_look.h"
#include "voice/ui/voice_screen.h"
#include "voice/voice.h"
#include "tokens/view/theme.h"
#include "voice/voice_fx.h"
#include "voice/voice_log.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velan {

namespace {

// Goes before the current entry of a sheet; the other entries get no padding in its place.
const QString voicePaneCheck = QStringLiteral("✓  ");

// With current true, "128 kb/s" becomes "✓  128 kb/s"; with false the text comes back unchanged.
QString paneChecked(bool current, const QString& text)
{
    return (current ? voicePaneCheck : QString()) + text;
}

// Text for the quality sheet, in Mb/s; no sending rate is set from it. 480 has no case of its own
// and takes the default 1.5, as would a height outside the list.
QString paneVideoRate(int height)
{
    switch (height) {
    case 2160: return QStringLiteral("25");
    case 1080: return QStringLiteral("12");
    case 720: return QStringLiteral("4");
    default: return QStringLiteral("1.5");
    }
}

}  // namespace

// ---- level line

VoiceLevelLine::VoiceLevelLine(const LucideIcon& icon, const QString& label, std::function<void(int)> onChanged,
                               QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new AppIcon(icon, 18, 2, true, this));
    auto* name = voice_look::line(label, QStringLiteral("md"), QStringLiteral("medium"), false, this);
    // A fixed width makes the sliders of the two volume lines start at the same place, whatever
    // their labels.
    name->setFixedWidth(110);
    row->addWidget(name);
    // The slider works in fractions, where 1.0 is 100 percent, and the owner gets whole percents.
    // Rounding matters: 0.29 * 100 is a hair under 29 in floating point, and a plain cast would
    // give 28.
    m_slider = new VolumeSlider(1.0, 2.0, label, [onChanged](double v) { onChanged(int(std::lround(v * 100))); }, this);
    row->addWidget(m_slider, 1);
    m_percent = new ClampedText(QString(), 1, this);
    m_percent->setAlignment(Qt::AlignRight);
    // Fixed so that the slider keeps its length while the text grows from "5%" to "200%".
    m_percent->setFixedWidth(52);
    row->addWidget(m_percent);
    // The percent's style depends on the look and on the value, so restyle runs from here and from
    // setValue.
    onLook(this, [this](const verrin::Tokens&) { restyle(); });
}

// Dragging does not change m_value by itself: the callback hands the percent to the owner, and the
// shown number changes when the owner calls this.
void VoiceLevelLine::setValue(int percent)
{
    // m_value starts at -1, outside the percent range, so the first value gets through even when
    // it is 0.
    if (percent == m_value) return;
    m_value = percent;
    m_slider->setValue(percent / 100.0);
    m_percent->setText(QString::number(percent) + QLatin1Char('%'));
    // Exactly 100 is the plain level; boosting starts at 101.
    m_boosted = percent > 100;
    restyle();
}

void VoiceLevelLine::restyle()
{
    const auto tokens = verrin::VerrinTheme::maybeOf(this);
    // Without a theme above there are no sizes or inks to take, so the text keeps its style until
    // a later call finds one.
    if (!tokens) return;
    PageTextOptions options;
    if (m_boosted) {
        const QColor c = voice_look::boosted;
        // The boosted colour is a fixed QColor, while the text options take the tokens' colour
        // type, so its channels are passed as fractions from 0 to 1 with full opacity.
        options.color = verrin::Color{c.redF(), c.greenF(), c.blueF(), 1};
        options.weight = QStringLiteral("bold");
    } else {
        options.color = tokens->color(token::ink3);
    }
    m_percent->setStyle(pageText(*tokens, tokens->fontSize(QStringLiteral("sm")), options));
}

// ---- pane

VoicePane::VoicePane(Voice& voice, AppState& state, VoiceFx* fx, QWidget* parent)
    : QWidget(parent), m_voice(&voice), m_state(&state), m_fx(fx ? fx : &VoiceFx::shared())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    onLook(this, [column](const verrin::Tokens& t) { column->setSpacing(px(t.space(4))); });

    // addRow puts a row in this list for its section and also in m_rows, where sync finds it by
    // title. The values stay blank here, because sync fills them.
    QList<QWidget*> devices;
    addRow(devices, icons::mic, QStringLiteral("Microphone"), QString(), [this]() { pickDevice(true); }, false);
    addRow(devices, icons::headphones, QStringLiteral("Speaker or headset"), QString(), [this]() { pickDevice(false); },
           false);
    column->addWidget(new PaneSection(
        {QStringLiteral("Devices"),
         voice_look::note(QStringLiteral("Used in a call at once. The system's own follows whatever the device uses.")),
         nullptr, devices}));

    // The percent is stored as plain text: 120 percent becomes "120".
    m_inLevel = new VoiceLevelLine(icons::mic, QStringLiteral("Microphone"),
                                   [this](int v) { store(QStringLiteral("voice_in_volume"), QString::number(v)); });
    m_outLevel = new VoiceLevelLine(icons::volume2, QStringLiteral("Output"),
                                    [this](int v) { store(QStringLiteral("voice_out_volume"), QString::number(v)); });
    column->addWidget(new PaneSection(
        {QStringLiteral("Volume"),
         voice_look::note(QStringLiteral("Over 100% is boosted: your microphone louder than it picks up, or everyone "
                                      "louder than the device plays.")),
         nullptr,
         {new SettingRowBox(m_inLevel), new SettingRowBox(m_outLevel)}}));

    // Rows with a switch pass an empty tap handler and act through the switch; the other rows open
    // a sheet.
    QList<QWidget*> sound;
    addRow(sound, icons::music, QStringLiteral("Music mode"),
           QStringLiteral("The microphone as it is, for music: no echo cancellation, noise suppression or gain, 510 "
                          "kb/s stereo at a constant rate. Use headphones."),
           {}, true, [this](bool on) { storeFlag(QStringLiteral("voice_music"), on); });
    addRow(sound, icons::wavesHorizontal, QStringLiteral("Noise suppression"), QString(), [this]() { pickNoise(); },
           false);
    addRow(sound, icons::audioLines, QStringLiteral("Bit rate"), QString(), [this]() { pickBitRate(); }, false);
    addRow(sound, icons::headphones, QStringLiteral("Stereo"), QStringLiteral("Two channels; off sends one."), {}, true,
           [this](bool on) { storeFlag(QStringLiteral("voice_stereo"), on); });
    addRow(sound, icons::volume2, QStringLiteral("Echo cancellation"),
           QStringLiteral("Keeps your speaker out of your microphone. Off for headphones only."), {}, true,
           [this](bool on) { storeFlag(QStringLiteral("voice_echo"), on); });
    addRow(sound, icons::slidersHorizontal, QStringLiteral("Automatic gain"),
           QStringLiteral("Evens out how loud you are. Off keeps your own level."), {}, true,
           [this](bool on) { storeFlag(QStringLiteral("voice_gain"), on); });
    column->addWidget(new PaneSection(
        {QStringLiteral("Sound"),
         voice_look::note(QStringLiteral("Opus, the codec calls use. 510 kb/s stereo is the most it carries: past what an "
                                      "ear can tell from the microphone itself. FLAC is not something a live call "
                                      "can carry.")),
         nullptr, sound}));

    QList<QWidget*> video;
    addRow(video, icons::video, QStringLiteral("Quality"), QString(), [this]() { pickVideo(); }, false);
    column->addWidget(new PaneSection(
        {QStringLiteral("Video"),
         voice_look::note(QStringLiteral("The most a picture is sent at. With more people in a call each copy is smaller, "
                                      "so it keeps moving. 4K needs a camera that films it, and a fast connection.")),
         nullptr, video}));

    // Only a call running when the pane opens; the pane does not follow calls.
    if (voice.session()) {
        m_callout = voiceCallout(
            QStringLiteral("Volume, noise suppression and devices change now; the rest from the next call you join."));
        column->addWidget(m_callout);
    }

    // sync uses the rows and switches it looks up without a null check, so it must run after the
    // last addRow. A title changed above has to change in sync as well.
    connect(&state, &AppState::changed, this, &VoicePane::sync);
    sync();
    // The first sync shows what the settings alone can tell; this one fills in device names when
    // they arrive.
    readDevices();
}

// Makes one row and registers it under its title. onSwitch has an effect only with withSwitch set;
// otherwise it is dropped.
SettingRow* VoicePane::addRow(QList<QWidget*>& rows, const LucideIcon& icon, const QString& title,
                              const QString& subtitle, std::function<void()> onTap, bool withSwitch,
                              std::function<void(bool)> onSwitch)
{
    SettingRow::Options options;
    options.icon = new AppIcon(icon, 18, 2, true);
    options.title = title;
    if (!subtitle.isEmpty()) options.subtitle = new ClampedText(subtitle, 4);
    options.onTap = std::move(onTap);
    if (withSwitch) {
        auto* toggle = new verrin::VerrinSwitch();
        toggle->setLabel(title);
        toggle->setOnChanged(std::move(onSwitch));
        options.trailing = toggle;
        // Rows without a switch are left out of this list, so toggle gives null for them; the loop
        // in sync counts on that.
        m_switches.append({title, toggle});
    }
    auto* row = new SettingRow(options);
    m_rows.append({title, row});
    rows.append(row);
    return row;
}

// Compares the exact title and gives null when no row has it. The first match wins, so titles must
// stay unique within the pane.
SettingRow* VoicePane::row(const QString& title) const
{
    for (const auto& [t, r] : m_rows) {
        if (t == title) return r;
    }
    return nullptr;
}

// Null means either no such row or a row without a switch.
verrin::VerrinSwitch* VoicePane::toggle(const QString& title) const
{
    for (const auto& [t, s] : m_switches) {
        if (t == title) return s;
    }
    return nullptr;
}

QString VoicePane::deviceName(const QList<QPair<QString, QString>>& devices, const QString& id)
{
    // The empty id is the stored form of "no device chosen", so it is answered before the list is
    // searched and needs no list at all.
    if (id.isEmpty()) return QStringLiteral("The system's own");
    for (const auto& [deviceId, label] : devices) {
        if (deviceId == id) return label.isEmpty() ? QStringLiteral("A device") : label;
    }
    // The id is stored, but the list read by this pane does not hold it.
    return QStringLiteral("Not connected now");
}

// Names the chosen mode and adds a suffix when noiseOn, given the host's modes, answers with a
// different one.
QString VoicePane::noiseName(const VoiceSettings& settings) const
{
    const NoiseMode on = settings.noiseOn(m_fx->available());
    const QString label = noise_modes::label(settings.noise);
    // Until the host has been asked, its list of modes proves nothing, so the plain label stands
    // and no suffix appears too early.
    if (on == settings.noise || !m_modesKnown) return label;
    return label + QStringLiteral(" (Standard here)");
}

// Reads all settings afresh and can be called at any time after construction. Music mode changes
// what is shown, not what is stored: with Stereo stored as off, its switch shows on while music is
// on and goes back to off afterwards.
void VoicePane::sync()
{
    if (!m_state) return;
    const VoiceSettings s = VoiceSettings::of(m_state);
    row(QStringLiteral("Microphone"))->setValue(deviceName(m_inputs, s.input));
    row(QStringLiteral("Speaker or headset"))->setValue(deviceName(m_outputs, s.output));
    m_inLevel->setValue(s.inVolume);
    m_outLevel->setValue(s.outVolume);
    const bool music = s.music;
    toggle(QStringLiteral("Music mode"))->setValue(music);
    row(QStringLiteral("Noise suppression"))
        ->setValue(music ? QStringLiteral("Off in Music mode") : noiseName(s));
    row(QStringLiteral("Bit rate"))
        ->setValue(music ? QStringLiteral("510 kb/s in Music mode") : QString::number(s.kbps) + QStringLiteral(" kb/s"));
    toggle(QStringLiteral("Stereo"))->setValue(music || s.stereo);
    // Music mode sends the microphone unprocessed, so echo cancellation and gain show off whatever
    // is stored for them.
    toggle(QStringLiteral("Echo cancellation"))->setValue(s.echo && !music);
    toggle(QStringLiteral("Automatic gain"))->setValue(s.gain && !music);
    // The five options that Music mode decides; they are locked while it is on.
    for (const QString& title : {QStringLiteral("Noise suppression"), QStringLiteral("Bit rate"), QStringLiteral("Stereo"),
                                 QStringLiteral("Echo cancellation"), QStringLiteral("Automatic gain")}) {
        row(title)->setDisabled(music);
        // Noise suppression and Bit rate have no switch, so the lookup gives null for them.
        if (verrin::VerrinSwitch* sw = toggle(title)) sw->setEnabled(!music);
    }
    row(QStringLiteral("Quality"))->setValue(VoiceSettings::videoLabel(s.video));
}

// Asks for the noise modes, then the inputs, then the outputs, and shows them all in one sync at
// the end.
void VoicePane::readDevices()
{
    // Everything arrives as a parameter instead of a capture: parameters are copied into the
    // coroutine's frame, while captures would go with the lambda object when this method returns.
    auto reading = [](QPointer<VoicePane> self, QPointer<Voice> voice, VoiceFx* fx) -> QCoro::Task<> {
        try {
            auto asking = fx->modes();
            co_await std::move(asking);
        } catch (const std::exception&) {
            // A host that can't tell its modes is no reason to stop: the failure is logged and the
            // devices are still read.
            voiceInfo(QStringLiteral("The host's noise modes could not be read: ") + errorText(std::current_exception()));
        }
        // The pane may have been closed during the wait, so it is checked before its members are
        // touched.
        if (!self) co_return;
        // Set after a failure too; noiseName then goes by whatever available() gives.
        self->m_modesKnown = true;
        QList<MediaDevice> inputs;
        QList<MediaDevice> outputs;
        if (voice) {
            auto in = voice->devices(QStringLiteral("audioinput"));
            inputs = co_await std::move(in);
        }
        // Checked again because Voice may have gone while the inputs were awaited; the outputs
        // then stay empty.
        if (voice) {
            auto out = voice->devices(QStringLiteral("audiooutput"));
            outputs = co_await std::move(out);
        }
        if (!self) co_return;
        // The lists are swapped with no wait between here and sync, so no sheet or row sees half
        // of them. If a device read throws, this point isn't reached: the old lists stand and
        // m_devicesRead stays false.
        self->m_inputs.clear();
        self->m_outputs.clear();
        for (const MediaDevice& d : inputs) self->m_inputs.append({d.deviceId, d.label});
        for (const MediaDevice& d : outputs) self->m_outputs.append({d.deviceId, d.label});
        self->m_devicesRead = true;
        self->sync();
    };
    // The pane and Voice go in as guarded pointers, since either may be gone before the reading
    // ends. m_fx is a raw pointer, so the VoiceFx must outlive the pane.
    spawn(reading(QPointer<VoicePane>(this), m_voice, m_fx));
}

// The value is written first, because settingsChanged carries none and has to find it in the
// settings. If applying it fails, a toast says so and the stored value stays.
void VoicePane::store(const QString& key, const QString& value)
{
    if (!m_state) return;
    m_state->set(key, value);
    if (m_voice) voicePressed(this, QStringLiteral("Couldn't apply the voice settings: "), m_voice->settingsChanged());
}

// The same order as in store, for on/off preferences.
void VoicePane::storeFlag(const QString& key, bool on)
{
    if (!m_state) return;
    m_state->setFlag(key, on);
    if (m_voice) voicePressed(this, QStringLiteral("Couldn't apply the voice settings: "), m_voice->settingsChanged());
}

// A device is switched through Voice rather than through store, so this method writes no setting
// itself.
void VoicePane::pickDevice(bool input)
{
    if (!m_state) return;
    const VoiceSettings s = VoiceSettings::of(m_state);
    const QString current = input ? s.input : s.output;
    QPointer<VoicePane> self(this);
    // Copied into every entry of the sheet. A tap can come after the pane or Voice has gone, and
    // then it does nothing.
    auto use = [self, input](QString id) {
        if (!self || !self->m_voice) return;
        auto using_ = [](QPointer<VoicePane> self, QPointer<Voice> voice, bool input, QString id) -> QCoro::Task<> {
            auto task = input ? voice->useInput(id) : voice->useOutput(id);
            co_await std::move(task);
            // Fills the rows again after the switch has finished; a failed switch throws past this
            // and ends in the toast.
            if (self) self->sync();
        };
        voicePressed(self,
                     input ? QStringLiteral("Couldn't change the microphone: ")
                           : QStringLiteral("Couldn't change the speaker: "),
                     using_(self, self->m_voice, input, std::move(id)));
    };
    QList<Choice> choices;
    choices.append({paneChecked(current.isEmpty(), QStringLiteral("The system's own")), &icons::laptop,
                    [use]() { use(QString()); }});
    // When the stored device is not in the list, no entry carries the check.
    for (const auto& [id, label] : input ? m_inputs : m_outputs) {
        // Its own copy, since the tap comes long after this loop and readDevices may have replaced
        // the lists by then.
        const QString deviceId = id;
        choices.append({paneChecked(id == current, label.isEmpty() ? QStringLiteral("A device") : label), &icons::mic,
                        [use, deviceId]() { use(deviceId); }});
    }
    showChoices(this, choices, input ? QStringLiteral("Microphone") : QStringLiteral("Speaker or headset"));
}

void VoicePane::pickNoise()
{
    if (!m_state) return;
    const VoiceSettings s = VoiceSettings::of(m_state);
    QPointer<VoicePane> self(this);
    QList<Choice> choices;
    for (NoiseMode mode : noise_modes::all()) {
        // Only deepfilter depends on the host; the other modes are offered everywhere.
        if (mode == NoiseMode::deepfilter && !m_fx->available().contains(mode)) continue;
        // The name is what gets stored; the label and description are for reading.
        const QString name = noise_modes::name(mode);
        choices.append({paneChecked(mode == s.noise, noise_modes::label(mode) + QStringLiteral(" · ") +
                                                     noise_modes::description(mode)),
                        &icons::wavesHorizontal, [self, name]() {
                            if (self) self->store(QStringLiteral("voice_noise_mode"), name);
                        }});
    }
    showChoices(this, choices, QStringLiteral("Noise suppression"));
}

void VoicePane::pickBitRate()
{
    if (!m_state) return;
    const VoiceSettings s = VoiceSettings::of(m_state);
    QPointer<VoicePane> self(this);
    QList<Choice> choices;
    // A stored rate outside these five leaves the sheet without a check.
    for (int kbps : {510, 256, 128, 64, 32}) {
        const QString text = kbps == 510 ? QStringLiteral("510 kb/s · the most Opus carries")
                                         : QString::number(kbps) + QStringLiteral(" kb/s");
        choices.append({paneChecked(kbps == s.kbps, text), &icons::audioLines, [self, kbps]() {
                            if (self) self->store(QStringLiteral("voice_kbps"), QString::number(kbps));
                        }});
    }
    showChoices(this, choices, QStringLiteral("Bit rate"));
}

void VoicePane::pickVideo()
{
    if (!m_state) return;
    const VoiceSettings s = VoiceSettings::of(m_state);
    QPointer<VoicePane> self(this);
    QList<Choice> choices;
    for (int height : {2160, 1080, 720, 480}) {
        const QString label = height == 2160 ? QStringLiteral("4K") : QString::number(height) + QStringLiteral("p");
        // Gives "4K · up to 25 Mb/s" for 2160 and "480p · up to 1.5 Mb/s" for 480. What gets
        // stored is the bare height.
        const QString text = label + QStringLiteral(" · up to ") + paneVideoRate(height) + QStringLiteral(" Mb/s");
        choices.append({paneChecked(height == s.video, text), &icons::video, [self, height]() {
                            if (self) self->store(QStringLiteral("voice_video"), QString::number(height));
                        }});
    }
    showChoices(this, choices, QStringLiteral("Video quality"));
}

}  // namespace velan
