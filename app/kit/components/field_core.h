#pragma once
// The one editable-text core behind every text field of the kit: a frameless
// QLineEdit inside the kit's painted box. The field edits a text controller and
// takes focus through a focus node; both are its own unless the caller passes
// them, and what the caller passes is never deleted by the field. The box's look
// follows hover and focus; a placeholder shows while the text is empty; extra
// views ("slots") lie over the box.
//
// Changes are reported only for the user's edits (typing, paste, cut, undo,
// the toolbar's actions) and for `VerrinFieldHandle::setValue`; text set on the
// controller by code updates the field silently.

#include "components/field_look.h"
#include "components/shadows.h"
#include "tokens/text_style.h"
#include "tokens/tokens.h"
#include "velan/clock.h"

#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace verrin {

class VerrinFieldCore;
class VerrinTextSelectionToolbar;

enum class VerrinFieldSize { sm, md, lg };
// "sm", "md" or "lg", as token names spell it.
QString fieldSizeName(VerrinFieldSize size);

// The selection of a text: `base` is where it was started, `extent` where it
// ends now (the caret). Offsets below 0 mean there is no selection.
struct TextSelection {
    int base = -1;
    int extent = -1;
    static TextSelection collapsed(int offset) { return {offset, offset}; }
    bool isValid() const { return base >= 0 && extent >= 0; }
    bool isCollapsed() const { return base == extent; }
    int start() const { return std::min(base, extent); }
    int end() const { return std::max(base, extent); }
    bool operator==(const TextSelection&) const = default;
};

struct TextRange {
    int start = -1;
    int end = -1;
    bool isEmpty() const { return start < 0 || start == end; }
    bool operator==(const TextRange&) const = default;
};

struct TextEditingValue {
    QString text;
    TextSelection selection;
    TextRange composing;
    bool operator==(const TextEditingValue&) const = default;
};

// A field's text and selection, which the field's owner may hold. While a field
// shows it, the field's line edit is the one owner of the text and selection and
// the controller is a view over it; without a field it keeps them itself.
class VerrinTextController : public QObject {
    Q_OBJECT
public:
    explicit VerrinTextController(const QString& text = {}, QObject* parent = nullptr);
    explicit VerrinTextController(const TextEditingValue& value, QObject* parent = nullptr);
    ~VerrinTextController() override;

    TextEditingValue value() const;
    QString text() const;
    TextSelection selection() const;

    // New text with no selection, as code sets it.
    void setText(const QString& text);
    void setSelection(const TextSelection& selection);
    void setValue(const TextEditingValue& value);
    void clear() { setText({}); }

    // The line edit that holds the text now, if any. Attaching hands it the
    // controller's value; detaching takes the line edit's value back.
    QLineEdit* editor() const { return m_editor; }
    void attach(QLineEdit* editor);
    void detach(QLineEdit* editor);

Q_SIGNALS:
    void changed();

private:
    QPointer<QLineEdit> m_editor;
    TextEditingValue m_own;  // only while no line edit holds the text
};

// Keyboard focus for one editable widget, which the field's owner may hold to
// give or take the field's focus.
class VerrinFocusNode : public QObject {
    Q_OBJECT
public:
    explicit VerrinFocusNode(const QString& debugLabel = {}, QObject* parent = nullptr);
    ~VerrinFocusNode() override;

    QString debugLabel() const { return m_debugLabel; }
    bool hasFocus() const { return m_hasFocus; }
    bool canRequestFocus() const { return m_canRequestFocus; }
    void setCanRequestFocus(bool value);
    void requestFocus();
    void unfocus();

