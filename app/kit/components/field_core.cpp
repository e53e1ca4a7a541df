/*
 * Builds a one-line text field around QLineEdit, with an outside or own text controller and focus
 * node, a look that fades between states, side slots, selection handles and a toolbar. A user's
 * edit first passes the validator; the line edit's signals then reach the field, which compares
 * them with its last snapshot, works out handles and rebuilds, and after that the controller.
 * Hover, focus, token and option changes lead to the same rebuild, which reads its state afresh.
 * While a controller is attached, the line edit alone holds the text and selection; the controller
 * gets them back on detach. Handles and toolbar live in a floating host outside the field, so the
 * field and editor delete them themselves.
 */
#include "components/field_core.h"

#include "components/glass.h"
#include "components/pressable.h"
#include "components/screen_focus.h"
#include "components/shadows.h"
#include "components/text_selection.h"
#include "motion/motion.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/view/line_heights.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QValidator>
#include <algorithm>
#include <cmath>

namespace verrin {
namespace {

// QLineEdit keeps this much space of its own beside the text.
constexpr int kEditorMargin = 2;
// A touch held this long, and not moved beyond kTouchSlop, selects the word under the place where
// it went down.
constexpr qint64 kLongPressMs = 500;
// Compared with the sum of the horizontal and vertical distance: 10 right and 9 down makes 19 and
// cancels the long press, while 9 and 9 makes 18 and does not.
constexpr int kTouchSlop = 18;

const Color kFieldCoreTransparent{0, 0, 0, 0};

// A stylus or airbrush counts as touch, so it too gets handles and the long press. An event
// without a device counts as a mouse.
bool isTouch(const QMouseEvent* event)
{
    const auto* device = event->pointingDevice();
    if (!device) return false;
    const auto type = device->type();
    return type == QInputDevice::DeviceType::TouchScreen || type == QInputDevice::DeviceType::Stylus
        || type == QInputDevice::DeviceType::Airbrush;
}

// Offset of the `count`-th character boundary of `text`.
int characterOffset(const QString& text, int count)
{
    // Counts whole graphemes, so a cut at the result does not split a character made of several
    // code units. For "e" with a combining accent followed by "x", three code units, a count of 1
    // gives offset 2.
    if (count <= 0) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    int at = 0;
    while (seen < count) {
        const int next = finder.toNextBoundary();
        // The text has fewer characters than asked for; its whole length is the answer.
        if (next < 0) return int(text.size());
        at = next;
        ++seen;
    }
    return at;
}

// Limits both ends from above only and keeps their order, so a backward selection stays backward:
// {9, 2} in a text of length 5 becomes {5, 2}. An invalid selection passes unchanged, so callers
// must still test for it.
TextSelection clampSelection(const TextSelection& selection, int length)
{
    if (!selection.isValid()) return selection;
    return {std::min(selection.base, length), std::min(selection.extent, length)};
}

// The length limit and the field's filters, applied to the user's edits only.
class FieldValidator : public QValidator {
public:
    using Check = std::function<TextEditingValue(const TextEditingValue&)>;
    FieldValidator(Check check, QObject* parent) : QValidator(parent), m_check(std::move(check)) {}

    // The line edit hands over the candidate text and caret by reference, and what is written back
    // replaces the user's edit. The caret is written only when the text was changed; a check that
    // changes nothing but the selection has no effect.
    State validate(QString& input, int& position) const override
    {
        TextEditingValue after{input, TextSelection::collapsed(position), {}};
        const TextEditingValue result = m_check(after);
        if (result.text != input) {
            input = result.text;
            position = result.selection.isValid() ? std::clamp(result.selection.extent, 0, int(input.size()))
                                                  : int(input.size());
        }
        // Anything else would keep Enter from submitting.
        return Acceptable;
    }

private:
    Check m_check;
};

}  // namespace

// The result is also the last part of a token name, as in "verrin-control-height-sm", so changing
// a string here changes which token heightOf() looks up.
QString fieldSizeName(VerrinFieldSize size)
{
    switch (size) {
    case VerrinFieldSize::sm: return QStringLiteral("sm");
    case VerrinFieldSize::md: return QStringLiteral("md");
    case VerrinFieldSize::lg: return QStringLiteral("lg");
    }
    return QStringLiteral("md");
}

// --- Controller and focus node -------------------------------------------------

namespace {

// QLineEdit gives a selection as start and length without a direction; the caret tells it. A
// selection drawn from 7 back to 3 has start 3, length 4 and caret 3, so it becomes base 7, extent
// 3. The composing range is left empty.
TextEditingValue fieldEditorValue(const QLineEdit* editor)
{
    TextEditingValue value;
    value.text = editor->text();
    const int cursor = editor->cursorPosition();
    if (editor->hasSelectedText()) {
        const int start = editor->selectionStart();
        const int end = start + editor->selectionLength();
        value.selection = {cursor == start ? end : start, cursor};
    } else {
        value.selection = TextSelection::collapsed(cursor);
    }
    return value;
}

void fieldShowValue(QLineEdit* editor, const TextEditingValue& value)
{
    const bool textChanged = editor->text() != value.text;
    // setText() clears the undo history and puts the caret at the end, so it is called only for a
    // text that differs. The selection must be set after it, or it would be lost.
    if (textChanged) editor->setText(value.text);
    const int length = int(value.text.size());
    if (value.selection.isValid()) {
        const TextSelection s = clampSelection(value.selection, length);
        // A backward selection gives a negative length, which QLineEdit takes as selecting
        // leftwards: {7, 3} becomes setSelection(7, -4) and leaves the caret at 3.
        if (s.isCollapsed()) editor->setCursorPosition(s.extent);
        else editor->setSelection(s.base, s.extent - s.base);
    } else if (!textChanged) {
        // An invalid selection cannot be shown. With an unchanged text the caret stays where it is
        // and only the highlight goes; after a new text the caret already stands at the end.
        editor->deselect();
    }
}

}  // namespace

VerrinTextController::VerrinTextController(const QString& text, QObject* parent) : QObject(parent)
{
    m_own.text = text;
}

VerrinTextController::VerrinTextController(const TextEditingValue& value, QObject* parent)
    : QObject(parent), m_own(value)
{}

VerrinTextController::~VerrinTextController()
{
    if (m_editor) disconnect(m_editor, nullptr, this, nullptr);
}

// While an editor is attached, m_own is out of date and must not be read; it becomes current again
// in detach().
TextEditingValue VerrinTextController::value() const
{
    return m_editor ? fieldEditorValue(m_editor) : m_own;
}

QString VerrinTextController::text() const
{
    return m_editor ? m_editor->text() : m_own.text;
}

TextSelection VerrinTextController::selection() const
{
    return value().selection;
}

void VerrinTextController::setText(const QString& text)
{
    setValue({text, {}, {}});
}

// Starts from the current value, so the text is equal when it reaches the line edit and
// fieldShowValue() leaves the undo history alone.
void VerrinTextController::setSelection(const TextSelection& selection)
{
    TextEditingValue next = value();
    next.selection = selection;
    setValue(next);
}

void VerrinTextController::setValue(const TextEditingValue& value)
{
    if (m_editor) {
        // The line edit reports what changed through the connections below.
        fieldShowValue(m_editor, value);
        return;
    }
    // Without an editor there is nobody else to notice a change, so equality is tested here and
    // changed() is emitted once, after m_own holds the new value.
    if (value == m_own) return;
    m_own = value;
    Q_EMIT changed();
}

// The controller's value wins: it replaces whatever the line edit held. When moving from another
// editor, detach() first stores that one's value in m_own, so it carries over to the new one. Null
// only detaches.
void VerrinTextController::attach(QLineEdit* editor)
{
    if (m_editor == editor) return;
    if (m_editor) detach(m_editor);
    if (!editor) return;
    // Done before the connections exist and before m_editor is set, so taking over an editor does
    // not emit changed().
    fieldShowValue(editor, m_own);
    m_editor = editor;
    // The three signals share one report, so a single edit that changes both text and caret can
    // emit changed() more than once. Listeners have to cope with repeats.
    auto report = [this]() { Q_EMIT changed(); };
    connect(editor, &QLineEdit::textChanged, this, report);
    connect(editor, &QLineEdit::cursorPositionChanged, this, report);
    connect(editor, &QLineEdit::selectionChanged, this, report);
}

// A call for an editor that is not the attached one is ignored, so a field that lets go late
// cannot cut the controller off from the field that has since taken it over.
void VerrinTextController::detach(QLineEdit* editor)
{
    if (!editor || m_editor != editor) return;
    // Must come before m_editor is cleared: from then on value() answers from m_own. The editor
    // therefore has to be alive when this is called.
    m_own = fieldEditorValue(editor);
    disconnect(editor, nullptr, this, nullptr);
    m_editor = nullptr;
}

VerrinFocusNode::VerrinFocusNode(const QString& debugLabel, QObject* parent)
    : QObject(parent), m_debugLabel(debugLabel)
{}

VerrinFocusNode::~VerrinFocusNode()
{
    if (m_widget) m_widget->removeEventFilter(this);
}

// With false the focus policy becomes NoFocus, so click and Tab no longer reach the widget either,
// and a focus it holds at that moment is dropped.
void VerrinFocusNode::setCanRequestFocus(bool value)
{
    m_canRequestFocus = value;
    applyPolicy();
    if (!value) unfocus();
}

// A request made while no widget is attached or focus is not allowed is dropped, not kept for
// later.
void VerrinFocusNode::requestFocus()
{
    if (m_widget && m_canRequestFocus) m_widget->setFocus(Qt::OtherFocusReason);
}

void VerrinFocusNode::unfocus()
{
    if (m_widget && m_widget->hasFocus()) m_widget->clearFocus();
}

void VerrinFocusNode::attach(QWidget* widget)
{
    if (m_widget == widget) return;
    if (m_widget) detach(m_widget);
    m_widget = widget;
    if (widget) {
        widget->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, [this]() { sync(); });
        applyPolicy();
    }
    // A widget that already has the focus when it is attached makes the node report it here,
    // because no FocusIn will follow.
    sync();
}

