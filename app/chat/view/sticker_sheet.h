#pragma once
// The sheet from which the user picks one of the app's stickers: a tab per pack
// and a grid of the open pack's stickers. The pack last opened is kept in the
// preference "sticker_pack".
//
//     auto picking = pickSticker(composer, encrypted, prefs);
//     const std::optional<QString> path = co_await std::move(picking);  // an asset path, or none

#include "core/stickers.h"

#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QGridLayout;
class QScrollArea;

namespace velan {

class AppState;
class ClampedText;
class SheetCard;

class StickerSheet : public QWidget {
    Q_OBJECT
public:
    StickerSheet(Future<QList<StickerPack>> packs, bool encrypted, AppState* prefs, QWidget* parent = nullptr);

    // The id of the open pack; none while loading or without packs.
    std::optional<QString> openPack() const;
    void openPackById(const QString& id);
    // The tabs' and cells' spoken labels, in order.
    QStringList tabLabels() const;
    QStringList cellLabels() const;
    QWidget* tab(const QString& packId) const;
    QWidget* cell(int index) const;
    // The body's text ("No stickers…", or empty while loading or with a pack open).
    QString bodyText() const;
    bool showsNote() const;
    bool tabsScroll() const;
    QScrollArea* tabScroller() const { return m_tabScroll; }
    SheetCard* card() const { return m_card; }
    // How far the sheet travels in and out.
    double travel() const;

    // The card's largest height in a window `height` tall.
    static double maxHeight(double height);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void packsArrived();
    void buildTabs();
    void buildGrid();
    void place();
    void choose(const QString& path);

    Future<QList<StickerPack>> m_future;
    std::optional<QList<StickerPack>> m_packs;
    std::optional<QString> m_pack;
    QString m_gridPack;
    AppState* m_prefs;
    bool m_encrypted;
    bool m_scrolled = false;
    SheetCard* m_card;
    QWidget* m_tabs;
    QScrollArea* m_tabScroll = nullptr;
    QHBoxLayout* m_tabRow = nullptr;
    QList<QWidget*> m_tabWidgets;
    ClampedText* m_note;
    ClampedText* m_empty;
    QScrollArea* m_gridScroll;
    QWidget* m_grid = nullptr;
    QList<QWidget*> m_cells;
};

// Opens the sheet over the window; returns the chosen sticker's asset path, or none when dismissed.
// `prefs` keeps the open pack; none: the preferences above `context`, if any.
QCoro::Task<std::optional<QString>> pickSticker(QWidget* context, bool encrypted, AppState* prefs = nullptr);

}  // namespace velan
