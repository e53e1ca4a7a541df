// The settings kit: rules between rows, rows that are off, the row's line, panes
// that build two sections a frame, the rise-in's stagger, the search marks with
// the finder scrolling to and lighting a found row, and the pick, callout and
// empty state.

#include "../shell/ui/shell_fixture.h"
#include "settings/kit/pane_body.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/text.h"
#include "tokens/names.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/typography.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Widgets added straight to column stand outside any pane, so their sections neither rise nor
// register with the finder. Those built through pane() have a SettingsPaneScope above them and do
// both. Many tests here set one against the other.
class SettingsKit : public test::ShellFixture {
protected:
    SettingsKit()
    {
        column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
    }

    // A scrolling pane with the scope above its body, as a settings screen places it.
    QScrollArea* pane(QList<PaneBody::Builder> children, std::optional<QString> seek = std::nullopt)
    {
        auto* scroll = new QScrollArea();
        scroll->setWidgetResizable(true);
        auto* content = new QWidget();
        auto* layout = new QVBoxLayout(content);
        // Any seek text at all switches seeking on, even one that matches no row, and a seeking
        // pane builds every section at once. That is why several tests pass "x": they need the
        // whole body without stepping through frames.
        new SettingsPaneScope(content, &finder, seek.has_value(), seek);
        // The fixture remembers only the body of the latest pane.
        body = new PaneBody(std::move(children));
        layout->addWidget(body);
        layout->addStretch(1);
        scroll->setWidget(content);
        column->addWidget(scroll);
        return scroll;
    }

    // Returns a builder and not a widget, because PaneBody makes its children itself, some frames
    // apart. Rows are numbered from 1, so section("Storage") holds "Storage 1" to "Storage 3".
    static PaneBody::Builder section(const QString& title, int rows = 3)
    {
        return [title, rows]() {
            QList<QWidget*> list;
            for (int i = 0; i < rows; ++i)
                list << new SettingRow({nullptr, QStringLiteral("%1 %2").arg(title).arg(i + 1)});
            return new PaneSection({title, nullptr, nullptr, list});
        };
    }

    static QWidget* row(const QString& title) { return new SettingRow({nullptr, title}); }

    // A widget without an opacity effect counts as fully opaque, so a fade that was taken off and
    // one that ended at 1 read the same.
    static double opacityOf(QWidget* widget)
    {
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return fade ? fade->opacity() : 1.0;
    }

    QVBoxLayout* column;
    // The pane's scope is given a pointer to this finder, and the tests query the same one to see
    // what registered.
    SettingsFinder finder;
    // Null until pane() has been called.
    PaneBody* body = nullptr;
};

TEST_F(SettingsKit, RulesStandOnlyBetweenTwoRows)
{
    auto* plain = new QLabel(QStringLiteral("not a row"));
    auto* section = new PaneSection({QStringLiteral("Chats"), nullptr, nullptr,
                                     {row(QStringLiteral("One")), plain, row(QStringLiteral("Two")),
                                      row(QStringLiteral("Three"))}});
    column->addWidget(section);
    show();
    // Each flag says whether a rule stands above the row at that index. The plain label at index 1
    // breaks the run on both sides, so only "Three", which directly follows "Two", has one.
    EXPECT_EQ(section->rules(), (QList<bool>{false, false, false, true}));

    // Marked rows of other screens count too.
    auto* marked = new QLabel(QStringLiteral("a voice channel"));
    // Marking makes a foreign widget count as a row, so the pair below gets its rule although one
    // of them is a plain QLabel.
    PaneRow::mark(marked);
    auto* second = new PaneSection({std::nullopt, nullptr, nullptr, {row(QStringLiteral("A")), marked}});
    column->addWidget(second);
    EXPECT_EQ(second->rules(), (QList<bool>{false, true}));

    // The band lies in the hairline gap between the last two rows, in the rule colour.
    const QImage image = shot();
    const QRect three(section->rows()[3]->mapTo(window.get(), QPoint(0, 0)), section->rows()[3]->size());
    // This is the child at index 1, the plain label, which has no rule above it and serves as the
    // comparison.
    const QRect two(section->rows()[1]->mapTo(window.get(), QPoint(0, 0)), section->rows()[1]->size());
    // The screenshot is in device pixels and the geometry in logical ones, so each coordinate is
    // scaled before a pixel is read.
    const double ratio = image.devicePixelRatio();
    const QColor paper = verrin::qcolorOf(tokens()->color(velan::token::paper2));
    // One logical pixel above a row's top edge lies in the gap, where the rule must be darker than
    // the paper.
    const QColor band = image.pixelColor(int(three.center().x() * ratio), int((three.top() - 1) * ratio));
    EXPECT_LT(band.lightness(), paper.lightness());
    const QColor noBand = image.pixelColor(int(two.center().x() * ratio), int((two.top() - 1) * ratio));
    // The margin of 2 allows for small differences in rendering while still failing if a rule were
    // drawn.
    EXPECT_GE(noBand.lightness(), paper.lightness() - 2);
}