// Letting go of a focused widget counts as losing the focus: the sync() at the end emits
// focusChanged(false) though the widget itself keeps it. A caller that does not want to hear this
// must disconnect first, as bindFocusNode() does.
void VerrinFocusNode::detach(QWidget* widget)
{
    if (!widget || m_widget != widget) return;
    widget->removeEventFilter(this);
    disconnect(widget, &QObject::destroyed, this, nullptr);
    m_widget = nullptr;
    sync();
}

void VerrinFocusNode::applyPolicy()
{
    if (m_widget) m_widget->setFocusPolicy(m_canRequestFocus ? Qt::StrongFocus : Qt::NoFocus);
}

bool VerrinFocusNode::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Focus has moved by the time the widget hears of it; a popup opening leaves it where it was.
        sync();
    }
    return QObject::eventFilter(watched, event);
}

// Called from several places, it compares with the last known state so that each real change is
// emitted once. The state is stored before the signal, so a slot that asks for it gets the new
// answer.
void VerrinFocusNode::sync()
{
    const bool now = m_widget && m_widget->hasFocus();
    if (now == m_hasFocus) return;
    m_hasFocus = now;
    Q_EMIT focusChanged(now);
}

// --- Pure rules ------------------------------------------------------------------

int characterCount(const QString& text)
{
    // Counts graphemes, not code units: "e" with a combining accent followed by "x" is 3 code
    // units but 2 characters. An empty text has no next boundary and gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

// A negative limit means none. With a limit of 5, pasting "abc" at the end of "hel" gives
// "helabc", which is cut to "helab" with the caret brought back from 6 to 5. Typing "x" after
// "hello" returns the old value whole, caret included.
TextEditingValue limitLength(const TextEditingValue& before, const TextEditingValue& after, int maxLength)
{
    if (maxLength < 0 || characterCount(after.text) <= maxLength) return after;
    // Full already and nothing selected to replace: the edit is refused.
    if (characterCount(before.text) == maxLength && before.selection.isCollapsed()) return before;
    TextEditingValue cut;
    cut.text = after.text.left(characterOffset(after.text, maxLength));
    const int length = int(cut.text.size());
    cut.selection = clampSelection(after.selection, length);
    // A composing range that starts beyond the cut is dropped; one that crosses it is shortened to
    // the end of the text.
    if (!after.composing.isEmpty() && after.composing.start < length) {
        cut.composing = {after.composing.start, std::min(after.composing.end, length)};
    }
    return cut;
}

// Both flags come from the last press, so a field last pressed with a mouse shows no handles. Nor
// do keyboard changes and those without a known cause. In an empty field only a long press brings
// them up.
bool shouldShowSelectionHandles(bool pointerAllowsToolbar, bool pointerAllowsHandles, bool textEmpty,
                                std::optional<SelectionChangedCause> cause)
{
    if (!pointerAllowsToolbar || !pointerAllowsHandles) return false;
    if (!cause || *cause == SelectionChangedCause::keyboard) return false;
    return !textEmpty || *cause == SelectionChangedCause::longPress;
}

// The weight name is used twice: for the font weight and for the "wght" axis of a variable font,
// whose value comes from the token "verrin-font-weight-" plus that name. A name without such a
// token therefore affects both the style and this lookup.
TextStyle kitFont(const Tokens& tokens, const Color& color, double size, const QString& weight)
{
    const QStringList list = tokens.families(token::fontSans);
    TextStyle style;
    if (!list.isEmpty()) style.fontFamily = list.front();
    if (list.size() >= 2) style.fontFamilyFallback = list.mid(1);
    style.fontWeight = tokens.weight(weight);
    style.fontVariations = {{QStringLiteral("wght"), tokens.len(TokenName(QStringLiteral("verrin-font-weight-") + weight))}};
    style.letterSpacing = 0;
    style.evenLeading = true;
    style.color = color;
    style.fontSize = size;
    // The height is a multiple of the font size: a line of 20 at size 16 gives 1.25. It is worked
    // out last because normalLineHeight() takes the style with its family, weight and size filled
    // in. A size of 0 would divide by zero.
    if (size > 0) style.height = normalLineHeight(style, tokens.cssContext().textPixelRatio) / size;
    return style;
}

// Climbs from the widget itself to the nearest one that was given a font of its own. A font set in
// points has no pixel size and is converted by the screen's density: 12 points at 96 dots per inch
// are 12 * 96 / 72 = 16 pixels. 16 is also the answer when none is found.
double inheritedFontSize(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (!w->testAttribute(Qt::WA_SetFont)) continue;
        const QFont font = w->font();
        if (font.pixelSize() > 0) return font.pixelSize();
        if (font.pointSizeF() > 0) return font.pointSizeF() * w->logicalDpiY() / 72.0;
    }
    return 16;
}

// --- Field handle ----------------------------------------------------------------

QString VerrinFieldHandle::text() const
{
    if (!m_field) return {};
    const auto* controller = m_field->controller();
    return controller ? controller->text() : QString();
}

// Goes through the field and not the controller, so the owner's onChanged is called as well.
void VerrinFieldHandle::setValue(const QString& text)
{
    if (m_field) m_field->setValue(text);
}

