// The input and the search field: what each type sets, blur reports, the clear
// button's life, action and label, and the magnifier letting clicks through.

#include "components/input.h"
#include "kit_fixture.h"
#include "tokens/names.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

// Drives real input and search fields inside a window and reads back their text, focus, child
// widgets and pixels. A test puts its field into `layout` beside the `other` button, calls
// showActive(), then sends keys, clicks or focus changes; `other` is where the focus goes when the
// field has to lose it. SearchFieldTest builds on this by adding its field in the constructor and
// collecting the reported texts in `changes`. The option table and the label table need no shown
// window and call the mapping functions directly.
class InputTest : public KitFixture {
protected:
    // Closing the window moves focus, which the fields report to this fixture.
    ~InputTest() override { window.reset(); }

    InputTest()
    {
        // Given the window as parent, the layout and what it holds belong to the window and go
        // with it, so the raw pointers below need no deleting.
        layout = new QVBoxLayout(window.get());
        other = new QPushButton("Other", window.get());
        layout->addWidget(other);
    }

    // Call it once the fields are in the layout. Qt gives keyboard focus only inside the active
    // window, so without this wait the focus and blur checks would depend on timing.
    void showActive()
    {
        show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    QVBoxLayout* layout;
    QPushButton* other;
    // Starts at 0 in each test, as the test framework builds a new fixture for each; it moves only
    // when a test wires onBlur to it.
    int blurs = 0;
};

TEST_F(InputTest, TheTypeChoosesKeyboardCorrectionAndHiddenCharacters)
{
    const auto tokens = theme->tokens();
    using T = VerrinInputType;
    // The first four members go into the options, the rest are expected in the result. An empty
    // optional means the caller left the choice to the type.
    struct Case {
        T type;
        std::optional<bool> autocorrect;
        std::optional<TextCapitalization> capitalization;
        std::optional<TextInputAction> action;
        TextInputType keyboard;
        bool obscure;
        bool suggestions;
        bool corrects;
        TextCapitalization capitalizes;
        std::optional<TextInputAction> acts;
    };
    const auto none = TextCapitalization::none;
    const auto sentences = TextCapitalization::sentences;
    // The second row of a type sets one option by hand and shows what it overrides. A search field
    // asks for the search action, but with `go` given it gets `go`. A password with autocorrect
    // set to true is corrected, yet its suggestions stay off.
    const Case cases[] = {
        {T::text, {}, {}, {}, TextInputType::text, false, true, true, sentences, {}},
        {T::text, {}, none, {}, TextInputType::text, false, true, true, none, {}},
        {T::search, {}, {}, {}, TextInputType::text, false, true, true, sentences, TextInputAction::search},
        {T::search, {}, {}, TextInputAction::go, TextInputType::text, false, true, true, sentences, TextInputAction::go},
        {T::password, {}, {}, {}, TextInputType::visiblePassword, true, false, false, none, {}},
        {T::password, true, {}, {}, TextInputType::visiblePassword, true, false, true, none, {}},
        {T::email, {}, {}, {}, TextInputType::emailAddress, false, true, false, none, {}},
        {T::number, {}, {}, {}, TextInputType::number, false, true, false, none, {}},
        {T::tel, {}, {}, {}, TextInputType::phone, false, true, false, none, {}},
        {T::url, {}, {}, {}, TextInputType::url, false, true, false, none, {}},
    };
    for (const Case& c : cases) {
        VerrinInputOptions options;
        options.type = c.type;
        options.autocorrect = c.autocorrect;
        options.capitalization = c.capitalization;
        options.textInputAction = c.action;
        const VerrinFieldCoreOptions core = inputCoreOptions(*tokens, options);
        const std::string what = "type " + std::to_string(int(c.type));
        EXPECT_EQ(core.keyboardType, c.keyboard) << what;
        EXPECT_EQ(core.obscureText, c.obscure) << what;
        EXPECT_EQ(core.enableSuggestions, c.suggestions) << what;
        EXPECT_EQ(core.autocorrect, c.corrects) << what;
        EXPECT_EQ(core.textCapitalization, c.capitalizes) << what;
        EXPECT_EQ(core.textInputAction, c.acts) << what;
        // The start padding is the same 16 for each type.
        EXPECT_EQ(core.padStart, 16) << what;
    }
}

TEST_F(InputTest, APasswordShowsNoneOfItsCharacters)
{
    VerrinInputOptions options;
    options.type = VerrinInputType::password;
    // Asking for correction is the harder case: the characters must stay hidden even then.
    options.autocorrect = true;
    auto* input = new VerrinInput(options, window.get());
    layout->addWidget(input);
    showActive();
    input->core()->editor()->setFocus();
    QTest::keyClicks(input->core()->editor(), "secret");
    EXPECT_EQ(input->core()->controller()->text(), "secret");
    EXPECT_FALSE(input->core()->editor()->displayText().contains("secret"));
    EXPECT_TRUE(input->core()->editor()->inputMethodHints() & Qt::ImhHiddenText);
}

TEST_F(InputTest, BlurIsReportedOncePerLossOfFocusAndNeverOnGain)
{
    VerrinInputOptions options;
    options.type = VerrinInputType::text;
    options.onBlur = [this] { ++blurs; };
    auto* input = new VerrinInput(options, window.get());
    layout->addWidget(input);
    showActive();
    input->core()->focusNode()->requestFocus();
    EXPECT_EQ(blurs, 0);
    other->setFocus();
    // The button already has the focus, so this second call loses nothing and the count stays at
    // 1.
    other->setFocus();
    EXPECT_EQ(blurs, 1);
    input->core()->focusNode()->requestFocus();
    // Dropping the focus without naming a new holder counts as a loss too: 1 + 1 = 2.
    input->core()->focusNode()->unfocus();
    EXPECT_EQ(blurs, 2);
}

TEST_F(InputTest, TheFocusRingIsDrawnAroundTheInputNotCutAtItsEdges)
{
    auto* input = new VerrinInput({}, window.get());
    layout->addWidget(input);
    showActive();
    // Two pixels above the input's top edge, in window coordinates, so only something drawn beyond
    // the input's own rectangle can change this spot.
    const QPoint above = input->mapTo(window.get(), QPoint(input->width() / 2, -2));
    const QImage before = shot();
    // The image counts device pixels: at a ratio of 2, the point (100, 30) is read at (200, 60).
    const QColor ground = before.pixelColor(above * before.devicePixelRatio());
    input->focusNode()->requestFocus();
    settle();
    const QImage focused = shot();
    EXPECT_NE(focused.pixelColor(above * focused.devicePixelRatio()), ground);
    // The box itself takes the focus ring's colour as its border.
    EXPECT_EQ(input->shownLook().border, theme->tokens()->color(verrin::token::focusRing));
}

class SearchFieldTest : public InputTest {
protected:
    // `changes` is destroyed before the base destructor runs, and onChanged writes to it, so the
    // window has to close here already. The reset in the base then finds nothing left to close.
    ~SearchFieldTest() override { window.reset(); }

