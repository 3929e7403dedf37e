// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <thread>

class CBitmapSlider;

// What screen readers see of the custom-painted controls. QPushButton and
// QTableView bring their own accessible interfaces; the bitmap sliders get
// this one: a slider with the control's name, its value text ("75%",
// "0:12 of 1:30"), its range and step, and a value the reader may set as a
// key would.
class CAccessibleSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CAccessibleSlider(CBitmapSlider* slider);

    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    CBitmapSlider* Slider() const;
};

// Installs the factory of the interfaces above, once per program.
void InstallAccessibleFactories();

// Connects to the desktop's session bus on a thread of its own while the
// main window is built. On X11 and Wayland the screen reader bridge starts
// with the first widget and waits on the GUI thread for that connection
// (and, on a desktop without a bus, for libdbus's attempt to start one);
// made beside the window's construction, the bridge finds it ready. Does
// nothing on a platform without the bridge (offscreen, minimal). Construct
// after the application object; the destructor waits for the connect.
class CSessionBusConnect {
public:
    CSessionBusConnect();
    ~CSessionBusConnect();
    CSessionBusConnect(const CSessionBusConnect&) = delete;
    CSessionBusConnect& operator=(const CSessionBusConnect&) = delete;

private:
    std::thread m_thread;
};