// --- Editable text ---------------------------------------------------------------

// Marks why the selection changes while an event is handled.
class VerrinEditableText::CauseScope {
public:
    // Without a cause of its own the scope leaves the outer one in force, so scopes can nest:
    // event() opens one without a cause for a key press and keyPressEvent() sets "keyboard" inside
    // it.
    CauseScope(VerrinEditableText* editor, std::optional<SelectionChangedCause> cause)
        : m_editor(editor), m_previous(editor->m_cause)
    {
        if (cause) editor->m_cause = cause;
    }
    ~CauseScope()
    {
        // The guarded pointer is needed because a handler called inside the scope may have
        // destroyed the editor.
        if (m_editor) m_editor->m_cause = m_previous;
    }

private:
    QPointer<VerrinEditableText> m_editor;
    std::optional<SelectionChangedCause> m_previous;
};

VerrinEditableText::VerrinEditableText(VerrinFieldCore* field)
    : QLineEdit(field), m_field(field), m_longPressTimer(new velan::Timer(this))
{
    setFrame(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The default policy sends menu requests to contextMenuEvent() below, which shows the kit's
    // toolbar in place of the line edit's own menu.
    setContextMenuPolicy(Qt::DefaultContextMenu);
    m_longPressTimer->setSingleShot(true);
    connect(m_longPressTimer, &velan::Timer::timeout, this, [this]() { longPress(); });
    setValidator(new FieldValidator(
        [this](const TextEditingValue& after) {
            VerrinFieldCore* f = m_field;
            // Text set by code (the line edit then counts as unmodified) is not filtered.
            if (!isModified()) return after;
            // Validation runs before the signals that refresh the field's snapshot, so this is
            // still the value from before the edit.
            const TextEditingValue& before = f->m_before;
            TextEditingValue value = after;
            // The filters run in their given order, each on the result of the one before it. The
            // length limit comes last, so text added by a filter is limited too.
            for (const TextInputFilter& filter : f->m_options.inputFilters) {
                if (filter) value = filter(before, value);
            }
            if (f->m_options.maxLength) value = limitLength(before, value, *f->m_options.maxLength);
            return value;
        },
        this));
}

VerrinEditableText::~VerrinEditableText()
{
    // The toolbar is built for the floating host, so the editor has to remove it; otherwise it
    // would stay on screen after the editor is gone.
    delete m_toolbar.data();
}

// Takes off the text margins and the line edit's own 2 pixels at each side. In an editor 200 wide
// with margins of 10, the line starts at 12 and is 176 wide.
QRect VerrinEditableText::lineRect() const
{
    return rect().marginsRemoved(textMargins()).adjusted(kEditorMargin, 0, -kEditorMargin, 0);
}

void VerrinEditableText::requestKeyboard()
{
    if (!m_field->controller()) return;
    // Gives a caret at the end of the text before the focus arrives, so typing has a place to go.
    if (!m_field->controller()->selection().isValid()) {
        m_field->controller()->setSelection(TextSelection::collapsed(int(m_field->controller()->text().size())));
    }
    if (auto* node = m_field->focusNode()) node->requestFocus();
}

QVariant VerrinEditableText::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnterKeyType) {
        // An action that was not set shows the platform's default Enter key, although submit()
        // treats it as "done".
        switch (m_field->options().textInputAction.value_or(TextInputAction::unspecified)) {
        case TextInputAction::done: return Qt::EnterKeyDone;
        case TextInputAction::go: return Qt::EnterKeyGo;
        case TextInputAction::search: return Qt::EnterKeySearch;
        case TextInputAction::send: return Qt::EnterKeySend;
        case TextInputAction::next: return Qt::EnterKeyNext;
        case TextInputAction::previous: return Qt::EnterKeyPrevious;
        case TextInputAction::newline: return Qt::EnterKeyReturn;
        case TextInputAction::unspecified: return Qt::EnterKeyDefault;
        }
    }
    return QLineEdit::inputMethodQuery(query);
}

// The answer is stored on the field and holds until the next left press, because selection changes
// that come later, such as those from the long press timer, need to know which pointer started
// them.
void VerrinEditableText::pointerDown(QMouseEvent* event)
{
    const bool touch = isTouch(event);
    m_field->m_pointerAllowsToolbar = touch;
    m_field->m_pointerAllowsHandles = touch;
}

bool VerrinEditableText::event(QEvent* event)
{
    std::optional<SelectionChangedCause> cause;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            pointerDown(mouse);
            cause = SelectionChangedCause::tap;
            m_longPressed = false;
            m_touchDown = isTouch(mouse);
            m_pressAt = mouse->position().toPoint();
            // Only touch can start the long press; a mouse held still keeps its usual behaviour.
            if (m_touchDown) m_longPressTimer->start(kLongPressMs);
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        cause = SelectionChangedCause::doubleTap;
        break;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_longPressTimer->isActive()
            && (mouse->position().toPoint() - m_pressAt).manhattanLength() > kTouchSlop) {
            m_longPressTimer->stop();
        }
        // Moves without the left button are mere hovering and must not count as a drag, which
        // would hide the toolbar.
        if (mouse->buttons() & Qt::LeftButton) cause = SelectionChangedCause::drag;
        break;
    }
    case QEvent::MouseButtonRelease:
        m_longPressTimer->stop();
        if (m_longPressed) {
            // The long press chose the selection; the release must not move it.
            m_longPressed = false;
            showToolbar();
            event->accept();
            return true;
        }
        break;
    case QEvent::InputMethod:
        cause = SelectionChangedCause::keyboard;
        break;
    default:
        break;
    }
    // The line edit raises its signals while it handles the event, so the cause has to be in place
    // before the call and is put back when the scope ends. Code that runs later sees no cause of
    // this event.
    CauseScope scope(this, cause);
    return QLineEdit::event(event);
}

void VerrinEditableText::longPress()
{
    if (!m_touchDown) return;
    m_longPressed = true;
    // Uses the place of the press and not the latest one, since the finger may have moved a little
    // within the slop.
    selectWordAt(cursorPositionAt(m_pressAt), SelectionChangedCause::longPress);
}

void VerrinEditableText::selectWordAt(int offset, SelectionChangedCause cause)
{
    const QString value = text();
    offset = std::clamp(offset, 0, int(value.size()));
    if (value.isEmpty()) {
        select(TextSelection::collapsed(0), cause);
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, value);
    // Behind the last character there is no word to find, so the one before it is probed. In "ab
    // cd" both offset 4 and offset 5 probe at 4 and select 3 to 5.
    int probe = offset == value.size() ? offset - 1 : offset;
    finder.setPosition(probe);
    int start = finder.isAtBoundary() ? probe : int(finder.toPreviousBoundary());
    // toPreviousBoundary() moved the finder; without setting it back, the next boundary would be
    // sought from the start of the word.
    finder.setPosition(probe);
    int end = int(finder.toNextBoundary());
    if (start < 0) start = 0;
    if (end < 0) end = int(value.size());
    select({start, end}, cause);
}

// Moving the selection makes the line edit signal at once, and editorChanged() then picks up the
// cause set here. The selection is cut to the text first; an invalid one changes nothing.
void VerrinEditableText::select(const TextSelection& selection, SelectionChangedCause cause)
{
    CauseScope scope(this, cause);
    const TextSelection before = m_field->controller() ? m_field->controller()->selection() : TextSelection{};
    const int length = int(text().size());
    const TextSelection target = clampSelection(selection, length);
    if (!target.isValid()) return;
    if (target.isCollapsed()) setCursorPosition(target.extent);
    else setSelection(target.base, target.extent - target.base);
    // A long press reports its selection even when it did not move.
    if (m_field->controller() && m_field->controller()->selection() == before
        && (cause == SelectionChangedCause::longPress || cause == SelectionChangedCause::keyboard)) {
        m_field->selectionChanged(before, cause);
    }
}