    SearchFieldTest()
    {
        VerrinSearchFieldOptions options;
        options.placeholder = QStringLiteral("Search settings");
        options.onChanged = [this](const QString& text) { changes.append(text); };
        search = new VerrinSearchField(options, window.get());
        layout->addWidget(search);
    }

    QLineEdit* editor() { return search->core()->editor(); }

    VerrinSearchField* search;
    QStringList changes;
};

TEST_F(SearchFieldTest, TheClearButtonComesWithTheFirstCharacterAndGoesWithTheLast)
{
    showActive();
    EXPECT_EQ(search->clearButton(), nullptr);
    ASSERT_NE(search->magnifier(), nullptr);
    editor()->setFocus();
    QTest::keyClick(editor(), Qt::Key_A);
    ASSERT_NE(search->clearButton(), nullptr);
    EXPECT_TRUE(search->clearButton()->isVisible());
    // A QPointer turns null when its object is deleted, which lets the checks below tell a hidden
    // button from a deleted one.
    QPointer<VerrinPressable> first = search->clearButton();
    QTest::keyClick(editor(), Qt::Key_B);
    EXPECT_EQ(search->clearButton(), first.data());  // the same button, not a new one per key

    QTest::keyClick(editor(), Qt::Key_Backspace);
    QTest::keyClick(editor(), Qt::Key_Backspace);
    EXPECT_EQ(search->clearButton(), nullptr);
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(first->isVisible());
    // A deferred deletion waits for the event loop, which does not run here, so it is delivered by
    // hand. Until then the old button is alive but hidden, and the field no longer returns it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(changes, (QStringList{"a", "ab", "a", ""}));
}

TEST_F(SearchFieldTest, PressingClearEmptiesTheFieldAndReportsTheEmptyText)
{
    showActive();
    editor()->setFocus();
    QTest::keyClicks(editor(), "lights");
    VerrinPressable* clear = search->clearButton();
    ASSERT_NE(clear, nullptr);
    // It sits at the end of the field, over the padding.
    const QRect box = clear->geometry();
    // QRect::right() is left + width - 1, hence the extra 1. In a field 200 wide, a button 24 wide
    // at 168 has right() = 191, and 200 - 191 - 1 = 8.
    EXPECT_EQ(search->core()->width() - box.right() - 1, 8);
    // Drops the reports from typing, so the list below holds the click's report alone.
    changes.clear();
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
    EXPECT_EQ(changes, QStringList{""});
    EXPECT_EQ(editor()->text(), "");
    EXPECT_TRUE(search->core()->placeholderShown());
    velan::test::drainEvents();
    // Ask the field again rather than use `clear`, which may be deleted once the events are
    // drained.
    EXPECT_EQ(search->clearButton(), nullptr);
}

TEST_F(SearchFieldTest, TheClearLabelFollowsTheLanguage)
{
    struct Case {
        QLocale::Language language;
        const char* label;
    };
    // Italian and the C locale stand for languages without a label of their own, which fall back
    // to English.
    const Case cases[] = {
        {QLocale::English, "Clear search"},
        {QLocale::Spanish, "Borrar búsqueda"},
        {QLocale::French, "Effacer la recherche"},
        {QLocale::German, "Suche löschen"},
        {QLocale::Japanese, "検索をクリア"},
        {QLocale::Portuguese, "Limpar pesquisa"},
        {QLocale::Chinese, "清空搜索"},
        {QLocale::Arabic, "مسح البحث"},
        {QLocale::Italian, "Clear search"},
        {QLocale::C, "Clear search"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerrinSearchField::clearLabel(QLocale(c.language)), QString::fromUtf8(c.label)) << c.label;
    }
    // The field asks the locale it is shown in.
    window->setLocale(QLocale(QLocale::German, QLocale::Germany));
    showActive();
    editor()->setFocus();
    // The button first exists after this key, so the locale has to be set before it.
    QTest::keyClick(editor(), Qt::Key_X);
    ASSERT_NE(search->clearButton(), nullptr);
    EXPECT_EQ(search->clearButton()->label(), QString::fromUtf8("Suche löschen"));
    // Assistive tools must find the same translated label as the button's name.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(search->clearButton());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Button);
    EXPECT_EQ(node->text(QAccessible::Name), QString::fromUtf8("Suche löschen"));
}

TEST_F(SearchFieldTest, AClickOnTheMagnifierPlacesTheCaretLikeAClickOnTheField)
{
    showActive();
    // With the focus elsewhere first, hasFocus() below proves that the click brought it.
    other->setFocus();
    search->core()->controller()->setText("lamp");
    QWidget* magnifier = search->magnifier();
    ASSERT_NE(magnifier, nullptr);
    EXPECT_EQ(magnifier->geometry().left(), 12);
    EXPECT_TRUE(magnifier->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QPoint at = magnifier->geometry().center();
    // childAt() passes over widgets that are transparent for mouse events, so it finds the editor
    // beneath the magnifier.
    QWidget* hit = search->core()->childAt(at);
    EXPECT_EQ(hit, editor());
    // QTest sends the click straight to the widget it is given, so the target is looked up first
    // and the point mapped into its coordinates.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(search->core(), at));
    EXPECT_TRUE(editor()->hasFocus());
    // In "lamp" the caret could stand anywhere from 0 to 4; a click left of the text puts it at 0.
    EXPECT_EQ(editor()->cursorPosition(), 0);
}

}  // namespace