TEST_F(SettingsKit, TitlesBecomeCaptionsAndFindableLabels)
{
    // The three sections differ only in their title: one is given, one is absent (nullopt) and one
    // is an empty string. The last two look alike on screen but register differently.
    pane({[]() { return new PaneSection({QStringLiteral("Quiet hours"), nullptr, nullptr, {row(QStringLiteral("From"))}}); },
          []() { return new PaneSection({std::nullopt, nullptr, nullptr, {row(QStringLiteral("Plain"))}}); },
          []() { return new PaneSection({QString(), nullptr, nullptr, {row(QStringLiteral("Empty"))}}); }},
         QStringLiteral("x"));
    show();
    QStringList labels;
    // A section registers ahead of its own rows, and labels are stored folded, in lower case here.
    for (const auto& entry : finder.entries()) labels << entry->label();
    // The titled section and its row, the untitled one's row only, the empty title as an empty label.
    EXPECT_EQ(labels, (QStringList{"quiet hours", "from", "plain", "", "empty"}));
    auto* titled = qobject_cast<PaneSection*>(body->childAt(0));
    ASSERT_TRUE(titled);
    ASSERT_NE(titled->caption(), nullptr);
    EXPECT_EQ(static_cast<ClampedText*>(titled->caption())->text(), QStringLiteral("QUIET HOURS"));
    // The caption is shown in capitals, while the accessible name keeps the title as it was
    // written.
    EXPECT_EQ(titled->caption()->accessibleName(), QStringLiteral("Quiet hours"));
    EXPECT_EQ(qobject_cast<PaneSection*>(body->childAt(1))->caption(), nullptr);
    EXPECT_EQ(qobject_cast<PaneSection*>(body->childAt(2))->caption(), nullptr);
}