void VerrinEditableText::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool modifierOnly = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt
        || key == Qt::Key_Meta || key == Qt::Key_AltGr;
    // With the toolbar open, Escape closes it and goes no further; only the next Escape reaches
    // the line edit and what lies behind it.
    if (key == Qt::Key_Escape && m_toolbar) {
        hideToolbar();
        event->accept();
        return;
    }
    // A modifier pressed alone may be the start of a shortcut, so the toolbar stays open for it.
    if (!modifierOnly) hideToolbar();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        m_field->submit();
        return;
    }
    // The owner's callbacks run inside the base call and may delete this editor, so members are
    // touched afterwards only while this pointer holds.
    QPointer<VerrinEditableText> self(this);
    // The line edit tells of no edit for undo and redo.
    const bool history = event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
    const QString before = history ? text() : QString();
    // If the count has grown after the key was handled, the edit was already reported through
    // textEdited, and undo or redo must not report it again.
    const int edits = m_field->m_edits;
    {
        CauseScope scope(this, SelectionChangedCause::keyboard);
        QLineEdit::keyPressEvent(event);
        if (self && history && text() != before && m_field->m_edits == edits) m_field->reportEdit(text());
        // Keyboard changes are reported even when the selection stayed.
        if (self && !modifierOnly && m_field->controller()) {
            m_field->selectionChanged(m_field->controller()->selection(), SelectionChangedCause::keyboard);
        }
    }
}

void VerrinEditableText::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    if (event->reason() == QContextMenuEvent::Mouse) {
        secondaryClick(event->pos());
    } else {
        // A menu asked for by keyboard has no click point; clearing the old one makes the toolbar
        // take its place from the selection.
        m_secondaryAt.reset();
        showToolbar();
    }
}

void VerrinEditableText::secondaryClick(const QPoint& position)
{
    if (!hasFocus()) requestKeyboard();
    const int offset = cursorPositionAt(position);
    const TextSelection selection = m_field->controller() ? m_field->controller()->selection() : TextSelection{};
    // A click on the selection keeps it; elsewhere the caret moves to the click.
    if (!(selection.isValid() && offset >= selection.start() && offset <= selection.end())) {
        select(TextSelection::collapsed(offset), SelectionChangedCause::tap);
    }
    QWidget* host = floatingHostFor(m_field);
    // Stored in the host's coordinates, the ones contextMenuAnchors() answers in. It must be set
    // before showToolbar(), and stays until hideToolbar() clears it.
    m_secondaryAt = host ? QPointF(mapTo(host, position)) : QPointF(position);
    showToolbar();
}

void VerrinEditableText::focusOutEvent(QFocusEvent* event)
{
    // A popup takes the focus only for a while, so the toolbar stays; losing it in another way
    // closes the toolbar.
    if (event->reason() != Qt::PopupFocusReason) hideToolbar();
    QLineEdit::focusOutEvent(event);
}

void VerrinEditableText::paintEvent(QPaintEvent* event)
{
    if (m_field->placeholderShown()) {
        // May be read without a test because placeholderShown() is true only when a placeholder is
        // set.
        const QString placeholder = *m_field->options().placeholder;
        QPainter painter(this);
        const QRect r = rect().marginsRemoved(textMargins());
        const QFontMetrics metrics(font());
        const int height = std::max(metrics.boundingRect(placeholder).height(), metrics.height());
        // The same line box the line edit gives its text, so both sit alike.
        const QRect line(r.x() + kEditorMargin, r.y() + (r.height() - height + 1) / 2,
                         r.width() - 2 * kEditorMargin, height);
        painter.setClipRect(line);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
        painter.drawText(line, int(align) | Qt::TextSingleLine, placeholder);
    }
    // Comes last so that the caret is drawn over the placeholder. The placeholder shows through
    // because rebuild() makes the line edit's base colour transparent.
    QLineEdit::paintEvent(event);
}

QList<ContextMenuButtonItem> VerrinEditableText::contextMenuButtonItems()
{
    const bool obscured = echoMode() != QLineEdit::Normal;
    const bool ranged = hasSelectedText();
    QList<ContextMenuButtonItem> items;
    QPointer<VerrinEditableText> self(this);
    // Wraps each action so that its changes carry the cause "toolbar" and the toolbar closes
    // afterwards. The editor is checked before and after, since the items can outlive it and an
    // action can end in its deletion.
    auto run = [self](std::function<void(VerrinEditableText*)> action) {
        return [self, action]() {
            if (!self) return;
            {
                CauseScope scope(self, SelectionChangedCause::toolbar);
                action(self);
            }
            if (self) self->hideToolbar();
        };
    };
    // Cut changes the text, so it needs an editable field; cut and copy both put text on the
    // clipboard and are left out for hidden text. Paste below stays available for hidden text.
    if (!isReadOnly() && !obscured && ranged) {
        items.append({ContextMenuButtonType::cut, std::nullopt, run([](VerrinEditableText* e) { e->cut(); })});
    }
    if (!obscured && ranged) {
        items.append({ContextMenuButtonType::copy, std::nullopt, run([](VerrinEditableText* e) { e->copy(); })});
    }
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!isReadOnly() && clipboard && !clipboard->text().isEmpty()) {
        items.append({ContextMenuButtonType::paste, std::nullopt, run([](VerrinEditableText* e) { e->paste(); })});
    }
    const QString value = text();
    // Select all is offered only while it would change something: not in an empty text and not
    // when the selection already covers all of it.
    const bool allSelected = ranged && selectionStart() == 0 && selectionLength() == value.size();
    if (!value.isEmpty() && !allSelected) {
        items.append({ContextMenuButtonType::selectAll, std::nullopt, run([](VerrinEditableText* e) { e->selectAll(); })});
    }
    return items;
}

TextSelectionToolbarAnchors VerrinEditableText::contextMenuAnchors() const
{
    QWidget* host = floatingHostFor(m_field);
    auto toHost = [&](const QPointF& p) {
        return host ? QPointF(mapTo(host, p.toPoint())) : p;
    };
    // A secondary click gives one exact point and no second anchor to fall back on.
    if (m_secondaryAt) return {*m_secondaryAt, std::nullopt};
    const QRect caret = cursorRect();
    const QRect anchor = inputMethodQuery(Qt::ImAnchorRectangle).toRect();
    QRectF span = QRectF(caret).united(QRectF(anchor));
    const QRect line = lineRect();
    // The ends of a long selection can lie outside the visible line. With a line from 12 to 187
    // and a selection from 40 to 300, the span becomes 40 to 187 and its centre 113.5, so the
    // toolbar stays over the visible part.
    span.setLeft(std::clamp(span.left(), double(line.left()), double(line.right())));
    span.setRight(std::clamp(span.right(), double(line.left()), double(line.right())));
    const double x = span.center().x();
    return {toHost({x, span.top()}), toHost({x, span.bottom()})};
}

void VerrinEditableText::showToolbar()
{
    QWidget* host = floatingHostFor(m_field);
    if (!host) return;
    // The old toolbar is removed here and not through hideToolbar(), which would also clear the
    // click point that secondaryClick() has just stored.
    if (m_toolbar) {
        m_toolbar->hide();
        m_toolbar->deleteLater();
    }
    m_toolbar = new VerrinTextSelectionToolbar(m_field->tokens(), this, host);
    m_toolbar->place();
}

