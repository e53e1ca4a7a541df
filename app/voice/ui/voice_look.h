#pragma once
// What the voice screens share: their fixed colours, the level a person counts
// as talking at, the call's level map, the call clock, short text lines styled
// by the look, and copying an invite link.

#include "shell/ui/common/text.h"
#include "tokens/names.h"
#include "tokens/token_name.h"

#include <QColor>
#include <QMap>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class QPainter;
class QRectF;
class QScrollArea;
class QWidget;

namespace velan {

class Buddies;
class IconTap;
struct LucideIcon;
class RtcMedia;
class Voice;
class VoiceChannel;

namespace voice_look {

inline const QColor callGreen = QColor(0x2f, 0xb3, 0x5a);
// The blur behind the call banner and the dock, in logical pixels.
inline constexpr double barBlur = 14;
inline const QColor red = QColor(0xdd, 0x3a, 0x30);
inline const QColor boosted = QColor(0xe0, 0x8a, 0x1e);
// A level above this is someone talking.
inline constexpr double talking = 0.04;

// The media the level map comes from: the controller's, else the call's own; null without a call.
RtcMedia* levelSource(const Voice& voice);
QMap<QString, double> levels(const Voice& voice);

// Under an hour "m:ss", from an hour on "h:mm:ss".
QString clock(qint64 seconds);

// The page text style: `size` a font step ("xs", "sm", "md", "lg"), `weight` a weight name;
// `dim` takes the dim ink. Restyled with the look.
ClampedText* line(const QString& text, const QString& size, const QString& weight = QStringLiteral("regular"),
                  bool dim = false, QWidget* parent = nullptr);
// The same text style in a fixed colour.
ClampedText* lineIn(const QString& text, const QString& size, const QString& weight, const QColor& color,
                    QWidget* parent = nullptr);

// A scroller over `content`, with the kit's thin overlay bar.
QScrollArea* scroll(QWidget* content);
// A small dim note, up to `lines` lines (a section's header text).
ClampedText* note(const QString& text, int lines = 8);

// Draws `icon` filling `box` in one colour.
void paintIcon(QPainter& painter, const LucideIcon& icon, const QRectF& box, const QColor& color, double stroke = 2);

}  // namespace voice_look

// A round icon button of headers and cards.
IconTap* voiceIconTap(const LucideIcon& icon, const QString& label, std::function<void()> onTap,
                      verrin::TokenName iconSize = verrin::token::iconXl);

// Puts the channel's invite link on the clipboard, marked secret for clipboard
// managers (it carries the channel's seed), and says so in a toast.
void copyInvite(QWidget* context, const VoiceChannel& channel);

// The username contacts the voice screens read: the app's own unless set (tests set theirs).
Buddies& voiceBuddies();
void setVoiceBuddies(Buddies* buddies);

// A toast over `context`; where no toast provider is above, only a log line.
void voiceToast(QWidget* context, const QString& text, bool danger = false);
// Runs what a press started; when it fails, a danger toast says so while `context` lives: `prefix` names the
// action ("Couldn't leave: "), the failure's text follows.
void voicePressed(QWidget* context, const QString& prefix, QCoro::Task<> task);

}  // namespace velan
