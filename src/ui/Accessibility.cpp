// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Accessibility.h"

#include "ui/CBitmapSlider.h"

#include <QDBusConnection>
#include <QGuiApplication>

CAccessibleSlider::CAccessibleSlider(CBitmapSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

CBitmapSlider* CAccessibleSlider::Slider() const
{
    // This static_cast holds because CustomControlInterface builds this interface only for objects
    // that qobject_cast has confirmed to be a CBitmapSlider.
    return static_cast<CBitmapSlider*>(widget());
}

QString CAccessibleSlider::text(QAccessible::Text t) const
{
    // Only the value text comes from the slider's virtual ValueText, which a subclass may replace.
    // The name and every other text stay with QAccessibleWidget.
    if (t == QAccessible::Value)
        return Slider()->ValueText();
    return QAccessibleWidget::text(t);
}

void* CAccessibleSlider::interface_cast(QAccessible::InterfaceType type)
{
    // Without this cast a screen reader would not find the value, range and step methods below.
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QVariant CAccessibleSlider::currentValue() const
{
    return Slider()->GetPos();
}

void CAccessibleSlider::setCurrentValue(const QVariant& value)
{
    // A value that does not convert to an integer is ignored. Otherwise MoveByUser clamps it and
    // tells the target only if the thumb moved, as a key would.
    bool ok = false;
    const qlonglong wanted = value.toLongLong(&ok);
    if (ok)
        Slider()->MoveByUser(wanted);
}

QVariant CAccessibleSlider::maximumValue() const
{
    return Slider()->GetRangeMax();
}

QVariant CAccessibleSlider::minimumValue() const
{
    return Slider()->GetRangeMin();
}

QVariant CAccessibleSlider::minimumStepSize() const
{
    return Slider()->GetLineStep();
}

namespace {
QAccessibleInterface* CustomControlInterface(const QString&, QObject* object)
{
    // Any other object gets nullptr, which leaves it to other factories and to Qt's own
    // interfaces.
    if (auto* slider = qobject_cast<CBitmapSlider*>(object))
        return new CAccessibleSlider(slider);
    return nullptr;
}
} // namespace

void InstallAccessibleFactories()
{
    // The lambda runs once, on the first call. Later calls, one from every slider's constructor,
    // install nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(CustomControlInterface);
        return true;
    }();
    (void)installed;
}

CSessionBusConnect::CSessionBusConnect()
{
    const QString platform = QGuiApplication::platformName();
    // On any other platform no thread starts, so the destructor finds nothing joinable.
    if (platform != u"xcb" && !platform.startsWith(u"wayland"))
        return;
    // Calling sessionBus() here makes the connection; its result is not needed.
    m_thread = std::thread([] { (void)QDBusConnection::sessionBus(); });
}

CSessionBusConnect::~CSessionBusConnect()
{
    if (m_thread.joinable())
        m_thread.join();
}