VerrinTextSelectionToolbar* VerrinEditableText::toolbar() const
{
    return m_toolbar;
}

void VerrinEditableText::hideToolbar()
{
    // Clears the click point even when no toolbar is open, so that the next one is not placed at
    // an old click.
    m_secondaryAt.reset();
    if (!m_toolbar) return;
    // It may be the one whose button is being handled.
    m_toolbar->hide();
    m_toolbar->deleteLater();
    m_toolbar = nullptr;
}

// --- Field core ------------------------------------------------------------------

// The look shown, fading from the one drawn at the last change to the target.
class VerrinFieldCore::LookFade {
public:
    // Starts at progress 1, a finished fade, so nothing moves until the first setTarget().
    explicit LookFade(std::function<void()> onFrame) : m_t(1, std::move(onFrame)) {}

    FieldLook value() const { return FieldLook::lerp(m_from, m_to, m_t.value()); }
    bool isAnimating() const { return m_t.isAnimating(); }
    const FieldLook& from() const { return m_from; }

    void jumpTo(const FieldLook& look)
    {
        m_from = m_to = look;
        m_t.jumpTo(1);
    }

    void setTarget(const FieldLook& look, const MotionTiming& timing)
    {
        // rebuild() passes a target on each run, such as after every typed letter; starting over
        // for an equal one would keep the fade from ending.
        if (look == m_to) return;
        // Takes the look as shown now, before target and progress change. A fade turned back
        // halfway thus goes on from its mixed colours and does not jump.
        m_from = value();
        m_to = look;
        m_t.jumpTo(0);
        m_t.animateTo(1, timing);
    }

private:
    FieldLook m_from;
    FieldLook m_to;
    TimedMotion m_t;
};

double VerrinFieldCore::heightOf(const Tokens& tokens, VerrinFieldSize size)
{
    return tokens.len(TokenName(QStringLiteral("verrin-control-height-") + fieldSizeName(size)));
}

double VerrinFieldCore::fontSizeOf(const Tokens& tokens, VerrinFieldSize size)
{
    // The text is one step smaller than the field's name: a small field uses "xs", a medium one
    // "sm" and a large one "md".
    switch (size) {
    case VerrinFieldSize::sm: return tokens.fontSize(QStringLiteral("xs"));
    case VerrinFieldSize::md: return tokens.fontSize(QStringLiteral("sm"));
    case VerrinFieldSize::lg: return tokens.fontSize(QStringLiteral("md"));
    }
    return tokens.fontSize(QStringLiteral("sm"));
}

VerrinFieldCore::VerrinFieldCore(VerrinFieldCoreOptions options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::NoFocus);
    // The callback uses m_caster, which is made on the next line, so nothing may start the fade in
    // between.
    m_fade = std::make_unique<LookFade>([this]() { m_caster->update(); });
    m_caster = new BoxCaster(this, [this](QPainter& painter, const QSizeF& size, QWidget* surface,
                                          const QPoint& origin) { paintBox(painter, size, surface, origin); });
    m_editor = new VerrinEditableText(this);
    setFocusProxy(m_editor);
    auto changed = [this]() { editorChanged(); };
    // Connected before bindController(), for two reasons: the text the controller brings in goes
    // through editorChanged() and fills m_before, and on later changes the field has handled them
    // before the controller's listeners hear of them. That first text can already run rebuild(),
    // so fade, caster and own nodes must exist by then.
    connect(m_editor, &QLineEdit::textChanged, this, changed);
    connect(m_editor, &QLineEdit::cursorPositionChanged, this, changed);
    connect(m_editor, &QLineEdit::selectionChanged, this, changed);
    // Only the user's edits (typing, paste, cut, undo, a filter's rewrite of them).
    // The line edit tells of an edit before its text change, so `m_before` is
    // still the text the edit started from; an edit a filter refused changes nothing.
    connect(m_editor, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text != m_before.text) reportEdit(text);
    });

    if (!m_options.controller) m_ownController = std::make_unique<VerrinTextController>(m_options.initialText);
    if (!m_options.focusNode) m_ownFocusNode = std::make_unique<VerrinFocusNode>(QStringLiteral("VerrinField"));
    m_optionController = m_options.controller;
    m_optionFocusNode = m_options.focusNode;
    bindController();
    bindFocusNode();
    focusNode()->setCanRequestFocus(true);
    applyEditorOptions();
    rebuild();
}

VerrinFieldCore::~VerrinFieldCore()
{
    // The handles are children of the floating host and would outlive the field.
    for (const auto& view : m_handleViews) delete view.data();
    // From here on nothing may call back into the half-destroyed field. The controller is then
    // detached while the editor still lives, because detach() reads the last text from it, and the
    // editor goes before the members it uses through its pointer to the field.
    disconnect(m_editor, nullptr, this, nullptr);
    if (m_boundFocusNode) {
        disconnect(m_boundFocusNode, nullptr, this, nullptr);
        m_boundFocusNode->detach(m_editor);
    }
    if (m_boundController) m_boundController->detach(m_editor);
    delete m_editor;
    m_editor = nullptr;
}

// What the owner passed may be gone before the field; then the field has none.
VerrinTextController* VerrinFieldCore::controller() const
{
    // The pointer in the options tells only that a controller was given and is not followed, as it
    // may be stale. Callers must expect null: a lost outside controller is not replaced by an own
    // one.
    return m_options.controller ? m_optionController.data() : m_ownController.get();
}

VerrinFocusNode* VerrinFieldCore::focusNode() const
{
    return m_options.focusNode ? m_optionFocusNode.data() : m_ownFocusNode.get();
}

VerrinFieldHandle& VerrinFieldCore::handle()
{
    if (!m_handle) m_handle = std::make_unique<VerrinFieldHandle>(this);
    return *m_handle;
}

std::shared_ptr<const Tokens> VerrinFieldCore::tokens() const
{
    return componentTokens(const_cast<VerrinFieldCore*>(this));
}

FieldStatus VerrinFieldCore::status() const
{
    // Focus is asked of the node, so a field whose outside node is gone counts as not focused.
    return {m_hovered, focusNode() && focusNode()->hasFocus()};
}

bool VerrinFieldCore::placeholderShown() const
{
    return m_options.placeholder && controller() && controller()->text().isEmpty();
}

FieldLook VerrinFieldCore::shownLook() const
{
    return m_fade->value();
}

bool VerrinFieldCore::isLookAnimating() const
{
    return m_fade->isAnimating();
}

void VerrinFieldCore::setOptions(VerrinFieldCoreOptions options)
{
    VerrinTextController* previousController = m_options.controller;
    VerrinFocusNode* previousNode = m_options.focusNode;
    // Has to be read before bindController(), since attaching another controller overwrites the
    // text in the line edit.
    const TextEditingValue previousValue = fieldEditorValue(m_editor);
    m_options = std::move(options);
    m_optionController = m_options.controller;
    m_optionFocusNode = m_options.focusNode;

    if (m_options.controller != previousController) {
        if (!m_options.controller) {
            // Whatever the outside controller held carries over.
            m_ownController = std::make_unique<VerrinTextController>(
                previousController ? previousValue : TextEditingValue{});
        } else {
            // The own controller's text is given up: from now on the outside controller's value is
            // shown.
            m_ownController.reset();
        }
        bindController();
    }
    if (m_options.focusNode != previousNode) {
        if (!m_options.focusNode) {
            m_ownFocusNode = std::make_unique<VerrinFocusNode>(QStringLiteral("VerrinField"));
        }
        bindFocusNode();
        // The own node is freed only now, after bindFocusNode() has detached the editor from it
        // and moved on to the new one.
        if (m_options.focusNode) m_ownFocusNode.reset();
    }
    if (auto* node = focusNode()) node->setCanRequestFocus(true);
    applyEditorOptions();
    rebuild();
}