    // The widget that takes focus for this node; a later one replaces it.
    QWidget* widget() const { return m_widget; }
    void attach(QWidget* widget);
    void detach(QWidget* widget);

Q_SIGNALS:
    void focusChanged(bool hasFocus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyPolicy();
    void sync();

    QString m_debugLabel;
    QPointer<QWidget> m_widget;
    Qt::FocusPolicy m_policy = Qt::StrongFocus;
    bool m_hasFocus = false;
    bool m_canRequestFocus = true;
};

// What a look is told about the field.
struct FieldStatus {
    bool hovered = false;
    bool focused = false;
    bool operator==(const FieldStatus&) const = default;
};

// The keyboard the platform should offer; desktop keyboards take it as a hint.
enum class TextInputType { text, number, phone, emailAddress, url, visiblePassword };
enum class TextInputAction { unspecified, done, go, search, send, next, previous, newline };
enum class TextCapitalization { none, words, sentences, characters };

// Rewrites a user's edit before it lands; gets the value before and after it.
using TextInputFilter = std::function<TextEditingValue(const TextEditingValue& before, const TextEditingValue& after)>;

// The toolkit's length limit, counted in characters as a reader sees them
// (grapheme clusters): an edit that would pass it is cut to it, and one made when
// the text is already full and nothing is selected is refused.
TextEditingValue limitLength(const TextEditingValue& before, const TextEditingValue& after, int maxLength);
int characterCount(const QString& text);

// Why a selection changed; none when code changed it.
enum class SelectionChangedCause { tap, doubleTap, longPress, forcePress, keyboard, toolbar, drag, stylusHandwriting };

// Whether the selection handles show after a change: the last pointer allowed the
// toolbar and the handles, the text is not empty or the cause is a long press,
// and the change came from a pointer (not the keyboard, not code).
bool shouldShowSelectionHandles(bool pointerAllowsToolbar, bool pointerAllowsHandles, bool textEmpty,
                                std::optional<SelectionChangedCause> cause);

// A view laid over the field: the full height, its child's width, the child centred
// vertically. With `ignorePointer`, presses fall through to the field below.
struct FieldSlot {
    std::optional<double> start;  // from the start edge
    std::optional<double> end;    // from the end edge
    bool ignorePointer = false;
    QWidget* child = nullptr;
};

// A field's text, for its slots.
class VerrinFieldHandle {
public:
    explicit VerrinFieldHandle(VerrinFieldCore* field) : m_field(field) {}
    QString text() const;
    // Replaces the text (caret at its end), rebuilds once and reports the text.
    void setValue(const QString& text);

private:
    QPointer<VerrinFieldCore> m_field;
};

// Items of a context menu as the editor offers them for its selection and clipboard.
enum class ContextMenuButtonType { cut, copy, paste, selectAll, deleteText, lookUp, searchWeb, share, liveTextInput, custom };

struct ContextMenuButtonItem {
    ContextMenuButtonType type = ContextMenuButtonType::custom;
    std::optional<QString> label;
    std::function<void()> onPressed;
};

// Where a context menu points, in the coordinates of the floating host.
struct TextSelectionToolbarAnchors {
    QPointF primary;
    std::optional<QPointF> secondary;
};

// The editable text inside a field: a frameless, see-through line edit whose
// context menu is the kit's selection toolbar.
class VerrinEditableText : public QLineEdit {
    Q_OBJECT
public:
    explicit VerrinEditableText(VerrinFieldCore* field);
    ~VerrinEditableText() override;

    VerrinFieldCore* field() const { return m_field; }

    // Cut, copy, paste and select all, as far as the selection and clipboard allow.
    QList<ContextMenuButtonItem> contextMenuButtonItems();
    // The last secondary click, or the selection's top and bottom.
    TextSelectionToolbarAnchors contextMenuAnchors() const;

    void showToolbar();
    void hideToolbar();
    VerrinTextSelectionToolbar* toolbar() const;
    // Takes focus and opens text input.
    void requestKeyboard();

    // Why the selection is changing right now; none while code changes it.
    std::optional<SelectionChangedCause> currentCause() const { return m_cause; }
    // Selects the word at `offset` (an empty field: the caret at 0), as a long press does.
    void selectWordAt(int offset, SelectionChangedCause cause);
    // Sets the selection as the user would, with the given cause.
    void select(const TextSelection& selection, SelectionChangedCause cause);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // Where text is laid out: inside the text margins and the line edit's own margin.
    QRect lineRect() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class VerrinFieldCore;
    class CauseScope;
    void pointerDown(QMouseEvent* event);
    void secondaryClick(const QPoint& position);
    void longPress();
    void focusNext(bool forward) { focusNextPrevChild(forward); }