TEST_F(SettingsKit, ARowWithANoteIsOffAndIgnoresTaps)
{
    int taps = 0;
    // The disabled argument is false, so it is the note alone that turns the row off.
    auto* off = new SettingRow({nullptr, QStringLiteral("Read receipts"), nullptr, nullptr, nullptr, {}, [&] { ++taps; },
                                SettingRowLayout::trailing, false, QStringLiteral("Set on the phone")});
    column->addWidget(off);
    column->addStretch(1);
    show();
    EXPECT_TRUE(off->isOff());
    EXPECT_EQ(off->opacity(), 0.5);
    // The dimming sits on the mark's child and not on the SettingRow itself, so it has to be read
    // there.
    EXPECT_EQ(opacityOf(off->mark()->child()), 0.5);
    auto* note = qobject_cast<QLabel*>(off->noteView());
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->font().italic());
    EXPECT_EQ(note->text(), QStringLiteral("Set on the phone"));
    QTest::mouseClick(off->pressable(), Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    // An off row also has to leave the tab order, or it could still be reached from the keyboard.
    EXPECT_EQ(off->pressable()->focusPolicy(), Qt::NoFocus);

    // An empty note counts as no note. The row comes back on with the callback it was given at the
    // start, so the next click takes taps from 0 to 1.
    off->setNote(QString());
    EXPECT_FALSE(off->isOff());
    QTest::mouseClick(off->pressable(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(opacityOf(off->mark()->child()), 1.0);
}

TEST_F(SettingsKit, AnOffRowWithAControlLetsNothingThrough)
{
    auto* control = new verrin::VerrinPressable();
    int pressed = 0;
    control->setOnPress([&] { ++pressed; });
    control->setFixedSize(40, 24);
    // The row has no tap callback of its own here. It is the control inside it, with its own press
    // handler, that must be kept from reacting.
    auto* off = new SettingRow({nullptr, QStringLiteral("Sending…"), nullptr, nullptr, control, {}, {},
                                SettingRowLayout::trailing, true});
    column->addWidget(off);
    show();
    EXPECT_EQ(control->focusPolicy(), Qt::NoFocus);
    // The click is given in window coordinates at the control's centre, so it is aimed at the
    // place on screen and not handed to the control directly.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, control->mapTo(window.get(), control->rect().center()));
    EXPECT_EQ(pressed, 0);
    off->setDisabled(false);
    // Turning the row off takes the control's focus away, and turning it on again must give it
    // back. Otherwise the control would stay out of reach of the keyboard.
    EXPECT_EQ(control->focusPolicy(), Qt::TabFocus);
}

TEST_F(SettingsKit, ATappableRowEndsWithTheChevronAfterValueAndControl)
{
    auto* control = new QWidget();
    control->setFixedSize(30, 20);
    // The empty callback is enough to make the row tappable, and with that it gets its chevron.
    auto* tappable = new SettingRow({new AppIcon(icons::bell, 18, 2, true), QStringLiteral("Sounds"), nullptr, nullptr,
                                     control, QStringLiteral("On"), [] {}});
    column->addWidget(tappable);
    show();
    ASSERT_NE(tappable->chevron(), nullptr);
    // The parts may have different parents, so their positions are mapped into the row before they
    // are compared.
    auto x = [&](QWidget* w) { return w->mapTo(tappable, QPoint(0, 0)).x(); };
    EXPECT_LT(x(tappable->titleView()), x(tappable->valueView()));
    EXPECT_LT(x(tappable->valueView()), x(control));
    EXPECT_LT(x(control), x(tappable->chevron()));
    auto* chevron = tappable->chevron()->findChild<AppIcon*>();
    ASSERT_TRUE(chevron);
    // Compares addresses, so it must be the very icon object from icons and not one that looks
    // like it.
    EXPECT_EQ(&chevron->icon(), &icons::chevronRight);
    EXPECT_EQ(chevron->iconSize(), 18);
    EXPECT_FALSE(chevron->label().has_value()) << "hidden from assistive tools";
    EXPECT_EQ(tappable->pressable()->label(), QStringLiteral("Sounds"));
}

TEST_F(SettingsKit, AValueNeverTakesMoreThanItsShare)
{
    auto* long_ = new SettingRow({nullptr, QStringLiteral("Peer"), nullptr, nullptr, nullptr,
                                  QStringLiteral("a very long address that would take the whole row if it could "
                                                 "192.168.100.200:45123")});
    column->addWidget(long_);
    show();
    EXPECT_LE(long_->valueView()->width(), int(0.55 * long_->line()->width()));
    EXPECT_GT(long_->titleView()->width(), 0);
}

TEST_F(SettingsKit, InsideAPaneTheIconSitsOnAHueTile)
{
    // Made outside the builder so that the test keeps a pointer to it after the pane has built the
    // row around it.
    auto* icon = new AppIcon(icons::bell, 18, 2, true);
    pane({[icon]() {
        auto* scoped = new QWidget();
        // The hue is set on a wrapper around the section, so the icon's colour has to come down
        // from a scope above it.
        new verrin::VerrinScope(scoped, {{QStringLiteral("hue"), QStringLiteral("blue")}});
        auto* layout = new QVBoxLayout(scoped);
        layout->addWidget(new PaneSection({QStringLiteral("Alerts"), nullptr, nullptr,
                                           {new SettingRow({icon, QStringLiteral("Sounds")})}}));
        return scoped;
    }});
    show();
    const auto t = tokens();
    // The pane replaces the 18 the icon was made with by a size that follows the root font size,
    // hence the small tolerance.
    EXPECT_NEAR(icon->iconSize(), t->lenOf(QStringLiteral("1.05rem")), 0.01);
    EXPECT_EQ(icon->painter().color(), QColor(0x0a, 0x6f, 0xe0)) << "blue on the light theme";
    auto* rowWidget = body->findChild<SettingRow*>();
    // Widget widths are whole pixels, so the token's length is rounded in the same way before
    // comparing.
    EXPECT_EQ(rowWidget->iconTile()->width(), int(std::lround(t->lenOf(QStringLiteral("1.85rem")))));

    // Outside a pane the icon stays as it was given.
    auto* plainIcon = new AppIcon(icons::bell, 18, 2, true);
    column->addWidget(new SettingRow({plainIcon, QStringLiteral("Outside")}));
    drainEvents();
    EXPECT_EQ(plainIcon->iconSize(), 18);
    EXPECT_EQ(plainIcon->painter().color(), verrin::qcolorOf(t->color(verrin::token::text)));
}

TEST_F(SettingsKit, APaneBuildsTwoChildrenAFrame)
{
    // Five is an odd number on purpose: two sections come with show(), two with the first frame,
    // and the last frame has only one left to build.
    pane({section(QStringLiteral("A")), section(QStringLiteral("B")), section(QStringLiteral("C")),
          section(QStringLiteral("D")), section(QStringLiteral("E"))});
    show();
    EXPECT_EQ(body->shownCount(), 2);
    frames(1);
    EXPECT_EQ(body->shownCount(), 4);
    frames(1);
    EXPECT_EQ(body->shownCount(), 5);
    // Taken once everything is built. Three more frames must not raise it, which shows that a
    // finished body does not go on scheduling work.
    const int pending = clock.pendingTimers();
    frames(3);
    EXPECT_EQ(body->shownCount(), 5);
    EXPECT_LE(clock.pendingTimers(), pending);
}

TEST_F(SettingsKit, ABodyOfOneChildShowsItAtOnce)
{
    // A single child fits in the first batch, so no frame is needed and later frames change
    // nothing.
    pane({section(QStringLiteral("Only"))});
    show();
    EXPECT_EQ(body->shownCount(), 1);
    frames(2);
    EXPECT_EQ(body->shownCount(), 1);
}

TEST_F(SettingsKit, SectionsRiseWithAStagger)
{
    QList<PaneBody::Builder> children;
    for (int i = 0; i < 7; ++i) children << section(QStringLiteral("S%1").arg(i), 1);
    pane(children, QStringLiteral("nothing in particular"));  // seeking: every section at once
    show();
    ASSERT_EQ(body->shownCount(), 7);
    QList<int> indices;
    for (int i = 0; i < 7; ++i) {
        auto* rise = static_cast<SettingsRise*>(qobject_cast<PaneSection*>(body->childAt(i))->rise());
        ASSERT_TRUE(rise);
        indices << rise->index();
    }
    // The index climbs from 1 to 5 and is 0 from the sixth section on, so sections further down
    // start at once instead of waiting longer and longer.
    EXPECT_EQ(indices, (QList<int>{1, 2, 3, 4, 5, 0, 0}));

    // The fourth section waits 160 ms, then rises over 360 ms.
    auto* fourth = static_cast<SettingsRise*>(qobject_cast<PaneSection*>(body->childAt(3))->rise());
    auto* sixth = static_cast<SettingsRise*>(qobject_cast<PaneSection*>(body->childAt(5))->rise());
    EXPECT_EQ(fourth->visible(), 0);
    // A section that is still waiting is already moved down by 8, so nothing jumps when its rise
    // begins.
    EXPECT_EQ(fourth->offset(), 8);
    frames(9);  // 144 ms
    EXPECT_EQ(fourth->visible(), 0);
    EXPECT_GT(sixth->visible(), 0) << "no delay for index 0";
    // Together with the 9 frames before, this makes 21 frames or 336 ms, between the end of the
    // wait at 160 ms and the end of the rise at 520 ms. That is why the value must lie strictly
    // between 0 and 1.
    frames(12);  // 336 ms
    EXPECT_GT(fourth->visible(), 0);
    EXPECT_LT(fourth->visible(), 1);
    settle(400);
    EXPECT_EQ(fourth->visible(), 1);
    EXPECT_EQ(fourth->offset(), 0);
    EXPECT_EQ(opacityOf(fourth->child()), 1.0);
}

TEST_F(SettingsKit, WithAnimationsOffSectionsStandAtOnce)
{
    // Set before the pane is built, so the sections see it from their first moment. No frame runs
    // before the check, so the rise must already stand at its end.
    reducedMotion(true);
    pane({section(QStringLiteral("A")), section(QStringLiteral("B"))});
    show();
    auto* rise = static_cast<SettingsRise*>(qobject_cast<PaneSection*>(body->childAt(1))->rise());
    ASSERT_TRUE(rise);
    EXPECT_EQ(rise->visible(), 1);
}

TEST_F(SettingsKit, OutsideAPaneNothingRisesOrRegisters)
{
    // Put straight into column with no scope above it, so there is neither a finder to register
    // with nor a pane to rise in.
    auto* section = new PaneSection({QStringLiteral("Alone"), nullptr, nullptr, {row(QStringLiteral("Row"))}});
    column->addWidget(section);
    show();
    EXPECT_EQ(section->rise(), nullptr);
    EXPECT_EQ(section->mark()->entry(), nullptr);
}

TEST_F(SettingsKit, TheFinderFoldsAndPrefersTheFirstStillThere)
{
    // The two titles differ only in the apostrophe, one curly and one straight. They fold to the
    // same label, which gives the finder two equal candidates.
    pane({[]() {
        return new PaneSection({QStringLiteral("Notifications"), nullptr, nullptr,
                                {row(QStringLiteral("Don\u2019t disturb")), row(QStringLiteral("Don't disturb"))}});
    }},
         QStringLiteral("x"));
    show();
    // The query adds outer spaces, capitals and the curly apostrophe, all of which folding must
    // remove.
    const auto first = finder.find(QStringLiteral("  DON\u2019T DISTURB "));
    ASSERT_TRUE(first);
    auto* section = qobject_cast<PaneSection*>(body->childAt(0));
    EXPECT_EQ(first->place(), static_cast<SettingRow*>(section->rows()[0])->mark());
    // The whole label has to match, so a single word out of it finds nothing.
    EXPECT_FALSE(finder.find(QStringLiteral("disturb")));

    // Once the first goes, the second answers.
    delete section->rows()[0];
    // The deleted row must no longer be offered, so the second candidate answers now. The
    // section's list keeps its positions, and the remaining row is still at index 1.
    const auto second = finder.find(QStringLiteral("don't disturb"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->place(), static_cast<SettingRow*>(section->rows()[1])->mark());
}

TEST_F(SettingsKit, SeekingScrollsToTheRowAndLightsIt)
{
    // The window is kept small so that seven sections overflow it. If they all fitted, there would
    // be nothing to scroll.
    window->resize(400, 300);
    QList<PaneBody::Builder> children;
    for (const char* name : {"Account", "Chats", "Media", "Privacy", "Storage", "Alerts", "Advanced"})
        children << section(QString::fromLatin1(name), 3);
    QScrollArea* scroll = pane(children, QStringLiteral("Storage 2"));
    show();
    seekSetting(scroll, &finder, QStringLiteral("Storage 2"));
    EXPECT_EQ(body->shownCount(), 7) << "a seeking pane builds everything at once";
    const auto entry = finder.find(QStringLiteral("Storage 2"));
    ASSERT_TRUE(entry);
    auto* mark = qobject_cast<SettingsFindableMark*>(entry->place());
    // Nothing has moved yet: seekSetting() only starts the search, and the scrolling comes in
    // later frames.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);

    frames(1);
    EXPECT_FALSE(mark->isLit()) << "the search waits two frames";
    // Where the row stands when it is found (its section still waits to rise).
    const int top = mark->mapTo(scroll->widget(), QPoint(0, 0)).y();
    frames(1);
    EXPECT_TRUE(mark->isLit());
    EXPECT_EQ(mark->percent(), 18);
    // 21 frames of 16 ms make 336 ms, just over the length of the scroll.
    frames(21);  // past the 320 ms scroll
    const int viewport = scroll->viewport()->height();
    // The row should come to rest with a quarter of the spare height above it. With a viewport of
    // 300 and a mark 40 high, that is 260 * 0.25 = 65, so a row at 900 scrolls to 835. The clamp
    // covers rows too near either end for that.
    const int expected = std::clamp(int(std::lround(top - (viewport - mark->height()) * 0.25)), 0,
                                    scroll->verticalScrollBar()->maximum());
    EXPECT_EQ(scroll->verticalScrollBar()->value(), expected);
    // Guards the check above, which would also pass if the target were 0 and nothing had scrolled.
    EXPECT_GT(expected, 0);

    // The glow fades after its first third and is gone after 1600 ms.
    const QImage lit = shot();
    EXPECT_TRUE(mark->isLit());
    // The glow is already some 20 frames old, so another 1600 ms is sure to take it past its end.
    settle(1600);
    EXPECT_FALSE(mark->isLit());
    EXPECT_EQ(mark->percent(), 0);
    Q_UNUSED(lit);
}

TEST_F(SettingsKit, TheGlowFollowsItsCurve)
{
    const verrin::Curve ease = tokens()->curve(verrin::token::easeOut);
    EXPECT_EQ(SettingsFindableMark::percentAt(0, ease), 18);
    // The hold includes 0.35 itself. Over a glow of 1600 ms that is the first 560 ms at full
    // strength, and the easing applies only after it.
    EXPECT_EQ(SettingsFindableMark::percentAt(0.35, ease), 18);
    EXPECT_NEAR(SettingsFindableMark::percentAt(1, ease), 0, 1e-9);
    EXPECT_LT(SettingsFindableMark::percentAt(0.7, ease), 18);
    // The percentage is written with three decimals, and the colour falls back to the text colour
    // where no hue is set.
    EXPECT_EQ(SettingsFindableMark::washText(12),
              QStringLiteral("color-mix(in srgb, var(--hue, var(--verrin-text)) 12.000%, transparent)"));
}

TEST_F(SettingsKit, WithAnimationsOffAFoundRowGlowsSteadily)
{
    reducedMotion(true);
    pane({section(QStringLiteral("Alerts"))}, QStringLiteral("Alerts 1"));
    show();
    auto entry = finder.find(QStringLiteral("Alerts 1"));
    ASSERT_TRUE(entry);
    // Lights the entry directly, so neither the search nor the scrolling takes part in this test.
    entry->light();
    auto* mark = qobject_cast<SettingsFindableMark*>(entry->place());
    // 50 frames are 800 ms, by which time an animated glow would already be fading. Without
    // animation it holds at 12, below the animated peak of 18.
    frames(50);
    EXPECT_EQ(mark->percent(), 12);
    // A steady glow still has to end by itself, although no animation runs to finish it.
    settle(1600);
    EXPECT_FALSE(mark->isLit());
}

TEST_F(SettingsKit, AHighlightPlayedAgainStartsOver)
{
    pane({section(QStringLiteral("Alerts"))}, QStringLiteral("x"));
    show();
    auto entry = finder.find(QStringLiteral("Alerts 2"));
    ASSERT_TRUE(entry);
    auto* mark = qobject_cast<SettingsFindableMark*>(entry->place());
    entry->light();
    frames(60);  // 960 ms: past the hold, fading
    EXPECT_LT(mark->percent(), 18);
    entry->light();
    frames(1);
    EXPECT_EQ(mark->percent(), 18);
    // 121 frames or 1936 ms have now passed since the first light(), but only 61 frames since the
    // second. If the first run's end at 1600 ms still applied, the mark would be dark here.
    frames(60);
    EXPECT_TRUE(mark->isLit());
}

// Pick, callout and empty state

TEST_F(SettingsKit, APickAnimatesItsMarkAndReachesBeyondItsSquare)
{
    bool selected = false;
    int picks = 0;
    auto* holder = new QWidget();
    auto* line = new QHBoxLayout(holder);
    line->addStretch(1);
    auto* pick = new Pick(false, QStringLiteral("Dark"), [&] { ++picks; });
    line->addWidget(pick);
    line->addStretch(1);
    column->addWidget(holder);
    show();
    const auto t = tokens();
    // The square is drawn smaller than its press area: space(2) is taken off each side here and
    // given back by pressRect(), so the target is space(10) wide.
    EXPECT_EQ(pick->width(), int(std::lround(t->space(10) - 2 * t->space(2))));
    EXPECT_EQ(pick->pressRect(), pick->geometry().adjusted(-int(t->space(2)), -int(t->space(2)), int(t->space(2)),
                                                           int(t->space(2))));
    EXPECT_EQ(pick->semantics().role, QAccessible::RadioButton);
    EXPECT_EQ(pick->semantics().checked, std::optional<bool>(false));

    // A press in the ring around the square still picks.
    const QPoint beside = pick->geometry().topLeft() + QPoint(-int(t->space(2)) + 1, pick->height() / 2);
    // The ring lies outside the pick's own geometry, so the click goes to the holder around it and
    // has to be passed on from there.
    QTest::mouseClick(holder, Qt::LeftButton, {}, beside);
    EXPECT_EQ(picks, 1);
    QTest::mouseClick(holder, Qt::LeftButton, {}, pick->geometry().topLeft() + QPoint(-int(t->space(2)) - 3, 2));
    EXPECT_EQ(picks, 1) << "outside the press area";

    selected = true;
    // Setting the value from code starts the mark's animation at 0 but is not a pick: picks is
    // still 1 at the end of the test.
    pick->setSelected(selected);
    EXPECT_EQ(pick->amount(), 0);
    frames(3);
    EXPECT_GT(pick->amount(), 0);
    EXPECT_LT(pick->amount(), 1);
    settle(500);
    EXPECT_EQ(pick->amount(), 1);
    EXPECT_EQ(pick->semantics().checked, std::optional<bool>(true));

    // Once disabled, even a click right on the square is ignored, and assistive tools are told of
    // the state as well.
    pick->setDisabled(true);
    QTest::mouseClick(pick, Qt::LeftButton);
    EXPECT_EQ(picks, 1);
    EXPECT_FALSE(pick->semantics().enabled);
}

TEST_F(SettingsKit, APickStartsAtItsValue)
{
    auto* pick = new Pick(true, QStringLiteral("Light"), [] {});
    column->addWidget(pick);
    show();
    // A pick built as selected stands at its end value from the start. Only a later change is
    // animated.
    EXPECT_EQ(pick->amount(), 1);
}

TEST_F(SettingsKit, CalloutAndEmptyStateTakeTheHueOnlyInsideAPane)
{
    auto* outsideIcon = new AppIcon(icons::info, 18, 2, true);
    auto* outside = new SettingsCallout(outsideIcon, new verrin::TextView(QStringLiteral("Note"), {}));
    column->addWidget(outside);
    auto* emptyIcon = new AppIcon(icons::archive, 20, 2, true);
    auto* empty = new SettingsEmpty(emptyIcon, QStringLiteral("Nothing here"), new verrin::TextView(QStringLiteral("Yet."), {}));
    column->addWidget(empty);
    auto* insideIcon = new AppIcon(icons::info, 18, 2, true);
    // The third icon is the only one with a pane and a hue above it. The callout and the empty
    // state before it were put straight into column.
    pane({[insideIcon]() {
        auto* scoped = new QWidget();
        new verrin::VerrinScope(scoped, {{QStringLiteral("hue"), QStringLiteral("green")}});
        auto* layout = new QVBoxLayout(scoped);
        layout->addWidget(new SettingsCallout(insideIcon, new verrin::TextView(QStringLiteral("Inside"), {})));
        return scoped;
    }});
    show();
    const auto t = tokens();
    const QColor ink = verrin::qcolorOf(t->color(velan::token::ink));
    EXPECT_EQ(outsideIcon->painter().color(), ink);
    EXPECT_EQ(emptyIcon->painter().color(), ink);
    EXPECT_EQ(insideIcon->painter().color(), QColor(0x2a, 0x9d, 0x4b)) << "green on the light theme";
    // Outside a pane these two still have a rise object, unlike PaneSection, whose rise() is null
    // there. It just never gets started.
    EXPECT_FALSE(outside->rise()->started());
    EXPECT_FALSE(empty->rise()->started());
    auto* inside = body->findChild<SettingsCallout*>();
    EXPECT_TRUE(inside->rise()->started());
    // Index 0 means the callout rises without a delay.
    EXPECT_EQ(inside->rise()->index(), 0);
    EXPECT_EQ(empty->word(), nullptr) << "without an action the empty state ends with its text";
}

TEST_F(SettingsKit, TheEmptyStateActionIsAPressableWord)
{
    int pressed = 0;
    // The fourth argument is what adds the word. Without it word() stays null, as the test before
    // this one checks.
    auto* empty = new SettingsEmpty(new AppIcon(icons::archive, 20, 2, true), QStringLiteral("No archive"),
                                    new verrin::TextView(QStringLiteral("Archived chats show here."), {}),
                                    SettingsEmptyAction{QStringLiteral("Open messages"), [&] { ++pressed; }});
    column->addWidget(empty);
    show();
    ASSERT_NE(empty->word(), nullptr);
    const auto t = tokens();
    EXPECT_EQ(empty->word()->textStyle().fontWeight, t->weight(QStringLiteral("semibold")));
    EXPECT_EQ(empty->word()->textStyle().color, t->color(velan::token::ink));
    // The word gets at least space(12) of height, so it can be pressed comfortably although it
    // looks like plain text.
    EXPECT_GE(empty->word()->height(), int(t->space(12)));
    EXPECT_EQ(empty->word()->label(), QStringLiteral("Open messages"));
    QTest::mouseClick(empty->word(), Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
}

}  // namespace