void VerrinFieldCore::bindController()
{
    // Detaching hands the current text and selection back to the old controller. When the
    // controller is the same, nothing is detached and attach() returns at once.
    if (m_boundController && m_boundController != controller()) m_boundController->detach(m_editor);
    m_boundController = controller();
    if (m_boundController) m_boundController->attach(m_editor);
}

void VerrinFieldCore::bindFocusNode()
{
    if (m_boundFocusNode) {
        // Disconnecting before the detach and connecting after the attach keeps both steps silent.
        // Otherwise swapping the node of a focused field would call the owner's onFocusChange with
        // false and then true, though the focus never moved.
        disconnect(m_boundFocusNode, nullptr, this, nullptr);
        m_boundFocusNode->detach(m_editor);
    }
    m_boundFocusNode = focusNode();
    if (m_boundFocusNode) {
        m_boundFocusNode->attach(m_editor);
        connect(m_boundFocusNode, &VerrinFocusNode::focusChanged, this, [this]() { focusChanged(); });
    }
}

void VerrinFieldCore::applyEditorOptions()
{
    const auto& o = m_options;
    m_editor->setEchoMode(o.obscureText ? QLineEdit::Password : QLineEdit::Normal);
    // Built up from nothing on each call, so a hint of an earlier set of options does not linger.
    Qt::InputMethodHints hints;
    switch (o.keyboardType) {
    case TextInputType::text: break;
    case TextInputType::number: hints |= Qt::ImhFormattedNumbersOnly; break;
    case TextInputType::phone: hints |= Qt::ImhDialableCharactersOnly; break;
    case TextInputType::emailAddress: hints |= Qt::ImhEmailCharactersOnly; break;
    case TextInputType::url: hints |= Qt::ImhUrlCharactersOnly; break;
    case TextInputType::visiblePassword: hints |= Qt::ImhSensitiveData | Qt::ImhPreferLatin; break;
    }
    switch (o.textCapitalization) {
    case TextCapitalization::none: hints |= Qt::ImhNoAutoUppercase; break;
    case TextCapitalization::characters: hints |= Qt::ImhPreferUppercase; break;
    // Nothing is set for these two; they are left to the input method's own habit.
    case TextCapitalization::words:
    case TextCapitalization::sentences: break;
    }
    if (!o.autocorrect || !o.enableSuggestions) hints |= Qt::ImhNoPredictiveText;
    if (o.obscureText) hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    m_editor->setInputMethodHints(hints);
    m_editor->setAccessibleName(o.semanticLabel.value_or(QString()));
    m_editor->setAccessibleDescription(o.placeholder.value_or(QString()));
    // A field that asks for the focus keeps it when its screen comes and gives its first control the focus.
    setTakesFocusFirst(m_editor, o.autofocus);
}

double VerrinFieldCore::hairline() const
{
    const auto t = tokens();
    return tokenOr<double>(1, [&] { return t->len(token::hairline); });
}

double VerrinFieldCore::startInset() const
{
    // The border takes up part of the field, so its width is added to the padding: 12 with a
    // hairline of 1 puts the text at 13.
    return m_options.padStart + hairline();
}

double VerrinFieldCore::endInset() const
{
    return m_options.padEnd + hairline();
}

// Can run at any time and often; it runs on each edit, hover and focus change. Setters that could
// start a new layout are called only when their value differs. The owner's look and slot functions
// run in here, so they must not trigger another rebuild without end.
void VerrinFieldCore::rebuild()
{
    ++m_builds;
    const auto t = tokens();
    const FieldStatus now = status();

    const double height = tokenOr<double>(40, [&] { return heightOf(*t, m_options.size); });
    // Rounded up so the box is not cut: a height of 35.2 gives 36.
    const int fixed = int(std::ceil(height));
    if (minimumHeight() != fixed || maximumHeight() != fixed) setFixedHeight(fixed);

    if (m_options.look) {
        const FieldLook target = tokenOr<FieldLook>(FieldLook{}, [&] { return m_options.look(*t, now); });
        m_toLook = target;
        const auto timing = tokenOr<MotionTiming>({std::chrono::milliseconds(150), Curve()}, [&] {
            return MotionTiming{t->duration(token::durationFast),
                                t->curve(token::easeOut)};
        });
        // A field nobody sees yet takes its look at once.
        if (!m_lookSet || !isVisible()) m_fade->jumpTo(target);
        else m_fade->setTarget(target, timing);
        m_lookSet = true;
        // The painted area must hold the wider ring of both ends of the fade, or a ring fading out
        // would be clipped at once. Fading from 3 to 0 gives a reach of 4, with one pixel to
        // spare.
        m_caster->setReach(std::max(m_fade->from().ringWidth, target.ringWidth) + 1);
    }

    // The editable text: its font, colours and the space beside the text.
    const double fontSize = tokenOr<double>(14, [&] { return fontSizeOf(*t, m_options.size); });
    const Color text = colorOr(*t, token::text);
    const Color subtle = colorOr(*t, token::textSubtle);
    TextStyle style = tokenOr<TextStyle>({}, [&] { return kitFont(*t, text, fontSize); });
    // When the tokens gave no usable style, the default one has no size; the size is still needed
    // for a valid font.
    if (style.fontSize <= 0) style.fontSize = fontSize;
    const QFont font = fontOf(style);
    if (m_editor->font() != font) m_editor->setFont(font);
    QPalette palette = m_editor->palette();
    const QColor textColor = qcolorOf(text);
    // Without focus the selection still exists but its highlight is invisible.
    const QColor selection =
        now.focused ? qcolorOf(colorOr(*t, token::selection)) : QColor(Qt::transparent);
    // Set for all three groups, because Qt switches between them with the window's state and would
    // otherwise bring back the platform's colours.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Text, textColor);
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Window, Qt::transparent);
        palette.setColor(group, QPalette::Highlight, selection);
        palette.setColor(group, QPalette::HighlightedText, textColor);
        palette.setColor(group, QPalette::PlaceholderText, qcolorOf(subtle));
    }
    m_editor->setPalette(palette);
    // The line edit adds its own 2 pixels, so they are taken off: an inset of 13 gives a margin of
    // 11 and the text still starts at 13. Insets below 2 end at 0.
    const int start = std::max(0, int(std::round(startInset())) - kEditorMargin);
    const int end = std::max(0, int(std::round(endInset())) - kEditorMargin);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Text margins are left and right, while the insets are start and end, so they change places
    // in a right-to-left layout.
    const QMargins margins(rtl ? end : start, 0, rtl ? start : end, 0);
    if (m_editor->textMargins() != margins) m_editor->setTextMargins(margins);
    m_editor->setGeometry(rect());

    // The slot function is called on each rebuild. It should return the same child widgets while
    // they are wanted, as a child left out is deleted.
    placeSlots(m_options.fieldSlots ? m_options.fieldSlots(this, handle()) : QList<FieldSlot>{});
    syncHandles();
    m_caster->update();
    m_editor->update();
    update();
}

