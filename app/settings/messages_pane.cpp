/*
 * Builds a pane of three cards, each with one toggle that starts from what AppState holds and
 * writes its flag back there when pressed. The summary state string decides both whether the
 * summaries switch may write its flag and which caption its card gets. The callbacks keep a bare
 * pointer to the model's AppState, so that state has to outlive the pane.
 */
#include "settings/messages_pane.h"

#include "core/app_state.h"
#include "core/summaries.h"
#include "shell/art/icons.h"

namespace velan {

namespace {

// The states in which the summary maker can do its work, or is on its way to.
bool messagesSummariesPossible(const QString& state)
{
    // "unknown" counts as possible, so the switch stays usable while the model is still being
    // looked for. A string not listed here, an empty one included, counts as not possible.
    return state == QLatin1String("available") || state == QLatin1String("downloading") ||
           state == QLatin1String("downloadable") || state == QLatin1String("unknown");
}

// The state is tested before `onPhone`, which therefore matters only when no listed state matched:
// "downloading" gives the same text on both builds.
QString messagesSummariesCaption(const QString& state, bool onPhone)
{
    if (state == QLatin1String("available"))
        return QStringLiteral("Several unread texts in a row, or one long one, are summed up in a line in the list, "
                              "marked with a sparkle. They are made on this phone by Android's own model; nothing is "
                              "sent anywhere.");
    if (state == QLatin1String("downloading") || state == QLatin1String("downloadable"))
        return QStringLiteral("Android is fetching its on-phone model for this, over Wi-Fi. Summaries begin once it is "
                              "here; nothing is sent anywhere.");
    if (state == QLatin1String("unknown")) return QStringLiteral("Looking for Android's on-phone model.");
    if (onPhone)
        return QStringLiteral("This phone has no on-phone model for summaries (Android's Gemini Nano, on newer "
                              "phones). The list shows the texts as they came.");
    return QStringLiteral("Summaries are made on your phone, where Android's own model is.");
}

}  // namespace

SettingsPane messagesPane(SettingsModel& model, const QString& summaryState, bool onPhone)
{
    AppState* state = &model.state();
    const QString enter = QStringLiteral("Enter sends");
    PaneItem enterRow = PaneItem::toggle(
        &icons::keyboard, enter, QStringLiteral("The keyboard's Enter key sends the message. Off, it starts a new line."),
        state->enterSends(), [state](bool on) { state->setFlag(QStringLiteral("enter_sends"), on); });

    const bool possible = messagesSummariesPossible(summaryState);
    PaneItem summariesRow = PaneItem::toggle(&icons::sparkles, QStringLiteral("Summarize unread conversations"), {},
                                             Summaries::chosen(*state), [state, possible](bool on) {
                                                 // Where summaries are not possible the press is
                                                 // dropped and the stored choice stays as it was.
                                                 // `possible` is fixed when the pane is built, so a
                                                 // later change of state needs a new pane to take
                                                 // effect.
                                                 if (possible) state->setFlag(QStringLiteral("summaries"), on);
                                             });
    if (!possible) summariesRow.note = QStringLiteral("Not on this phone");

    PaneItem foldRow = PaneItem::toggle(&icons::messageSquare, QStringLiteral("Attach reactions to messages"), {},
                                        state->foldReactions(),
                                        [state](bool on) { state->setFlag(QStringLiteral("fold_reactions"), on); });

    return {
        PaneItem::card(QStringLiteral("Writing"), {enterRow}),
        PaneItem::card(QStringLiteral("Summaries"), {summariesRow}, {}, messagesSummariesCaption(summaryState, onPhone)),
        PaneItem::card(QStringLiteral("Reactions"), {foldRow}, {},
                       QStringLiteral("Other phones send a reaction as a text, like Loved “See you at 7”. On, it is "
                                      "drawn as a \u2764\uFE0F on the message it names. Off, every text is shown as it "
                                      "came.")),
    };
}

}  // namespace velan
