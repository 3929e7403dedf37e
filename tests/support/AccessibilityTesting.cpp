// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AccessibilityTesting.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {
// Reaches the platform integration's accessibility object through Qt's private API. When there is
// no integration, or it offers no accessibility object, nothing changes.
void SetPlatformAccessibility(bool active)
{
    if (QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility* accessibility = integration->accessibility())
            accessibility->setActive(active);
}
} // namespace

QAccessible::UpdateHandler StartAccessibilityForTesting(QAccessible::UpdateHandler handler)
{
    // installUpdateHandler returns the handler it replaces, which the caller hands back to
    // StopAccessibilityForTesting.
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(handler);
    SetPlatformAccessibility(true);
    return previous;
}

void StopAccessibilityForTesting(QAccessible::UpdateHandler previous)
{
    // Undoes the start in reverse order: accessibility goes off first, then the earlier handler
    // comes back.
    SetPlatformAccessibility(false);
    QAccessible::installUpdateHandler(previous);
}