void VerrinFieldCore::placeSlots(const QList<FieldSlot>& wanted)
{
    // Children no longer returned go; those returned again stay as they are.
    for (const FieldSlot& old : m_slots) {
        if (!old.child) continue;
        // Compares child widgets, not slots, so a child may change its place or pointer setting
        // without being deleted.
        const bool kept = std::any_of(wanted.begin(), wanted.end(), [&](const FieldSlot& s) { return s.child == old.child; });
        if (!kept) {
            old.child->hide();
            old.child->deleteLater();
        }
    }
    m_slots = wanted;
    for (const FieldSlot& slot : m_slots) {
        if (!slot.child) continue;
        // Only for a new child, since setParent() hides the widget and would make a kept one
        // flicker.
        if (slot.child->parentWidget() != this) slot.child->setParent(this);
        // A child that ignores the pointer lets the click through to the editor beneath, so
        // clicking on it still sets the caret.
        slot.child->setAttribute(Qt::WA_TransparentForMouseEvents, slot.ignorePointer);
        slot.child->show();
        // Lifts the child above the editor, which covers the whole field. Where slots overlap, the
        // later one lies on top.
        slot.child->raise();
    }
    layoutSlots();
}

void VerrinFieldCore::layoutSlots()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (const FieldSlot& slot : m_slots) {
        if (!slot.child) continue;
        const QSize hint = slot.child->sizeHint();
        const int h = std::min(height(), std::max(0, hint.height()));
        double w = std::max(0, hint.width());
        double fromStart = 0;
        // Both distances stretch the child between them: in a field 200 wide, 10 and 30 leave a
        // width of 160, whatever its size hint says. With the end alone, a child 24 wide at
        // distance 8 starts at 200 - 8 - 24 = 168.
        if (slot.start && slot.end) {
            fromStart = *slot.start;
            w = std::max(0.0, width() - *slot.start - *slot.end);
        } else if (slot.start) {
            fromStart = *slot.start;
        } else if (slot.end) {
            fromStart = width() - *slot.end - w;
        }
        // Mirrors the place: the child that would start at 168 with width 24 starts at 200 - 168 -
        // 24 = 8.
        const double x = rtl ? width() - fromStart - w : fromStart;
        slot.child->setGeometry(QRectF(x, (height() - h) / 2.0, w, h).toRect());
    }
}

void VerrinFieldCore::reportEdit(const QString& text)
{
    // Counted even when nobody listens, because keyPressEvent() uses the count to see whether an
    // edit was already reported.
    ++m_edits;
    if (!m_options.onChanged) return;
    // Called through a copy: the owner may set new options from inside the callback, which would
    // destroy the function while it runs. Nothing of the field is used afterwards, as the callback
    // may also delete it.
    const auto onChanged = m_options.onChanged;
    onChanged(text);
}

void VerrinFieldCore::editorChanged()
{
    // One edit raises several of the line edit's signals; the first sees it whole.
    const TextEditingValue now = fieldEditorValue(m_editor);
    if (now == m_before) return;
    const bool selectionMoved = now.selection != m_before.selection;
    // Stored before anything else runs, so a signal that comes in during the calls below finds the
    // same value and returns.
    m_before = now;
    QPointer<VerrinFieldCore> self(this);
    if (selectionMoved) {
        selectionChanged(now.selection, m_editor->currentCause());
        if (!self) return;
    }
    rebuild();
}

void VerrinFieldCore::selectionChanged(const TextSelection&, std::optional<SelectionChangedCause> cause)
{
    const bool empty = !controller() || controller()->text().isEmpty();
    const bool show = shouldShowSelectionHandles(m_pointerAllowsToolbar, m_pointerAllowsHandles, empty, cause);
    // The handles' visibility is stored before the rebuild, which ends in syncHandles() and
    // creates or removes them. When it did not change, moving the existing ones is enough.
    if (show != m_handlesVisible) {
        m_handlesVisible = show;
        rebuild();
    } else {
        syncHandles();
    }
    // The line edit keeps the caret in view by itself; a drag hides the toolbar.
    if (cause == SelectionChangedCause::drag) m_editor->hideToolbar();
}

void VerrinFieldCore::focusChanged()
{
    rebuild();
    const bool has = focusNode() && focusNode()->hasFocus();
    // The rebuild above may run more often than the focus changes; what follows, the owner's
    // callback above all, runs once per real change.
    if (has == m_lastFocus) return;
    m_lastFocus = has;
    if (has && controller() && !controller()->selection().isValid()) {
        controller()->setSelection(TextSelection::collapsed(int(controller()->text().size())));
    }
    if (!has) m_editor->hideToolbar();
    if (m_options.onFocusChange) {
        const auto onFocusChange = m_options.onFocusChange;
        onFocusChange(has);
    }
}

void VerrinFieldCore::submit()
{
    QPointer<VerrinFieldCore> self(this);
    // Next and previous move the focus on; the other actions, and none set, give it up. The owner
    // hears of the submission only after that, so its onFocusChange runs before its onSubmitted.
    switch (m_options.textInputAction.value_or(TextInputAction::done)) {
    case TextInputAction::next: m_editor->focusNext(true); break;
    case TextInputAction::previous: m_editor->focusNext(false); break;
    default:
        if (auto* node = focusNode()) node->unfocus();
        break;
    }
    // The focus change above runs the owner's code, which may have deleted the field.
    if (!self) return;
    if (m_options.onSubmitted) {
        const auto onSubmitted = m_options.onSubmitted;
        onSubmitted(controller() ? controller()->text() : QString());
    }
}

// For values chosen by code on the user's behalf. setText() does not raise textEdited, so the
// owner is told here, even if the text is the same as before. Filters and length limit do not
// apply, because the line edit then counts as unmodified.
void VerrinFieldCore::setValue(const QString& text)
{
    fieldShowValue(m_editor, {text, TextSelection::collapsed(int(text.size())), {}});
    if (m_options.onChanged) {
        const auto onChanged = m_options.onChanged;
        onChanged(text);
    }
}

void VerrinFieldCore::setHovered(bool hovered)
{
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    rebuild();
}

QList<QWidget*> VerrinFieldCore::handleViews() const
{
    QList<QWidget*> views;
    for (const auto& view : m_handleViews) {
        if (view) views.append(view);
    }
    return views;
}

void VerrinFieldCore::syncHandles()
{
    QWidget* host = floatingHostFor(this);
    auto* c = controller();
    // Handles need a host to float in, a valid selection and a focused, visible field. When one of
    // these fails, the wanted list stays empty and existing handles are deleted below.
    const bool show = m_handlesVisible && host && c && c->selection().isValid() && focusNode()
        && focusNode()->hasFocus() && isVisible();
    QList<TextSelectionHandleType> wanted;
    if (show) {
        if (c->selection().isCollapsed()) wanted = {TextSelectionHandleType::collapsed};
        else wanted = {TextSelectionHandleType::left, TextSelectionHandleType::right};
    }
    // Handles of the same kinds in the same host are kept and only moved. This matters during a
    // drag: deleting the handle under the finger would end the drag after its first step.
    bool same = wanted.size() == m_handleViews.size();
    for (int i = 0; same && i < wanted.size(); ++i) {
        const QPointer<QWidget>& v = m_handleViews[i];
        same = v && v->parentWidget() == host && v->property("handleType").toInt() == int(wanted[i]);
    }
    if (!same) {
        for (const auto& view : m_handleViews) delete view.data();
        m_handleViews.clear();
        const auto t = tokens();
        const VerrinTextSelectionControls controls(colorOr(*t, token::accentSolid));
        const double line = QFontMetricsF(m_editor->font()).height();
        for (TextSelectionHandleType type : wanted) {
            QWidget* view = controls.buildHandle(host, type, {}, line);
            view->setProperty("handleType", int(type));
            // Leads the handle's mouse events to eventFilter() below, where dragging is done.
            view->installEventFilter(this);
            view->show();
            view->raise();
            m_handleViews.append(view);
        }
    }
    if (m_handleViews.isEmpty()) return;

    // Each handle's anchor sits on the bottom of its end of the selection.
    const TextSelection s = c->selection();
    const QRect caret = m_editor->cursorRect();
    const QRect anchor = m_editor->inputMethodQuery(Qt::ImAnchorRectangle).toRect();
    // QRect::bottom() is the last row inside the rectangle, so one is added to reach its lower
    // edge.
    auto bottom = [&](const QRect& r) { return QPoint(r.center().x(), r.bottom() + 1); };
    // The caret stands at the extent and the anchor rectangle at the base. In a backward selection
    // the caret is therefore the start, and the two change places.
    const QPoint startEnd = s.base <= s.extent ? bottom(anchor) : bottom(caret);
    const QPoint endEnd = s.base <= s.extent ? bottom(caret) : bottom(anchor);
    const VerrinTextSelectionControls controls;
    const double line = QFontMetricsF(m_editor->font()).height();
    for (const auto& view : m_handleViews) {
        const auto type = TextSelectionHandleType(view->property("handleType").toInt());
        const QPoint end = type == TextSelectionHandleType::right ? endEnd : startEnd;
        // Goes from the point in the text back to the handle's corner; eventFilter() does the same
        // sum the other way round, so both must change together.
        const QPointF at = QPointF(m_editor->mapTo(host, end)) - controls.handleAnchor(type, line)
            - QPointF(kSelectionHandleBleed, kSelectionHandleBleed);
        view->move(at.toPoint());
        view->raise();
    }
}