    VerrinFieldCore* m_field;
    std::optional<SelectionChangedCause> m_cause;
    QPointer<VerrinTextSelectionToolbar> m_toolbar;
    std::optional<QPointF> m_secondaryAt;  // host coordinates
    velan::Timer* m_longPressTimer;
    QPoint m_pressAt;
    bool m_touchDown = false;
    bool m_longPressed = false;
};

struct VerrinFieldCoreOptions {
    VerrinFieldSize size = VerrinFieldSize::md;
    double padStart = 0;  // logical pixels; the hairline is added
    double padEnd = 0;
    std::function<FieldLook(const Tokens&, const FieldStatus&)> look;
    // Called on every build; children it stops returning are deleted.
    std::function<QList<FieldSlot>(VerrinFieldCore* field, VerrinFieldHandle& handle)> fieldSlots;  // "slots" is taken by Qt
    QString initialText;
    std::function<void(const QString&)> onChanged;
    VerrinTextController* controller = nullptr;  // not owned
    VerrinFocusNode* focusNode = nullptr;        // not owned
    std::optional<QString> placeholder;
    bool autofocus = false;
    bool obscureText = false;
    TextInputType keyboardType = TextInputType::text;
    std::optional<TextInputAction> textInputAction;  // none: the platform's default
    TextCapitalization textCapitalization = TextCapitalization::none;
    bool autocorrect = true;
    bool enableSuggestions = true;
    QList<TextInputFilter> inputFilters;  // applied before the length limit
    std::optional<int> maxLength;
    std::function<void(const QString&)> onSubmitted;
    std::function<void(bool)> onFocusChange;
    std::optional<QString> semanticLabel;
};

// Font list of "verrin-font-sans" (first the family, the rest fallbacks), the
// weight named and its "wght" axis, no tracking, the face's normal line height.
TextStyle kitFont(const Tokens& tokens, const Color& color, double size,
                  const QString& weight = QStringLiteral("regular"));
// The pixel size of the nearest font set on `context` or above it, else 16.
double inheritedFontSize(const QWidget* context);

class VerrinFieldCore : public QWidget {
    Q_OBJECT
public:
    explicit VerrinFieldCore(VerrinFieldCoreOptions options, QWidget* parent = nullptr);
    ~VerrinFieldCore() override;

    // New options for the same field: controllers and focus nodes are swapped as
    // they come and go; an own controller picks up the text of the one before.
    void setOptions(VerrinFieldCoreOptions options);
    const VerrinFieldCoreOptions& options() const { return m_options; }

    static double heightOf(const Tokens& tokens, VerrinFieldSize size);
    static double fontSizeOf(const Tokens& tokens, VerrinFieldSize size);

    VerrinTextController* controller() const;
    VerrinFocusNode* focusNode() const;
    VerrinEditableText* editor() const { return m_editor; }
    VerrinFieldHandle& handle();

    FieldStatus status() const;
    bool isHovered() const { return m_hovered; }
    bool handlesVisible() const { return m_handlesVisible; }
    bool placeholderShown() const;
    // The look drawn now, and the one it heads for.
    FieldLook shownLook() const;
    FieldLook targetLook() const { return m_toLook; }
    bool isLookAnimating() const;
    // The handle views while they show (left or caret first), in the floating host.
    QList<QWidget*> handleViews() const;
    // How often the field has been built.
    int builds() const { return m_builds; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class VerrinFieldHandle;
    friend class VerrinEditableText;
    class LookFade;

    std::shared_ptr<const Tokens> tokens() const;
    void bindController();
    void bindFocusNode();
    void applyEditorOptions();
    void rebuild();
    void placeSlots(const QList<FieldSlot>& wanted);
    void layoutSlots();
    void editorChanged();
    void reportEdit(const QString& text);
    void selectionChanged(const TextSelection& selection, std::optional<SelectionChangedCause> cause);
    void focusChanged();
    void submit();
    void setValue(const QString& text);
    void setHovered(bool hovered);
    void syncHandles();
    void paintBox(QPainter& painter, const QSizeF& size, QWidget* surface, const QPoint& origin) const;
    double hairline() const;
    double startInset() const;
    double endInset() const;

    VerrinFieldCoreOptions m_options;
    std::unique_ptr<VerrinTextController> m_ownController;
    std::unique_ptr<VerrinFocusNode> m_ownFocusNode;
    QPointer<VerrinTextController> m_optionController;
    QPointer<VerrinFocusNode> m_optionFocusNode;
    QPointer<VerrinTextController> m_boundController;
    QPointer<VerrinFocusNode> m_boundFocusNode;
    VerrinEditableText* m_editor;
    std::unique_ptr<VerrinFieldHandle> m_handle;
    BoxCaster* m_caster;
    std::unique_ptr<LookFade> m_fade;
    FieldLook m_toLook;
    bool m_lookSet = false;

    QList<FieldSlot> m_slots;
    bool m_hovered = false;
    bool m_handlesVisible = false;
    bool m_lastFocus = false;
    // The value before the edit being made, for the input filters, and the
    // selection last reported, for telling selection changes apart.
    TextEditingValue m_before;
    int m_edits = 0;  // edits reported so far
    bool m_shownOnce = false;
    bool m_pointerAllowsToolbar = false;
    bool m_pointerAllowsHandles = false;
    int m_builds = 0;
    QList<QPointer<QWidget>> m_handleViews;
    QPointF m_dragGrab;
};

}  // namespace verrin
