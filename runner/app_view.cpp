#include "app_view.h"

#include "velan/app_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLibrary>
#include <QPointer>
#include <QVBoxLayout>

namespace velan::host {

QString AppView::defaultLibraryPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libvelan_app.so"));
}

AppView::AppView(QWidget* parent, const QString& libraryPath)
    : QWidget(parent), m_messenger(new Messenger(this))
{
    setObjectName(QStringLiteral("appView"));
    setAutoFillBackground(true);
    const QString path = libraryPath.isEmpty() ? defaultLibraryPath() : libraryPath;
    // App stays loaded for the life of the process.
    auto* library = new QLibrary(path, this);
    library->setLoadHints(QLibrary::ExportExternalSymbolsHint);
    if (!library->load()) {
        showFailure(tr("Velan Zududaviv could not load its App library: %1").arg(library->errorString()));
        return;
    }
    auto entry = reinterpret_cast<VelanAppEntry>(library->resolve(VELAN_APP_ENTRY_SYMBOL));
    if (!entry) {
        showFailure(tr("The App library has no entry point."));
        return;
    }
    run(entry);
}

AppView::AppView(VelanAppEntry entry, QWidget* parent) : QWidget(parent), m_messenger(new Messenger(this))
{
    setObjectName(QStringLiteral("appView"));
    setAutoFillBackground(true);
    run(entry);
}

// App's objects go first: on their way out they cancel what they listen to on the messenger, which
// would otherwise already be gone (the messenger is the view's first child, so the first deleted).
AppView::~AppView()
{
    QList<QPointer<QObject>> app;
    for (QObject* child : children())
        if (child != m_messenger) app << child;
    for (const QPointer<QObject>& child : app) delete child.data();
}

void AppView::run(VelanAppEntry entry)
{
    if (entry(m_messenger->appSide(), this) != 0 && m_failure.isEmpty())
        m_failure = tr("App could not start.");
}

void AppView::showFailure(const QString& text)
{
    m_failure = text;
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

}  // namespace velan::host