bool VerrinFieldCore::event(QEvent* event)
{
    if (event->type() == tokensChangedEvent()) {
        rebuild();
        return true;
    }
    return QWidget::event(event);
}

bool VerrinFieldCore::eventFilter(QObject* watched, QEvent* event)
{
    // Dragging a handle moves its end of the selection.
    auto* view = qobject_cast<QWidget*>(watched);
    if (!view || !m_handleViews.contains(view)) return QWidget::eventFilter(watched, event);
    auto* c = controller();
    QWidget* host = view->parentWidget();
    if (!c || !host) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Remembers where in the handle it was taken, so that it keeps its distance to the pointer
        // and does not jump at the first move.
        m_dragGrab = static_cast<QMouseEvent*>(event)->position();
        m_editor->hideToolbar();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(mouse->buttons() & Qt::LeftButton)) return true;
        const auto type = TextSelectionHandleType(view->property("handleType").toInt());
        const double line = QFontMetricsF(m_editor->font()).height();
        const QPointF anchorAt = QPointF(view->mapTo(host, (mouse->position() - m_dragGrab).toPoint()))
            + QPointF(kSelectionHandleBleed, kSelectionHandleBleed)
            + VerrinTextSelectionControls().handleAnchor(type, line);
        // The anchor lies at the lower edge of the text. Going up half a line, 10 for a line of
        // 20, probes the middle of the letters.
        const QPoint probe = m_editor->mapFrom(host, (anchorAt - QPointF(0, line / 2)).toPoint());
        const int offset = m_editor->cursorPositionAt(probe);
        const TextSelection s = c->selection();
        TextSelection next;
        switch (type) {
        case TextSelectionHandleType::collapsed: next = TextSelection::collapsed(offset); break;
        // At least one character stays selected and the handles cannot cross: with 2 to 6
        // selected, dragging the left one to 9 gives {6, 5}, and dragging the right one to 0 gives
        // {2, 3}. The dragged end becomes the extent, so the caret follows the finger.
        case TextSelectionHandleType::left: next = {s.end(), std::min(offset, std::max(0, s.end() - 1))}; break;
        case TextSelectionHandleType::right: next = {s.start(), std::max(offset, s.start() + 1)}; break;
        }
        m_editor->select(next, SelectionChangedCause::drag);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_editor->showToolbar();
        return true;
    default:
        return false;
    }
}

void VerrinFieldCore::paintEvent(QPaintEvent*)
{
    // A placed caster already paints the box through paintBox(); drawing it here too would lay the
    // translucent colours over each other twice.
    if (m_caster->placed()) return;
    // Nowhere to draw beyond the field: the ring is cut at its edges.
    QPainter painter(this);
    paintBox(painter, QSizeF(size()), this, QPoint());
}

void VerrinFieldCore::paintBox(QPainter& painter, const QSizeF& size, QWidget* surface, const QPoint& origin) const
{
    const auto t = tokens();
    const FieldLook look = m_fade->value();
    const double radius = tokenOr<double>(12, [&] { return t->radius(QStringLiteral("lg")); });
    const double hw = hairline();
    // The blurred background needs a surface to read from; without one only the colours are drawn.
    // The layers go from back to front: backdrop, tint with sheen, then fill, border and ring.
    if (look.glass && surface) {
        BackdropFilter filter;
        filter.sigma = tokenOr(0.0, [&] { return t->len(token::blurSm); });
        const double saturation = tokenOr(1.0, [&] { return t->number(token::glassSaturate); });
        if (saturation != 1) filter.matrix = saturateFilter(saturation);
        painter.save();
        // The painter starts at the box's corner, while the backdrop is addressed in the surface's
        // coordinates. Moving back by the origin makes the rectangle at the origin land on the box
        // again.
        painter.translate(-origin);
        paintBackdrop(painter, surface, QRect(origin, size.toSize()), clampedRadius(radius, size), filter);
        painter.restore();
    }
    if (look.glass || look.tint.alpha > 0 || look.sheen.alpha > 0) {
        KitBoxPainter back;
        back.radius = radius;
        back.fill = look.tint;
        back.inset = look.sheen;
        back.insetWidth = hw;
        back.paint(painter, size);
    }
    KitBoxPainter box;
    box.radius = radius;
    box.fill = look.fill;
    box.border = look.border;
    box.borderWidth = hw;
    box.ring = look.ring;
    box.ringWidth = look.ringWidth;
    box.inset = look.inset;
    box.insetWidth = hw;
    box.insetInside = true;
    box.paint(painter, size);
}

void VerrinFieldCore::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only placement depends on the size, so no full rebuild is needed. The handles come last
    // because they are placed from the editor's new caret position.
    m_editor->setGeometry(rect());
    layoutSlots();
    syncHandles();
}

void VerrinFieldCore::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first show alone resets the look and takes the autofocus; showing the field again later
    // does not pull the focus back to it.
    if (m_shownOnce) return;
    m_shownOnce = true;
    // Placed under its theme at last: the look is the theme's from the start.
    m_lookSet = false;
    rebuild();
    if (m_options.autofocus && focusNode()) focusNode()->requestFocus();
}

void VerrinFieldCore::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // What floats over the window goes with the field.
    m_editor->hideToolbar();
    // isVisible() is already false at this point, so no handle is wanted and the existing ones are
    // deleted.
    syncHandles();
}

void VerrinFieldCore::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void VerrinFieldCore::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void VerrinFieldCore::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The text margins and the slots are mirrored by hand, so they must be worked out again.
    if (event->type() == QEvent::LayoutDirectionChange) rebuild();
}

QSize VerrinFieldCore::sizeHint() const
{
    const auto t = tokens();
    const double height = tokenOr<double>(40, [&] { return heightOf(*t, m_options.size); });
    const double fontSize = tokenOr<double>(14, [&] { return fontSizeOf(*t, m_options.size); });
    // Room for both insets and twelve times the font size: with insets of 13 and a size of 14 that
    // is 26 + 168 = 194.
    return QSize(int(std::ceil(startInset() + endInset() + 12 * fontSize)), int(std::ceil(height)));
}

QSize VerrinFieldCore::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // The field may shrink until only its insets are left, but its height does not give way.
    return QSize(int(std::ceil(startInset() + endInset())), hint.height());
}

}  // namespace verrin
