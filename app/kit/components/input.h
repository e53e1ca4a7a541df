#pragma once
// The kit's two public text fields, both configurations of the field core:
// VerrinInput, the general single-line input whose type chooses the keyboard,
// capitalisation, correction and hidden characters, and VerrinSearchField, a
// search box with a drawn magnifier and a clear button. Both share one look.

#include "components/field_core.h"
#include "components/pressable.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

namespace verrin {

enum class VerrinInputType { text, search, password, email, number, tel, url };

struct VerrinInputOptions {
    VerrinFieldSize size = VerrinFieldSize::md;
    VerrinInputType type = VerrinInputType::text;
    std::optional<QString> value;  // initial text of the field's own controller
    std::function<void(const QString&)> onChanged;
    VerrinTextController* controller = nullptr;  // not owned
    VerrinFocusNode* focusNode = nullptr;        // not owned
    std::optional<QString> placeholder;
    bool autofocus = false;
    // Left out, each takes the value the type gives.
    std::optional<TextCapitalization> capitalization;
    std::optional<bool> autocorrect;
    std::optional<int> maxLength;
    std::optional<TextInputType> keyboardType;
    std::optional<TextInputAction> textInputAction;
    std::function<void()> onBlur;  // each time the field loses focus
    std::function<void(const QString&)> onSubmitted;
    std::optional<QString> semanticLabel;
};

// What an input of these options asks of its core.
VerrinFieldCoreOptions inputCoreOptions(const Tokens& tokens, const VerrinInputOptions& options);

// An inherited scope of the kit that carries nothing yet; the fields look for it.
class VerrinFieldContext : public QObject {
    Q_OBJECT
public:
    explicit VerrinFieldContext(QWidget* host);
    // The one at `widget` or nearest above it, or none.
    static VerrinFieldContext* maybeOf(const QWidget* widget);
};

// Each is its field core, configured: the core draws its ring beyond its own
// edges, which a wrapping widget would cut off.
class VerrinInput : public VerrinFieldCore {
    Q_OBJECT
public:
    explicit VerrinInput(VerrinInputOptions options = {}, QWidget* parent = nullptr);

    void setInputOptions(VerrinInputOptions options);
    const VerrinInputOptions& inputOptions() const { return m_input; }
    VerrinFieldCore* core() { return this; }

protected:
    bool event(QEvent* event) override;

private:
    void build();
    VerrinInputOptions m_input;
};

struct VerrinSearchFieldOptions {
    QString value;
    std::function<void(const QString&)> onChanged;
    std::optional<QString> placeholder;
    VerrinFieldSize size = VerrinFieldSize::md;  // laid out at md whatever it says
};

class VerrinSearchField : public VerrinFieldCore {
    Q_OBJECT
public:
    explicit VerrinSearchField(VerrinSearchFieldOptions options = {}, QWidget* parent = nullptr);

    void setSearchOptions(VerrinSearchFieldOptions options);
    const VerrinSearchFieldOptions& searchOptions() const { return m_search; }
    VerrinFieldCore* core() { return this; }
    // The slot views while they show.
    QWidget* magnifier() const { return m_magnifier; }
    VerrinPressable* clearButton() const { return m_clear; }

    // The box of both kit fields for a status.
    static FieldLook lookOf(const Tokens& tokens, const FieldStatus& status);
    // The clear button's label in the locale's language; English when it has none of its own.
    static QString clearLabel(const QLocale& locale);

protected:
    bool event(QEvent* event) override;

private:
    static VerrinFieldCoreOptions coreOptions(const Tokens& tokens, const VerrinSearchFieldOptions& options,
                                              VerrinSearchField* field);
    QList<FieldSlot> slotsFor(VerrinFieldHandle& handle);
    void build();

    VerrinSearchFieldOptions m_search;
    QPointer<QWidget> m_magnifier;
    QPointer<VerrinPressable> m_clear;
};

enum class FieldGlyphKind { search, clear };

// The two glyphs of the search field, stroked on a 16 × 16 grid scaled to the view.
void paintFieldGlyph(QPainter& painter, const QSizeF& size, FieldGlyphKind kind, const QColor& color);

}  // namespace verrin
