#include "app/InputBlocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

// What the user does to a window: pressing keys and buttons, wheeling,
// dragging, touching, and the shortcuts and menus that come of it.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// The window an object belongs to: a widget's own, or an action's owner's.
const QWidget *windowOf(const QObject *object)
{
    for (; object; object = object->parent())
        if (const auto *widget = qobject_cast<const QWidget *>(object))
            return widget->window();
    return nullptr;
}

} // namespace

InputBlocker::InputBlocker(QWidget *window) : window_(window)
{
    if (window_)
        QCoreApplication::instance()->installEventFilter(this);
}

InputBlocker::~InputBlocker()
{
    if (window_)
        QCoreApplication::instance()->removeEventFilter(this);
}

bool InputBlocker::eventFilter(QObject *watched, QEvent *event)
{
    if (isUserInput(event->type()) && window_ && windowOf(watched) == window_->window())
        return true;
    return QObject::eventFilter(watched, event);
}
